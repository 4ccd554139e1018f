#pragma once

#include "ai/generation_result.h"
#include "ui/services/generation_thread.h"

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <functional>
#include <memory>

class AIModel;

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
