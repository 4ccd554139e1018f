/*
 * Decides the texts of the designer's account views: balance and transaction amount formats, the
 * first broken password rule, and which record seeds the profile dialog. These helpers read only
 * their arguments and return texts or maps. The feedback dialog lays out a heading, an invitation
 * and a QR card. Its size is fixed per platform and grows only when the wrapped texts need more
 * height.
 */
#include "ui/designer/account_views.h"

#include "core/platform.h"
#include "ui/common/contact_dialog.h"
#include "ui/common/theme.h"
#include "ui/services/generation_billing.h"
#include "ui/widgets/widget_fonts.h"

#include <QFrame>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace account_views {

QString format_balance(const QVariant& balance) {
    return GenerationBilling::format_balance(balance);
}

AmountText transaction_amount(const QVariant& amount) {
    // Only a value that parses as a number and is above zero gets the "+" sign and the success
    // role. Zero, negatives and non-numbers all get the error role, so 5 shows "+5 点" and 0 shows
    // "0 点" in red.
    bool ok = false;
    const double value = amount.toDouble(&ok);
    if (ok && value > 0)
        return {QStringLiteral("+") + format_balance(amount) + QStringLiteral(" 点"), theme::Role::success};
    return {format_balance(amount) + QStringLiteral(" 点"), theme::Role::error};
}

QString password_problem(const QString& current, const QString& new_password, const QString& confirm) {
    // Rules are checked in a fixed order, and the first one broken is returned: all fields filled,
    // the two new entries equal, composition and length, then different from the current password.
    if (current.isEmpty() || new_password.isEmpty() || confirm.isEmpty())
        return QStringLiteral("请填写完整信息");
    if (new_password != confirm)
        return QStringLiteral("两次密码不一致");
    bool upper = false, lower = false, digit = false;
    // Only ASCII A–Z, a–z and 0–9 count, so letters of other scripts do not satisfy the upper or
    // lower rule.
    for (const QChar c : new_password) {
        const ushort u = c.unicode();
        upper = upper || (u >= 'A' && u <= 'Z');
        lower = lower || (u >= 'a' && u <= 'z');
        digit = digit || (u >= '0' && u <= '9');
    }
    // Size counts UTF-16 units. "Abcdefg1" passes with 8 units and all three classes, while
    // "abcdefg1" fails for lack of an upper-case letter.
    if (new_password.size() < 8 || !upper || !lower || !digit)
        return QStringLiteral("密码必须包含大写字母+小写字母+数字，至少8位");
    if (new_password == current)
        return QStringLiteral("新密码不能与当前密码相同");
    return QString();
}

QVariantMap profile_source(const QVariantMap& local_row, const QVariantMap& account, qint64 user_id) {
    bool ok = false;
    // An id that does not parse as a number fails `ok`, so the account record is used.
    const qint64 row_id = local_row.value(QStringLiteral("id")).toLongLong(&ok);
    const QString name = account.value(QStringLiteral("username")).toString();
    // An empty account name never matches, even when the local row's name is empty too.
    if (ok && row_id == user_id && !name.isEmpty() &&
        local_row.value(QStringLiteral("username")).toString() == name)
        return local_row;
    return account;
}

}  // namespace account_views

FeedbackContactDialog::FeedbackContactDialog(QWidget* parent, const QString& qr_path) : QDialog(parent) {
    const bool win = platform::is_windows();
    const QString family = theme::family(theme::Family::system_ui);
    setObjectName(QStringLiteral("feedback_contact_dialog"));
    setWindowTitle(QStringLiteral("反馈建议"));
    setModal(true);
    // The planned size is 560×700 on Windows and 460×560 elsewhere; it is fixed, so the user
    // cannot resize the dialog.
    const QSize planned = win ? QSize(560, 700) : QSize(460, 560);
    setFixedSize(planned);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto* heading = new QLabel(contact_dialog::heading(), this);
    heading->setWordWrap(true);
    heading->setFont(widget_fonts::font(family, 18, QFont::Medium));
    theme::set_role(heading, QStringLiteral("feedback_heading"));
    layout->addWidget(heading);
    auto* text = new QLabel(QStringLiteral("<div style=\"line-height: 160%;\">") +
                                contact_dialog::invitation() + QStringLiteral("</div>"),
                            this);
    text->setWordWrap(true);
    text->setFont(widget_fonts::font(family, 13));
    theme::set_role(text, QStringLiteral("feedback_text"));
    layout->addWidget(text);

    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("qr_card"));
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(16, 16, 16, 16);
    card_layout->setSpacing(10);
    auto* picture = new QLabel(card);
    picture->setObjectName(QStringLiteral("qr_picture"));
    picture->setAlignment(Qt::AlignCenter);
    auto* line = new QLabel(card);
    line->setObjectName(QStringLiteral("qr_line"));
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    // The QR is scaled for 300 on Windows and 240 elsewhere, matching the larger planned dialog.
    const QPixmap qr = contact_dialog::load_qr(qr_path, win ? 300 : 240);
    if (!qr.isNull()) {
        picture->setPixmap(qr);
        line->setText(QStringLiteral("微信扫码联系（微信号：") + contact_dialog::contact_id() +
                      QStringLiteral("）"));
        line->setFont(widget_fonts::font(family, 12, QFont::Medium));
    } else {
        picture->setText(QStringLiteral("未找到微信二维码图片"));
        picture->setFont(widget_fonts::font(family, 12));
        // The "missing" property lets the style sheet give the placeholder texts their own look.
        theme::set_property(picture, "missing", true);
        line->setText(QStringLiteral("请将二维码放到 assets/wechat_qr.png 或 website/wechat_qr.png"));
        line->setFont(widget_fonts::font(family, 11));
        theme::set_property(line, "missing", true);
    }
    card_layout->addWidget(picture);
    card_layout->addWidget(line);
    layout->addWidget(card);
    layout->addStretch();

    auto* ok = new QPushButton(QStringLiteral("我知道了"), this);
    ok->setObjectName(QStringLiteral("feedback_ok_btn"));
    ok->setFixedHeight(44);
    ok->setCursor(Qt::PointingHandCursor);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok);

    // Taller than planned where the wrapped texts need it at this font, so the QR picture is never
    // squeezed.
    ensurePolished();
    const int needed = layout->totalHeightForWidth(planned.width());
    // Only grows: a layout that fits keeps the planned height.
    if (needed > planned.height())
        setFixedSize(planned.width(), needed);
}
