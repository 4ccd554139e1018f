#pragma once

#include "ai/generation_result.h"
#include "ui/services/generation_outcome.h"
#include "ui/services/generations.h"

#include <QString>
#include <functional>
#include <optional>

class EntryView;
class GenerationRun;
class Library;
class QGridLayout;
class QListWidget;
class QWidget;

// What a page shows of its own run: its loading place while the run goes, then its views and its box.
struct RunView {
    // Loading place: a result grid (one slot, whatever the count), or an icon list with its loading text.
    QGridLayout* grid = nullptr;
    // Or a view of results, whose loading cell comes in front of its entries.
    EntryView* view = nullptr;
    int count = 1;
    QListWidget* list = nullptr;
    QString list_text = QStringLiteral("正在生成...");

    // The run's quality record, taken just before the views are rebuilt (none for the operations that
    // do not check their results).
    std::function<void(const std::optional<QualityRecord>&)> take_quality;
    // The views rebuilt after a finished run.
    std::function<void()> refresh;
    // The boxes after a finished or failed run; an empty title shows no box. Unset: the replace pages'.
    std::function<OutcomeMessage(const GenerationOutcome&)> finish_message;
    std::function<OutcomeMessage(const QString& error_msg)> error_message;
    // Page extras before the box: status lines, quality records.
    std::function<void(const GenerationOutcome&)> after_finish;
    std::function<void(const QString& error_msg)> after_error;
};

namespace page_runs {

// An order whose copies go, plainly named, into the generated images and their history.
GenerationOrder generated_images_order(Library& library, const QString& scene, int count,
                                       const QString& quality, bool placeholders_hidden);

// Draws the loading place of a started run and answers its end on the page. False when nothing started.
bool follow(QWidget* page, GenerationRun* run, RunView view);

}  // namespace page_runs
