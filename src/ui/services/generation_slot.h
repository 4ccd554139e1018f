#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

class GenerationThread;

// The window's one generation slot (its `current_worker`): a single request runs at a time across all
// pages. Tested and set on the GUI thread only. The slot is emptied when the result arrives; the thread
// object deletes itself after its run has returned, never while it runs.
class GenerationSlot {
  public:
    static const QString kBusyText;  // "正在生成中，请稍候..."

    GenerationSlot() = default;
    // A window going away while its worker runs lets the worker finish and delete itself, with nothing
    // left connected to the window.
    ~GenerationSlot();
    GenerationSlot(const GenerationSlot&) = delete;
    GenerationSlot& operator=(const GenerationSlot&) = delete;

    bool busy() const { return !current_worker_.isNull(); }
    GenerationThread* current_worker() const;

    // Takes the worker into the slot and starts it; false (the worker deleted, nothing started) when a
    // request already runs. The worker must be unparented and its handlers connected beforehand.
    bool start(GenerationThread* worker);
    // Empties the slot (the finish and error handlers). The thread keeps running to its end.
    void release();

  private:
    // Empty while idle.
    QPointer<QThread> current_worker_;
};
