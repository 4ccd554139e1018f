#pragma once

#include "ai/generation_result.h"

#include <QString>
#include <QThread>
#include <functional>
#include <memory>

class AIModel;

// A thread that runs one generation request and hands back its result. It has no parent and deletes
// itself once its thread has ended; the engine is shared so that a sign-out cannot take it away
// mid-run. `generation_finished` carries the result, a failed one included; QThread::finished only says
// the run is over.
class GenerationThread : public QThread {
    Q_OBJECT
  public:
    explicit GenerationThread(std::shared_ptr<AIModel> ai_model);

    std::shared_ptr<AIModel> ai_model;
    // Diagnostic lines; printed to stderr when unset. Called on the worker thread.
    std::function<void(const QString&)> log;
    // The side of the previews the run's results come with, in device pixels; set before the start.
    int preview_side = ResultPreview::kDefaultSide;

  signals:
    void generation_finished(const GenerationResult& result);

  protected:
    void emit_log(const QString& line) const;
    // Runs body, which returns the run's result; a failure it throws is logged and becomes a failed
    // result with its text.
    void run_guarded(const std::function<GenerationResult()>& body);
};
