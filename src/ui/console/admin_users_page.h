#pragma once

#include "ui/console/admin_page.h"

#include <optional>
#include <vector>

class QDoubleSpinBox;
class QPushButton;

namespace console_ui {
class AppleInput;
class ConsoleTableView;
class TextTableModel;
}  // namespace console_ui

// Users page of the administrator window: the accounts table and the manual top-up.
class AdminUsersPage : public AdminPage {
    Q_OBJECT
  public:
    explicit AdminUsersPage(AdminSource& source, QWidget* parent = nullptr);

    void shown() override;
    void refresh_users_table();
    void admin_topup_user();
    // One or more ASCII or full-width digits, read by their values; nullopt otherwise.
    static std::optional<qint64> parse_user_id(const QString& text);
    // The fields a table row is made of, and its cells from their values (in that order).
    static const QStringList& table_fields();
    static void append_table_cells(QVector<QString>& cells, const std::vector<QVariant>& values);

  signals:
    // A top-up went through and the users table shows it; sent before the confirmation.
    void topped_up();

  private:
    AdminSource& source_;

    // Widgets, reached from outside by their object names.
    console_ui::TextTableModel* users_model = nullptr;
    console_ui::ConsoleTableView* users_table = nullptr;
    QDoubleSpinBox* topup_amount_spin = nullptr;
    QPushButton* topup_button = nullptr;
    console_ui::AppleInput* topup_user_id_input = nullptr;
};
