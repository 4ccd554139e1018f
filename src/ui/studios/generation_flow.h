#pragma once

#include "ui/designer/generation_billing.h"
#include "ui/studios/generation_outcome.h"
#include "ui/studios/generation_slot.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class Billing;
class GenerationThread;
class ImageHistory;
class Session;
class QGridLayout;
class QListWidget;
class QWidget;

// What one page states about a request; the flow does the rest the same way on every page.
struct GenerationRequest {
    // Sent with the hold. Empty: the page is free, with no balance check and no hold.
    QString scene;
    // The refund reason when no real image came back; empty: the scene followed by "未生成真实图片".
    QString no_real_reason;
    int count = 1;
    QString quality = QStringLiteral("2k");

    // Loading place: a result grid, or an icon list with its loading text.
    QGridLayout* grid = nullptr;
    QListWidget* list = nullptr;
    QString list_text = QStringLiteral("正在生成...");

    // Copies: the folder, the name prefix (empty for plain names) and how a failed copy is printed.
    QString copy_folder;
    QString copy_prefix;
    QString copy_failure_prefix = QStringLiteral("保存生成图片失败: ");
    // The history that receives the copies.
    ImageHistory* history = nullptr;
    // Hidden placeholders are counted only; shown ones are copied and listed like real images.
    bool placeholders_hidden = false;

    // The page's last step before the hold, after the balance check: false stops the request with nothing
    // held (the page has told the user). Files it makes for the run are the page's to remove.
    std::function<bool()> prepare;

    // The run's quality record, handed to the page just before its views are rebuilt (none for the
    // operations that do not check their results).
    std::function<void(const std::optional<QualityRecord>&)> take_quality;
    // The views rebuilt after a run.
    std::function<void()> refresh;
    // The boxes of the finish and error handlers; an empty title shows no box. Unset: the replace pages'.
    std::function<OutcomeMessage(const GenerationOutcome&)> finish_message;
    std::function<OutcomeMessage(const QString& error_msg)> error_message;
    // Page extras run after the hold is settled and before the box: status lines, quality records.
    std::function<void(const GenerationOutcome&)> after_finish;
    std::function<void(const QString& error_msg)> after_error;
};

// The generate request and its finish and error handlers, shared by every generation page of one
// window. It lives as a child of the session's host and keeps the billing's `current_worker` slot.
class GenerationFlow : public QObject {
    Q_OBJECT
  public:
    // The window's flow, made on first use.
    static GenerationFlow& of(Session& session, Billing& billing);

    // The first steps of a generate click: hands the prompt templates to the engine and refuses while a
    // request runs ("提示" / "正在生成中，请稍候..."). False means stop; nothing was charged.
    bool begin(QWidget* page);
    // The steps after the page's checks: balance check and hold, loading indicator, worker started. The
    // worker is made only once the hold stands. False when the request stopped (the user has been told).
    bool start(QWidget* page, GenerationRequest request,
               const std::function<GenerationThread*()>& make_worker);

    bool busy() const { return slot_.busy(); }
    GenerationSlot& slot() { return slot_; }

  private:
    GenerationFlow(Session& session, Billing& billing);

    struct Pending {
        GenerationRequest request;
        std::optional<ticket> hold;
        QPointer<QWidget> page;
    };
    void on_finished(const std::shared_ptr<Pending>& pending, const GenerationResult& result);
    void on_error(const std::shared_ptr<Pending>& pending, const QString& error_msg);
    void clear_loading(const GenerationRequest& request);
    void show(QWidget* page, const OutcomeMessage& message) const;

    Session& session_;
    Billing& billing_;
    GenerationSlot slot_;
};
