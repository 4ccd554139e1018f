#pragma once

#include "ai/ai_model.h"
#include "named_child.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "ui/common/desktop_shell.h"
#include "ui/designer/main_window.h"
#include "ui/studios/make_pages.h"

#include <QList>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <memory>

// Records what the window hands to the desktop instead of launching anything.
class ShellRecorder : public desktop_shell::Shell {
  public:
    ShellRecorder() { desktop_shell::set_shell(this); }
    ~ShellRecorder() override { desktop_shell::set_shell(nullptr); }
    QList<QUrl> urls;
    // False acts like a desktop without a browser.
    bool opens = true;
    bool open_url(const QUrl& url) override {
        urls << url;
        return opens;
    }
    bool start_detached(const QString&, const QStringList&) override { return true; }
};

// The contact dialog that follows a sign-in would otherwise open in the middle of a case: its timer runs
// through every event loop, a back-end call's included, and a slow run reaches it.
inline void hold_contact_dialog(MainWindow& w) {
    named<QTimer>(&w, "contact_dialog_timer")->stop();
}

// A runtime folder and a migrated store, shared by the windows one test class builds.
struct DesignerFixture {
    TempRuntime runtime;
    std::unique_ptr<Database> db;

    DesignerFixture() {
        db = std::make_unique<Database>(runtime.path(QStringLiteral("app_data.db")));
        db->init_db();
    }

    std::unique_ptr<MainWindow> window(const QVariantMap& user = {{"id", 7},
                                                                  {"username", "lin"},
                                                                  {"balance", 12}},
                                       APIClient* api = nullptr) {
        auto w = std::make_unique<MainWindow>(db.get(), std::make_shared<AIModel>(), user,
                                              studios::make_pages, MainWindow::UpdateCheckFn(), api);
        hold_contact_dialog(*w);
        return w;
    }
};
