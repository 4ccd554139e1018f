#pragma once

#include "ui/login/login_timings.h"

#include <QVariant>
#include <QWidget>
#include <memory>

class APIClient;
class Database;
class QScrollArea;
class QStackedWidget;
class SMSService;

namespace login_ui {
class CartoonStage;
class ForgotPage;
class LoginPage;
class RegisterPage;
class TabButton;
struct LoginServices;
}  // namespace login_ui

// The first window: signs an account in against the back end and emits login_success with the
// login_data record; also registers accounts and resets passwords. Owns the process's one back-end
// client, which the controller hands to every other window. Each page is a class of its own on the
// window's `LoginServices`; the window builds, stacks and switches them.
class LoginWindow : public QWidget {
    Q_OBJECT
  public:
    explicit LoginWindow(Database* db, QWidget* parent = nullptr);
    ~LoginWindow() override;

    Database* db;
    APIClient* api;
    SMSService* sms_service = nullptr;
    login_ui::Timings timings;

    // Replaces the waits of every flow, the character stage's included.
    void set_timings(const login_ui::Timings& value);

    // Page switching.
    void switch_top_tab(const QString& tab);
    void switch_login_mode(const QString& mode);

    // At sign-out the window is left to whoever sits down next: no password, code or captcha entry of
    // the last account stays in a field and nothing is shown in clear. The sign-in password stays only
    // when it is the one remembered for that user name; a new captcha is drawn.
    void clear_after_sign_out();

    // The back end draws, delivers and checks the codes; the window's client reaches it.
    void init_sms_service();

  signals:
    void login_success(const QVariant& login_data);

  private:
    void init_ui();
    void apply_apple_theme();
    QWidget* create_left_panel();
    QWidget* create_right_panel();
    QScrollArea* _wrap_scroll(QWidget* page);

    std::unique_ptr<APIClient> api_owner_;
    std::unique_ptr<login_ui::LoginServices> services_;
    login_ui::CartoonStage* stage_ = nullptr;
    QStackedWidget* page_stack_ = nullptr;
    login_ui::TabButton* login_tab_ = nullptr;
    login_ui::TabButton* register_tab_ = nullptr;
    login_ui::TabButton* forgot_tab_ = nullptr;
    login_ui::LoginPage* login_page_ = nullptr;
    login_ui::RegisterPage* register_page_ = nullptr;
    login_ui::ForgotPage* forgot_page_ = nullptr;
};
