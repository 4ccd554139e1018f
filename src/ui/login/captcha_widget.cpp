/*
 * Shows a random four-character code in a label beside a refresh button, and checks typed text
 * against it. The constructor builds both widgets, sizes them for the platform and ends with
 * refresh_captcha, so a code exists before the widget is shown. refresh_captcha draws a new code
 * and then redraws the label, in that order, because the label shows captcha_code as it is stored.
 */
#include "ui/login/captcha_widget.h"

#include "ui/common/theme.h"
#include "ui/login/design_tokens.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>

namespace login_ui {

// Upper-case letters without I and O, digits without 0 and 1: nothing that reads as another character.
const QString CaptchaWidget::alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");

CaptchaWidget::CaptchaWidget(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);

    const bool win = real_windows();
    code_label = new QLabel(this);
    code_label->setObjectName(QStringLiteral("captcha_code_label"));
    code_label->setFixedSize(win ? QSize(190, 74) : QSize(150, 60));
    code_label->setAlignment(Qt::AlignCenter);
    code_label->setTextFormat(Qt::RichText);

    refresh_button = new QPushButton(QStringLiteral("刷新"), this);
    refresh_button->setObjectName(QStringLiteral("captcha_refresh_btn"));
    QFont f;
    if (win) {
        f = QFont(theme::family(theme::Family::yahei), 18, QFont::DemiBold);
        refresh_button->setFixedSize(126, 74);
    } else {
        refresh_button->setFixedSize(96, 60);
        // The token font size is used only when is_windows() holds but real_windows() does not.
        if (is_windows())
            f = QFont(theme::family(theme::Family::yahei),
                      ui_tokens().value(QStringLiteral("field_label_font")).toInt(), QFont::DemiBold);
        else
            f = QFont(theme::family(theme::Family::system_ui), 15, QFont::Medium);
    }
    refresh_button->setFont(f);
    connect(refresh_button, &QPushButton::clicked, this, &CaptchaWidget::refresh_captcha);

    row->addWidget(code_label);
    row->addWidget(refresh_button);
    refresh_captcha();
}

void CaptchaWidget::generate_captcha() {
    QString code;
    for (int i = 0; i < 4; ++i)
        code += alphabet.at(QRandomGenerator::system()->bounded(alphabet.size()));
    captcha_code = code;
}

void CaptchaWidget::update_captcha_display() {
    const int px = real_windows() ? 32 : 26;
    code_label->setText(QStringLiteral("<span style=\"font-size:%1px; font-weight:bold; color:%2;"
                                       " letter-spacing:6px;\">%3</span>")
                            .arg(px)
                            .arg(theme::name(theme::Role::ink), captcha_code));
}

void CaptchaWidget::refresh_captcha() {
    generate_captcha();
    update_captcha_display();
}

bool CaptchaWidget::verify(const QString& text) const {
    // An empty code never verifies, even against empty text, and no trimming is done, so "AB3K "
    // with a trailing space fails.
    return !captcha_code.isEmpty() && text.toUpper() == captcha_code;
}

}  // namespace login_ui
