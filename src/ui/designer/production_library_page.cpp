// The production library: cards of the pictures chosen for production, and the detail dialog in which
// the designer fills in an entry's production data or deletes it.
#include "ui/common/accessible.h"
#include "ui/common/theme.h"
#include "ui/designer/main_window.h"
#include "ui/services/entry_view.h"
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

// Up to three cards in a row.
constexpr int kProductionColumns = 3;
// The 240 px picture band leaves 80 px of the 320 px card for the item number and the colour
// number.
const QSize kCardSize(200, 320);
const QSize kPictureSize(200, 240);
const QSize kDetailPicture(300, 400);

using widget_fonts::ui_font;

// A missing key gives an empty string.
QString text_of(const QVariantMap& item, const char* key) {
    return item.value(QLatin1String(key)).toString();
}

// A path to a folder counts as missing, just like an empty path.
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

// The cards: 200 x 320, the picture covering its band above the item number and the colour number.
EntryLook card_look() {
    EntryLook look;
    look.cell = kCardSize;
    look.max_columns = kProductionColumns;
    look.spacing = 16;
    look.picture_box = kPictureSize;
    look.picture_band = kPictureSize.height();
    look.picture_band_color = theme::color(theme::Role::canvas);
    look.picture_cover = true;
    look.background = theme::color(theme::Role::surface);
    look.radius = 14;
    look.border = 1;
    look.border_color = theme::color(theme::Role::line);
    look.hover_border = 1.5;
    look.hover_color = theme::color(theme::Role::accent);
    look.number_font = ui_font(11, QFont::Medium);
    look.number_color = theme::color(theme::Role::ink);
    look.name_font = ui_font(10);
    look.name_color = theme::color(theme::Role::muted);
    look.name_wraps = false;
    look.caption_padding = 12;
    look.caption_spacing = 6;
    look.bottom_padding = 10;
    look.missing_text = QStringLiteral("图片缺失");
    look.missing_color = theme::color(theme::Role::faint);
    look.missing_font = QFont();
    return look;
}

// Reads its entries on every visit (navigation shows it like any feature page) and on any change of the
// library, into one view of painted cards.
class ProductionLibraryPage : public QScrollArea, public PageEvents {
  public:
    using OpenDetail = std::function<void(const QVariantMap&)>;

    // The page keeps the window, the session and the detail callback; the library notifier and the
    // shared preview cache are handed on and not stored.
    ProductionLibraryPage(QWidget* window, Session& session, LibraryChanges& changes,
                          std::shared_ptr<const PreviewCache> cache, OpenDetail open_detail)
        : QScrollArea(window), window_(window), session_(session), open_detail_(std::move(open_detail)) {
        page_parts::dress_scroll_area(this, QStringLiteral("library_page"));
        auto* content = new QWidget();
        content->setObjectName(QStringLiteral("library_content"));
        auto* column = new QVBoxLayout(content);
        // Cards scroll to the page's bottom edge, as the page's own content did.
        column->setContentsMargins(0, 8, 0, 0);
        column->setSpacing(20);

        // This label and the view are swapped by fill: exactly one of them is visible.
        empty_ = new QLabel(QStringLiteral("暂无图片\n\n右键生成图片选择「加入生产图库」即可添加"), content);
        empty_->setObjectName(QStringLiteral("library_empty_label"));
        empty_->setAlignment(Qt::AlignCenter);
        empty_->setFont(ui_font(14));
        column->addWidget(empty_);

        // The view scrolls its cards itself; the page around it never needs to.
        view_ = new EntryView(card_look(), content);
        view_->setObjectName(QStringLiteral("library_grid"));
        view_->set_cache(std::move(cache));
        view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        theme::set_property(view_, "scrollbars", QStringLiteral("vertical"));
        column->addWidget(view_, 1);
        column->addStretch();
        setWidget(content);

        // A save or delete in the detail dialog emits this, so the cards are rebuilt while the
        // page is open.
        connect(&changes, &LibraryChanges::production_changed, this, [this] { fill(); });
        connect(view_, &EntryView::entry_pressed, this,
                [this](int entry, Qt::MouseButton button, const QPoint&) {
                    // Only a left press on a card opens the detail; a press with no card (negative
                    // index) or an index past the current entries is ignored.
                    if (button == Qt::LeftButton && entry >= 0 && entry < view_->entries()->entry_count())
                        open_detail_(view_->entries()->entry(entry).record);
                });
        // Hidden until fill finds entries, so before the first visit only the empty text shows.
        view_->hide();
    }

    // Every visit reads the store again.
    void shown() override { fill(); }

  private:
    // Rebuilds every card from the store; each card keeps its whole row as `record`, so the detail
    // dialog gets all fields without another read.
    void fill() {
        QVariantList rows;
        // Without a store, or after a read error and its warning, rows stays empty and the page
        // shows the empty text.
        if (session_.db) {
            try {
                rows = session_.db->get_production_library(session_.user_id);
            } catch (const std::exception& e) {
                dialogs::warning(window_, QStringLiteral("提示"),
                                 QStringLiteral("读取生产图库失败：") + QString::fromUtf8(e.what()));
            }
        }
        QVector<ViewEntry> entries;
        entries.reserve(rows.size());
        for (const QVariant& row : rows) {
            const QVariantMap item = row.toMap();
            ViewEntry entry;
            entry.path = text_of(item, "image_path");
            entry.id = item.value(QStringLiteral("id")).toLongLong();
            // The item number label always carries its prefix, even for an empty number; the
            // colour line is set only when there is a colour number.
            entry.number = QStringLiteral("货号：") + text_of(item, "item_no");
            const QString color_no = text_of(item, "color_no");
            if (!color_no.isEmpty())
                entry.name = QStringLiteral("色号：") + color_no;
            entry.record = item;
            entries.append(entry);
        }
        // Visibility is set before the entries are handed over, so an empty library hides the view
        // rather than showing an empty grid.
        empty_->setVisible(entries.isEmpty());
        view_->setVisible(!entries.isEmpty());
        view_->entries()->reset(std::move(entries));
    }

    QWidget* const window_;
    Session& session_;
    const OpenDetail open_detail_;
    QLabel* empty_ = nullptr;
    EntryView* view_ = nullptr;
};

}  // namespace

// The detail opens through the window, so the dialog is parented to the window and saves and
// deletes go through its store.
QWidget* MainWindow::create_production_library_page() {
    return new ProductionLibraryPage(this, *session_, library_->library_changes, library_->preview_cache,
                                     [this](const QVariantMap& item) { _open_library_detail(item); });
}

void MainWindow::_open_library_detail(const QVariantMap& item) {
    const QString item_no = text_of(item, "item_no");
    // The dialog lives on the stack and run_modal blocks until it closes, so the handlers below
    // may capture locals by reference: the buttons that call them are destroyed with the dialog
    // before this function returns.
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
    // 20 px margin, 300 px picture, 20 px margin: 340.
    left->setFixedWidth(340);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(20, 20, 20, 20);
    const QString path = text_of(item, "image_path");
    QLabel* picture = nullptr;
    // A file that exists but fails to load leaves a blank label, not the missing-picture text.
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
    // Collected so that every caption can be given one common width once all rows exist.
    QList<QLabel*> captions;
    // Each row is a caption beside a 40 px high field that takes the remaining width.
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
    // Returns the field, so the save handler can read it later.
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

    // Editable, so a supplier that is not in the list can still be typed.
    auto* supplier_box = new QComboBox(right);
    supplier_box->setObjectName(QStringLiteral("detail_supplier_combo"));
    supplier_box->setEditable(true);
    // A typed name is not added to the list, but currentText still returns it and that is what
    // gets saved.
    supplier_box->setInsertPolicy(QComboBox::NoInsert);
    theme::set_role(supplier_box, QStringLiteral("detail_field"));
    // The empty first entry lets the designer clear the supplier.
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
    // A stored name that is not in the list, for example one no longer in the store, is shown as
    // typed text so saving keeps it; an empty name matches the empty first entry.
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
    // ensurePolished applies the style before sizeHint is read; if the widest caption wants 96 px,
    // every caption gets 96, otherwise all stay at 80.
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

    // A row without an id gives 0.
    const qint64 item_id = item.value(QStringLiteral("id")).toLongLong();
    // Set only after a successful delete or save; the library is told once, after the dialog has
    // closed.
    bool changed = false;
    connect(delete_btn, &QPushButton::clicked, &dialog, [&] {
        // The question comes first; without a store a confirmed delete does nothing and the dialog
        // stays open.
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
        // Reached only when the delete succeeded; a failed delete keeps the dialog open after its
        // warning.
        changed = true;
        dialog.accept();
    });
    connect(save_btn, &QPushButton::clicked, &dialog, [&] {
        // Only the item number is trimmed and required; the other fields are saved as typed, empty
        // ones included.
        const QString number = item_no_input->text().trimmed();
        if (number.isEmpty()) {
            dialogs::warning(&dialog, QStringLiteral("提示"), QStringLiteral("货号不能为空"));
            item_no_input->setFocus();
            return;
        }
        if (!db)
            return;
        try {
            // The supplier is whatever text the box shows, picked from the list or typed.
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
        // The confirmation shows before the dialog closes, with the dialog as its parent.
        dialogs::information(&dialog, QStringLiteral("完成"), QStringLiteral("款式信息已保存"));
        changed = true;
        dialog.accept();
    });
    dialogs::run_modal(&dialog);
    // Emitted only after the dialog has closed, so the production page, and any other listener,
    // rereads the store once.
    if (changed)
        emit library_->library_changes.production_changed();
}
