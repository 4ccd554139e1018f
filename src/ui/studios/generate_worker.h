#pragma once

#include "ai/generation_result.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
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

// The shared worker of the fabric and print replace pages: one engine call per wanted image, all images
// delivered together, or nothing at all when any call fails.
class GenerateWorker : public GenerationThread {
    Q_OBJECT
  public:
    GenerateWorker(std::shared_ptr<AIModel> ai_model, const QString& style_image, const QString& fabric_image,
                   const QVariant& fabric_info, int num_images = 1);

    QString style_image;
    QString fabric_image;
    QVariant fabric_info;
    int num_images = 1;
    bool print_replace_mode = false;

    // What the print call receives, derived from the request record.
    struct PrintArguments {
        QString print_size;
        QVariantMap material_info;
    };
    static PrintArguments print_arguments(const QVariantMap& info);
    // The record's `quality`, "2k" when missing or empty.
    static QString quality_of(const QVariantMap& info);

  signals:
    void progress(int index);

  protected:
    void run() override;
    // One engine call for image `index` (1-based). Throws on failure.
    virtual GenerationResult call_engine(int index, const QVariantMap& info, const QString& quality);
};

// The worker of the single-operation pages: exactly one engine call, named by the page.
class PageWorker : public GenerationThread {
    Q_OBJECT
  public:
    using Call = std::function<GenerationResult(AIModel&)>;
    PageWorker(std::shared_ptr<AIModel> ai_model, Call call);

  protected:
    void run() override;

  private:
    Call call_;
};
