#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>
#include <QVariantMap>
#include <QWidget>

class APIClient;
class Database;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace console_ui {
class AppleInput;
class AppleSidebarButton;
}  // namespace console_ui

// The contact box shown to suppliers: the texts and, when the file loads, the QR picture.
class SupplierFeedbackContactDialog : public QMessageBox {
  public:
    SupplierFeedbackContactDialog(QWidget* parent, const QString& qr_path);
};

// The fabric supplier's window: fabric upload with the own-fabric list, card redemption, two notice
// pages and the contact box shown once after opening.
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

    QStackedWidget* stack = nullptr;
    QList<console_ui::AppleSidebarButton*> menu_buttons;
    QLabel* balance_label = nullptr;

    // Upload form, in display order, and the own-fabric list.
    console_ui::AppleInput* fabric_no_input = nullptr;
    console_ui::AppleInput* image_path_input = nullptr;
    console_ui::AppleInput* weight_input = nullptr;
    console_ui::AppleInput* width_input = nullptr;
    console_ui::AppleInput* composition_input = nullptr;
    console_ui::AppleInput* name_input = nullptr;
    console_ui::AppleInput* size_width_input = nullptr;
    console_ui::AppleInput* size_height_input = nullptr;
    QPushButton* upload_button = nullptr;
    QListWidget* fabric_list = nullptr;

    void redeem_card();
    void upload_fabric();
    void refresh_fabrics();
    void select_fabric_image();
    void _select_image_to_input(QLineEdit* input_widget);
    void switch_page(int index, console_ui::AppleSidebarButton* selected_btn);
    void show_feedback_contact_dialog();
    void _maybe_show_feedback_on_login();
    QString _resolve_contact_qr_path() const;
    void open_shop_page();
    void update_balance_label();

    // "面料#id", the trimmed name or number, the number part and the review state.
    static QString fabric_line(const QVariantMap& fabric);
    // The copy's file name: a fresh UUID and the source's extension as written in its file name.
    static QString copy_name_for(const QString& source_path);

  signals:
    void logout();

  private:
    void build_sidebar(QVBoxLayout* side);
    QWidget* create_style_replace_page();
    QWidget* create_fabric_to_style_page();
    QWidget* create_upload_page();
    // Copies the picture into fabrics/; the relative path, or "" with `error` set.
    QString copy_fabric_picture(const QString& source, QString* error) const;
    // Shown only once the window's event loop runs, so a failing first fill never puts a box over a
    // window that is not on screen yet.
    QString pending_warning_;
    bool constructing_ = true;
};
