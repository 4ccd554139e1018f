#pragma once

#include "ai/ai_model.h"
#include "ui/common/theme.h"
#include "ui/designer/generation_billing.h"
#include "ui/designer/image_histories.h"
#include "ui/designer/library_changes.h"
#include "ui/designer/quality_selector.h"
#include "ui/designer/strategy_book.h"
#include "ui/designer/user_folders.h"

#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class APIClient;
class CompactSidebarButton;
class Database;
class DragDropUploadArea;
class HoverPreview;
class QButtonGroup;
class QFrame;
class QGridLayout;
class QLayout;
class QListWidget;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QThread;
class QTimer;
class QVBoxLayout;

// The designer's window: sidebar, top bar and the stack of seventeen pages. Its operations are split over
// main_window*.cpp by concern (frame and navigation, top bar and user menu, home page, page builders,
// size profile, workspace services).
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    using UpdateCheckFn = std::function<QVariantMap()>;
    // A page's refresh operation, bound on the window by the page's builder; navigation skips an unbound one.
    using Refresher = std::function<void()>;

    MainWindow(Database* db, std::shared_ptr<AIModel> ai_model, const QVariantMap& user_data,
               UpdateCheckFn update_check_fn = UpdateCheckFn(), APIClient* api_client = nullptr,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    Database* db;
    std::shared_ptr<AIModel> ai_model;
    APIClient* api;
    UpdateCheckFn update_check_fn;
    QVariantMap user;
    qint64 user_id = 0;

    // Path of the try-on page's default model picture, relative to the runtime folder; empty when unset.
    QString default_model_image_path;
    QualityRecord pattern_qc_status;
    QualityRecord lineart_qc_status;
    QString strategy_version;
    // The one generation slot of the window; empty while idle.
    QPointer<QThread> current_worker;
    // Once-per-window flags: the contact dialog after sign-in, and the expired-login warning.
    bool feedback_shown_on_login = false;
    bool expired_login_warned = false;
    // Single-shot, 400 ms, started at construction, opens the contact dialog; tests stop or shorten it.
    QTimer* contact_dialog_timer = nullptr;

    // Scroll-bar looks of every page's scroll areas and horizontal history strips: the theme's rules for
    // widgets whose property "scrollbars" is "vertical" or "horizontal".
    static QString SCROLLBAR_STYLE();
    static QString H_SCROLLBAR_STYLE();

    // --- widgets that pages and views reach
    QFrame* sidebar = nullptr;
    QFrame* top_bar = nullptr;
    QStackedWidget* stacked_widget = nullptr;
    QLabel* top_bar_title = nullptr;
    QLabel* balance_label = nullptr;
    QPushButton* avatar_btn = nullptr;
    QMenu* user_menu = nullptr;

    CompactSidebarButton* home_btn = nullptr;
    CompactSidebarButton* library_btn = nullptr;
    CompactSidebarButton* lineart_lib_btn = nullptr;
    CompactSidebarButton* pattern_lib_btn = nullptr;
    CompactSidebarButton* model_btn = nullptr;
    CompactSidebarButton* tryon_btn = nullptr;
    CompactSidebarButton* my_btn = nullptr;
    CompactSidebarButton* feedback_sidebar_btn = nullptr;

    // The pages, by stack index 0 to 16.
    QWidget* home_page = nullptr;
    QWidget* my_page = nullptr;
    QWidget* fabric_replace_page = nullptr;
    QWidget* pattern_replace_page = nullptr;
    QWidget* library_page = nullptr;
    QWidget* text_to_style_page = nullptr;
    QWidget* pattern_extract_page = nullptr;
    QWidget* pattern_library_page = nullptr;
    QWidget* style_lineart_page = nullptr;
    QWidget* lineart_to_style_page = nullptr;
    QWidget* pattern_export_page = nullptr;
    QWidget* realtime_design_page = nullptr;
    QWidget* garment_extract_page = nullptr;
    QWidget* style_remodel_page = nullptr;
    QWidget* lineart_library_page = nullptr;
    QWidget* custom_model_page = nullptr;
    QWidget* virtual_tryon_page = nullptr;

    // The try-on page's two upload areas, set by its builder; the hint pass leaves them alone.
    DragDropUploadArea* virtual_tryon_style_area = nullptr;
    DragDropUploadArea* virtual_tryon_second_area = nullptr;

    // --- navigation
    // Sidebar navigation: page names home, my, library, pattern_library, lineart_library, custom_model,
    // virtual_tryon. Any other name does nothing.
    void switch_page(const QString& page_name);
    void _switch_sidebar(const QString& page_name);
    // Home-card navigation by feature key. Unknown keys do nothing.
    void on_feature_clicked(const QString& feature_key);
    // Checks the sidebar button of the stack page `index` and unchecks the others; a page without a
    // sidebar button leaves none checked.
    void mark_sidebar_for_page(int index);
    // The look of a feature page's "←" button; a null button is ignored.
    void _apply_feature_back_button_style(QPushButton* btn);

    // --- page refreshers that navigation calls, in the order it calls them
    Refresher refresh_production_library;
    Refresher _refresh_pattern_library_page;
    Refresher _refresh_lineart_library_page;
    Refresher _refresh_custom_model_results;
    Refresher _refresh_custom_model_history;
    Refresher _refresh_virtual_tryon_results;
    Refresher _refresh_virtual_tryon_style_history;
    Refresher update_style_history;
    Refresher update_fabric_history;
    Refresher update_generated_images;
    Refresher update_pattern_style_history;
    Refresher update_pattern_history;
    Refresher update_pattern_library_history;
    Refresher update_pattern_generated_images;
    Refresher _refresh_pe_history;
    Refresher _refresh_pe_generated_history;
    Refresher _refresh_pe_pattern_library_panel;
    Refresher _refresh_pe_results;
    Refresher _refresh_garment_results;
    Refresher _refresh_garment_history;
    Refresher _refresh_lineart_history;
    Refresher _refresh_lineart_results;
    Refresher _refresh_lineart_to_style_results;
    Refresher _refresh_pattern_export_preview;
    Refresher _refresh_pattern_export_histories;
    Refresher _refresh_style_remodel_histories;
    Refresher _refresh_style_remodel_results;
    // Fills the designer's own page's counters and history grid once the histories are loaded.
    Refresher _refresh_my_page_histories;
    // Put a picture into the fabric replace page's two areas without a copy; bound by that page.
    using AreaUpdater = std::function<void(const QPixmap& pixmap, const QString& image_path)>;
    AreaUpdater update_style_area;
    AreaUpdater update_fabric_area;

    // --- size profile: every page sizes its controls through these while it is built
    bool _should_apply_windows_profile() const;
    bool _is_win() const;
    double _ui_scale() const;
    int _ui_w(double value) const;
    int _ui_h(double value) const;
    QSize _ui_s(double value) const;
    int _left_panel_w(double base) const;
    void _apply_windows_layout_profile();
    void _retune_windows_typography();
    void _shrink_feature_page_fonts();
    void _enlarge_peer_field_titles();
    void _increase_upload_hints_except_tryon(int delta);

    // --- frame builders
    QFrame* create_sidebar();
    QFrame* create_top_bar();
    void setup_user_menu();
    void show_user_menu();
    // Where the user menu opens, in screen coordinates, for a menu of the given size.
    QPoint _user_menu_position(const QSize& menu_size) const;
    QWidget* create_home_page();
    QWidget* create_tools_section();

    // --- page builders, called once each by the constructor in the build order
    QWidget* create_my_page();
    QWidget* create_fabric_replace_page();
    QWidget* create_pattern_replace_page();
    QWidget* create_production_library_page();
    QWidget* create_text_to_style_page();
    QWidget* create_pattern_extract_page();
    QWidget* create_garment_extract_page();
    QWidget* create_style_lineart_page();
    QWidget* create_lineart_to_style_page();
    QWidget* create_pattern_export_page();
    QWidget* create_realtime_design_page();
    QWidget* create_style_remodel_page();
    QWidget* create_pattern_library_page();
    QWidget* create_lineart_library_page();
    QWidget* create_custom_model_page();
    QWidget* create_virtual_tryon_page();

    // Workspace services (billing, settings, histories, strategy)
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

    // Result grids the feature pages bind here, so a finished or failed generation clears their slots.
    QGridLayout* result_layout = nullptr;
    QGridLayout* pattern_result_layout = nullptr;
    QGridLayout* _style_remodel_result_layout = nullptr;
    QGridLayout* _lineart_result_layout = nullptr;
    QGridLayout* _l2s_result_layout = nullptr;
    QGridLayout* _t2s_result_layout = nullptr;
    QGridLayout* _pe_lib_grid = nullptr;

    // billing and settings
    double _get_generation_cost(int num_images, const QString& quality) const;
    std::optional<double> _ensure_generation_balance(int num_images, const QString& quality);
    std::optional<ticket> _precharge_generation_balance(double total_cost, const QString& scene);
    void _finalize_generation_balance(ticket* t, bool generated_successfully,
                                      const QString& reason_if_refund = QStringLiteral("未生成成功"));
    void _refund_generation_balance(ticket* t, const QString& reason = QStringLiteral("生成失败"));
    static bool _is_billable_image_path(const QString& image_path);
    designer::QualitySelector _create_quality_selector(theme::Role accent_color = theme::Role::accent);
    QString _selected_quality(const QButtonGroup* button_group) const;
    QString _get_setting(const QString& key, const QString& default_value = QString()) const;
    bool _set_setting(const QString& key, const QString& value);
    // Re-reads the prompt-template settings into the engine.
    void sync_prompt_templates();

    // folders, histories and loading indicators
    // Creates the per-user folder and its image folders.
    void _setup_user_folders();
    void load_history_images();
    QFrame* _create_result_loading_slot();
    void _show_grid_loading(QGridLayout* layout, int count = 1);
    void _clear_grid_loading(QGridLayout* layout);
    // Every page's result grid is cleared, whichever mode the page names.
    void _clear_pending_slots(const QString& mode = QString());
    void _cleanup_layout_spinners(QLayout* layout);
    void _show_list_loading(QListWidget* list_widget, const QString& text = QStringLiteral("正在生成..."));
    void _clear_list_loading(QListWidget* list_widget);
    bool _open_image_folder(const QString& image_path);
    bool _reveal_image_file(const QString& image_path);
    void _bind_history_hover_preview(QWidget* widget, const QString& image_path, QWidget* parent_widget);
    void _show_hover_preview(QWidget* anchor_widget, const QString& image_path, QWidget* parent_widget,
                             std::optional<QPoint> global_pos = std::nullopt);

    // strategy versions; the window's strategy_version is the one feedback rows are tagged with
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

    // libraries: who changed one, the production library's grid and empty text, and the grids of the two
    // twin pages
    LibraryChanges library_changes;
    QGridLayout* _library_grid = nullptr;
    QLabel* _library_empty_label = nullptr;
    QGridLayout* _lal_grid = nullptr;
    QGridLayout* _pl_grid = nullptr;
    // One card of the production library, for an entry as the store lists it.
    QWidget* _make_library_card(const QVariantMap& item);
    void _open_library_detail(const QVariantMap& item);

    // account views; the designer's own page binds the last two when it is built
    QLabel* my_balance_label = nullptr;
    QVBoxLayout* transactions_list_layout = nullptr;
    // Refreshes the balance and transaction views.
    void refresh_account_views();
    void refresh_balance_display();
    void refresh_transaction_history();
    QString _format_balance(const QVariant& balance) const;
    void open_recharge_dialog();
    void show_profile();
    void change_password();
    void show_feedback_contact_dialog();
    // The contact's QR picture: program folder, runtime folder, per-user folder, then beside the executable.
    QString _resolve_contact_qr_path() const;
    void _maybe_show_feedback_on_login();

  signals:
    void logout();

  private:
    void init_ui();
    // The registered builder of a feature page, else its stand-in: back button and heading.
    QWidget* _create_feature_page(const QString& object_name, const QString& title);
    QWidget* _create_placeholder_page(const QString& object_name, const QString& title, bool feature_page);
    void open_shop_page();
};
