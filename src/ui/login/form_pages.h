#pragma once

#include "ui/login/code_page.h"

class QLabel;
class QPushButton;

namespace login_ui {

class AppleButton;
class AppleInput;
class CircularRadioButton;

// At least 8 code points with an upper-case letter, a lower-case letter and a digit.
bool is_strong_password(const QString& password);

// The registration page: role, account details, password with live hints, and the code the back end
// sent to the phone. A registration the back end accepts sends the user back to the sign-in page.
class RegisterPage : public CodePage {
    Q_OBJECT
  public:
    explicit RegisterPage(LoginServices& services, QWidget* parent = nullptr);

    void check_password_strength();
    void check_password_match();
    void toggle_register_password_visibility(bool checked);
    void toggle_register_confirm_visibility(bool checked);
    void handle_register();
    void complete_register(const QString& role, const QString& username, const QString& phone,
                           const QString& email, const QString& password, const QString& code);
    // Fields that hold a secret; cleared at sign-out.
    void clear_secrets();

  signals:
    void back_to_sign_in();

  protected:
    QLineEdit* phone_field() const override;
    QPushButton* send_button() const override;
    QList<QWidget*> scene_controls() const override;

  private:
    // Widgets, reached from outside by their object names.
    CircularRadioButton* role_designer = nullptr;
    CircularRadioButton* role_supplier = nullptr;
    AppleInput* register_username = nullptr;
    AppleInput* register_phone = nullptr;
    AppleInput* register_email = nullptr;
    AppleInput* register_password = nullptr;
    QPushButton* toggle_password_btn = nullptr;
    QLabel* password_hint_label = nullptr;
    AppleInput* register_confirm = nullptr;
    QPushButton* toggle_confirm_btn = nullptr;
    QLabel* confirm_hint_label = nullptr;
    AppleInput* register_code_input = nullptr;
    QPushButton* register_send_btn = nullptr;
    AppleButton* register_btn = nullptr;
};

// The password reset page: account type, phone, the code the back end sent to it and the new
// password with live hints. A reset the back end accepts sends the user back to the sign-in page.
class ForgotPage : public CodePage {
    Q_OBJECT
  public:
    explicit ForgotPage(LoginServices& services, QWidget* parent = nullptr);

    void check_forgot_password_strength();
    void check_forgot_password_match();
    void toggle_forgot_password_visibility(bool checked);
    void toggle_forgot_confirm_visibility(bool checked);
    void handle_forgot_password();
    void complete_forgot_password(const QString& role, const QString& phone, const QString& password,
                                  const QString& code);
    // Fields that hold a secret; cleared at sign-out.
    void clear_secrets();

  signals:
    void back_to_sign_in();

  protected:
    QLineEdit* phone_field() const override;
    QPushButton* send_button() const override;
    QList<QWidget*> scene_controls() const override;

  private:
    // Widgets, reached from outside by their object names.
    CircularRadioButton* forgot_role_designer = nullptr;
    CircularRadioButton* forgot_role_supplier = nullptr;
    AppleInput* forgot_phone = nullptr;
    AppleInput* forgot_code_input = nullptr;
    QPushButton* forgot_send_btn = nullptr;
    AppleInput* forgot_password = nullptr;
    QPushButton* toggle_forgot_password_btn = nullptr;
    QLabel* forgot_password_hint_label = nullptr;
    AppleInput* forgot_confirm = nullptr;
    QPushButton* toggle_forgot_confirm_btn = nullptr;
    QLabel* forgot_confirm_hint_label = nullptr;
    AppleButton* forgot_btn = nullptr;
};

}  // namespace login_ui
