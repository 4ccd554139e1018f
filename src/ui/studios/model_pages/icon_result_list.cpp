/*
 * Builds and fills the icon-mode result lists of the model pages, and the strips of history tiles
 * beside them. Each list carries a fill counter as a dynamic property. clear_icon_list bumps it,
 * and add_icon_item records it when it starts an asynchronous preview load, so the callback can
 * tell whether its item still belongs to the current fill. Items keep their file path under
 * kPathRole, which item_path reads back for the double-click viewer and the context menu that
 * wire_icon_list connects. The default-model helpers build a per-user setting key and return its
 * path only when that file exists.
 */
#include "ui/studios/model_pages/icon_result_list.h"

#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/hover_preview.h"
#include "ui/services/library.h"
#include "ui/services/session.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/widgets/image_viewer_dialog.h"

#include <QFileInfo>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>

namespace model_pages {
namespace {
// Bumped at every refill, so a preview that arrives for an item of an earlier fill is dropped.
const char kFillProperty[] = "_model_pages_fill";

// A list that was never cleared has no such property, which converts to 0, so its first fill
// counts as fill 0.
int fill_of(const QListWidget* list) {
    return list->property(kFillProperty).toInt();
}
}  // namespace

// Static movement keeps items where the list puts them, and Adjust reflows them on resize. The
// custom context-menu policy is what makes customContextMenuRequested fire for wire_icon_list.
QListWidget* make_icon_list(QWidget* parent, const QSize& icon_size, const QSize& grid_size) {
    auto* list = new QListWidget(parent);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(icon_size);
    list->setGridSize(grid_size);
    list->setSpacing(12);
    list->setMovement(QListView::Static);
    list->setResizeMode(QListView::Adjust);
    list->setWordWrap(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    theme::set_role(list, QStringLiteral("icon_list"));
    theme::set_property(list, "scrollbars", QStringLiteral("vertical"));
    return list;
}

// Walks indexes from 0 upward and stops at whichever comes first: `end`, or `limit` matches found.
// Both the file name and the prefix are lower-cased, so case is ignored. Example: 100 paths,
// scan_first 80, limit 5 scans indexes 0..79 and keeps at most the first five matches.
QList<int> entries_with_prefix(const ImageHistory& history, const QString& prefix, int scan_first,
                               int limit) {
    QList<int> out;
    const QStringList& paths = history.paths();
    // A negative scan_first scans the whole history. A larger one is clamped to the size, so
    // paths.at(i) stays in range.
    const int end = scan_first < 0 ? paths.size() : std::min<int>(paths.size(), scan_first);
    const QString wanted = prefix.toLower();
    for (int i = 0; i < end && (limit < 0 || out.size() < limit); ++i) {
        if (QFileInfo(paths.at(i)).fileName().toLower().startsWith(wanted))
            out.append(i);
    }
    return out;
}

// Bumping the counter before clearing makes every pending callback of the old items return early,
// so none of them touches an item that clear() deleted.
void clear_icon_list(QListWidget* list) {
    list->setProperty(kFillProperty, fill_of(list) + 1);
    list->clear();
}

// Returns at once with the text and path set. The icon is set later by the preview callback, or
// never if the fill has moved on.
QListWidgetItem* add_icon_item(QListWidget* list, const HistoryImage& image, const QString& path,
                               const QString& text, const QSize& icon_size, const IconDecorator& decorate) {
    auto* item = new QListWidgetItem(text, list);
    item->setData(kPathRole, path);
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    const int fill = fill_of(list);
    // The QPointer turns null if the list is destroyed before the preview arrives, so the callback
    // can leave without using it.
    QPointer<QListWidget> guard(list);
    image.load_preview_async(list, [guard, item, image, icon_size, decorate, fill] {
        // Items leave the list only by a refill, so the same fill still owns this item.
        if (!guard || fill_of(guard) != fill)
            return;
        // A null pixmap means nothing loaded, and the item stays without an icon.
        const QPixmap fitted = image.thumbnail(icon_size, guard);
        if (fitted.isNull())
            return;
        item->setIcon(decorate ? decorate(fitted) : QIcon(fitted));
    });
    return item;
}

// A null item gives an empty path, which file_exists reports as missing.
QString item_path(const QListWidgetItem* item) {
    return item ? item->data(kPathRole).toString() : QString();
}

bool file_exists(const QString& path) {
    // isFile also rejects directories, so a path naming a folder counts as missing.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

bool open_viewer(QWidget* page, const QString& path) {
    if (!file_exists(path))
        return false;
    const QImage full = HistoryImage::from_file(path).full();
    if (full.isNull())
        return false;
    // The dialog is a local, so it lives only for the duration of run_modal.
    ImageViewerDialog dialog(QPixmap::fromImage(full), page, path);
    dialogs::run_modal(&dialog);
    return true;
}

void wire_icon_list(QListWidget* list, QWidget* page,
                    const std::function<void(QListWidgetItem*, const QPoint&)>& menu) {
    // The connections use `page` as their context object, so Qt drops them once the page is
    // destroyed.
    QObject::connect(list, &QListWidget::itemDoubleClicked, page,
                     [page](QListWidgetItem* item) { open_viewer(page, item_path(item)); });
    if (!menu)
        return;
    QObject::connect(list, &QWidget::customContextMenuRequested, page, [list, menu](const QPoint& pos) {
        // The position arrives in viewport coordinates, which is what itemAt expects; the same
        // point is mapped to global for the menu.
        QListWidgetItem* item = list->itemAt(pos);
        if (item && file_exists(item_path(item)))
            menu(item, list->viewport()->mapToGlobal(pos));
    });
}

// Tiles come in the order of `entries`. An index outside the image list is skipped, and
// paths.value gives an empty path for an index past the path list.
void fill_strip(Library& library, QWidget* page, HistoryStrip* strip, const ImageHistory& history,
                const QList<int>& entries, const QSize& tile_size,
                const std::function<void(HistoryTile*, QMouseEvent*)>& on_press) {
    strip->clear();
    const QList<HistoryImage>& images = history.images();
    const QStringList& paths = history.paths();
    for (int i : entries) {
        if (i < 0 || i >= images.size())
            continue;
        auto* tile = new HistoryTile(images.at(i), paths.value(i), tile_size);
        QPointer<HistoryTile> guard(tile);
        // The press callback holds a QPointer, not the tile, so on_press runs only while the tile
        // is alive and only when one was given.
        tile->on_press = [guard, on_press](QMouseEvent* event) {
            if (guard && on_press)
                on_press(guard, event);
        };
        library.hover_preview->_bind_history_hover_preview(tile, tile->image_path, page);
        strip->add(tile);
    }
}

const QString kDefaultModelSlot = QStringLiteral("default_model");

QString default_model_key(const Session& session) {
    // Example: user_id 42 gives "user_42_default_model_image".
    return QStringLiteral("user_") + QString::number(session.user_id) +
           QStringLiteral("_default_model_image");
}

QString existing_default_model(const Session& session) {
    // Surrounding whitespace is trimmed before the existence check. A value naming a missing file
    // reads as no default model.
    const QString path = session._get_setting(default_model_key(session)).trimmed();
    return file_exists(path) ? path : QString();
}

}  // namespace model_pages
