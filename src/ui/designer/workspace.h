#pragma once

#include "ai/ai_model.h"
#include "ui/designer/generation_billing.h"
#include "ui/designer/image_histories.h"
#include "ui/designer/library_changes.h"
#include "ui/designer/page_events.h"
#include "ui/designer/sizes.h"
#include "ui/designer/strategy_book.h"
#include "ui/designer/user_folders.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class APIClient;
class Database;
class HoverPreview;
class QThread;
class QWidget;

// What the feature pages share: the store, the engine, the user's folders and histories, billing,
// strategy and the size functions. The window owns it; a page gets only this.
class Workspace {
  public:
    // `host` is the widget the pages and their dialogs live under, and whose width the UI scale follows.
    // Makes the per-user folders and reads the settings the pages start from.
    Workspace(QWidget* host, Database* db, std::shared_ptr<AIModel> ai_model, const QVariantMap& user,
              APIClient* api = nullptr);
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    QWidget* host() const { return host_; }
    // The window's palette and sheet on `host`, before any page is built under it, so each page is
    // polished once, with that sheet.
    static void dress_host(QWidget* host);

    Database* db;
    std::shared_ptr<AIModel> ai_model;
    APIClient* api;
    QVariantMap user;
    qint64 user_id = 0;
    // Set once the expired-login warning has been shown.
    bool expired_login_warned = false;

    // Path of the try-on page's default model picture, relative to the runtime folder; empty when unset.
    QString default_model_image_path;
    QualityRecord pattern_qc_status;
    QualityRecord lineart_qc_status;
    // The version feedback rows are tagged with.
    QString strategy_version;
    // The one generation slot of the window; empty while idle.
    QPointer<QThread> current_worker;

    // The per-user folders, the previews kept for them and the five histories, fixed at construction.
    UserFolders folders;
    std::shared_ptr<PreviewCache> preview_cache;
    ImageHistories histories;
    ImageHistory& style_history = histories.style_history;
    ImageHistory& fabric_history = histories.fabric_history;
    ImageHistory& generated_history = histories.generated_history;
    ImageHistory& pe_history = histories.pe_history;
    ImageHistory& lineart_history = histories.lineart_history;
    std::unique_ptr<GenerationBilling> billing;
    std::unique_ptr<StrategyBook> strategy;
    HoverPreview* hover_preview = nullptr;
    // Who changed one of the user's libraries; the pages that list it listen.
    LibraryChanges library_changes;
    // Every page sizes its controls through these while it is built.
    const Sizes sizes;

    // Back to the home page; bound by the window.
    std::function<void()> go_home_fn;
    void go_home() const;

    // A page built under the host, told of each generation end until it is destroyed.
    void add_page(QWidget* page, PageEvents* events);

    // --- settings
    QString _get_setting(const QString& key, const QString& default_value = QString()) const;
    bool _set_setting(const QString& key, const QString& value);
    // Re-reads the prompt-template settings into the engine.
    void sync_prompt_templates();

    // --- histories and the end of a generation
    void load_history_images();
    // Every built page drops its pending result slots, whichever mode the caller names.
    void _clear_pending_slots(const QString& mode = QString());

  private:
    QWidget* host_;
    std::vector<std::pair<QPointer<QWidget>, PageEvents*>> pages_;
};
