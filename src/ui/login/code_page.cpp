/*
 * Holds the sign-in flows' shared helpers (phone check, Enter-to-submit, margin-free layouts and
 * the code-entry row) and the send-code behaviour of CodePage. send_sms_code validates the phone,
 * disables the page's controls and waits send_defer_ms through LoginServices::defer. It then calls
 * the SMS service, reports the result in a dialog and starts the button's countdown. add_code_row
 * attaches a SendCountdown to the send button, which start_countdown later finds and reuses.
 */
#include "ui/login/code_page.h"
#include "ui/common/accessible.h"

#include "core/sms_service.h"
#include "ui/common/dialogs.h"
#include "ui/login/controls.h"
#include "ui/login/send_countdown.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace login_ui {

void LoginServices::defer(QObject* context, int ms, std::function<void()> fn) const {
    QTimer::singleShot(ms, context, std::move(fn));
}

bool is_valid_phone(const QString& phone) {
    // ASCII digits only: the number goes to the SMS push service as it is.
    static const QRegularExpression rule(QStringLiteral("\\A1[3-9][0-9]{9}\\z"));
    return rule.match(phone).hasMatch();
}

void submit_on_enter(QLineEdit* field, QPushButton* button) {
    // The button is the connection's context, so the connection ends when the button is destroyed.
    QObject::connect(field, &QLineEdit::returnPressed, button, [button] { button->click(); });
}

QVBoxLayout* page_layout(QWidget* page, int spacing) {
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row_layout(int spacing) {
    // Unparented: the caller adds it to a layout, which then owns it.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

void add_code_row(QVBoxLayout* layout, QWidget* page, bool yahei_family, AppleInput** code,
                  const char* code_name, QPushButton** send, const char* send_name) {
    QLabel* title = make_form_label(QStringLiteral("验证码"), page);
    layout->addWidget(title);
    QHBoxLayout* row = row_layout(12);
    *code = new AppleInput(QStringLiteral("请输入验证码"), page);
    // Ties the "验证码" title to the field for assistive tools.
    accessible::label_field(title, *code);
    (*code)->setObjectName(QLatin1String(code_name));
    (*code)->setMaxLength(6);
    *send = make_send_code_button(yahei_family, page);
    (*send)->setObjectName(QLatin1String(send_name));
    // Made as a child of the button so that start_countdown can find it there.
    new SendCountdown(*send);
    // Stretch factors 3 and 2 give the field three fifths of the row's spare width.
    row->addWidget(*code, 3);
    row->addWidget(*send, 2, Qt::AlignRight);
    layout->addLayout(row);
}

CodePage::CodePage(LoginServices& services, const char* purpose, QWidget* parent)
    : QWidget(parent), services_(services), purpose_(QLatin1String(purpose)) {}

void CodePage::set_controls_enabled(bool enabled) {
    for (QWidget* w : scene_controls())
        w->setEnabled(enabled);
}

void CodePage::send_sms_code() {
    QWidget* window = services_.window;
    QPushButton* button = send_button();
    // Trimmed first, so surrounding spaces neither fail the empty check nor reach the SMS service.
    const QString phone = phone_field()->text().trimmed();
    if (phone.isEmpty()) {
        dialogs::warning(window, QStringLiteral("提示"), QStringLiteral("请输入手机号"));
        return;
    }
    if (!is_valid_phone(phone)) {
        dialogs::warning(window, QStringLiteral("提示"), QStringLiteral("请输入正确的手机号"));
        return;
    }
    set_controls_enabled(false);
    button->setText(QStringLiteral("发送中..."));
    button->setEnabled(false);
    services_.defer(this, services_.timings.send_defer_ms, [this, window, button, phone] {
        // The controls come back before the send call is made, and the countdown starts whether or
        // not the send succeeded.
        button->setEnabled(true);
        set_controls_enabled(true);
        const auto [sent, message] = services_.sms_service->send_verification_code(phone, purpose_);
        if (sent)
            dialogs::information(window, QStringLiteral("成功"), QStringLiteral("验证码已发送，请注意查收"));
        else
            dialogs::warning(window, QStringLiteral("失败"), QStringLiteral("发送失败：") + message);
        start_countdown(button);
    });
}

void CodePage::start_countdown(QPushButton* button) {
    auto* countdown = button->findChild<SendCountdown*>(QString(), Qt::FindDirectChildrenOnly);
    // Only a direct child counts; a page that never ran add_code_row gets a countdown made here.
    if (!countdown)
        countdown = new SendCountdown(button);
    countdown->start(services_.timings.countdown_tick_ms);
}

}  // namespace login_ui
