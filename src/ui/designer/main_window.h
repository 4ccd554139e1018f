#pragma once

#include "ui/services/billing.h"
#include "ui/services/feature_pages.h"
#include "ui/services/library.h"
#include "ui/services/session.h"
#include "ui/services/sizes.h"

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
class QFrame;
class QGridLayout;
class QLabel;
class QMenu;
class MyPage;
class QPushButton;
class QStackedWidget;
class QThread;
class QTimer;
class QVBoxLayout;

// The designer's window: sidebar, top bar and the stack of seventeen pages. It owns the services the
// feature pages are built on (session, library, billing, sizes); the pages themselves come from the
// factory it is given. Its operations are split over main_window*.cpp by concern (frame and navigation,
// top bar and user menu, home page, the designer's own pages, size profile).
class MainWindow : public QWidget {
    Q_OBJECT
  public:
    using UpdateCheckFn = std::function<QVariantMap()>;
    // Builds the feature pages on the window's services; called once, while the window is built.
    using PageFactory = std::function<FeaturePages(Session&, Library&, Billing&, const Sizes&)>;

    MainWindow(Database* db, std::shared_ptr<AIModel> ai_model, const QVariantMap& user_data,
               const PageFactory& make_pages, UpdateCheckFn update_check_fn = UpdateCheckFn(),
               APIClient* api_client = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The services the pages are built on.
    Session& session() { return *session_; }
    Library& library() { return *library_; }
    Billing& billing() { return *billing_; }
    const Sizes& sizes() const { return sizes_; }

    // The update check the designer's page offers; empty when this build has none.
    const UpdateCheckFn& update_check() const { return update_check_fn; }

    // --- navigation
    // Sidebar navigation: page names home, my, library, pattern_library, lineart_library, custom_model,
    // virtual_tryon. Any other name does nothing.
    void switch_page(const QString& page_name);
    void _switch_sidebar(const QString& page_name);
    // Home-card navigation by feature key. Unknown keys do nothing.
    void on_feature_clicked(const QString& feature_key);

    // --- user menu
    void show_user_menu();
    // Where the user menu opens, in screen coordinates, for a menu of the given size.
    QPoint _user_menu_position(const QSize& menu_size) const;

    // --- the production library's detail dialog for an entry
    void _open_library_detail(const QVariantMap& item);

    // --- account views
    // Refreshes the balance and transaction views.
    void refresh_account_views();
    void refresh_balance_display();
    void refresh_transaction_history();
    void open_recharge_dialog();
    void show_profile();
    void change_password();
    void show_feedback_contact_dialog();
    // The contact's QR picture: program folder, runtime folder, per-user folder, then beside the executable.
    QString _resolve_contact_qr_path() const;
    // Opens the contact dialog once per window; the sign-in's timer calls it.
    void _maybe_show_feedback_on_login();

  signals:
    void logout();

  private:
    // First, so the names below can refer to them.
    std::unique_ptr<Session> session_;
    std::unique_ptr<Library> library_;
    std::unique_ptr<Billing> billing_;
    const Sizes sizes_;
    FeaturePages pages_;
    // The designer's own page, filled once the histories are loaded.
    MyPage* my_page_view_ = nullptr;

    // --- the state the window holds, kept by its services
    Database*& db = session_->db;
    APIClient*& api = session_->api;
    UpdateCheckFn update_check_fn;
    QVariantMap& user = session_->user;
    qint64& user_id = session_->user_id;

    QString& strategy_version = billing_->strategy.strategy_version;
    // The two once-per-window flags: the contact dialog after sign-in, the expired-login warning.
    bool feedback_shown_on_login = false;
    bool& expired_login_warned = session_->expired_login_warned;
    // Single-shot, 400 ms, started at construction, opens the contact dialog; tests stop or shorten it.
    QTimer* contact_dialog_timer = nullptr;

    UserFolders& folders = library_->folders;
    ImageHistory& style_history = library_->histories.style_history;
    ImageHistory& fabric_history = library_->histories.fabric_history;
    ImageHistory& generated_history = library_->histories.generated_history;

    // --- the frame's widgets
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
    QWidget*& home_page = pages_[Feature::home];
    QWidget*& my_page = pages_[Feature::my];
    QWidget*& fabric_replace_page = pages_[Feature::fabric_replace];
    QWidget*& pattern_replace_page = pages_[Feature::pattern_replace];
    QWidget*& library_page = pages_[Feature::library];
    QWidget*& text_to_style_page = pages_[Feature::text_to_style];
    QWidget*& pattern_extract_page = pages_[Feature::pattern_extract];
    QWidget*& pattern_library_page = pages_[Feature::pattern_library];
    QWidget*& style_lineart_page = pages_[Feature::style_to_lineart];
    QWidget*& lineart_to_style_page = pages_[Feature::lineart_to_style];
    QWidget*& pattern_export_page = pages_[Feature::pattern_export];
    QWidget*& realtime_design_page = pages_[Feature::realtime_design];
    QWidget*& garment_extract_page = pages_[Feature::garment_extract];
    QWidget*& style_remodel_page = pages_[Feature::style_remodel];
    QWidget*& lineart_library_page = pages_[Feature::lineart_library];
    QWidget*& custom_model_page = pages_[Feature::custom_model];
    QWidget*& virtual_tryon_page = pages_[Feature::virtual_tryon];

    // Checks the sidebar button of the stack page `index` and unchecks the others; a page without a
    // sidebar button leaves none checked.
    void mark_sidebar_for_page(int index);

    // --- size profile
    bool _should_apply_windows_profile() const { return sizes_._should_apply_windows_profile(); }
    bool _is_win() const { return sizes_._is_win(); }
    double _ui_scale() const { return sizes_._ui_scale(); }
    int _ui_w(double value) const { return sizes_._ui_w(value); }
    int _ui_h(double value) const { return sizes_._ui_h(value); }

    // --- billing
    QString _resolve_strategy_version() { return billing_->strategy._resolve_strategy_version(); }

    // --- account views; the designer's own page binds these two when it is built
    QLabel* my_balance_label = nullptr;
    QVBoxLayout* transactions_list_layout = nullptr;

    void init_ui(const PageFactory& make_pages);
    QFrame* create_sidebar();
    QFrame* create_top_bar();
    void setup_user_menu();
    QWidget* create_home_page();
    QWidget* create_tools_section();
    MyPage* create_my_page();
    QWidget* create_production_library_page();
    QWidget* create_pattern_library_page();
    QWidget* create_lineart_library_page();
    // One card of the production library, for an entry as the store lists it.
    QString _format_balance(const QVariant& balance) const;
    void open_shop_page();

    void _apply_windows_layout_profile();
    void _retune_windows_typography();
    void _shrink_feature_page_fonts();
    void _enlarge_peer_field_titles();
    void _increase_upload_hints_except_tryon(int delta);
};
