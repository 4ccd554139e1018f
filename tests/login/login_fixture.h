#pragma once

#include "core/api_client.h"
#include "core/installation_settings.h"
#include "dialog_recorder.h"
#include "loopback_peer.h"
#include "temp_runtime.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/controls.h"
#include "ui/login/credential_store.h"
#include "ui/login/form_pages.h"
#include "ui/login/login_page.h"
#include "ui/login/login_window.h"
#include "ui/login/stage_model.h"

#include <QMetaType>
#include <QStackedWidget>
#include <QString>
#include <memory>
#include <optional>

// A credential store in memory; `available` false acts like a machine without one.
class MemoryCredentialStore : public login_ui::CredentialStore {
  public:
    bool available = true;
    std::optional<QString> entry;
    std::optional<QString> device_entry;
    int reads = 0;

    ReadResult read_password() override;
    bool write_password(const QString& password) override;
    bool remove_password() override;
    ReadResult read_device_tokens() override;
    bool write_device_tokens(const QString& text) override;
};

// One sign-in window in a throw-away runtime folder, its back end on a loopback peer, every modal box
// recorded, and every wait of its flows cut to nothing.
struct LoginFixture {
    LoginFixture();
    ~LoginFixture();

    // Builds the window (after the remembered-login file and the store are prepared).
    LoginWindow* open();

    // Fills the password page, with the right captcha unless `captcha` is given.
    void fill_sign_in(const QString& username, const QString& password,
                      const std::optional<QString>& captcha = std::nullopt);
    void write_file(const QString& relative, const QByteArray& bytes);
    QByteArray read_file(const QString& relative) const;

    TempRuntime runtime;
    LoopbackPeer peer;
    DialogRecorder dialogs;
    MemoryCredentialStore store;
    std::unique_ptr<LoginWindow> window;
};

// A sign-in window's pages and frame, found as a user would find them. `W` is anything that points at
// the window.
template <typename W>
login_ui::PasswordLoginPage* password_page(const W& window) {
    return window->template findChild<login_ui::PasswordLoginPage*>();
}
template <typename W>
login_ui::SmsLoginPage* sms_page(const W& window) {
    return window->template findChild<login_ui::SmsLoginPage*>();
}
template <typename W>
login_ui::LoginPage* login_page(const W& window) {
    return window->template findChild<login_ui::LoginPage*>();
}
template <typename W>
login_ui::RegisterPage* register_page(const W& window) {
    return window->template findChild<login_ui::RegisterPage*>();
}
template <typename W>
login_ui::ForgotPage* forgot_page(const W& window) {
    return window->template findChild<login_ui::ForgotPage*>();
}
template <typename W>
login_ui::CartoonStage* sign_in_stage(const W& window) {
    return window->template findChild<login_ui::CartoonStage*>(QStringLiteral("cartoon_stage"));
}
template <typename W>
QStackedWidget* page_stack(const W& window) {
    return window->template findChild<QStackedWidget*>(QStringLiteral("page_stack"));
}
// `tab`: login, register or forgot.
template <typename W>
login_ui::TabButton* top_tab(const W& window, const char* tab) {
    return window->template findChild<login_ui::TabButton*>(QStringLiteral("top_tab_") + QLatin1String(tab));
}

// Waits (processing events, never sleeping for a fixed time) until the condition holds; false after 5 s.
bool settle(const std::function<bool()>& condition);

// The stage's state in data tables and signal spies.
Q_DECLARE_METATYPE(login_ui::SceneState)
