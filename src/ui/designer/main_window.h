#pragma once

#include "ai/ai_model.h"

#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariantMap>
#include <QWidget>
#include <functional>
#include <memory>

class APIClient;
class CompactSidebarButton;
class Database;
class DragDropUploadArea;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QStackedWidget;
class QThread;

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

    // Scroll-bar looks of every page's scroll areas and horizontal history strips.
    static const QString SCROLLBAR_STYLE;
    static const QString H_SCROLLBAR_STYLE;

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
    // Home-card navigation by feature key; leaves the sidebar marks alone. Unknown keys do nothing.
    void on_feature_clicked(const QString& feature_key);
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

    // Re-reads the prompt-template settings into the engine.
    void sync_prompt_templates();
    // Refreshes the balance and transaction views.
    void refresh_account_views();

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

  signals:
    void logout();

  protected:
    // Workspace services (billing, settings, histories, strategy)
    QString _get_setting(const QString& key, const QString& default_value = QString());
    // Creates the per-user folder and its image folders.
    void _setup_user_folders();
    void load_history_images();
    QString _resolve_strategy_version();
    void refresh_balance_display();
    void refresh_transaction_history();
    QString _format_balance(const QVariant& balance) const;
    void open_recharge_dialog();
    void show_profile();
    void change_password();
    void show_feedback_contact_dialog();
    void _maybe_show_feedback_on_login();

  private:
    void init_ui();
    // A page's stand-in until its own builder lands: back button (feature pages) and heading.
    QWidget* _create_placeholder_page(const QString& object_name, const QString& title, bool feature_page);
    void open_shop_page();
};
