// Workspace services (billing, settings, histories, strategy) as the frame calls them. Minimal stand-ins
// until the window is wired to the billing, histories, strategy and account-view classes.
#include "ui/designer/main_window.h"

#include "store/database.h"

QString MainWindow::_get_setting(const QString& key, const QString& default_value) {
    return db ? db->get_setting(key, default_value) : default_value;
}

void MainWindow::_setup_user_folders() {}

void MainWindow::load_history_images() {}

QString MainWindow::_resolve_strategy_version() {
    return QStringLiteral("v1");
}

void MainWindow::sync_prompt_templates() {}

void MainWindow::refresh_account_views() {
    refresh_balance_display();
    refresh_transaction_history();
}

void MainWindow::refresh_balance_display() {}

void MainWindow::refresh_transaction_history() {}

QString MainWindow::_format_balance(const QVariant& balance) const {
    return QString::number(balance.toDouble());
}

void MainWindow::open_recharge_dialog() {}

void MainWindow::show_profile() {}

void MainWindow::change_password() {}

void MainWindow::show_feedback_contact_dialog() {}

void MainWindow::_maybe_show_feedback_on_login() {}
