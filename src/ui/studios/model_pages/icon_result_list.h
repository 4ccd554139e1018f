#pragma once

#include "ui/services/image_histories.h"

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

class HistoryStrip;
class HistoryTile;
class Library;
class Session;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPoint;
class QWidget;

// The icon lists of the pages that list only their own copies (recognised by a file-name prefix in the
// generated history), and the small pieces those pages share.
namespace model_pages {

// Item data of the lists: the file's path, and the default-model flag of the custom model page.
constexpr int kPathRole = Qt::UserRole;
constexpr int kDefaultRole = Qt::UserRole + 1;

// An icon-mode list with fixed item positions, spacing 12 and the given icon and cell sizes.
QListWidget* make_icon_list(QWidget* parent, const QSize& icon_size, const QSize& grid_size);

// Indexes of the history entries whose file name, lower-cased, begins with `prefix`, newest first: looked
// for among the first `scan_first` entries (all when negative), at most `limit` of them (all when
// negative).
QList<int> entries_with_prefix(const ImageHistory& history, const QString& prefix, int scan_first = -1,
                               int limit = -1);

// Empties the list for a refill (a loading row included); icons still loading for old items are dropped.
void clear_icon_list(QListWidget* list);

// What an item shows as its icon, given the picture fitted into the icon size.
using IconDecorator = std::function<QIcon(const QPixmap& fitted)>;
// Appends an item with its text and path. Its icon, the picture fitted into `icon_size`, arrives once the
// preview has loaded off the GUI thread; a file that does not load gets no icon.
QListWidgetItem* add_icon_item(QListWidget* list, const HistoryImage& image, const QString& path,
                               const QString& text, const QSize& icon_size,
                               const IconDecorator& decorate = IconDecorator());

QString item_path(const QListWidgetItem* item);
bool file_exists(const QString& path);

// Opens the viewer on the file, through the dialog seam; false (nothing shown) when the file is missing or
// does not load.
bool open_viewer(QWidget* page, const QString& path);

// A double click on an item whose file exists opens the viewer; a right click on such an item calls
// `menu` with the item and the screen position (no menu when `menu` is empty).
void wire_icon_list(QListWidget* list, QWidget* page,
                    const std::function<void(QListWidgetItem*, const QPoint&)>& menu);

// Refills a strip with one tile per listed history entry, each with the shared hover preview; a press
// on a tile calls `on_press` with the tile (still alive) and the event.
void fill_strip(Library& library, QWidget* page, HistoryStrip* strip, const ImageHistory& history,
                const QList<int>& entries, const QSize& tile_size,
                const std::function<void(HistoryTile*, QMouseEvent*)>& on_press);

// The input slot of the try-on page that a new default model is offered to.
extern const QString kDefaultModelSlot;
// The designer's default model setting: "user_" + id + "_default_model_image".
QString default_model_key(const Session& session);
// The setting's path when its file exists, else empty.
QString existing_default_model(const Session& session);

}  // namespace model_pages
