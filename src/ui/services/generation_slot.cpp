#include "ui/services/generation_slot.h"

#include "ui/services/generation_thread.h"

const QString GenerationSlot::kBusyText = QStringLiteral("正在生成中，请稍候...");

GenerationThread* GenerationSlot::current_worker() const {
    return qobject_cast<GenerationThread*>(current_worker_.data());
}

GenerationSlot::~GenerationSlot() {
    if (GenerationThread* worker = current_worker()) {
        // Only the worker's own clean-up stays connected; its handlers belong to the window going away.
        QObject::disconnect(worker, &GenerationThread::generation_finished, nullptr, nullptr);
    }
}

bool GenerationSlot::start(GenerationThread* worker) {
    if (!worker)
        return false;
    if (busy()) {
        delete worker;  // never started
        return false;
    }
    current_worker_ = worker;
    worker->start();
    return true;
}

void GenerationSlot::release() {
    current_worker_.clear();
}
