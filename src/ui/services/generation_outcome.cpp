/*
 * Sorts a run's returned images into real ones and placeholders, chooses the files to copy, and
 * builds the page's result box and the refund reasons from that count. evaluate fills the counts;
 * kind() reads them for finish_message, and settle() tells billing whether to settle or refund.
 */
#include "ui/services/generation_outcome.h"

#include "ui/services/generation_billing.h"

#include "imaging/decode.h"

#include <QFileInfo>

namespace {
// A picture whose header does not read, or one too large to decode, can never be shown: no real image.
bool loads_as_image(const QString& path) {
    // Only the header is read, with Exif ignored; the pixel count is formed in 64 bits so a large
    // width times height cannot overflow int.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return false;
    const QSize size = imaging::header_size(path, imaging::Exif::Ignore);
    return size.isValid() && qint64(size.width()) * size.height() <= imaging::kMaxPixels;
}
}  // namespace

GenerationOutcome GenerationOutcome::evaluate(const GenerationResult& result, bool placeholders_hidden) {
    GenerationOutcome out;
    out.returned = result.paths();
    out.quality = result.quality;
    for (const GenerationResult::Image& image : result.images) {
        const QString& path = image.path;
        // A file that does not load as an image is neither counted nor copied, though it stays in
        // `returned`.
        if (!loads_as_image(path))
            continue;
        // The file exists by now, so the billing rule here rejects only names starting with
        // "mock_".
        const bool placeholder = image.placeholder || !GenerationBilling::_is_billable_image_path(path);
        if (placeholder)
            ++out.mock_count;
        else
            ++out.real_count;
        // A hidden placeholder is still counted in mock_count, so kind() and the messages still
        // report it.
        if (!(placeholder && placeholders_hidden))
            out.to_copy.append({path, placeholder});
    }
    return out;
}

GenerationOutcome GenerationOutcome::evaluate(const QStringList& paths, bool placeholders_hidden) {
    return evaluate(GenerationResult::from_paths(paths), placeholders_hidden);
}

GenerationOutcome::Kind GenerationOutcome::kind() const {
    // Example: 2 real and 1 placeholder give real_and_placeholders; 0 and 0 give nothing_usable.
    if (real_count > 0)
        return mock_count > 0 ? Kind::real_and_placeholders : Kind::only_real;
    return mock_count > 0 ? Kind::only_placeholders : Kind::nothing_usable;
}

namespace replace_page_texts {

OutcomeMessage finish_message(const GenerationOutcome& o) {
    using L = OutcomeMessage::Level;
    switch (o.kind()) {
        case GenerationOutcome::Kind::only_real:
            return {L::information, QStringLiteral("成功"),
                    QStringLiteral("成功生成 %1 张图片！").arg(o.real_count)};
        case GenerationOutcome::Kind::real_and_placeholders:
            return {
                L::warning, QStringLiteral("部分成功"),
                QStringLiteral("生成 %1 张真实图片，%2 张为占位图（请检查网络、模型服务状态或管理员配置）。")
                    .arg(o.real_count)
                    .arg(o.mock_count)};
        case GenerationOutcome::Kind::only_placeholders:
            return {L::warning, QStringLiteral("AI 未返回真实图片"),
                    QStringLiteral(
                        "本次返回 %1 张占位图，未生成真实图片（请检查网络、模型服务状态或管理员配置）。")
                        .arg(o.mock_count)};
        case GenerationOutcome::Kind::nothing_usable:
            // nothing_usable, like any value outside the four kinds, reaches the general notice
            // after the switch.
            break;
    }
    return {L::warning, QStringLiteral("提示"), QStringLiteral("生成已完成，但没有拿到可显示的图片文件。")};
}

OutcomeMessage error_message(const QString& error_msg) {
    return {OutcomeMessage::Level::critical, QStringLiteral("错误"),
            QStringLiteral("生成失败：%1").arg(error_msg)};
}

}  // namespace replace_page_texts

QString no_real_image_reason(const QString& scene) {
    // Scene text and reason are joined with no separator between them.
    return scene + QStringLiteral("未生成真实图片");
}

QString failure_reason(const QString& scene, const QString& error_msg) {
    return scene + QStringLiteral("失败：") + error_msg;
}
