#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>

// The outcome of a local image check, kept per feature and shown by the pages as pass or review.
struct QualityRecord {
    bool passed = true;
    QStringList reasons;
    QString stage = QStringLiteral("none");  // "none", "first" or "retry"
};

// A display-sized picture of a result, made from the pixels in memory as the engine fitted it, so that
// a window need not decode the whole file to show it.
struct ResultPreview {
    // The side when a run asks for no other: the largest thumbnail the windows show at ratio 1.
    static constexpr int kDefaultSide = 320;
    // Fitted into the square of the side the run asked for (smooth, aspect kept, never enlarged).
    QImage image;
    // The same picture as PNG, ready to keep on disk.
    QByteArray png;
    // Pixel size of the result itself.
    QSize full_size;
};

// What one generation hands back to whoever asked: nothing is read back from the engine afterwards.
// Image paths are relative to the runtime folder; a placeholder is written under a "mock_" file name.
struct GenerationResult {
    struct Image {
        QString path;
        bool placeholder = false;
    };
    // In the order the run returned them.
    QList<Image> images;
    // Set when the run stopped without a result (an input that does not read, a placeholder that could
    // not be written): the text to show. A failed run carries no images.
    std::optional<QString> failure;
    // The check of the operations that check their results (print replace, line art, try-on).
    std::optional<QualityRecord> quality;
    // Previews the engine made as it fitted the images, by path, while the files were as it wrote them.
    QHash<QString, ResultPreview> previews;

    // A result of paths alone, their placeholders told by file name: for results made outside the engine.
    static GenerationResult from_paths(const QStringList& paths);
    // A run that stopped with this text.
    static GenerationResult failed_with(const QString& failure);

    bool failed() const { return failure.has_value(); }
    QStringList paths() const;
    int size() const { return images.size(); }
    bool isEmpty() const { return images.isEmpty(); }
    void append(const QString& path, bool placeholder) { images.append({path, placeholder}); }
    // Another call's images after these; its quality record, when it has one, replaces this one.
    void append(const GenerationResult& later);
};

Q_DECLARE_METATYPE(GenerationResult)
