#pragma once

#include "ui/common/theme.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// The parts of the designer's account views that decide texts, apart from the widgets that show them.
namespace account_views {

// Display text of a number of points (no zero fraction, at most two decimals; 0 for what is not a number).
QString format_balance(const QVariant& balance);

// A transaction's amount as its row shows it: "+5 点" in green for credits, "-1 点" or "0 点" in red.
struct AmountText {
    QString text;
    theme::Role color;
};
AmountText transaction_amount(const QVariant& amount);

// The first rule a new password breaks, in the order the password dialog checks them; empty when the
// three texts (taken as typed) pass.
QString password_problem(const QString& current, const QString& new_password, const QString& confirm);

// Where the profile dialog takes its first values from: the local row only when it is the signed-in
// account's own (same id and user name), since local ids need not match the back end's; otherwise the
// account record.
QVariantMap profile_source(const QVariantMap& local_row, const QVariantMap& account, qint64 user_id);

}  // namespace account_views

// The invitation to give feedback, with the contact's QR picture when one is found.
class FeedbackContactDialog : public QDialog {
  public:
    FeedbackContactDialog(QWidget* parent, const QString& qr_path);
};
