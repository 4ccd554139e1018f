// The line-art and pattern libraries: twin pages of cards in four columns; a left click views the
// picture, a right click opens its folder or removes the entry.
#include "ui/common/theme.h"
#include "ui/designer/main_window.h"
#include "ui/services/entry_view.h"
#include "ui/services/image_locations.h"
#include "ui/services/library_card.h"
#include "ui/services/page_events.h"
#include "ui/services/page_parts.h"

#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/image_files.h"
#include "ui/widgets/image_viewer_dialog.h"
#include "ui/widgets/widget_fonts.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Cards per row at most; EntryLook's max_columns takes this value.
constexpr int kLibraryColumns = 4;

// What tells the two pages apart.
struct LibraryKind {
    // Everything that differs between the two library pages, so one page class serves both.
    const char* page_name;
    const char* prefix;  // object names of the page's widgets
    QString title;
    QString tip;
    QString empty_text;
    int card_width;
    int picture_height;
    QSize picture_box;
    QString missing_text;  // empty: the picture area stays empty
    const char* number_key;
    const char* name_key;  // shown under the number when set and not empty
    QString remove_item;
    QString remove_question;
    // Called on the session's database with the signed-in user's id to read the rows.
    QVariantList (Database::*list)(qint64) const;
    // Called with the pressed entry's id to delete its row.
    void (Database::*remove)(qint64);
    // The library signal for this kind; the page listens to it and also emits it after a removal.
    void (LibraryChanges::*changed)();
    theme::Role accent;
};

const LibraryKind& lineart_kind() {
    // A function-local static, built on the first call and living for the rest of the program, so
    // the const pointer each page keeps stays valid.
    static const LibraryKind kind{
        "lineart_library_page",
        "lal",
        QStringLiteral("线稿库"),
        QStringLiteral("在「款式图转线稿」结果区右键选择「加入线稿库」，即可在此集中管理。"),
        QStringLiteral("线稿库为空。\n在「款式图转线稿」页面生成后右键加入线稿库。"),
        210,
        150,
        QSize(190, 130),
        QString(),
        "lineart_no",
        nullptr,
        QStringLiteral("✕  从线稿库删除"),
        QStringLiteral("确定从线稿库删除该条记录吗？"),
        &Database::get_lineart_library,
        &Database::delete_lineart_item,
        &LibraryChanges::lineart_changed,
        theme::Role::accent,
    };
    return kind;
}

const LibraryKind& pattern_kind() {
    static const LibraryKind kind{
        "pattern_library_page",
        "pl",
        QStringLiteral("图案库"),
        QStringLiteral("右键点击提取结果图片→「加入图案库」，即可在此页查看。"),
        QStringLiteral("图案库为空。\n在「衣服图案提取」页面生成图案并右键加入图案库。"),
        200,
        180,
        QSize(180, 160),
        QStringLiteral("图片已丢失"),
        "pattern_no",
        "name",
        QStringLiteral("✕  从图案库删除"),
        QStringLiteral("确定从图案库删除该图案？"),
        &Database::get_pattern_library,
        &Database::delete_pattern_item,
        &LibraryChanges::pattern_changed,
        theme::Role::orange,
    };
    return kind;
}

QString name_for(const LibraryKind& kind, const char* suffix) {
    // Object names join the kind's prefix and a suffix: "lal" and "_grid" give "lal_grid".
    return QLatin1String(kind.prefix) + QLatin1String(suffix);
}

// The cards of a kind: a white card, its picture on the panel grey above the number (and the name).
EntryLook card_look(const LibraryKind& kind) {
    const theme::Role accent = kind.accent;
    EntryLook look;
    look.cell = QSize(kind.card_width, 0);
    look.max_columns = kLibraryColumns;
    look.spacing = 16;
    look.picture_box = kind.picture_box;
    // The grey band above the caption is 150 px tall for line art and 180 px for patterns; the
    // picture is fitted into picture_box inside it.
    look.picture_band = kind.picture_height;
    look.picture_band_color = theme::color(theme::Role::panel);
    look.background = theme::color(theme::Role::surface);
    look.radius = 14;
    look.border = 1;
    look.border_color = theme::color(theme::Role::line);
    look.hover_border = 1.5;
    look.hover_color = theme::color(accent);
    look.number_font = widget_fonts::ui_font(11, QFont::Medium);
    look.number_color = theme::color(accent);
    look.name_font = widget_fonts::ui_font(12);
    look.name_color = theme::color(theme::Role::ink);
    look.caption_padding = 12;
    look.caption_spacing = 8;
    look.bottom_padding = 12;
    look.missing_text = kind.missing_text;
    look.missing_color = theme::color(theme::Role::faint);
    // The window's own font, as the picture label had.
    look.missing_font = QFont();
    return look;
}

// A page of one kind: it reads its entries on every visit (navigation shows it like any feature page),
// on its refresh button and on any change of its library, into one view of painted cards.
class LibraryGridPage : public QWidget, public PageEvents {
  public:
    LibraryGridPage(MainWindow& w, const LibraryKind& kind);
    // Re-reads the library every time the page becomes visible, so entries added elsewhere appear
    // without a refresh.
    void shown() override { fill(); }

  private:
    void fill();
    void pressed(int entry, Qt::MouseButton button, const QPoint& global_pos);

    MainWindow* const window_;
    const LibraryKind* const kind_;
    EntryView* view_ = nullptr;
};

LibraryGridPage::LibraryGridPage(MainWindow& w, const LibraryKind& kind)
    : QWidget(&w), window_(&w), kind_(&kind) {
    QWidget* const page = this;
    setObjectName(QLatin1String(kind.page_name));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(32, 32, 32, 32);
    layout->setSpacing(20);

    auto* title_row = new QHBoxLayout;
    auto* title = new QLabel(kind.title, page);
    title->setObjectName(name_for(kind, "_title"));
    title->setFont(widget_fonts::ui_font(22, QFont::Bold));
    title_row->addWidget(title);
    title_row->addStretch();
    auto* refresh = new QPushButton(QStringLiteral("↻  刷新"), page);
    refresh->setObjectName(name_for(kind, "_refresh_btn"));
    refresh->setFixedHeight(36);
    refresh->setCursor(Qt::PointingHandCursor);
    title_row->addWidget(refresh);
    layout->addLayout(title_row);

    auto* tip = new QLabel(kind.tip, page);
    tip->setObjectName(name_for(kind, "_tip"));
    tip->setFont(widget_fonts::ui_font(12));
    layout->addWidget(tip);

    view_ = new EntryView(card_look(kind), page);
    view_->setObjectName(name_for(kind, "_grid"));
    // Shares the library's preview cache, so thumbnails already decoded elsewhere are not decoded
    // again.
    view_->set_cache(w.library().preview_cache);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    theme::set_property(view_, "scrollbars", QStringLiteral("vertical"));
    view_->set_empty_text(kind.empty_text, name_for(kind, "_empty_label"));
    view_->empty_label()->setFont(widget_fonts::ui_font(14));
    layout->addWidget(view_, 1);

    QObject::connect(refresh, &QPushButton::clicked, this, [this] { fill(); });
    // Connects to this kind's own signal only, so a change to the other library does not refill
    // this page.
    QObject::connect(&w.library().library_changes, kind.changed, this, [this] { fill(); });
    QObject::connect(view_, &EntryView::entry_pressed, this,
                     [this](int entry, Qt::MouseButton button, const QPoint& global_pos) {
                         pressed(entry, button, global_pos);
                     });
}

void LibraryGridPage::fill() {
    MainWindow* const window = window_;
    const LibraryKind* const k = kind_;
    QVariantList rows;
    // Without a database, `rows` stays empty and the view is reset to no entries.
    if (window->session().db) {
        try {
            rows = (window->session().db->*(k->list))(window->session().user_id);
        } catch (const std::exception& e) {
            // On a read error, a warning is shown and the loop below runs on the empty list,
            // clearing the cards.
            dialogs::warning(
                window, QStringLiteral("提示"),
                QStringLiteral("读取") + k->title + QStringLiteral("失败：") + QString::fromUtf8(e.what()));
        }
    }
    QVector<ViewEntry> entries;
    entries.reserve(rows.size());
    for (const QVariant& row : rows) {
        const QVariantMap record = row.toMap();
        ViewEntry entry;
        entry.path = record.value(QStringLiteral("image_path")).toString();
        entry.id = record.value(QStringLiteral("id")).toLongLong();
        entry.number = record.value(QLatin1String(k->number_key)).toString();
        // Only the pattern kind has a name key; line-art entries keep an empty name.
        if (k->name_key)
            entry.name = record.value(QLatin1String(k->name_key)).toString();
        entry.record = record;
        entries.append(entry);
    }
    // Replaces all entries at once rather than merging, so removed rows disappear.
    view_->entries()->reset(std::move(entries));
}

void LibraryGridPage::pressed(int index, Qt::MouseButton button, const QPoint& global_pos) {
    // Ignores an index that is out of range, for example a press reported against a list that has
    // just been refilled.
    if (index < 0 || index >= view_->entries()->entry_count())
        return;
    MainWindow* const window = window_;
    const LibraryKind* const k = kind_;
    const ViewEntry entry = view_->entries()->entry(index);
    const QString path = entry.path;
    if (button == Qt::LeftButton) {
        // A left click on an entry whose file no longer exists does nothing.
        if (!QFileInfo(path).isFile())
            return;
        // The viewer has no parent widget; run_modal blocks until it closes.
        ImageViewerDialog viewer(image_files::load_pixmap(path), nullptr, path);
        dialogs::run_modal(&viewer);
        return;
    }
    if (button != Qt::RightButton)
        return;
    QMenu menu(view_);
    menu.setObjectName(QStringLiteral("library_card_menu"));
    theme::set_role(&menu, QStringLiteral("context"));
    QAction* open_folder = menu.addAction(QStringLiteral("📁  打开文件所在位置"));
    menu.addSeparator();
    QAction* remove = menu.addAction(k->remove_item);
    // Acted on after the menu has closed, so a refresh never runs inside the menu's loop.
    QAction* chosen = dialogs::exec_menu(&menu, global_pos);
    if (chosen == open_folder) {
        // Opens the folder of the entry's picture path.
        designer::_open_image_folder(window, path);
        return;
    }
    // Stops unless removal was chosen, confirmed with Yes, and a database exists; each test runs
    // only if the one before it passed.
    if (chosen != remove ||
        dialogs::question(nullptr, QStringLiteral("确认删除"), k->remove_question) != QMessageBox::Yes ||
        !window->session().db)
        return;
    try {
        // Only the row goes; the picture stays on disk.
        Database* const db = window->session().db;
        (db->*(k->remove))(entry.id);
    } catch (const std::exception& e) {
        dialogs::warning(window, QStringLiteral("删除失败"), QString::fromUtf8(e.what()));
        return;
    }
    // Told once the press is over; this page refreshes itself as a listener, like every other view of
    // the library.
    LibraryChanges* const changes = &window->library().library_changes;
    const auto changed = k->changed;
    // A zero-delay timer with `changes` as context emits the signal from the event loop after this
    // handler returns. If `changes` is destroyed first, the call is dropped.
    QTimer::singleShot(0, changes, [changes, changed] { emit(changes->*changed)(); });
}

}  // namespace

QWidget* MainWindow::create_lineart_library_page() {
    // Both library pages are children of the main window and share the same class, differing only
    // in their kind.
    return new LibraryGridPage(*this, lineart_kind());
}

QWidget* MainWindow::create_pattern_library_page() {
    return new LibraryGridPage(*this, pattern_kind());
}
