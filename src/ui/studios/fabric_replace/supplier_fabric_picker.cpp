/*
 * Shows approved supplier fabric rows in a searchable modal list, with the current row's supplier
 * details below it and an information box on click. On confirm, it checks and loads the fabric's
 * picture into a SupplierFabricChoice. Each list item stores the index of its row in `fabrics_`
 * and `haystacks_`, which are appended in step, so lookup and search go through that index.
 * `pick_supplier_fabric` reads the rows from the store, skips the dialog when there are none, runs
 * it modally and returns its choice.
 */
#include "ui/studios/fabric_replace/supplier_fabric_picker.h"

#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/studios/fabric_replace/fabric_replace_values.h"
#include "ui/widgets/image_files.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <exception>

namespace {

const QString kHint = QStringLiteral("提示");

// Store rows hold NULL as an invalid variant, which reads as "".
QString text_of(const QVariantMap& row, const char* key) {
    // A missing key and a NULL value both give "".
    return row.value(QLatin1String(key)).toString();
}

QString or_fallback(const QVariantMap& row, const char* key, const QString& fallback) {
    const QString value = text_of(row, key).trimmed();
    // Text made only of whitespace counts as missing and takes the fallback.
    return value.isEmpty() ? fallback : value;
}

QString company_of(const QVariantMap& row) {
    return or_fallback(row, "company_name", QStringLiteral("未填写公司名"));
}
QString account_of(const QVariantMap& row) {
    return or_fallback(row, "supplier_username", QStringLiteral("未填写账号"));
}
QString contact_of(const QVariantMap& row) {
    return or_fallback(row, "contact_info", QStringLiteral("未提供联系方式"));
}

// Raw values with no fallbacks, so an empty company leaves the separators side by side.
QString item_text(const QVariantMap& row) {
    return text_of(row, "name") + QStringLiteral("  |  ") + text_of(row, "company_name") +
           QStringLiteral("  |  ") + text_of(row, "composition") + QStringLiteral("  ") +
           text_of(row, "weight");
}

}  // namespace

SupplierFabricPicker::SupplierFabricPicker(const QVariantList& fabrics, const QSize& size, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("supplier_fabric_picker"));
    setWindowTitle(QStringLiteral("选择系统面料"));
    setModal(true);
    setFixedSize(size);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    search_edit_ = new QLineEdit(this);
    search_edit_->setObjectName(QStringLiteral("supplier_search_edit"));
    search_edit_->setPlaceholderText(QStringLiteral("搜索面料名称 / 供应商..."));
    search_edit_->setFixedHeight(36);
    layout->addWidget(search_edit_);

    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("supplier_fabric_list"));
    for (const QVariant& value : fabrics) {
        const QVariantMap row = value.toMap();
        const QString text = item_text(row);
        auto* item = new QListWidgetItem(text, list_);
        // The row's index is set before the append, so it equals the row's position in `fabrics_`
        // and `haystacks_`.
        item->setData(Qt::UserRole, fabrics_.size());
        fabrics_.append(row);
        // The haystack also holds `fabric_no`, which the item text does not show, so a search by
        // number still finds the item; lower-casing pairs with the lower-cased key in on_search.
        haystacks_.append(QStringList{text, text_of(row, "name"), text_of(row, "company_name"),
                                      text_of(row, "fabric_no"), text_of(row, "composition")}
                              .join(QStringLiteral(" | "))
                              .toLower());
    }
    layout->addWidget(list_, 1);

    supplier_label_ = new QLabel(QStringLiteral("供应商资料：未选择"), this);
    supplier_label_->setObjectName(QStringLiteral("supplier_info_label"));
    supplier_label_->setWordWrap(true);
    layout->addWidget(supplier_label_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("supplier_cancel_btn"));
    cancel->setFixedSize(80, 36);
    auto* confirm = new QPushButton(QStringLiteral("确认选择"), this);
    confirm->setObjectName(QStringLiteral("supplier_confirm_btn"));
    confirm->setFixedSize(88, 36);
    // Enter picks the fabric shown current; it never cancels.
    cancel->setAutoDefault(false);
    confirm->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    layout->addLayout(buttons);

    // The previous item is ignored; the label follows only the new current item.
    connect(list_, &QListWidget::currentItemChanged, this,
            [this](QListWidgetItem* current, QListWidgetItem*) { on_current_changed(current); });
    connect(list_, &QListWidget::itemClicked, this, &SupplierFabricPicker::on_item_clicked);
    connect(search_edit_, &QLineEdit::textChanged, this, &SupplierFabricPicker::on_search);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &SupplierFabricPicker::on_confirm);

    // Runs after the connections, so the label shows the first row's supplier at once.
    if (list_->count() > 0)
        list_->setCurrentRow(0);
}

// Unlike item_text, each value here is trimmed and falls back to its placeholder.
QString SupplierFabricPicker::supplier_lines(const QVariantMap& fabric) {
    return QStringLiteral("公司：") + company_of(fabric) + QStringLiteral("\n账号：") + account_of(fabric) +
           QStringLiteral("\n联系方式：") + contact_of(fabric);
}

QString SupplierFabricPicker::info_text(const QVariantMap& fabric) {
    const QString unset = QStringLiteral("未填写");
    return QStringList{
        QStringLiteral("面料：") + or_fallback(fabric, "name", QStringLiteral("未命名面料")),
        QStringLiteral("编号：") + or_fallback(fabric, "fabric_no", unset),
        QStringLiteral("成分：") + or_fallback(fabric, "composition", unset),
        QStringLiteral("克重：") + or_fallback(fabric, "weight", unset),
        QStringLiteral("幅宽：") + or_fallback(fabric, "width", unset),
        QString(),
        QStringLiteral("供应商：") + company_of(fabric),
        QStringLiteral("账号：") + account_of(fabric),
        QStringLiteral("联系方式：") + contact_of(fabric),
    }
        .join(QLatin1Char('\n'));
}

QVariantMap SupplierFabricPicker::fabric_of(const QListWidgetItem* item) const {
    // A null item, or an index outside `fabrics_`, gives an empty map, so every text reads "" and
    // the fallbacks show.
    const int index = item ? item->data(Qt::UserRole).toInt() : -1;
    return index >= 0 && index < fabrics_.size() ? fabrics_.at(index) : QVariantMap();
}

void SupplierFabricPicker::on_current_changed(QListWidgetItem* current) {
    // With no current item the label returns to its "not selected" text.
    if (!current) {
        supplier_label_->setText(QStringLiteral("供应商资料：未选择"));
        return;
    }
    supplier_label_->setText(QStringLiteral("供应商资料\n") + supplier_lines(fabric_of(current)));
}

void SupplierFabricPicker::on_item_clicked(QListWidgetItem* item) {
    if (item)
        dialogs::information(this, QStringLiteral("供应商面料信息"), info_text(fabric_of(item)));
}

void SupplierFabricPicker::on_search(const QString& text) {
    // An empty key shows every item; otherwise an item stays visible only when its haystack
    // contains the key as a substring. An index with no haystack reads as "", which hides the
    // item.
    const QString key = text.trimmed().toLower();
    for (int i = 0; i < list_->count(); ++i) {
        QListWidgetItem* item = list_->item(i);
        const int index = item->data(Qt::UserRole).toInt();
        item->setHidden(!key.isEmpty() && !haystacks_.value(index).contains(key));
    }
}

void SupplierFabricPicker::on_confirm() {
    // A current item that the search has hidden is not what the designer sees, so it does not count.
    QListWidgetItem* item = list_->currentItem();
    if (!item || item->isHidden()) {
        dialogs::warning(this, kHint, QStringLiteral("请先选择一个面料"));
        return;
    }
    const QVariantMap fabric = fabric_of(item);
    const QString image_path = text_of(fabric, "image_path");
    // The store keeps the picture's path relative to the runtime folder, the working directory. A path
    // of any other form is not looked at, not even to see whether it exists.
    const QString file = QDir::current().filePath(image_path);
    // A path that fails the form check and a file that does not exist get the same "no picture"
    // warning.
    if (!is_fabric_picture_path(image_path) || !QFileInfo(file).isFile()) {
        dialogs::warning(this, kHint, QStringLiteral("该面料暂无图片，请自行上传面料图"));
        return;
    }
    // A file that exists but does not load as an image gets a separate warning and keeps the
    // dialog open.
    const QPixmap pixmap = image_files::load_pixmap(file);
    if (pixmap.isNull()) {
        dialogs::warning(this, kHint, QStringLiteral("该面料图片无法加载，请联系管理员"));
        return;
    }
    SupplierFabricChoice choice;
    choice.pixmap = pixmap;
    choice.image_path = image_path;
    choice.name = text_of(fabric, "name");
    choice.composition = text_of(fabric, "composition");
    choice.weight = text_of(fabric, "weight");
    // An empty list tells the page to leave its width and height fields as they are.
    choice.size_fields =
        fabric_replace::supplier_size_fields(text_of(fabric, "size"), text_of(fabric, "width"));
    // `choice_` is set only here, right before accept, so a cancelled dialog keeps nullopt.
    choice_ = choice;
    accept();
}

// The anchored pattern must match the whole path: "fabrics", one separator ("/", plus "\" when the
// platform separator is a backslash), a lower-case canonical UUID, then an optional extension. The
// extension is "." followed by characters other than ".", "/", "\", ":", wildcards, quotes, angle
// brackets, "|" and control characters. Upper-case hex digits do not match. The expression is
// built once.
bool is_fabric_picture_path(const QString& path) {
    // The upload joins with the platform's separator; "/" is a separator everywhere.
    static const QRegularExpression form(QRegularExpression::anchoredPattern(
        QStringLiteral("fabrics[/%1][0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"
                       "(\\.[^./\\\\:*?\"<>|\\x{0}-\\x{1f}\\x{7f}]*)?")
            .arg(QDir::separator() == QLatin1Char('\\') ? QStringLiteral("\\\\") : QString())));
    return form.match(path).hasMatch();
}

std::optional<SupplierFabricChoice> pick_supplier_fabric(QWidget* parent, Database* db, const QSize& size) {
    QVariantList fabrics;
    // A null store leaves the list empty, which leads to the "no approved fabrics" message.
    if (db) {
        try {
            fabrics = db->get_approved_fabrics();
        } catch (const std::exception& e) {
            dialogs::warning(parent, kHint,
                             QStringLiteral("读取系统面料失败：") + QString::fromUtf8(e.what()));
            return std::nullopt;
        }
    }
    if (fabrics.isEmpty()) {
        dialogs::information(parent, kHint, QStringLiteral("暂无已审核的系统面料，请自行上传面料图"));
        return std::nullopt;
    }
    SupplierFabricPicker dialog(fabrics, size, parent);
    // Any result other than Accepted returns nullopt; on acceptance, the choice that on_confirm
    // stored is returned.
    if (dialogs::run_modal(&dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.choice();
}
