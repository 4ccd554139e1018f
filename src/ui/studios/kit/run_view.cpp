/*
 * Shows a loading indicator for a started generation run and answers its end on the page. follow
 * puts the indicator in the first of grid, view or list that the RunView sets, then connects the
 * run's finished and failed signals; both handlers clear that same indicator, run the page's
 * callbacks and show an outcome box. generated_images_order fills a GenerationOrder aimed at the
 * library's generated images folder and history.
 */
#include "ui/studios/kit/run_view.h"

#include "ui/common/dialogs.h"
#include "ui/services/entry_view.h"
#include "ui/services/generations.h"
#include "ui/services/library.h"
#include "ui/services/loading_indicators.h"

#include <QWidget>
#include <algorithm>
#include <memory>

namespace page_runs {

namespace {
// Same precedence as follow (grid, then view, then list), so the indicator cleared is the one that
// was shown.
void clear_loading(const RunView& view) {
    if (view.grid)
        designer::_clear_grid_loading(view.grid);
    else if (view.view)
        view.view->clear_loading();
    else if (view.list)
        designer::_clear_list_loading(view.list);
}

// The page's box after its run; an empty title shows none.
void show_outcome(QWidget* page, const OutcomeMessage& message) {
    if (message.title.isEmpty())
        return;
    // Each level maps to its dialog; the title and text pass through unchanged.
    switch (message.level) {
        case OutcomeMessage::Level::information:
            dialogs::information(page, message.title, message.text);
            break;
        case OutcomeMessage::Level::warning:
            dialogs::warning(page, message.title, message.text);
            break;
        case OutcomeMessage::Level::critical:
            dialogs::critical(page, message.title, message.text);
            break;
    }
}
}  // namespace

GenerationOrder generated_images_order(Library& library, const QString& scene, int count,
                                       const QString& quality, bool placeholders_hidden) {
    GenerationOrder order;
    order.scene = scene;
    order.count = count;
    order.quality = quality;
    order.copy_folder = library.folders.generated_images_dir;
    order.history = &library.histories.generated_history;
    order.placeholders_hidden = placeholders_hidden;
    return order;
}

bool follow(QWidget* page, GenerationRun* run, RunView view) {
    if (!run)
        return false;
    // std::max(1, count) shows at least one loading cell, even for a count of 0 or less.
    if (view.grid)
        designer::_show_grid_loading(view.grid, std::max(1, view.count));
    else if (view.view)
        view.view->show_loading(designer::_create_result_loading_slot());
    else if (view.list)
        designer::_show_list_loading(view.list, view.list_text);
    // Moved into a shared pointer that both handlers capture, so the callbacks live as long as the
    // connections do.
    const auto shared = std::make_shared<RunView>(std::move(view));
    // page is the context; once it is destroyed, neither handler runs.
    QObject::connect(run, &GenerationRun::finished, page, [page, shared](const GenerationOutcome& outcome) {
        const RunView& v = *shared;
        // The order is indicator cleared, quality taken, views refreshed, page extras, then the
        // box, so the box comes up over the rebuilt views.
        clear_loading(v);
        if (v.take_quality)
            v.take_quality(outcome.quality);
        if (v.refresh)
            v.refresh();
        if (v.after_finish)
            v.after_finish(outcome);
        show_outcome(
            page, v.finish_message ? v.finish_message(outcome) : replace_page_texts::finish_message(outcome));
    });
    QObject::connect(run, &GenerationRun::failed, page, [page, shared](const QString& error_msg) {
        const RunView& v = *shared;
        clear_loading(v);
        if (v.after_error)
            v.after_error(error_msg);
        show_outcome(page, v.error_message ? v.error_message(error_msg)
                                           : replace_page_texts::error_message(error_msg));
    });
    // True as soon as the handlers are connected, long before the run ends.
    return true;
}

}  // namespace page_runs
