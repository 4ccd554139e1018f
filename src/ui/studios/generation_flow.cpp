/*
 * Runs every generation page of a window through one GenerationFlow, a child of the session's host
 * found again by object name. A click calls `begin`, then `start`. `start` checks the balance,
 * runs the page's `prepare`, places the hold, shows loading, makes the worker and starts it
 * through `slot_`. The worker's `generation_finished` goes to `on_finished` or `on_error`; each
 * clears the loading, settles or refunds the hold, runs the page's callbacks, shows a box and
 * releases the slot. `Pending` is shared with the connection, so the request and the hold outlive
 * `start`.
 */
#include "ui/studios/generation_flow.h"

#include "ui/common/dialogs.h"
#include "ui/designer/billing.h"
#include "ui/designer/image_histories.h"
#include "ui/designer/loading_indicators.h"
#include "ui/designer/preview_cache.h"
#include "ui/designer/session.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/result_copies.h"

#include <QGridLayout>
#include <QListWidget>
#include <algorithm>

namespace {
const char kFlowName[] = "generation_flow";
}

GenerationFlow::GenerationFlow(Session& session, Billing& billing)
    : QObject(session.host()), session_(session), billing_(billing), slot_(billing.current_worker) {
    setObjectName(QLatin1String(kFlowName));
}

GenerationFlow& GenerationFlow::of(Session& session, Billing& billing) {
    // Only a direct child with this name matches; once one exists, the billing passed on later
    // calls is not used.
    if (auto* flow =
            session.host()->findChild<GenerationFlow*>(QLatin1String(kFlowName), Qt::FindDirectChildrenOnly))
        return *flow;
    return *new GenerationFlow(session, billing);
}

bool GenerationFlow::begin(QWidget* page) {
    // The templates are synced even when the click is refused as busy.
    session_.sync_prompt_templates();
    if (slot_.busy()) {
        dialogs::warning(page, QStringLiteral("提示"), GenerationSlot::kBusyText);
        return false;
    }
    return true;
}

bool GenerationFlow::start(QWidget* page, GenerationRequest request,
                           const std::function<GenerationThread*()>& make_worker) {
    // Checked again here, since the slot can have been taken after `begin`.
    if (slot_.busy()) {
        dialogs::warning(page, QStringLiteral("提示"), GenerationSlot::kBusyText);
        return false;
    }
    auto pending = std::make_shared<Pending>();
    pending->page = page;
    std::optional<double> total;
    // An empty scene skips the balance check and the hold, leaving `total` unset.
    if (!request.scene.isEmpty()) {
        total = billing_.charges._ensure_generation_balance(request.count, request.quality);
        if (!total)
            return false;
    }
    // A false `prepare` stops before any hold or loading indicator, so nothing needs undoing.
    if (request.prepare && !request.prepare())
        return false;
    // A price of 0 is a free generation: it runs without a hold, as there is nothing to settle.
    if (total && *total > 0.0) {
        pending->hold = billing_.charges._precharge_generation_balance(*total, request.scene);
        // A failed hold stops the request before any loading indicator or worker.
        if (!pending->hold)
            return false;
    }

    // A grid wins over a list; the grid shows at least one loading slot even when the count is 0.
    if (request.grid)
        designer::_show_grid_loading(request.grid, std::max(1, request.count));
    else if (request.list)
        designer::_show_list_loading(request.list, request.list_text);

    GenerationThread* worker = make_worker();
    // The request is moved only after its last direct use; every later step reads
    // `pending->request`.
    pending->request = std::move(request);
    // The run's previews at the side the windows keep theirs, so the copies take them.
    if (worker)
        worker->preview_side = PreviewCache::preview_side();
    // `pending` is captured by reference, which holds because the lambda runs only inside `start`.
    const auto not_started = [this, &pending] {
        // Nothing ran, so nothing may stay held or loading.
        clear_loading(pending->request);
        // With no hold, a null hold is passed and only the scene and the reason go along.
        refund_failed_hold(billing_.charges, pending->hold ? &*pending->hold : nullptr,
                           pending->request.scene, QStringLiteral("未能启动"));
        return false;
    };
    if (!worker)
        return not_started();
    // The flow is the context: the handlers go with the window, while the run goes on to its end.
    connect(worker, &GenerationThread::generation_finished, this,
            [this, pending](const GenerationResult& result) {
                if (result.failed())
                    on_error(pending, *result.failure);
                else
                    on_finished(pending, result);
            });
    // `not_started` runs only when the slot refuses the worker.
    return slot_.start(worker) || not_started();
}

void GenerationFlow::clear_loading(const GenerationRequest& request) {
    // Grid loading is cleared through the session's pending slots, not through the grid itself.
    if (request.grid)
        session_._clear_pending_slots();
    else if (request.list)
        designer::_clear_list_loading(request.list);
}

void GenerationFlow::show(QWidget* page, const OutcomeMessage& message) const {
    if (message.title.isEmpty())
        return;
    // `page` comes from a QPointer that is null once the page is destroyed, so the box then goes
    // to the host.
    QWidget* parent = page ? page : session_.host();
    switch (message.level) {
        case OutcomeMessage::Level::information:
            dialogs::information(parent, message.title, message.text);
            break;
        case OutcomeMessage::Level::warning:
            dialogs::warning(parent, message.title, message.text);
            break;
        case OutcomeMessage::Level::critical:
            dialogs::critical(parent, message.title, message.text);
            break;
    }
}

void GenerationFlow::on_finished(const std::shared_ptr<Pending>& pending, const GenerationResult& result) {
    const GenerationRequest& r = pending->request;
    clear_loading(r);
    const GenerationOutcome outcome = GenerationOutcome::evaluate(result, r.placeholders_hidden);
    if (r.history) {
        ResultCopies copies(r.copy_folder, r.copy_prefix);
        copies.failure_prefix = r.copy_failure_prefix;
        // Looks up the worker's fitted preview by file name; `result` is captured by reference,
        // which holds only while `copies` lives in this block.
        copies.fitted_preview = [&result](const QString& file) -> std::optional<ResultPreview> {
            const auto it = result.previews.constFind(file);
            if (it == result.previews.cend())
                return std::nullopt;
            return *it;
        };
        copies.add_to_history(outcome, *r.history);
    }
    if (r.take_quality)
        r.take_quality(outcome.quality);
    if (r.refresh)
        r.refresh();
    // The hold is settled after the history and the views are updated, and before the page extras
    // and the box.
    finalize_hold(billing_.charges, pending->hold ? &*pending->hold : nullptr, outcome, r.scene,
                  r.no_real_reason);
    if (r.after_finish)
        r.after_finish(outcome);
    // Without a page-specific text, the replace pages' finish box is used.
    show(pending->page,
         r.finish_message ? r.finish_message(outcome) : replace_page_texts::finish_message(outcome));
    // Released last, so the flow stays busy through every handler, and a request started from
    // inside one is refused.
    slot_.release();
}

void GenerationFlow::on_error(const std::shared_ptr<Pending>& pending, const QString& error_msg) {
    const GenerationRequest& r = pending->request;
    clear_loading(r);
    // The hold is refunded before the page's error extras and box run.
    refund_failed_hold(billing_.charges, pending->hold ? &*pending->hold : nullptr, r.scene, error_msg);
    if (r.after_error)
        r.after_error(error_msg);
    show(pending->page,
         r.error_message ? r.error_message(error_msg) : replace_page_texts::error_message(error_msg));
    slot_.release();
}
