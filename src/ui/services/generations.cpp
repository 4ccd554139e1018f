#include "ui/services/generations.h"

#include "ui/common/dialogs.h"
#include "ui/services/generation_thread.h"
#include "ui/services/preview_cache.h"
#include "ui/services/result_copies.h"
#include "ui/services/session.h"

#include <memory>

Generations::Generations(Session& session, GenerationBilling& charges)
    : session_(session), charges_(charges) {}

bool Generations::begin(QWidget* page) {
    session_.sync_prompt_templates();
    if (slot_.busy()) {
        dialogs::warning(page, QStringLiteral("提示"), GenerationSlot::kBusyText);
        return false;
    }
    return true;
}

GenerationRun* Generations::start(QWidget* page, GenerationOrder order) {
    if (slot_.busy()) {
        dialogs::warning(page, QStringLiteral("提示"), GenerationSlot::kBusyText);
        return nullptr;
    }
    auto pending = std::make_shared<Pending>();
    std::optional<double> total;
    if (!order.scene.isEmpty()) {
        total = charges_._ensure_generation_balance(order.count, order.quality);
        if (!total)
            return nullptr;
    }
    if (order.prepare && !order.prepare())
        return nullptr;
    // A price of 0 is a free generation: it runs without a hold, as there is nothing to settle.
    if (total && *total > 0.0) {
        pending->hold = charges_._precharge_generation_balance(*total, order.scene);
        if (!pending->hold)
            return nullptr;
    }

    GenerationThread* worker = order.engine_call ? order.engine_call() : nullptr;
    pending->order = std::move(order);
    const auto not_started = [this, &pending]() -> GenerationRun* {
        // Nothing ran, so nothing may stay held.
        charges_.refund_failed_hold(pending->hold ? &*pending->hold : nullptr, pending->order.scene,
                                    QStringLiteral("未能启动"));
        return nullptr;
    };
    if (!worker)
        return not_started();
    // The run's previews at the side the windows keep theirs, so the copies take them.
    worker->preview_side = PreviewCache::preview_side();
    // The service is the context: a page gone mid-run still has its hold settled or refunded.
    connect(worker, &GenerationThread::generation_finished, this,
            [this, pending](const GenerationResult& result) { on_result(*pending, result); });
    if (!slot_.start(worker))
        return not_started();
    pending->run = new GenerationRun(page);
    current_ = pending;
    return pending->run;
}

bool Generations::leave(QWidget* parent) {
    if (!slot_.busy() || !current_)
        return true;
    const bool paid = current_->hold && !current_->hold->settled;
    const QString text =
        paid ? QStringLiteral("图片正在生成中。现在离开将放弃本次生成，预扣的 %1 点会退回。确定离开吗？")
                   .arg(GenerationBilling::format_balance(current_->hold->amount))
             : QStringLiteral("图片正在生成中。现在离开将放弃本次生成。确定离开吗？");
    if (dialogs::question(parent, QStringLiteral("正在生成"), text, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) != QMessageBox::Yes)
        return false;
    // The result may have come while the question was open: then it has been settled as usual.
    if (!slot_.busy() || !current_)
        return true;
    current_->abandoned = true;
    if (current_->hold)
        charges_.refund_failed_hold(&*current_->hold, current_->order.scene, QStringLiteral("用户中途离开"));
    return true;
}

void Generations::on_result(Pending& pending, const GenerationResult& result) {
    const GenerationOrder& o = pending.order;
    ticket* hold = pending.hold ? &*pending.hold : nullptr;
    if (current_.get() == &pending)
        current_.reset();
    if (pending.abandoned) {
        // Given back when the user left: no picture is kept without its settle.
        slot_.release();
        if (pending.run)
            pending.run->deleteLater();
        return;
    }
    if (result.failed()) {
        charges_.refund_failed_hold(hold, o.scene, *result.failure);
        if (pending.run)
            emit pending.run->failed(*result.failure);
    } else {
        const GenerationOutcome outcome = GenerationOutcome::evaluate(result, o.placeholders_hidden);
        if (o.history) {
            ResultCopies copies(o.copy_folder, o.copy_prefix);
            copies.failure_prefix = o.copy_failure_prefix;
            copies.fitted_preview = [&result](const QString& file) -> std::optional<ResultPreview> {
                const auto it = result.previews.constFind(file);
                if (it == result.previews.cend())
                    return std::nullopt;
                return *it;
            };
            copies.add_to_history(outcome, *o.history);
        }
        charges_.finalize_hold(hold, outcome, o.scene, o.no_real_reason);
        if (pending.run)
            emit pending.run->finished(outcome);
    }
    // Released only after the page's box, so no second click gets in while it shows.
    slot_.release();
    if (pending.run)
        pending.run->deleteLater();
}
