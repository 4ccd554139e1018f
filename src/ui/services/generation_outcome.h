#pragma once

#include "ai/generation_result.h"

#include <QList>
#include <QString>
#include <QStringList>

// What came back from one run, read from its result image by image: missing or undecodable files are
// skipped; placeholders, and whatever the billing rule does not count, are never billable.
struct GenerationOutcome {
    enum class Kind { only_real, real_and_placeholders, only_placeholders, nothing_usable };

    struct Entry {
        QString path;
        bool placeholder = false;
    };
    // Every path the run returned, as it came (missing files and placeholders included).
    QStringList returned;
    // Usable files in the order returned; the ones to copy (placeholders left out when hidden).
    QList<Entry> to_copy;
    int real_count = 0;
    int mock_count = 0;
    // The run's quality record, for the operations that check their results.
    std::optional<QualityRecord> quality;

    static GenerationOutcome evaluate(const GenerationResult& result, bool placeholders_hidden);
    // Paths made outside the engine, their placeholders told by file name.
    static GenerationOutcome evaluate(const QStringList& paths, bool placeholders_hidden);

    Kind kind() const;
    // Settle when at least one real image came back, refund otherwise.
    bool settle() const { return real_count > 0; }
};

// A box the page shows after a run.
struct OutcomeMessage {
    enum class Level { information, warning, critical };
    Level level = Level::information;
    QString title;
    QString text;
};

// The texts of the two replace pages.
namespace replace_page_texts {
OutcomeMessage finish_message(const GenerationOutcome& outcome);
OutcomeMessage error_message(const QString& error_msg);
}  // namespace replace_page_texts

// Refund reasons built from a page's scene text.
QString no_real_image_reason(const QString& scene);
QString failure_reason(const QString& scene, const QString& error_msg);
