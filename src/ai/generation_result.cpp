/*
 * Builds, reads and merges generation results, so that several calls can be folded into one with
 * append.
 */
#include "ai/generation_result.h"

#include <QFileInfo>

GenerationResult GenerationResult::from_paths(const QStringList& paths) {
    GenerationResult out;
    for (const QString& path : paths)
        out.append(path, QFileInfo(path).fileName().toLower().startsWith(QLatin1String("mock_")));
    return out;
}

GenerationResult GenerationResult::failed_with(const QString& failure) {
    GenerationResult out;
    out.failure = failure;
    return out;
}

QStringList GenerationResult::paths() const {
    QStringList out;
    out.reserve(images.size());
    for (const Image& image : images)
        out << image.path;
    return out;
}

void GenerationResult::append(const GenerationResult& later) {
    images += later.images;
    if (later.quality)
        quality = later.quality;
    // A preview for a path already present is overwritten by the later one.
    for (auto it = later.previews.cbegin(); it != later.previews.cend(); ++it)
        previews.insert(it.key(), it.value());
}
