#pragma once

#include "ui/login/login_timings.h"

#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>

class APIClient;
class Database;
class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class SMSService;

namespace login_ui {
class AppleButton;
class AppleInput;
class CaptchaWidget;
class CartoonStage;
class CircularRadioButton;
class SendCountdown;
class TabButton;
}  // namespace login_ui

// The first window: signs an account in against the back end and emits login_success with the
// login_data record; also registers accounts and resets passwords. Owns the process's one back-end
// client, which the controller hands to every other window.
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

    // Password sign-in (the first half checks and defers, the second sends).
    void handle_password_login();
    void complete_password_login(const QString& username, const QString& password);
    void handle_sms_login();
    void toggle_password_login_visibility(bool checked);

    void load_remembered_login();
    void save_remembered_login();
    // At sign-out the window is left to whoever sits down next: no password, code or captcha entry of
    // the last account stays in a field and nothing is shown in clear. The sign-in password stays only
    // when it is the one remembered for that user name; a new captcha is drawn.
    void clear_after_sign_out();

    // Verification codes, registration and reset.
    void init_sms_service();
    void send_sms_code(const QString& scene);
    void start_countdown(QPushButton* button);
    void set_controls_enabled(const QString& scene, bool enabled);
    void check_password_strength();
    void check_forgot_password_strength();
    void check_password_match();
    void check_forgot_password_match();
    void toggle_register_password_visibility(bool checked);
    void toggle_register_confirm_visibility(bool checked);
    void toggle_forgot_password_visibility(bool checked);
    void toggle_forgot_confirm_visibility(bool checked);
    void handle_register();
    void complete_register(const QString& role, const QString& username, const QString& phone,
                           const QString& email, const QString& password, const QString& code);
    void handle_forgot_password();
    void complete_forgot_password(const QString& role, const QString& phone, const QString& password,
                                  const QString& code);

    static bool is_valid_phone(const QString& phone);
    static bool is_strong_password(const QString& password);

    // The stage's state from where the focus is: password, else email, else idle.
    void _restore_stage_idle();

    login_ui::CartoonStage* stage = nullptr;
    QStackedWidget* page_stack = nullptr;
    QStackedWidget* mode_stack = nullptr;
    login_ui::TabButton* login_tab = nullptr;
    login_ui::TabButton* register_tab = nullptr;
    login_ui::TabButton* forgot_tab = nullptr;
    login_ui::TabButton* password_mode_tab = nullptr;
    login_ui::TabButton* sms_mode_tab = nullptr;

    login_ui::AppleInput* pwd_login_username = nullptr;
    login_ui::AppleInput* pwd_login_password = nullptr;
    QPushButton* pwd_toggle_btn = nullptr;
    QCheckBox* remember_login_check = nullptr;
    login_ui::AppleInput* pwd_login_captcha_input = nullptr;
    login_ui::CaptchaWidget* pwd_login_captcha = nullptr;
    login_ui::AppleButton* pwd_login_btn = nullptr;

    login_ui::AppleInput* sms_login_phone = nullptr;
    login_ui::AppleInput* sms_login_code = nullptr;
    QPushButton* sms_login_send_btn = nullptr;
    login_ui::AppleButton* sms_login_btn = nullptr;

    login_ui::CircularRadioButton* role_designer = nullptr;
    login_ui::CircularRadioButton* role_supplier = nullptr;
    login_ui::AppleInput* register_username = nullptr;
    login_ui::AppleInput* register_phone = nullptr;
    login_ui::AppleInput* register_email = nullptr;
    login_ui::AppleInput* register_password = nullptr;
    QPushButton* toggle_password_btn = nullptr;
    QLabel* password_hint_label = nullptr;
    login_ui::AppleInput* register_confirm = nullptr;
    QPushButton* toggle_confirm_btn = nullptr;
    QLabel* confirm_hint_label = nullptr;
    login_ui::AppleInput* register_code_input = nullptr;
    QPushButton* register_send_btn = nullptr;
    login_ui::AppleButton* register_btn = nullptr;

    login_ui::CircularRadioButton* forgot_role_designer = nullptr;
    login_ui::CircularRadioButton* forgot_role_supplier = nullptr;
    login_ui::AppleInput* forgot_phone = nullptr;
    login_ui::AppleInput* forgot_code_input = nullptr;
    QPushButton* forgot_send_btn = nullptr;
    login_ui::AppleInput* forgot_password = nullptr;
    QPushButton* toggle_forgot_password_btn = nullptr;
    QLabel* forgot_password_hint_label = nullptr;
    login_ui::AppleInput* forgot_confirm = nullptr;
    QPushButton* toggle_forgot_confirm_btn = nullptr;
    QLabel* forgot_confirm_hint_label = nullptr;
    login_ui::AppleButton* forgot_btn = nullptr;

  signals:
    void login_success(const QVariant& login_data);

  private:
    void init_ui();
    void apply_apple_theme();
    void setup_login_interactions();
    QWidget* create_left_panel();
    QWidget* create_right_panel();
    QWidget* create_login_page();
    QWidget* create_password_login_page();
    QWidget* create_sms_login_page();
    QWidget* create_register_page();
    QWidget* create_forgot_page();
    QScrollArea* _wrap_scroll(QWidget* page);
    void save_remembered_login(const QString& username, const QString& password);
    // The first failed check of the registration and reset forms, in their order; "" when all pass.
    QString form_problem(const QString& phone, const QString& password, const QString& confirm,
                         const QString& code) const;
    void defer(int ms, std::function<void()> fn);
    // Enter in `field` presses `button`; a disabled (loading) button ignores it.
    static void submit_on_enter(QLineEdit* field, QPushButton* button);

    // The user name whose password the credential store holds for this window's last sign-in or start.
    QString remembered_name_;

    std::unique_ptr<APIClient> api_owner_;
};
