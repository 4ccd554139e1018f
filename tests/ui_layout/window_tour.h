#pragma once

// Opens the application's real windows through the controller, as a person meets them: the global style
// sheet of the chosen profile, a 1920 x 1080 desktop, signed in through the sign-in window, and every page.
#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class AppController;
class DialogRecorder;
class LoginWindow;
class LoopbackPeer;
class QWidget;

namespace window_tour {

// "sign_in", "designer", "supplier", "administrator".
QStringList windows();

struct Page {
    QString name;
    std::function<void()> show;
};

class Tour {
  public:
    // Starts the application in the plain or the Windows profile and opens `window`, framed as a window
    // manager would (a title bar and thin borders, `frame()`), or by the window manager that runs, on a
    // desktop of `screen`.
    Tour(const QString& window, bool windows_profile, bool simulated_frame = true,
         const QSize& screen = QSize(1920, 1080));
    ~Tour();

    static QMargins frame();

    QWidget* top_level() const;
    AppController* controller() const { return controller_.get(); }
    const QList<Page>& pages() const { return pages_; }
    QSize minimum_size() const;
    QSize initial_size() const { return initial_; }
    // Resizes the stacked window and lets every layout settle.
    void resize(const QSize& size);
    // Shows page `index` and lets it settle.
    void show_page(int index);
    // Signs out of the window shown, through its own sign-out control; the pages become the sign-in
    // window's.
    void sign_out();
    LoginWindow* sign_in_window() const;

  private:
    std::unique_ptr<LoopbackPeer> peer_;
    std::unique_ptr<DialogRecorder> dialogs_;
    std::unique_ptr<AppController> controller_;
    QString window_;
    QList<Page> pages_;
    QSize initial_;
};

// Lets posted layout requests and resizes run, twice over for nested layouts.
void settle();

// Data rows: both size profiles (column "windows_profile"), and every window in both (columns "window"
// and "windows_profile").
void profile_rows();
void window_profile_rows();

}  // namespace window_tour
