#pragma once

#include <QDialog>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class Database;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;

// A supplier fabric the designer confirmed, ready for the fabric area and the fields.
struct SupplierFabricChoice {
    QPixmap pixmap;
    // The fabric's image path as the store keeps it (relative to the runtime folder).
    QString image_path;
    QString name;
    QString composition;
    QString weight;
    // Empty: leave width and height as they are; otherwise width then height (emptied when blank).
    QStringList size_fields;
};

// The modal list of approved supplier fabrics ("选择系统面料"), built from store rows.
class SupplierFabricPicker : public QDialog {
    Q_OBJECT
  public:
    SupplierFabricPicker(const QVariantList& fabrics, const QSize& size, QWidget* parent = nullptr);

    // Set once "确认选择" accepted a fabric whose picture loads.
    const std::optional<SupplierFabricChoice>& choice() const { return choice_; }

    // The supplier part of a fabric row, each value trimmed with its fallback.
    static QString supplier_lines(const QVariantMap& fabric);
    // The text of the information box shown when an item is clicked.
    static QString info_text(const QVariantMap& fabric);

  private:
    void on_current_changed(QListWidgetItem* current);
    void on_item_clicked(QListWidgetItem* item);
    void on_search(const QString& text);
    void on_confirm();
    QVariantMap fabric_of(const QListWidgetItem* item) const;

    QList<QVariantMap> fabrics_;
    QStringList haystacks_;  // per row: the lower-cased texts a search looks in
    QLineEdit* search_edit_ = nullptr;
    QListWidget* list_ = nullptr;
    QLabel* supplier_label_ = nullptr;
    std::optional<SupplierFabricChoice> choice_;
};

// Whether a store row's image path names a copy the supplier upload made: "fabrics", the separator,
// and a canonical UUID with the source's extension. Nothing else is opened: not a path leaving the
// runtime folder, an absolute or network path (which a Windows client would reach out to), nor a
// stream or device name.
bool is_fabric_picture_path(const QString& path);

// Reads the approved fabrics and lets the designer pick one; nullopt when there is none, the store
// cannot be read or the dialog was cancelled (each already told to the designer).
std::optional<SupplierFabricChoice> pick_supplier_fabric(QWidget* parent, Database* db, const QSize& size);
