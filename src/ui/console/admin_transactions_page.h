#pragma once

#include "ui/console/admin_page.h"

#include <vector>

class QPushButton;

namespace console_ui {
class ConsoleTableView;
class TextTableModel;
}  // namespace console_ui

// Transactions page of the administrator window: the whole ledger, newest first.
class AdminTransactionsPage : public AdminPage {
    Q_OBJECT
  public:
    explicit AdminTransactionsPage(AdminSource& source, QWidget* parent = nullptr);

    void shown() override;
    void refresh_transactions_table();
    static QString transaction_type_text(const QString& type);
    static QString signed_amount_text(double amount);
    // The fields a table row is made of, and its cells from their values (in that order).
    static const QStringList& table_fields();
    static void append_table_cells(QVector<QString>& cells, const std::vector<QVariant>& values);

  private:
    AdminSource& source_;

    // Widgets, reached from outside by their object names.
    console_ui::TextTableModel* transactions_model = nullptr;
    console_ui::ConsoleTableView* transactions_table = nullptr;
    QPushButton* refresh_transactions_button = nullptr;
};
