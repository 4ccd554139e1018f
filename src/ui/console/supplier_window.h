#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class APIClient;
class Database;
class QLabel;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace console_ui {
class AppleSidebarButton;
}  // namespace console_ui

// The contact box shown to suppliers: the texts and, when the file loads, the QR picture.
class SupplierFeedbackContactDialog : public QMessageBox {
  public:
    SupplierFeedbackContactDialog(QWidget* parent, const QString& qr_path);
};

// The fabric supplier's window: a sidebar with the balance and card redemption beside three pages (two
// notices, the fabric upload with the own-fabric list), and the contact box shown once after opening.
class SupplierWindow : public QWidget {
    Q_OBJECT
  public:
    SupplierWindow(Database* db, const QVariantMap& supplier, APIClient* api_client = nullptr,
                   QWidget* parent = nullptr);
    ~SupplierWindow() override;

    Database* db;
    QVariantMap supplier;
    APIClient* api;
    bool feedback_dialog_shown = false;
    // Single-shot, 400 ms, started at construction; tests shorten or fire it.
    QTimer* feedback_timer = nullptr;

    void redeem_card();
    void switch_page(int index, console_ui::AppleSidebarButton* selected_btn);
    void show_feedback_contact_dialog();
    void _maybe_show_feedback_on_login();
    QString _resolve_contact_qr_path() const;
    void open_shop_page();
    void update_balance_label();

  signals:
    void logout();

  private:
    void build_sidebar(QVBoxLayout* side);

    QStackedWidget* stack_ = nullptr;
    QList<console_ui::AppleSidebarButton*> menu_buttons_;
    QLabel* balance_label_ = nullptr;
};
