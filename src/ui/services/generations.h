#pragma once

#include "ui/services/generation_billing.h"
#include "ui/services/generation_outcome.h"
#include "ui/services/generation_slot.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>
#include <optional>

class GenerationThread;
class ImageHistory;
class QWidget;
class Session;

// What a page orders of one generation: data and the engine call, nothing of the page's widgets.
struct GenerationOrder {
    // Sent with the hold. Empty: the run is free, with no balance check and no hold.
    QString scene;
    // The refund reason when no real image came back; empty: the scene followed by "未生成真实图片".
    QString no_real_reason;
    int count = 1;
    QString quality = QStringLiteral("2k");

    // Copies: the folder, the name prefix (empty for plain names) and how a failed copy is printed.
    QString copy_folder;
    QString copy_prefix;
    QString copy_failure_prefix = QStringLiteral("保存生成图片失败: ");
    // The history that receives the copies; none: nothing is copied.
    ImageHistory* history = nullptr;
    // Hidden placeholders are counted only; shown ones are copied and listed like real images.
    bool placeholders_hidden = false;

    // The page's last step after the balance check and before the hold: false stops the order with
    // nothing held (the page has told the user). Files it makes for the run are the page's to remove.
    std::function<bool()> prepare;
    // Makes the worker of the engine call, once the hold stands; null: the run does not start.
    std::function<GenerationThread*()> engine_call;
};

// One started generation, a child of the page that ordered it. Exactly one of its signals comes, then
// it deletes itself.
class GenerationRun : public QObject {
    Q_OBJECT
  public:
    explicit GenerationRun(QObject* page) : QObject(page) {}

  signals:
    // After the copies, the history and the settle (or the refund, when no real image came back).
    void finished(const GenerationOutcome& outcome);
    // After the whole hold went back.
    void failed(const QString& error_msg);
};

// The window's generations: one at a time across all pages, each paid one held from its start to its
// settle or refund.
class Generations : public QObject {
    Q_OBJECT
  public:
    Generations(Session& session, GenerationBilling& charges);

    // The first steps of a generate click: hands the prompt templates to the engine and refuses while a
    // run goes on ("提示" / "正在生成中，请稍候..."). False means stop; nothing was charged.
    bool begin(QWidget* page);
    // The steps after the page's checks: busy check, balance check, the order's own step, hold, worker
    // started. Null when the order stopped (the user has been told); nothing stays held then.
    GenerationRun* start(QWidget* page, GenerationOrder order);

    // A run goes on: from its start until its result has been handled.
    bool busy() const { return slot_.busy(); }

    // Before the window closes or signs out: with a run going on, asks whether to go; when the user
    // goes, the run's hold is given back now and its result, should it still come, is dropped. False:
    // the user stays.
    bool leave(QWidget* parent);

  private:
    struct Pending {
        GenerationOrder order;
        std::optional<ticket> hold;
        QPointer<GenerationRun> run;
        bool abandoned = false;  // the user left; its result is not wanted
    };
    // The run going on, while one does.
    std::shared_ptr<Pending> current_;
    void on_result(Pending& pending, const GenerationResult& result);

    Session& session_;
    GenerationBilling& charges_;
    GenerationSlot slot_;
};
