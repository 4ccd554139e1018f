/*
 * Builds the two-column grids of generated results and wires their clicks and context menus.
 * FittedPicture keeps one unscaled pixmap and rescales it to its contents rect on every resize,
 * while ResultSlot loads its preview asynchronously and fixes its own height once the preview
 * arrives. result_grid::rebuild empties the layout, places one ResultSlot per history entry in the
 * requested range and puts back a loading cell that was there before. ResultActions copies itself
 * by value into each menu item and click handler, so those callbacks keep the session, library and
 * page references, which must outlive them.
 */
#include "ui/studios/kit/result_grid.h"

#include "store/database.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/services/entry_view.h"
#include "ui/services/image_locations.h"
#include "ui/services/library.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/page_parts.h"
#include "ui/services/session.h"
#include "ui/widgets/attach_drag.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/image_viewer_dialog.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>

FittedPicture::FittedPicture(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
}

// A null picture is ignored, so a failed load keeps whatever was shown before; updateGeometry runs
// before fit so the layout sees the new size hint.
void FittedPicture::set_picture(const QPixmap& picture) {
    if (picture.isNull())
        return;
    picture_ = picture;
    updateGeometry();
    fit();
}

QSize FittedPicture::sizeHint() const {
    // With a picture, the hint is the picture's logical size from device_pixmap, so the label asks
    // for the picture at full size.
    return picture_.isNull() ? QLabel::sizeHint() : device_pixmap::logical_size(picture_);
}

QSize FittedPicture::minimumSizeHint() const {
    // A zero width lets a narrow column squeeze the label below the picture's width; only the
    // height keeps the QLabel minimum.
    return QSize(0, QLabel::minimumSizeHint().height());
}

void FittedPicture::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Refits after the base class has taken the new size, so contentsRect is already current.
    fit();
}

void FittedPicture::fit() {
    if (picture_.isNull())
        return;
    const QSize room = contentsRect().size();
    const QSize whole = device_pixmap::logical_size(picture_);
    // Two cases show the picture unscaled: no width yet (before the first layout) or room for the
    // whole picture. Example: a 300x300 picture in 250x300 fails the width test and gets a fitted
    // copy; in 400x400 it shows as is.
    if (room.width() <= 0 || (room.width() >= whole.width() && room.height() >= whole.height())) {
        // Comparing cache keys skips setPixmap when the label already shows this exact pixmap, so
        // repeated resizes do not reset it each time.
        if (pixmap(Qt::ReturnByValue).cacheKey() != picture_.cacheKey())
            setPixmap(picture_);
        return;
    }
    // The scaled copy goes to the label only; picture_ stays the unscaled source, so widening
    // again can return to full size.
    setPixmap(device_pixmap::fitted(picture_, room, this));
}

ResultSlot::ResultSlot(const HistoryImage& image_, const QString& image_path, QWidget* parent)
    : QFrame(parent), image(image_), current_image_path(image_path) {
    setObjectName(QStringLiteral("result_slot"));
    // As tall as its picture and captions, at the top of the grid: extra height stays below the rows.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A 220 floor until the preview arrives and the real height is known.
    setMinimumHeight(220);
    setCursor(Qt::PointingHandCursor);
    set_accent(theme::Role::accent);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* picture = new FittedPicture(this);
    image_label = picture;
    image_label->setObjectName(QStringLiteral("result_slot_image"));
    // A fixed vertical policy, so the label's height comes only from setFixedHeight in
    // show_preview.
    image_label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout->addWidget(image_label);

    const QSize box(kImageSide, kImageSide);
    // Runs once the preview has loaded; a null thumbnail leaves the slot at its 220 floor.
    const auto show_preview = [this, picture, box] {
        current_pixmap = image.thumbnail(box, picture);
        if (current_pixmap.isNull())
            return;
        // The row keeps the height of the full-size picture; only the width follows the column.
        picture->setFixedHeight(device_pixmap::logical_size(current_pixmap).height());
        picture->set_picture(current_pixmap);
        // The slot's own minimum, so the grid takes the new height at once: at least the picture and
        // the captions under it.
        setMinimumHeight(std::max(220, this->layout()->totalMinimumSize().height()));
    };
    image.load_preview_async(this, show_preview);
}

void ResultSlot::set_accent(theme::Role accent) {
    theme::set_accent(this, accent);
}

namespace result_grid {

QGridLayout* make_grid(QWidget* content) {
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(16, 16, 16, 16);
    grid->setSpacing(12);
    // With the slots' fixed vertical policy, rows stack from the top and spare height stays empty
    // below them.
    grid->setAlignment(Qt::AlignTop);
    // The content is never smaller than its rows: with more results than the panel holds it grows and
    // the scroll area scrolls, instead of squeezing every slot into the panel's height.
    grid->setSizeConstraint(QLayout::SetMinimumSize);
    return grid;
}

void clear(QGridLayout* grid) {
    if (!grid)
        return;
    // Spinners are stopped first, while their widgets still exist, then the layout is emptied.
    designer::_cleanup_layout_spinners(grid);
    page_parts::clear_layout(grid);
}

QList<ResultSlot*> rebuild(QGridLayout* grid, const ImageHistory& history, int first, int count,
                           const QString& empty_text) {
    QList<ResultSlot*> made;
    if (!grid)
        return made;
    // A page shown again while its run goes on keeps its loading slot in front.
    bool loading = false;
    // Looks for a loading widget before clearing, because clear removes it; the loop stops at the
    // first one found.
    for (int i = 0; i < grid->count() && !loading; ++i)
        loading = designer::is_loading_widget(grid->itemAt(i)->widget());
    clear(grid);
    QWidget* parent = grid->parentWidget();
    const QList<HistoryImage>& images = history.images();
    const QStringList& paths = history.paths();
    // A negative first counts as 0; a first past the end gives an empty range.
    first = std::max(0, first);
    // Example: 7 images, first 4, count 2 gives end 6 (entries 4 and 5); count -1 gives end 7.
    const int end = count < 0 ? images.size() : std::min<int>(images.size(), first + count);
    for (int i = first; i < end; ++i) {
        // paths.value(i) gives an empty path when the path list is shorter than the image list.
        auto* slot = new ResultSlot(images.at(i), paths.value(i), parent);
        const int n = i - first;
        // Positions count from first: n 0 and 1 fill row 0, n 2 goes to row 1 column 0, n 5 to row
        // 2 column 1.
        grid->addWidget(slot, n / 2, n % 2);
        made.append(slot);
    }
    // The label is added only when no slot was made and a text was given; an empty text leaves the
    // grid blank.
    if (made.isEmpty() && !empty_text.isEmpty()) {
        auto* label = new QLabel(empty_text, parent);
        label->setObjectName(QStringLiteral("result_empty_label"));
        designer::mark_empty_state(label);
        label->setAlignment(Qt::AlignCenter);
        grid->addWidget(label, 0, 0, 1, 2);
    }
    if (loading)
        designer::_show_grid_loading(grid);
    return made;
}

}  // namespace result_grid

QString ResultActions::MENU_STYLE() {
    return theme::sheet({QStringLiteral("result_menu")});
}

ResultActions::ResultActions(Session& session, Library& library, QWidget* page)
    : session_(session), library_(library), page_(page) {}

QMenu* ResultActions::make_menu() const {
    auto* menu = new QMenu(page_);
    theme::set_role(menu, QStringLiteral("context"));
    return menu;
}

void ResultActions::exec(QMenu* menu, const QPoint& global_pos) {
    dialogs::exec_menu(menu, global_pos);
    // deleteLater defers freeing the menu to the event loop, so it is not deleted inside the call
    // chain that showed it.
    menu->deleteLater();
}

void ResultActions::show_result_menu(const QPoint& global_pos, const QList<MenuItem>& items) const {
    QMenu* menu = make_menu();
    for (const MenuItem& item : items) {
        // An empty text makes a separator; that item's run is never used.
        if (item.text.isEmpty())
            menu->addSeparator();
        else
            menu->addAction(item.text, page_, item.run);
    }
    exec(menu, global_pos);
}

ResultActions::MenuItem ResultActions::open_folder_item(const QString& image_path) const {
    // The captured copy keeps working after this ResultActions is gone; it still refers to the
    // same session, library and page.
    const ResultActions actions = *this;
    return {QStringLiteral("📁  打开文件所在位置"),
            [actions, image_path] { actions.open_folder(image_path); }};
}

ResultActions::MenuItem ResultActions::delete_item(ImageHistory& history, const HistoryImage& image,
                                                   const QString& image_path, const QString& question,
                                                   std::function<void()> rebuild) const {
    const ResultActions actions = *this;
    // history is captured by reference and must outlive the menu item; image, path, question and
    // rebuild are captured as copies.
    return {QStringLiteral("✕  删除图片"), [actions, &history, image, image_path, question, rebuild] {
                actions.delete_result(history, image, image_path, question, rebuild);
            }};
}

void ResultActions::view(const HistoryImage& image, const QString& image_path, bool with_path) const {
    // The viewer shows the whole picture, read from its file.
    QImage full = image.full();
    // Reads image_path only when the entry gave no pixels and the path names a file other than the
    // entry's own, so the same file is not read twice.
    if (full.isNull() && !image_path.isEmpty() && image_path != image.path())
        full = HistoryImage::from_file(image_path).full();
    // When with_path is false, the viewer gets an empty path in place of the file path.
    ImageViewerDialog dialog(QPixmap::fromImage(full), page_, with_path ? image_path : QString());
    dialogs::run_modal(&dialog);
}

bool ResultActions::open_folder(const QString& image_path) const {
    return designer::_open_image_folder(session_.host(), image_path);
}

void ResultActions::reveal_file(const QString& image_path) const {
    designer::_reveal_image_file(session_.host(), image_path);
}

void ResultActions::set_as_input(const std::function<void(const QPixmap&, const QString&)>& update,
                                 const HistoryImage& image, const QString& image_path,
                                 const QString& done_text) const {
    // Without an update callback nothing happens, not even the confirmation box.
    if (!update)
        return;
    // Hands over the entry's full pixels, not the slot's fitted thumbnail.
    update(QPixmap::fromImage(image.full()), image_path);
    dialogs::information(page_, QStringLiteral("完成"), done_text);
}

std::optional<NumberedRow> ResultActions::add_to_library(const QString& image_path,
                                                         const QString& missing_text,
                                                         const std::function<NumberedRow()>& add,
                                                         const QString& done_title, const QString& done_text,
                                                         void (LibraryChanges::*changed)(),
                                                         const AddedHook& on_added) const {
    // The path, the file on disk and an open database are checked before add runs; any of them
    // failing shows the same missing_text.
    if (image_path.isEmpty() || !QFileInfo::exists(image_path) || !session_.db) {
        dialogs::warning(page_, QStringLiteral("提示"), missing_text);
        return std::nullopt;
    }
    NumberedRow row;
    try {
        // add may throw; any std::exception becomes a warning with its message, and then no change
        // signal is emitted and no hook runs.
        row = add();
    } catch (const std::exception& e) {
        dialogs::warning(page_, QStringLiteral("提示"), QString::fromUtf8(e.what()));
        return std::nullopt;
    }
    // changed points to one signal member of LibraryChanges and is emitted on the library's shared
    // instance, e.g. &LibraryChanges::pattern_changed for patterns.
    emit(library_.library_changes.*changed)();
    if (on_added)
        on_added(row);
    // %1 in done_text takes the row's number string, the second of the pair.
    dialogs::information(page_, done_title, done_text.arg(row.second));
    return row;
}

std::optional<NumberedRow> ResultActions::add_to_production_library(const QString& image_path,
                                                                    const AddedHook& on_added) const {
    // image_path is captured by reference; add_to_library calls the lambda before it returns,
    // while the reference is still live.
    return add_to_library(
        image_path, QStringLiteral("图片文件不存在，无法加入图库"),
        [this, &image_path] { return session_.db->add_to_production_library(session_.user_id, image_path); },
        QStringLiteral("已加入生产图库"), QStringLiteral("货号：%1\n可在「生产图库」页面完善款式信息"),
        &LibraryChanges::production_changed, on_added);
}

std::optional<NumberedRow> ResultActions::add_to_lineart_library(const QString& image_path,
                                                                 const QString& source_image_path) const {
    return add_to_library(
        image_path, QStringLiteral("图片文件不存在，无法加入线稿库"),
        [this, &image_path, &source_image_path] {
            // Also passes source_image_path on to the store with the line art.
            return session_.db->add_to_lineart_library(session_.user_id, image_path, source_image_path);
        },
        QStringLiteral("已加入线稿库"), QStringLiteral("线稿编号：%1"), &LibraryChanges::lineart_changed, {});
}

std::optional<NumberedRow> ResultActions::add_to_pattern_library(const QString& image_path,
                                                                 const AddedHook& on_added) const {
    return add_to_library(
        image_path, QStringLiteral("图片文件不存在，无法加入图案库"),
        [this, &image_path] { return session_.db->add_to_pattern_library(session_.user_id, image_path); },
        QStringLiteral("已加入图案库"), QStringLiteral("图案编号：%1\n可在左侧「图案库」查看"),
        &LibraryChanges::pattern_changed, on_added);
}

bool delete_history_file(Library& library, const QString& path, QString* error) {
    const QFileInfo info(path);
    // An empty path or a missing file counts as already deleted and returns true; a symlink counts
    // as present even when its target is gone.
    if (path.isEmpty() || !(info.exists() || info.isSymLink()))
        return true;
    // Only the designer's own files are deleted; a history entry pointing elsewhere just leaves.
    if (!library.folders.contains(path))
        return true;
    // Cached previews of the path are dropped before the file is removed.
    if (library.preview_cache)
        library.preview_cache->forget(path);
    PreviewStore::shared().forget(path);
    QFile file(path);
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

bool ResultActions::delete_result(ImageHistory& history, const HistoryImage& image, const QString& image_path,
                                  const QString& question, const std::function<void()>& rebuild) const {
    // The default button is No; any answer but Yes, closing the box included, leaves history and
    // file untouched.
    if (dialogs::question(page_, QStringLiteral("确认删除"), question, QMessageBox::Yes | QMessageBox::No,
                          QMessageBox::No) != QMessageBox::Yes)
        return false;
    // Found by the entry's identity, not by path; when the entry is already gone, the file delete
    // and rebuild still run.
    const int index = history.index_of(image);
    if (index >= 0)
        history.remove_at(index);
    QString error;
    // A failed delete is only logged; the history entry has already been removed either way.
    if (!delete_history_file(library_, image_path, &error))
        qWarning().noquote() << QStringLiteral("删除文件失败: ") + error;
    if (rebuild)
        rebuild();
    // Reports the removal from history, not whether the file was deleted.
    return index >= 0;
}

void ResultActions::wire_slot(ResultSlot* slot, const std::function<void(ResultSlot*, const QPoint&)>& menu,
                              bool viewer_with_path) const {
    // QPointer turns null when the slot is destroyed, so an event arriving afterwards does
    // nothing.
    QPointer<ResultSlot> guard(slot);
    const ResultActions actions = *this;
    _attach_drag(slot, [guard, actions, menu, viewer_with_path](QMouseEvent* event) {
        if (!guard)
            return;
        if (event->button() == Qt::LeftButton) {
            actions.view(guard->image, guard->current_image_path, viewer_with_path);
        } else if (event->button() == Qt::RightButton && menu && !guard->image.isNull()) {
            menu(guard, event->globalPos());
        }
    });
}

void ResultActions::wire_view(EntryView* view, const std::function<void(int, const QPoint&)>& menu,
                              bool viewer_with_path) const {
    const ResultActions actions = *this;
    // page_ is the context, so the handler stops with the page; view is captured as a raw pointer.
    QObject::connect(
        view, &EntryView::entry_clicked, page_,
        [view, actions, menu, viewer_with_path](int entry, Qt::MouseButton button, const QPoint& global_pos) {
            // An index outside the view's current entries is ignored.
            if (entry < 0 || entry >= view->entries()->entry_count())
                return;
            const ViewEntry item = view->entries()->entry(entry);
            if (button == Qt::LeftButton)
                actions.view(item.image, item.path, viewer_with_path);
            else if (button == Qt::RightButton && menu && !item.image.isNull())
                menu(entry, global_pos);
        });
}
