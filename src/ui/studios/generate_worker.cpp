/*
 * Runs engine calls on a GenerationThread through `run_guarded`. GenerateWorker makes one call per
 * wanted image, through `fabric_replace` or, when `print_replace_mode` is set, `print_replace`,
 * and returns all images in one result. PageWorker runs the single call its page supplies. Each
 * run opens an `AIModel::FittingScope` at `preview_side` around its calls and calls its `finish`
 * with the whole result before returning it.
 */
#include "ui/studios/generate_worker.h"

#include "ai/ai_model.h"

#include <QDebug>
#include <exception>
#include <optional>

GenerateWorker::GenerateWorker(std::shared_ptr<AIModel> model, const QString& style, const QString& fabric,
                               const QVariant& info, int count)
    : GenerationThread(std::move(model)),
      style_image(style),
      fabric_image(fabric),
      fabric_info(info),
      num_images(count) {}

QString GenerateWorker::quality_of(const QVariantMap& info) {
    const QString quality = info.value(QStringLiteral("quality")).toString();
    // Example: a record without `quality`, or with "", gives "2k"; "4k" is kept.
    return quality.isEmpty() ? QStringLiteral("2k") : quality;
}

GenerateWorker::PrintArguments GenerateWorker::print_arguments(const QVariantMap& info) {
    PrintArguments out;
    out.print_size = info.value(QStringLiteral("print_size")).toString().trimmed();
    // A given `print_size` text wins. Otherwise the size is built from the numbers: 30 and 40 give
    // "30cm × 40cm", 12.5 alone gives "12.5cm", and a height without a width gives "未提供".
    // Non-numeric values read as 0.
    if (out.print_size.isEmpty()) {
        const double pw = info.value(QStringLiteral("print_width")).toDouble();
        const double ph = info.value(QStringLiteral("print_height")).toDouble();
        const auto number = [](double v) { return QString::number(v, 'g', 15); };
        if (pw != 0.0 && ph != 0.0)
            out.print_size = QStringLiteral("%1cm × %2cm").arg(number(pw), number(ph));
        else if (pw != 0.0)
            out.print_size = QStringLiteral("%1cm").arg(number(pw));
        else
            out.print_size = QStringLiteral("未提供");
    }
    const QVariant material = info.value(QStringLiteral("material_info"));
    // A non-empty `material_info` map is used as it is; otherwise one is built from the flat
    // `material`, `composition` and `weight` keys.
    if (material.canConvert<QVariantMap>() && !material.toMap().isEmpty()) {
        out.material_info = material.toMap();
    } else {
        out.material_info = {
            {QStringLiteral("name"), info.value(QStringLiteral("material")).toString()},
            {QStringLiteral("composition"), info.value(QStringLiteral("composition")).toString()},
            {QStringLiteral("weight"), info.value(QStringLiteral("weight")).toString()},
        };
    }
    return out;
}

// The index is not used here; each call asks the engine for one image.
GenerationResult GenerateWorker::call_engine(int, const QVariantMap& info, const QString& quality) {
    // The exception leaves run's loop, so no later image is asked for.
    if (!ai_model)
        throw EngineError(QStringLiteral("AI 引擎未初始化"));
    if (print_replace_mode) {
        const PrintArguments args = print_arguments(info);
        return ai_model->print_replace(style_image, fabric_image, args.print_size, 1, quality,
                                       args.material_info);
    }
    return ai_model->fabric_replace(style_image, fabric_image, info, 1, quality);
}

void GenerateWorker::run() {
    run_guarded([this] {
        // A `fabric_info` that is not a map gives an empty record, so the quality becomes "2k".
        const QVariantMap info = fabric_info.canConvert<QVariantMap>() ? fabric_info.toMap() : QVariantMap();
        const QString quality = quality_of(info);
        // Each result is fitted while the next is asked for; all of them before the result goes out.
        std::optional<AIModel::FittingScope> fitting;
        // Without a model there is no fitting scope, and the first call_engine throws.
        if (ai_model)
            fitting.emplace(*ai_model, preview_side);
        GenerationResult all;
        // A count of 0 or less makes no call and returns an empty result. `progress` carries the
        // 1-based index before each call.
        for (int i = 1; i <= num_images; ++i) {
            emit progress(i);
            emit_log(QStringLiteral("调试: 正在生成第 %1/%2 张图片...").arg(i).arg(num_images));
            const GenerationResult one = call_engine(i, info, quality);
            all.append(one);
            emit_log(QStringLiteral("调试: 第 %1 张图片返回数量=%2").arg(i).arg(one.size()));
        }
        if (fitting)
            fitting->finish(all);
        // Reached only when every call returned: a failure drops the earlier images, whose files stay
        // in the engine's folder.
        emit_log(QStringLiteral("调试: 总共生成 %1 张图片").arg(all.size()));
        return all;
    });
}

PageWorker::PageWorker(std::shared_ptr<AIModel> model, Call call)
    : GenerationThread(std::move(model)), call_(std::move(call)) {}

void PageWorker::run() {
    run_guarded([this] {
        // A missing model or an empty call throws before any fitting scope is opened.
        if (!ai_model || !call_)
            throw EngineError(QStringLiteral("AI 引擎未初始化"));
        AIModel::FittingScope fitting(*ai_model, preview_side);
        GenerationResult result = call_(*ai_model);
        fitting.finish(result);
        return result;
    });
}
