#pragma once

#include "ui/console/admin_page.h"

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

  private:
    AdminSource& source_;

    // Widgets, reached from outside by their object names.
    console_ui::TextTableModel* transactions_model = nullptr;
    console_ui::ConsoleTableView* transactions_table = nullptr;
    QPushButton* refresh_transactions_button = nullptr;
};
