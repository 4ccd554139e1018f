/*
 * Builds the supplier's fabric upload form above a list of the supplier's own fabrics. Every read
 * and write goes through `api_` when it is set, and otherwise through the local `db_` for
 * `supplier_id_`. An upload checks the required fields in a fixed order and copies the picture
 * into the fabrics folder under a fresh name. It then records the fabric with that relative path,
 * deletes the copy if recording fails, and on success clears the form and refills the list.
 * `fill_fabrics` returns its error text instead of showing it, so the constructor can defer the
 * warning while `refresh_fabrics` shows it at once.
 */
#include "ui/console/supplier_upload_page.h"
#include "ui/common/accessible.h"

#include "core/api_client.h"
#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/console/console_widgets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QSaveFile>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

using namespace console_ui;

namespace {

// A relative folder, so copies land under the process's current working directory, and the stored
// paths are relative to it.
const char* const kFabricsDir = "fabrics";

// The title row of a field: its label, plus a "必填" tag when `required`, with a stretch pushing
// both to the left.
QWidget* field_label(const QString& text, bool required) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(text_label(text, 13, QFont::Medium));
    if (required) {
        QLabel* tag = text_label(QStringLiteral("必填"), 11);
        theme::set_role(tag, QStringLiteral("required_tag"));
        layout->addWidget(tag);
    }
    layout->addStretch(1);
    return row;
}

}  // namespace

SupplierUploadPage::SupplierUploadPage(Database* db, APIClient* api, qint64 supplier_id, QWidget* parent)
    : QWidget(parent), db_(db), api_(api), supplier_id_(supplier_id) {
    QVBoxLayout* layout = nullptr;
    QWidget* content = new_page(QStringLiteral("上传面料"), &layout);

    QVBoxLayout* form = nullptr;
    AppleCard* card = new_card(24, 14, &form);

    // Appends a titled AppleInput to the form and names it by `name` so it can be found by object
    // name. It returns the input for the caller to keep.
    auto add_field = [&](const QString& label, bool required, const QString& placeholder, const char* name) {
        QWidget* title = field_label(label, required);
        form->addWidget(title);
        auto* input = new AppleInput(placeholder);
        accessible::label_field(title->findChild<QLabel*>(), input);
        input->setObjectName(QLatin1String(name));
        form->addWidget(input);
        return input;
    };

    fabric_no_input = add_field(QStringLiteral("面料编号"), true,
                                QStringLiteral("请输入面料编号，如：FL-2024-001"), "fabric_no_input");

    QWidget* picture_title = field_label(QStringLiteral("面料图片"), true);
    form->addWidget(picture_title);
    auto* picture_row = new QHBoxLayout;
    picture_row->setSpacing(10);
    image_path_input = new AppleInput(QStringLiteral("请选择面料图片"));
    accessible::label_field(picture_title->findChild<QLabel*>(), image_path_input);
    image_path_input->setObjectName(QStringLiteral("image_path_input"));
    // Read-only, so a path can only come from the chooser and never from typing.
    image_path_input->setReadOnly(true);
    picture_row->addWidget(image_path_input, 1);
    auto* choose = new AppleButton(QStringLiteral("选择图片"), theme::name(theme::Role::success));
    choose->setObjectName(QStringLiteral("select_image_button"));
    choose->setFixedWidth(90);
    connect(choose, &QPushButton::clicked, this, [this] { select_fabric_image(); });
    picture_row->addWidget(choose);
    form->addLayout(picture_row);

    weight_input = add_field(QStringLiteral("面料克重（g/㎡）"), true,
                             QStringLiteral("请输入纯数字，例如：200"), "weight_input");
    width_input = add_field(QStringLiteral("面料幅宽（cm）"), true, QStringLiteral("请输入幅宽，例如：150"),
                            "width_input");
    composition_input = add_field(QStringLiteral("面料成分"), true,
                                  QStringLiteral("例如：100%棉 或 80%涤纶 20%氨纶"), "composition_input");

    auto* rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFixedHeight(1);
    theme::set_role(rule, QStringLiteral("rule"));
    form->addWidget(rule);
    form->addWidget(text_label(QStringLiteral("以下为选填信息"), 12, QFont::Normal, theme::Role::muted));

    name_input = add_field(QStringLiteral("面料名称"), false,
                           QStringLiteral("请输入面料名称，例如：精梳棉双面布"), "name_input");

    QWidget* size_title = field_label(QStringLiteral("面料尺寸（cm，可选）"), false);
    form->addWidget(size_title);
    auto* size_row = new QHBoxLayout;
    size_row->setSpacing(8);
    size_width_input = new AppleInput(QStringLiteral("宽"));
    size_width_input->setObjectName(QStringLiteral("size_width_input"));
    size_width_input->setFixedWidth(120);
    size_height_input = new AppleInput(QStringLiteral("高"));
    size_height_input->setObjectName(QStringLiteral("size_height_input"));
    size_height_input->setFixedWidth(120);
    // One label for the pair; each box's placeholder tells them apart.
    for (AppleInput* input : {size_width_input, size_height_input})
        accessible::name(
            input, size_title->findChild<QLabel*>()->text() + QLatin1Char(' ') + input->placeholderText());
    size_row->addWidget(size_width_input);
    size_row->addWidget(new QLabel(QStringLiteral("×")));
    size_row->addWidget(size_height_input);
    size_row->addWidget(new QLabel(QStringLiteral("cm")));
    size_row->addStretch(1);
    form->addLayout(size_row);

    form->addSpacing(8);
    upload_button = new AppleButton(QStringLiteral("上传面料"), theme::name(theme::Role::success));
    upload_button->setObjectName(QStringLiteral("upload_button"));
    connect(upload_button, &QPushButton::clicked, this, [this] { upload_fabric(); });
    form->addWidget(upload_button);
    layout->addWidget(card);

    layout->addWidget(text_label(QStringLiteral("我上传的面料"), 18, QFont::Bold));
    QVBoxLayout* list_layout = nullptr;
    // Spacing -1 leaves the layout's default spacing in place.
    AppleCard* list_card = new_card(16, -1, &list_layout);
    fabric_list = new QListWidget;
    fabric_list->setObjectName(QStringLiteral("fabric_list"));
    fabric_list->setFont(system_ui_font(13));
    fabric_list->setMinimumHeight(200);
    list_layout->addWidget(fabric_list);
    layout->addWidget(list_card, 1);
    layout->addStretch(0);

    // A failing first fill warns only once the window's event loop runs, never over a window that is
    // not on screen yet.
    const QString first_fill = fill_fabrics();
    // `first_fill` is captured by value, because the constructor's locals are gone by the time the
    // deferred lambda runs.
    if (!first_fill.isEmpty())
        QTimer::singleShot(
            0, this, [this, first_fill] { dialogs::warning(this, QStringLiteral("提示"), first_fill); });
    // Form and list together are taller than the window's minimum height.
    set_scrolling_content(this, content);
}

void SupplierUploadPage::select_fabric_image() {
    _select_image_to_input(this, image_path_input);
}

// The name falls back to the number, then to "面料#" plus the id. For example, an empty name with
// fabric_no "FL-1" and is_approved 0 gives "FL-1（编号：FL-1） - 审核中". Any is_approved value other than
// 1 reads as under review.
QString SupplierUploadPage::fabric_line(const QVariantMap& fabric) {
    const QString number = fabric.value(QStringLiteral("fabric_no")).toString().trimmed();
    QString name = fabric.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        name = number;
    if (name.isEmpty())
        name = QStringLiteral("面料#") + fabric.value(QStringLiteral("id")).toString();
    const QString number_part = number.isEmpty() ? QString() : QStringLiteral("（编号：%1）").arg(number);
    const QString state = fabric.value(QStringLiteral("is_approved")).toInt() == 1 ? QStringLiteral("已通过")
                                                                                   : QStringLiteral("审核中");
    return name + number_part + QStringLiteral(" - ") + state;
}

// Shows the warning immediately; it is used after an upload, when the window is already on screen.
void SupplierUploadPage::refresh_fabrics() {
    const QString warning = fill_fabrics();
    if (!warning.isEmpty())
        dialogs::warning(this, QStringLiteral("提示"), warning);
}

// Clears first, so a failed fetch leaves an empty list rather than stale lines. The API result and
// the store's exception text reach the same prefixed message.
QString SupplierUploadPage::fill_fabrics() {
    fabric_list->clear();
    QVariantList fabrics;
    QString error;
    if (api_) {
        const ApiResult r = api_->supplier_get_my_fabrics();
        if (r.ok)
            fabrics = r.items();
        else
            error = r.message();
    } else {
        error = try_store([&] { fabrics = db_->get_supplier_fabrics(supplier_id_); });
    }
    if (!error.isEmpty())
        return QStringLiteral("获取面料列表失败：") + error;
    for (const QVariant& v : fabrics)
        fabric_list->addItem(fabric_line(v.toMap()));
    return QString();
}

// For example, "a.b.png" keeps ".png", and "..x.jpg" keeps ".jpg" because the search starts after
// the leading dots. ".bashrc" gets no extension, since its only dot is the leading one. The UUID
// base means uploading the same file twice never overwrites an earlier copy.
QString SupplierUploadPage::copy_name_for(const QString& source_path) {
    // The extension as the file name writes it: after the last dot, leading dots not counting.
    QString base = QFileInfo(source_path).fileName();
    int start = 0;
    while (start < base.size() && base.at(start) == QLatin1Char('.'))
        ++start;
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > start ? base.mid(dot) : QString();
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + extension;
}

// Returns the copy's path relative to the working directory, or an empty string with `*error` set;
// `error` must not be null.
QString SupplierUploadPage::copy_fabric_picture(const QString& source, QString* error) const {
    if (!QDir().mkpath(QLatin1String(kFabricsDir))) {
        *error = QStringLiteral("无法创建文件夹 fabrics");
        return QString();
    }
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法读取图片：") + in.errorString();
        return QString();
    }
    const QString relative = QLatin1String(kFabricsDir) + QDir::separator() + copy_name_for(source);
    // Byte for byte, written whole or not at all.
    QSaveFile out(relative);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("无法写入图片副本：") + out.errorString();
        return QString();
    }
    bool ok = true;
    while (ok && !in.atEnd()) {
        // Reads in 1 MiB blocks. An empty read while the file is not at its end counts as a failed
        // read.
        const QByteArray chunk = in.read(1 << 20);
        ok = !chunk.isEmpty() || in.atEnd();
        if (ok && !chunk.isEmpty())
            ok = out.write(chunk) == chunk.size();
    }
    // `commit` moves the finished temporary file into place, and `cancelWriting` discards it, so
    // no partial copy is ever left under the final name.
    if (ok && in.error() == QFileDevice::NoError)
        ok = out.commit();
    else {
        ok = false;
        out.cancelWriting();
    }
    if (!ok) {
        *error = QStringLiteral("复制图片失败：") + out.errorString();
        return QString();
    }
    // Gives the copy the source's modification time. If the copy cannot be reopened, the time is
    // simply left as it is and the copy is still returned.
    QFile copy(relative);
    if (copy.open(QIODevice::ReadWrite | QIODevice::Append))
        copy.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
    return relative;
}

// Reads every field trimmed, stops at the first empty required field, then copies the picture
// before recording the fabric. The record is therefore written only with a path that already
// exists.
void SupplierUploadPage::upload_fabric() {
    const QString fabric_no = fabric_no_input->text().trimmed();
    const QString image_path = image_path_input->text().trimmed();
    const QString composition = composition_input->text().trimmed();
    const QString weight = weight_input->text().trimmed();
    const QString width = width_input->text().trimmed();
    const QString name = name_input->text().trimmed();
    const QString size_w = size_width_input->text().trimmed();
    const QString size_h = size_height_input->text().trimmed();

    // Holds references to the trimmed locals above, so the array is valid only inside this call.
    struct Required {
        const QString& value;
        const char* warning;
        QLineEdit* focus;
    };
    const Required required[] = {
        {fabric_no, "请填写面料编号（必填）", fabric_no_input},
        {image_path, "请选择面料图片（必填）", nullptr},
        {composition, "请填写面料成分（必填）", composition_input},
        {weight, "请填写面料克重（必填）", weight_input},
        {width, "请填写面料幅宽（必填）", width_input},
    };
    // The first empty field in array order wins the warning. The picture has no focus target
    // because its input is read-only.
    for (const Required& r : required) {
        if (r.value.isEmpty()) {
            dialogs::warning(this, QStringLiteral("提示"), QString::fromUtf8(r.warning));
            if (r.focus)
                r.focus->setFocus();
            return;
        }
    }
    // The size is stored only when both boxes are filled, as "150x100"; a single value on its own
    // is dropped.
    const QString size =
        !size_w.isEmpty() && !size_h.isEmpty() ? size_w + QLatin1Char('x') + size_h : QString();

    QString copy_error;
    const QString relative = copy_fabric_picture(image_path, &copy_error);
    if (relative.isEmpty()) {
        dialogs::warning(this, QStringLiteral("上传失败"), copy_error);
        return;
    }

    if (api_) {
        const ApiResult r =
            api_->supplier_add_fabric(name, fabric_no, relative, composition, weight, width, size);
        if (!r.ok) {
            // The copy is removed so a refused upload leaves no orphan file in the fabrics folder.
            QFile::remove(relative);
            const QString message = r.message();
            dialogs::warning(this, QStringLiteral("上传失败"),
                             message.isEmpty() ? QStringLiteral("上传失败") : message);
            return;
        }
    } else {
        const QString error = try_store([&] {
            db_->add_fabric(supplier_id_, name, fabric_no, composition, weight, width, size, relative);
        });
        if (!error.isEmpty()) {
            QFile::remove(relative);
            // One number per supplier: the store's uniqueness refusal gets a readable message.
            const bool duplicate = error.contains(QLatin1String("UNIQUE"), Qt::CaseInsensitive);
            dialogs::warning(this, QStringLiteral("上传失败"),
                             duplicate ? QStringLiteral("面料编号已存在：") + fabric_no
                                       : QStringLiteral("上传失败：") + error);
            return;
        }
    }

    dialogs::information(this, QStringLiteral("成功"), QStringLiteral("面料上传成功，已自动通过审核。"));
    // Each input is cast to QLineEdit so the braced list has a single element type.
    for (QLineEdit* input :
         {static_cast<QLineEdit*>(fabric_no_input), static_cast<QLineEdit*>(image_path_input),
          static_cast<QLineEdit*>(weight_input), static_cast<QLineEdit*>(width_input),
          static_cast<QLineEdit*>(composition_input), static_cast<QLineEdit*>(name_input),
          static_cast<QLineEdit*>(size_width_input), static_cast<QLineEdit*>(size_height_input)})
        input->clear();
    // Refills the list after clearing the form, so the new fabric shows at once; a failed refill
    // still warns after the success notice.
    refresh_fabrics();
}
