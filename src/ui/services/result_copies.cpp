#include "ui/services/result_copies.h"

#include "ui/services/image_histories.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSaveFile>
#include <QUuid>

// The engine's previews stand in for the windows' own.
static_assert(ResultPreview::kDefaultSide == PreviewCache::kPreviewSide, "one preview size for both");

ResultCopies::ResultCopies(const QString& folder, const QString& prefix) : folder_(folder), prefix_(prefix) {}

QString ResultCopies::copy_name(const QString& source_path) const {
    const QString stamp = now().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    if (!prefix_.isEmpty())
        return prefix_ + stamp + QLatin1Char('_') + uuid + QStringLiteral(".png");
    const QString suffix = QFileInfo(source_path).suffix();
    return stamp + QLatin1Char('_') + uuid +
           (suffix.isEmpty() ? QStringLiteral(".png") : QLatin1Char('.') + suffix);
}

namespace {
// The format the name asks for, as the image library calls it.
QByteArray format_of_name(const QString& name) {
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return "jpeg";
    return suffix.toLatin1();
}

QByteArray normalised(QByteArray format) {
    format = format.toLower();
    return format == "jpg" ? QByteArray("jpeg") : format;
}
}  // namespace

QString ResultCopies::save_copy(const QString& source_path, QString* error, bool* same_bytes) const {
    if (same_bytes)
        *same_bytes = false;
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return QString();
    };
    if (!QDir().mkpath(folder_))
        return fail(QStringLiteral("无法创建文件夹 %1").arg(folder_));
    const QString target = QDir(folder_).filePath(copy_name(source_path));

    QImageReader reader(source_path);
    const QByteArray source_format = normalised(reader.format());
    if (source_format.isEmpty())
        return fail(QStringLiteral("无法读取图片 %1").arg(source_path));

    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (source_format == format_of_name(target)) {
        // Same format: keep the engine's bytes rather than decoding and encoding a 4K image again.
        QFile in(source_path);
        if (!in.open(QIODevice::ReadOnly))
            return fail(in.errorString());
        const QByteArray bytes = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return fail(in.errorString());
        if (out.write(bytes) != bytes.size())
            return fail(out.errorString());
    } else {
        const QImage image = reader.read();
        if (image.isNull())
            return fail(reader.errorString());
        if (!image.save(&out, format_of_name(target).constData()))
            return fail(QStringLiteral("无法写入 %1").arg(target));
    }
    if (!out.commit())
        return fail(out.errorString());
    if (same_bytes)
        *same_bytes = source_format == format_of_name(target);
    return target;
}

int ResultCopies::add_to_history(const GenerationOutcome& outcome, ImageHistory& history) const {
    int added = 0;
    // Views take each entry at their head; a grid that rebuilds on a change does so once for the run.
    const ImageHistory::Batch batch(history);
    add_each(outcome, history, added);
    return added;
}

void ResultCopies::add_each(const GenerationOutcome& outcome, ImageHistory& history, int& added) const {
    for (const GenerationOutcome::Entry& entry : outcome.to_copy) {
        QString error;
        bool same_bytes = false;
        const QString copy = save_copy(entry.path, &error, &same_bytes);
        // Taken in any case, so the engine does not keep it.
        const std::optional<ResultPreview> preview =
            fitted_preview ? fitted_preview(entry.path) : std::nullopt;
        if (copy.isEmpty()) {
            // Left out of both lists, so entry i of the pictures still belongs to path i.
            const QString line = failure_prefix + error;
            if (log)
                log(line);
            else
                qWarning().noquote() << line;
            continue;
        }
        if (preview && same_bytes) {
            // Best effort: without the kept entry the next sign-in decodes the file once.
            if (history.cache())
                history.cache()->store(copy, preview->png);
            history.insert(
                0, HistoryImage::from_preview(copy, preview->full_size, preview->image, history.cache()));
        } else {
            history.insert(0, copy);
        }
        ++added;
    }
}
