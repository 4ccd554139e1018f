#pragma once

#include "ui/login/code_page.h"

#include <QVariant>

class QCheckBox;
class QPushButton;
class QStackedWidget;

namespace login_ui {

class AppleButton;
class AppleInput;
class CaptchaWidget;
class CartoonStage;
class TabButton;

// The password mode of the sign-in page: user name, password, the remembered login and the local
// captcha. Drives the character stage from its fields and its outcome; a sign-in the back end accepts
// is sent out as `login_success` with the record the client returned.
class PasswordLoginPage : public QWidget {
    Q_OBJECT
  public:
    PasswordLoginPage(LoginServices& services, CartoonStage& stage, QWidget* parent = nullptr);

    // The first half checks and defers, the second sends.
    void handle_password_login();
    void complete_password_login(const QString& username, const QString& password);
    void toggle_password_login_visibility(bool checked);

    void load_remembered_login();
    void save_remembered_login();
    // The password stays only when it is the one remembered for the user name; a new captcha is drawn.
    void clear_secrets();

    // The stage's state from where the focus is: password, else email, else idle.
    void _restore_stage_idle();

  signals:
    void login_success(const QVariant& login_data);

  private:
    void setup_login_interactions();
    void save_remembered_login(const QString& username, const QString& password);

    LoginServices& services_;
    CartoonStage& stage_;
    // The user name whose password the credential store holds for this page's last sign-in or start.
    QString remembered_name_;

    // Widgets, reached from outside by their object names.
    AppleInput* pwd_login_username = nullptr;
    AppleInput* pwd_login_password = nullptr;
    QPushButton* pwd_toggle_btn = nullptr;
    QCheckBox* remember_login_check = nullptr;
    AppleInput* pwd_login_captcha_input = nullptr;
    CaptchaWidget* pwd_login_captcha = nullptr;
    AppleButton* pwd_login_btn = nullptr;
};

// The SMS-code mode of the sign-in page. Its send button sends a real code; its sign-in button only
// says that this way of signing in is not open yet.
class SmsLoginPage : public CodePage {
    Q_OBJECT
  public:
    explicit SmsLoginPage(LoginServices& services, QWidget* parent = nullptr);

    void handle_sms_login();
    void clear_secrets();

  protected:
    QLineEdit* phone_field() const override;
    QPushButton* send_button() const override;
    QList<QWidget*> scene_controls() const override;

  private:
    // Widgets, reached from outside by their object names.
    AppleInput* sms_login_phone = nullptr;
    AppleInput* sms_login_code = nullptr;
    QPushButton* sms_login_send_btn = nullptr;
    AppleButton* sms_login_btn = nullptr;
};

// The sign-in page: the two mode tabs over the password and SMS-code modes.
class LoginPage : public QWidget {
    Q_OBJECT
  public:
    LoginPage(LoginServices& services, CartoonStage& stage, QWidget* parent = nullptr);

    // `password` shows the password mode, anything else the SMS-code mode; the stage is not told.
    void switch_login_mode(const QString& mode);
    // The password form's remembered name and password, filled in.
    void load_remembered_login();
    // Both forms forget what was typed into their secret fields.
    void clear_secrets();

  signals:
    // The password form signed in.
    void login_success(const QVariant& login_data);

  private:
    // Widgets, reached from outside by their object names.
    TabButton* password_mode_tab = nullptr;
    TabButton* sms_mode_tab = nullptr;
    QStackedWidget* mode_stack = nullptr;
    PasswordLoginPage* password_page = nullptr;
    SmsLoginPage* sms_page = nullptr;
};

}  // namespace login_ui
