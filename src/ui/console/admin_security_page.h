#pragma once

#include "ui/console/admin_page.h"

class QLabel;
class QPushButton;
class QTableWidget;

// Security board of the administrator window: failed sign-ins and redemptions of the last hour.
class AdminSecurityPage : public AdminPage {
    Q_OBJECT
  public:
    explicit AdminSecurityPage(AdminSource& source, QWidget* parent = nullptr);

    void shown() override;
    void refresh_security_board();

  private:
    AdminSource& source_;

    // Widgets, reached from outside by their object names.
    QLabel* login_failed_label = nullptr;
    QLabel* redeem_failed_label = nullptr;
    QLabel* top_ip_label = nullptr;
    QPushButton* refresh_security_button = nullptr;
    QTableWidget* ips_table = nullptr;
    QTableWidget* events_table = nullptr;
};
