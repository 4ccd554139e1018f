#pragma once

#include <QMargins>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <optional>

class AIModel;
class APIClient;
class AdminWindow;
class Database;
class LoginWindow;
class MainWindow;
class QApplication;
class QStackedWidget;
class SupplierWindow;

extern const char* const APP_VERSION;
// Local time at which the program loaded, "%Y-%m-%d %H:%M:%S".
QString BUILD_TIME();

// Owns the store, the engine and the stacked top-level window, and routes sign-in records to the
// window of the account. Windows never reach one another; only the controller connects them.
class AppController {
  public:
    // Runs the start sequence. Creates the application object unless one already exists (tests).
    AppController(int& argc, char** argv);
    ~AppController();

    int exec();

    std::unique_ptr<Database> db;
    std::shared_ptr<AIModel> ai_model;
    QString app_version;
    QString update_manifest_url;
    QApplication* app = nullptr;
    QStackedWidget* stack = nullptr;
    LoginWindow* login_window = nullptr;
    QPointer<MainWindow> main_window;
    QPointer<SupplierWindow> supplier_window;
    QPointer<AdminWindow> admin_window;

    void init_ai_model(APIClient* api_client = nullptr);
    QVariantMap _get_prompt_templates(APIClient* api_client = nullptr);
    void on_login_success(const QVariant& login_data);
    void on_logout();
    QVariantMap check_update_once();
    void silent_check_update();
    // Warns of configured server addresses that every call would refuse.
    void warn_refused_addresses();
    void _print_runtime_diagnostics();

    // Top-left corner that centres a window of `size` in `available`, never left of or above it.
    static QPoint centred_position(const QRect& available, const QSize& size);
    // The primary screen's available area; tests set the one of a given screen.
    static QRect available_area();
    static void set_available_area_for_testing(std::optional<QRect> area);
    // What the window manager adds around the stacked window (title bar, borders): none until it has
    // framed the window; tests set a frame.
    QMargins frame_margins() const;
    static void set_frame_margins_for_testing(std::optional<QMargins> margins);
    // Shows `page` in the stacked window at `initial` size with `minimum`, both fitted so that the
    // window with its frame lies in the available area.
    void show_window(QWidget* page, const QSize& minimum, const QSize& initial);
    // Fits the current page again once the window manager has framed the window (its frame is known
    // only then) or framed it anew.
    void refit_to_frame();

  private:
    QMargins fitted_frame_;
    std::unique_ptr<QApplication> owned_app_;
    std::unique_ptr<QStackedWidget> owned_stack_;
};
