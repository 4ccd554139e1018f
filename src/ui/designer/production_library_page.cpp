// The production library: cards of the pictures chosen for production, and the detail dialog in which
// the designer fills in an entry's production data or deletes it.
#include "ui/common/accessible.h"
#include "ui/common/theme.h"
#include "ui/designer/main_window.h"
#include "ui/services/library_card.h"
#include "ui/services/page_events.h"
#include "ui/services/page_parts.h"

#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/image_files.h"
#include "ui/widgets/recent_card.h"
#include "ui/widgets/widget_fonts.h"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

namespace {

constexpr int kProductionColumns = 3;
const QSize kCardSize(200, 320);
const QSize kPictureSize(200, 240);
const QSize kDetailPicture(300, 400);

using widget_fonts::ui_font;

QString text_of(const QVariantMap& item, const char* key) {
    return item.value(QLatin1String(key)).toString();
}

bool picture_exists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

QLabel* missing_picture(QWidget* parent) {
    auto* l = new QLabel(QStringLiteral("图片缺失"), parent);
    l->setAlignment(Qt::AlignCenter);
    theme::set_role(l, QStringLiteral("missing_picture"));
    return l;
}

}  // namespace

namespace {

// Fills its cards on every visit (navigation shows it like any feature page) and on any change of the
// library.
class ProductionLibraryPage : public QScrollArea, public PageEvents {
  public:
    using MakeCard = std::function<QWidget*(const QVariantMap&, QWidget*)>;

    ProductionLibraryPage(QWidget* window, Session& session, LibraryChanges& changes, MakeCard make_card)
        : QScrollArea(window), window_(window), session_(session), make_card_(std::move(make_card)) {
        page_parts::dress_scroll_area(this, QStringLiteral("library_page"));
        auto* content = new QWidget();
        content->setObjectName(QStringLiteral("library_content"));
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 8, 0, 32);
        column->setSpacing(20);

        empty_ = new QLabel(QStringLiteral("暂无图片\n\n右键生成图片选择「加入生产图库」即可添加"), content);
        empty_->setObjectName(QStringLiteral("library_empty_label"));
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setFont(ui_font(14));
        column->addWidget(empty_);

        grid_box_ = new QWidget(content);
        grid_box_->setObjectName(QStringLiteral("library_grid"));
        grid_ = new QGridLayout(grid_box_);
        grid_->setContentsMargins(0, 0, 0, 0);
        grid_->setSpacing(16);
        grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        column->addWidget(grid_box_);
        column->addStretch();
        setWidget(content);

        connect(&changes, &LibraryChanges::production_changed, this, [this] { fill(); });
        grid_box_->hide();
    }

    void shown() override { fill(); }

  private:
    void fill() {
        page_parts::clear_layout(grid_);
        QVariantList entries;
        if (session_.db) {
            try {
                entries = session_.db->get_production_library(session_.user_id);
            } catch (const std::exception& e) {
                dialogs::warning(window_, QStringLiteral("提示"),
                                 QStringLiteral("读取生产图库失败：") + QString::fromUtf8(e.what()));
            }
        }
        empty_->setVisible(entries.isEmpty());
        grid_box_->setVisible(!entries.isEmpty());
        for (int i = 0; i < entries.size(); ++i)
            grid_->addWidget(make_card_(entries[i].toMap(), grid_box_), i / kProductionColumns,
                             i % kProductionColumns);
    }

    QWidget* const window_;
    Session& session_;
    const MakeCard make_card_;
    QLabel* empty_ = nullptr;
    QWidget* grid_box_ = nullptr;
    QGridLayout* grid_ = nullptr;
};

}  // namespace

QWidget* MainWindow::create_production_library_page() {
    return new ProductionLibraryPage(
        this, *session_, library_->library_changes,
        [this](const QVariantMap& item, QWidget* parent) { return _make_library_card(item, parent); });
}

QWidget* MainWindow::_make_library_card(const QVariantMap& item, QWidget* parent) {
    auto* card = new LibraryCard(parent);
    card->setObjectName(QStringLiteral("library_card"));
    card->setFixedSize(kCardSize);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 10);
    layout->setSpacing(6);

    const QString path = text_of(item, "image_path");
    auto* picture = new QLabel(card);
    picture->setObjectName(QStringLiteral("library_card_picture"));
    picture->setFixedSize(kPictureSize);
    picture->setAlignment(Qt::AlignCenter);
    if (picture_exists(path)) {
        // Covers the area: a wide picture keeps its middle, a tall one is centred and clipped.
        const QPixmap pixmap = library_cards::preview(library_->preview_cache.get(), path);
        if (!pixmap.isNull())
            picture->setPixmap(RecentCard::cover_picture(pixmap, kPictureSize, 14, picture));
    } else {
        picture->setText(QStringLiteral("图片缺失"));
        theme::set_property(picture, "missing", true);
    }
    layout->addWidget(picture);

    auto* number = new QLabel(QStringLiteral("货号：") + text_of(item, "item_no"), card);
    number->setObjectName(QStringLiteral("library_card_item_no"));
    number->setFont(ui_font(11, QFont::Medium));
    number->setWordWrap(false);
    layout->addWidget(number);
    const QString color_no = text_of(item, "color_no");
    if (!color_no.isEmpty()) {
        auto* color = new QLabel(QStringLiteral("色号：") + color_no, card);
        color->setObjectName(QStringLiteral("library_card_color_no"));
        color->setFont(ui_font(10));
        layout->addWidget(color);
    }
    layout->addStretch();

    card->on_press = [this, item](QMouseEvent* event) {
        if (event->button() == Qt::LeftButton)
            _open_library_detail(item);
    };
    return card;
}

void MainWindow::_open_library_detail(const QVariantMap& item) {
    const QString item_no = text_of(item, "item_no");
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("library_detail_dialog"));
    dialog.setWindowTitle(QStringLiteral("生产详情 - ") + item_no);
    dialog.setModal(true);
    dialog.setMinimumSize(760, 560);
    auto* columns = new QHBoxLayout(&dialog);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);

    // Left: the picture.
    auto* left = new QFrame(&dialog);
    left->setObjectName(QStringLiteral("detail_picture_pane"));
    left->setFixedWidth(340);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(20, 20, 20, 20);
    const QString path = text_of(item, "image_path");
    QLabel* picture = nullptr;
    if (picture_exists(path)) {
        picture = new QLabel(left);
        picture->setAlignment(Qt::AlignCenter);
        const QPixmap pixmap = image_files::load_pixmap(path);
        if (!pixmap.isNull())
            picture->setPixmap(device_pixmap::fitted(pixmap, kDetailPicture, picture));
    } else {
        picture = missing_picture(left);
    }
    picture->setObjectName(QStringLiteral("detail_picture"));
    left_layout->addWidget(picture, 1, Qt::AlignCenter);
    columns->addWidget(left);

    // Right: the production data.
    auto* right = new QWidget(&dialog);
    auto* form = new QVBoxLayout(right);
    form->setContentsMargins(32, 32, 32, 32);
    form->setSpacing(16);
    QList<QLabel*> captions;
    auto add_row = [&](const QString& caption, QWidget* field) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        auto* title = new QLabel(caption, right);
        captions << title;
        title->setFont(ui_font(13, QFont::Medium));
        theme::set_role(title, QStringLiteral("detail_caption"));
        row->addWidget(title);
        field->setFixedHeight(40);
        accessible::label_field(title, field);
        row->addWidget(field, 1);
        form->addLayout(row);
    };
    auto add_input = [&](const char* name, const QString& caption, const QString& placeholder,
                         const QString& value) {
        auto* input = new QLineEdit(value, right);
        input->setObjectName(QLatin1String(name));
        input->setPlaceholderText(placeholder);
        theme::set_role(input, QStringLiteral("detail_field"));
        add_row(caption, input);
        return input;
    };
    QLineEdit* item_no_input =
        add_input("detail_item_no_input", QStringLiteral("货号"), QStringLiteral("请输入货号"), item_no);
    QLineEdit* factory_input = add_input("detail_factory_input", QStringLiteral("加工工厂"),
                                         QStringLiteral("请输入加工工厂名称"), text_of(item, "factory"));

    auto* supplier_box = new QComboBox(right);
    supplier_box->setObjectName(QStringLiteral("detail_supplier_combo"));
    supplier_box->setEditable(true);
    supplier_box->setInsertPolicy(QComboBox::NoInsert);
    theme::set_role(supplier_box, QStringLiteral("detail_field"));
    supplier_box->addItem(QString());
    // Always the local store's suppliers, whatever client the window holds.
    if (db) {
        try {
            for (const QVariant& row : db->get_all_suppliers()) {
                const QString company = row.toMap().value(QStringLiteral("company_name")).toString();
                if (!company.isEmpty())
                    supplier_box->addItem(company);
            }
        } catch (const std::exception&) {
            // Only the empty entry then; a name can still be typed.
        }
    }
    const QString supplier_name = text_of(item, "supplier_name");
    const int supplier_index = supplier_box->findText(supplier_name, Qt::MatchExactly);
    if (supplier_index >= 0)
        supplier_box->setCurrentIndex(supplier_index);
    else
        supplier_box->setEditText(supplier_name);
    add_row(QStringLiteral("面料供应商"), supplier_box);

    QLineEdit* fabric_input = add_input("detail_fabric_no_input", QStringLiteral("面料编号"),
                                        QStringLiteral("请输入面料编号"), text_of(item, "fabric_no"));
    QLineEdit* color_input = add_input("detail_color_no_input", QStringLiteral("色号"),
                                       QStringLiteral("请输入色号"), text_of(item, "color_no"));
    auto* line_art = new QLabel(QStringLiteral("功能开发中，敬请期待"), right);
    line_art->setObjectName(QStringLiteral("detail_line_art_label"));
    add_row(QStringLiteral("线条图"), line_art);
    QLineEdit* notes_input = add_input("detail_notes_input", QStringLiteral("备注"),
                                       QStringLiteral("其他备注信息"), text_of(item, "notes"));
    // One column of 80 px, wider where a caption needs it (the font differs between platforms).
    int caption_width = 80;
    for (QLabel* title : captions) {
        title->ensurePolished();
        caption_width = std::max(caption_width, title->sizeHint().width());
    }
    for (QLabel* title : captions)
        title->setFixedWidth(caption_width);
    form->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    auto* delete_btn = new QPushButton(QStringLiteral("删除"), right);
    delete_btn->setObjectName(QStringLiteral("detail_delete_btn"));
    auto* save_btn = new QPushButton(QStringLiteral("保存"), right);
    save_btn->setObjectName(QStringLiteral("detail_save_btn"));
    for (QPushButton* b : {delete_btn, save_btn}) {
        b->setFixedSize(88, 40);
        b->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(b);
    }
    // Enter in a field saves; deleting takes a click.
    delete_btn->setAutoDefault(false);
    save_btn->setDefault(true);
    form->addLayout(buttons);
    columns->addWidget(right, 1);

    const qint64 item_id = item.value(QStringLiteral("id")).toLongLong();
    bool changed = false;
    connect(delete_btn, &QPushButton::clicked, &dialog, [&] {
        if (dialogs::question(&dialog, QStringLiteral("确认删除"),
                              QStringLiteral("确定从生产图库中删除该条记录吗？")) != QMessageBox::Yes ||
            !db)
            return;
        try {
            // Only the row goes; the picture stays on disk.
            db->delete_production_item(item_id);
        } catch (const std::exception& e) {
            dialogs::warning(&dialog, QStringLiteral("删除失败"), QString::fromUtf8(e.what()));
            return;
        }
        changed = true;
        dialog.accept();
    });
    connect(save_btn, &QPushButton::clicked, &dialog, [&] {
        const QString number = item_no_input->text().trimmed();
        if (number.isEmpty()) {
            dialogs::warning(&dialog, QStringLiteral("提示"), QStringLiteral("货号不能为空"));
            item_no_input->setFocus();
            return;
        }
        if (!db)
            return;
        try {
            db->update_production_item(item_id, number, factory_input->text(), supplier_box->currentText(),
                                       fabric_input->text(), color_input->text(), notes_input->text());
        } catch (const StoreValueError& e) {
            dialogs::warning(&dialog, QStringLiteral("货号冲突"), e.message());
            item_no_input->setFocus();
            item_no_input->selectAll();
            return;
        } catch (const std::exception& e) {
            dialogs::warning(&dialog, QStringLiteral("保存失败"), QString::fromUtf8(e.what()));
            return;
        }
        dialogs::information(&dialog, QStringLiteral("完成"), QStringLiteral("款式信息已保存"));
        changed = true;
        dialog.accept();
    });
    dialogs::run_modal(&dialog);
    if (changed)
        emit library_->library_changes.production_changed();
}
