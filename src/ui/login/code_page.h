#pragma once

#include "ui/login/login_timings.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class APIClient;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SMSService;

namespace login_ui {

class AppleInput;

// What the sign-in pages work with: the window's back-end client and SMS service, the waits of the
// flows, and the window their message boxes stand over. The window owns it; its pages keep a reference
// and so always see the window's current client, service and waits.
struct LoginServices {
    APIClient* const& api;
    SMSService* const& sms_service;
    const Timings& timings;
    QWidget* window;

    // Runs `fn` `ms` later, unless `context` is gone by then.
    void defer(QObject* context, int ms, std::function<void()> fn) const;
};

// The phone rule: eleven ASCII digits, the first 1, the second 3 to 9.
bool is_valid_phone(const QString& phone);

// Enter in `field` presses `button`; a disabled (loading) button ignores it.
void submit_on_enter(QLineEdit* field, QPushButton* button);

// A page's column and a row inside it, both without margins.
QVBoxLayout* page_layout(QWidget* page, int spacing);
QHBoxLayout* row_layout(int spacing);
// "验证码" with its six-character field and the page's send-code button, which counts down on its own;
// `yahei_family` picks the button's font family.
void add_code_row(QVBoxLayout* layout, QWidget* page, bool yahei_family, AppleInput** code,
                  const char* code_name, QPushButton** send, const char* send_name);

// A page with a send-code button: the SMS-code sign-in, registration and reset pages. The page names
// its phone field, its button, the purpose the back end draws the code for and the controls that wait
// with the send.
class CodePage : public QWidget {
    Q_OBJECT
  public:
    CodePage(LoginServices& services, const char* purpose, QWidget* parent = nullptr);

    void send_sms_code();
    void start_countdown(QPushButton* button);
    void set_controls_enabled(bool enabled);

  protected:
    virtual QLineEdit* phone_field() const = 0;
    virtual QPushButton* send_button() const = 0;
    virtual QList<QWidget*> scene_controls() const = 0;

    LoginServices& services_;

  private:
    QString purpose_;
};

}  // namespace login_ui
