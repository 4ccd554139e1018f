// The line-art and pattern libraries: twin pages of cards in four columns; a left click views the
// picture, a right click opens its folder or removes the entry.
#include "ui/common/theme.h"
#include "ui/designer/main_window.h"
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

constexpr int kLibraryColumns = 4;

// What tells the two pages apart.
struct LibraryKind {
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
    QVariantList (Database::*list)(qint64) const;
    void (Database::*remove)(qint64);
    void (LibraryChanges::*changed)();
};

const LibraryKind& lineart_kind() {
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
    };
    return kind;
}

QString name_for(const LibraryKind& kind, const char* suffix) {
    return QLatin1String(kind.prefix) + QLatin1String(suffix);
}

// A page of one kind: it fills its cards on every visit (navigation shows it like any feature page), on
// its refresh button and on any change of its library.
class LibraryGridPage : public QWidget, public PageEvents {
  public:
    LibraryGridPage(MainWindow& w, const LibraryKind& kind);
    void shown() override { fill(); }

  private:
    void fill();

    MainWindow* const window_;
    const LibraryKind* const kind_;
    QWidget* grid_box_ = nullptr;
    QGridLayout* grid_ = nullptr;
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

    auto* scroll = page_parts::transparent_scroll_area(page);
    grid_box_ = new QWidget();
    grid_box_->setObjectName(name_for(kind, "_grid"));
    grid_ = new QGridLayout(grid_box_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(16);
    grid_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setWidget(grid_box_);
    layout->addWidget(scroll, 1);

    QObject::connect(refresh, &QPushButton::clicked, this, [this] { fill(); });
    QObject::connect(&w.library().library_changes, kind.changed, this, [this] { fill(); });
}

void LibraryGridPage::fill() {
    MainWindow* const window = window_;
    const LibraryKind* const k = kind_;
    QGridLayout* const the_grid = grid_;
    QWidget* const grid_box = grid_box_;
    page_parts::clear_layout(the_grid);
    QVariantList entries;
    if (window->session().db) {
        try {
            entries = (window->session().db->*(k->list))(window->session().user_id);
        } catch (const std::exception& e) {
            dialogs::warning(
                window, QStringLiteral("提示"),
                QStringLiteral("读取") + k->title + QStringLiteral("失败：") + QString::fromUtf8(e.what()));
        }
    }
    if (entries.isEmpty()) {
        auto* empty = new QLabel(k->empty_text, grid_box);
        empty->setObjectName(name_for(*k, "_empty_label"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setFont(widget_fonts::ui_font(14));
        the_grid->addWidget(empty, 0, 0, 1, kLibraryColumns);
        return;
    }
    for (int i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries[i].toMap();
        const QString path = entry.value(QStringLiteral("image_path")).toString();
        auto* card = new LibraryCard(grid_box);
        card->setObjectName(name_for(*k, "_card"));
        card->setFixedWidth(k->card_width);
        auto* card_layout = new QVBoxLayout(card);
        card_layout->setContentsMargins(0, 0, 0, 12);
        card_layout->setSpacing(8);

        auto* picture = new QLabel(card);
        picture->setObjectName(name_for(*k, "_card_picture"));
        picture->setFixedHeight(k->picture_height);
        picture->setAlignment(Qt::AlignCenter);
        const QPixmap pixmap = library_cards::preview(window->library().preview_cache.get(), path);
        if (!pixmap.isNull())
            picture->setPixmap(device_pixmap::fitted(pixmap, k->picture_box, picture));
        else
            picture->setText(k->missing_text);
        card_layout->addWidget(picture);

        auto* number = new QLabel(entry.value(QLatin1String(k->number_key)).toString(), card);
        number->setObjectName(name_for(*k, "_card_number"));
        number->setFont(widget_fonts::ui_font(11, QFont::Medium));
        card_layout->addWidget(number);
        const QString name = k->name_key ? entry.value(QLatin1String(k->name_key)).toString() : QString();
        if (!name.isEmpty()) {
            auto* name_label = new QLabel(name, card);
            name_label->setObjectName(name_for(*k, "_card_name"));
            name_label->setWordWrap(true);
            name_label->setFont(widget_fonts::ui_font(12));
            card_layout->addWidget(name_label);
        }

        const qint64 id = entry.value(QStringLiteral("id")).toLongLong();
        card->on_press = [window, k, card, path, id](QMouseEvent* event) {
            if (event->button() == Qt::LeftButton) {
                if (!QFileInfo(path).isFile())
                    return;
                ImageViewerDialog viewer(image_files::load_pixmap(path), nullptr, path);
                dialogs::run_modal(&viewer);
                return;
            }
            if (event->button() != Qt::RightButton)
                return;
            QMenu menu(card);
            menu.setObjectName(QStringLiteral("library_card_menu"));
            theme::set_role(&menu, QStringLiteral("context"));
            QAction* open_folder = menu.addAction(QStringLiteral("📁  打开文件所在位置"));
            menu.addSeparator();
            QAction* remove = menu.addAction(k->remove_item);
            // Acted on after the menu has closed, so a refresh never runs inside the menu's loop.
            QAction* chosen = dialogs::exec_menu(&menu, event->globalPos());
            if (chosen == open_folder) {
                designer::_open_image_folder(window, path);
                return;
            }
            if (chosen != remove ||
                dialogs::question(nullptr, QStringLiteral("确认删除"), k->remove_question) !=
                    QMessageBox::Yes ||
                !window->session().db)
                return;
            try {
                // Only the row goes; the picture stays on disk.
                Database* const db = window->session().db;
                (db->*(k->remove))(id);
            } catch (const std::exception& e) {
                dialogs::warning(window, QStringLiteral("删除失败"), QString::fromUtf8(e.what()));
                return;
            }
            // The refresh deletes this card and the handler running now; it waits until the press is
            // over. This page refreshes itself as a listener, like every other view of the library.
            LibraryChanges* const changes = &window->library().library_changes;
            const auto changed = k->changed;
            QTimer::singleShot(0, changes, [changes, changed] { emit(changes->*changed)(); });
        };
        // As tall as its content, at the top of its row, however much room the page has. A wrapped
        // name needs the height for the card's own width, not the label's preferred one.
        card->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        card->ensurePolished();
        const int height = card->heightForWidth(k->card_width);
        if (height > 0)
            card->setFixedHeight(height);
        the_grid->addWidget(card, i / kLibraryColumns, i % kLibraryColumns, Qt::AlignTop);
    }
}

}  // namespace

QWidget* MainWindow::create_lineart_library_page() {
    return new LibraryGridPage(*this, lineart_kind());
}

QWidget* MainWindow::create_pattern_library_page() {
    return new LibraryGridPage(*this, pattern_kind());
}
