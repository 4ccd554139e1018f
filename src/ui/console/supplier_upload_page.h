#pragma once

#include <QString>
#include <QVariantMap>
#include <QWidget>

class APIClient;
class Database;
class QListWidget;
class QPushButton;

namespace console_ui {
class AppleInput;
}

// Upload page of the supplier window: the fabric form, the picture copy and the own-fabric list of one
// supplier, through the back-end client when there is one, otherwise in the local store.
class SupplierUploadPage : public QWidget {
    Q_OBJECT
  public:
    SupplierUploadPage(Database* db, APIClient* api, qint64 supplier_id, QWidget* parent = nullptr);

    // The form, in display order, and the own-fabric list.

    void upload_fabric();
    void refresh_fabrics();
    void select_fabric_image();

    // "面料#id", the trimmed name or number, the number part and the review state.
    static QString fabric_line(const QVariantMap& fabric);
    // The copy's file name: a fresh UUID and the source's extension as written in its file name.
    static QString copy_name_for(const QString& source_path);

  private:
    // Refills the list; the warning text of a failed fetch, else empty.
    QString fill_fabrics();
    // Copies the picture into fabrics/; the relative path, or "" with `error` set.
    QString copy_fabric_picture(const QString& source, QString* error) const;

    Database* db_;
    APIClient* api_;
    // The store branch's supplier id.
    qint64 supplier_id_;

    // Widgets, reached from outside by their object names.
    QPushButton* upload_button = nullptr;
    QListWidget* fabric_list = nullptr;
    console_ui::AppleInput* fabric_no_input = nullptr;
    console_ui::AppleInput* image_path_input = nullptr;
    console_ui::AppleInput* weight_input = nullptr;
    console_ui::AppleInput* width_input = nullptr;
    console_ui::AppleInput* composition_input = nullptr;
    console_ui::AppleInput* name_input = nullptr;
    console_ui::AppleInput* size_width_input = nullptr;
    console_ui::AppleInput* size_height_input = nullptr;
};
