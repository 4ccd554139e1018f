#pragma once

#include "ui/console/admin_page.h"

#include <QList>
#include <QString>
#include <QWidget>

class APIClient;
class Database;
class QStackedWidget;
class QVBoxLayout;

namespace console_ui {
class AppleSidebarButton;
}  // namespace console_ui

// The administrator's console: a sidebar of seven entries beside a stack of seven pages (settings,
// users, two placeholders, transactions, recharge cards, security board). Each page is a class of its
// own on the window's `AdminSource`: every action goes through the back-end client when the window holds
// one, otherwise to the local store. The window builds the pages, stacks them and tells the one shown.
class AdminWindow : public QWidget {
    Q_OBJECT
  public:
    explicit AdminWindow(Database* db, APIClient* api_client = nullptr, QWidget* parent = nullptr);
    ~AdminWindow() override;

    // The client's base URL as built with, trimmed; empty without a client.
    QString base_url_text;

    void set_api_client(APIClient* api_client);
    void switch_page(int index, console_ui::AppleSidebarButton* selected_btn);
    void _warn(const QString& message);
    AdminPage* create_simple_page(const QString& title_text);

  signals:
    void logout();

  private:
    void build_sidebar(QVBoxLayout* side);

    AdminSource source_;
    QStackedWidget* stack_ = nullptr;
    // In stack and menu order.
    QList<AdminPage*> pages_;
    QList<console_ui::AppleSidebarButton*> menu_buttons_;
};
