#pragma once

#include "ai/ai_model.h"
#include "ui/common/theme.h"
#include "ui/designer/generation_billing.h"
#include "ui/designer/image_histories.h"
#include "ui/designer/library_changes.h"
#include "ui/designer/page_events.h"
#include "ui/designer/quality_selector.h"
#include "ui/designer/strategy_book.h"
#include "ui/designer/user_folders.h"

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class APIClient;
class Database;
class DragDropUploadArea;
class HoverPreview;
class QButtonGroup;
class QFrame;
class QGridLayout;
class QLayout;
class QListWidget;
class QPixmap;
class QPushButton;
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

    // Back to the home page; bound by the window.
    std::function<void()> go_home_fn;
    void go_home() const;

    // A page built under the host, told of each generation end until it is destroyed.
    void add_page(QWidget* page, PageEvents* events);

    // --- size profile: every page sizes its controls through these while it is built
    bool _should_apply_windows_profile() const;
    bool _is_win() const;
    double _ui_scale() const;
    int _ui_w(double value) const;
    int _ui_h(double value) const;
    QSize _ui_s(double value) const;
    int _left_panel_w(double base) const;
    // The look of a feature page's "←" button; a null button is ignored.
    void _apply_feature_back_button_style(QPushButton* btn) const;

    // --- billing and settings
    double _get_generation_cost(int num_images, const QString& quality) const;
    std::optional<double> _ensure_generation_balance(int num_images, const QString& quality);
    std::optional<ticket> _precharge_generation_balance(double total_cost, const QString& scene);
    void _finalize_generation_balance(ticket* t, bool generated_successfully,
                                      const QString& reason_if_refund = QStringLiteral("未生成成功"));
    void _refund_generation_balance(ticket* t, const QString& reason = QStringLiteral("生成失败"));
    designer::QualitySelector _create_quality_selector(theme::Role accent_color = theme::Role::accent);
    QString _selected_quality(const QButtonGroup* button_group) const;
    QString _get_setting(const QString& key, const QString& default_value = QString()) const;
    bool _set_setting(const QString& key, const QString& value);
    // Re-reads the prompt-template settings into the engine.
    void sync_prompt_templates();

    // --- histories and loading indicators
    void load_history_images();
    QFrame* _create_result_loading_slot();
    void _show_grid_loading(QGridLayout* layout, int count = 1);
    void _clear_grid_loading(QGridLayout* layout);
    // Every built page drops its pending result slots, whichever mode the caller names.
    void _clear_pending_slots(const QString& mode = QString());
    void _cleanup_layout_spinners(QLayout* layout);
    void _show_list_loading(QListWidget* list_widget, const QString& text = QStringLiteral("正在生成..."));
    void _clear_list_loading(QListWidget* list_widget);
    bool _open_image_folder(const QString& image_path);
    bool _reveal_image_file(const QString& image_path);
    void _bind_history_hover_preview(QWidget* widget, const QString& image_path, QWidget* parent_widget);
    void _show_hover_preview(QWidget* anchor_widget, const QString& image_path, QWidget* parent_widget,
                             std::optional<QPoint> global_pos = std::nullopt);

    // --- strategy versions
    QString _resolve_strategy_version();
    void _record_generation_feedback(const QString& function_type, const QVariant& input_payload = QVariant(),
                                     const QStringList& output_paths = QStringList(),
                                     std::optional<double> physics_score = std::nullopt,
                                     std::optional<double> structure_score = std::nullopt,
                                     std::optional<double> style_score = std::nullopt,
                                     bool regenerated = false, bool downloaded = false,
                                     bool favorited = false);
    StrategyHealth _evaluate_strategy_health(const QString& function_type = QStringLiteral("fabric_replace"),
                                             const QString& baseline_version = QStringLiteral("v1"),
                                             const QString& candidate_version = QStringLiteral("v2"),
                                             int window = 200) const;
    void _maybe_auto_rollback_strategy(const QString& function_type = QStringLiteral("fabric_replace"));

  private:
    QWidget* host_;
    std::vector<std::pair<QPointer<QWidget>, PageEvents*>> pages_;
};
