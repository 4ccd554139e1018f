#pragma once

#include "ui/common/theme.h"
#include "ui/services/image_histories.h"
#include "ui/services/library_changes.h"

#include <QFrame>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// The store's (row id, number) pair, as `Database` returns it.
using NumberedRow = std::pair<qint64, QString>;

class EntryView;
class Library;
class Session;
class QGridLayout;
class QMenu;
class QMouseEvent;

// A picture label that fits its picture into its own size, never above the picture's size, and may be
// narrower than the picture: a narrow column shrinks the picture instead of pushing the grid past its
// scroll area.
class FittedPicture : public QLabel {
  public:
    explicit FittedPicture(QWidget* parent = nullptr);

    void set_picture(const QPixmap& picture);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void fit();

    QPixmap picture_;
};

// One history entry shown in a result grid. It carries the entry itself, so a delete finds it by
// identity, and the two properties that drags and menus read.
class ResultSlot : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString current_image_path MEMBER current_image_path)
    Q_PROPERTY(QPixmap current_pixmap MEMBER current_pixmap)
  public:
    static constexpr int kImageSide = 300;

    ResultSlot(const HistoryImage& image, const QString& image_path, QWidget* parent = nullptr);

    // The hover border's colour (the page's accent).
    void set_accent(theme::Role accent);

    HistoryImage image;
    // The displayed picture (fitted into 300x300); the viewer and the upload areas read the file.
    QPixmap current_pixmap;
    QString current_image_path;

  private:
    // From outside, found by its object name.
    QLabel* image_label = nullptr;
};

// Result grids: two columns, entry i at row i / 2, column i % 2.
namespace result_grid {

// The scroll area and grid a page's results live in (frameless; margins 16, spacing 12, top aligned).
QGridLayout* make_grid(QWidget* content);

// Empties the grid: spinners of loading cells stopped, every widget deleted (later, so a click running in
// one of them ends first).
void clear(QGridLayout* grid);

// Rebuilds the grid from entries [first, first + count) of the history (count < 0: to the end): spinners
// of loading cells stopped, every widget deleted, one slot per entry paired with its path. With no entry
// in the range and an empty-state text, that text spans both columns. A grid that shows a loading slot
// shows one again in front of the entries, the text hidden. Previews load off the GUI thread.
QList<ResultSlot*> rebuild(QGridLayout* grid, const ImageHistory& history, int first = 0, int count = -1,
                           const QString& empty_text = QString());

}  // namespace result_grid

// The context-menu family of result slots and what its items do.
class ResultActions {
  public:
    // Menus and boxes are parented to the page.
    ResultActions(Session& session, Library& library, QWidget* page);

    // The theme's rules for the menus below (role "context").
    static QString MENU_STYLE();
    // An empty styled menu for the page to fill.
    QMenu* make_menu() const;
    // Opens the menu through the dialog seam and deletes it afterwards.
    static void exec(QMenu* menu, const QPoint& global_pos);
    // One item of a menu: its text and what it does; an item without text is a separator.
    struct MenuItem {
        QString text;
        std::function<void()> run;
    };
    // Opens a styled menu of the items at the point; each item's action runs with the page as context.
    void show_result_menu(const QPoint& global_pos, const QList<MenuItem>& items) const;
    // The items most menus share: "📁  打开文件所在位置", and "✕  删除图片" through `delete_result`.
    MenuItem open_folder_item(const QString& image_path) const;
    MenuItem delete_item(ImageHistory& history, const HistoryImage& image, const QString& image_path,
                         const QString& question, std::function<void()> rebuild) const;

    void view(const HistoryImage& image, const QString& image_path, bool with_path = true) const;
    // True when the folder was opened (the window has warned otherwise).
    bool open_folder(const QString& image_path) const;
    void reveal_file(const QString& image_path) const;
    // Puts the picture into an upload area through `update` and confirms with "完成" / done_text.
    void set_as_input(const std::function<void(const QPixmap&, const QString&)>& update,
                      const HistoryImage& image, const QString& image_path, const QString& done_text) const;
    // The library items: a warning when the file is gone or the store refuses, else the new row, told to
    // the library's listeners, with `on_added` run before the confirming box. The row comes back when
    // one was added.
    using AddedHook = std::function<void(const NumberedRow&)>;
    std::optional<NumberedRow> add_to_production_library(const QString& image_path,
                                                         const AddedHook& on_added = {}) const;
    std::optional<NumberedRow> add_to_lineart_library(const QString& image_path,
                                                      const QString& source_image_path) const;
    std::optional<NumberedRow> add_to_pattern_library(const QString& image_path,
                                                      const AddedHook& on_added = {}) const;
    // Asks `question`; on Yes takes the entry out of the history by identity (its path with it), deletes
    // the file when it lies in the designer's folder (a failure is only printed) and calls `rebuild`.
    // True when the entry was taken out.
    bool delete_result(ImageHistory& history, const HistoryImage& image, const QString& image_path,
                       const QString& question, const std::function<void()>& rebuild) const;

    // Wires a slot: a left click opens the viewer, a right click calls `menu` with the slot; a press that
    // becomes a drag carries the file instead.
    void wire_slot(ResultSlot* slot, const std::function<void(ResultSlot*, const QPoint&)>& menu,
                   bool viewer_with_path = true) const;

    // Wires a view of results as wire_slot does a slot: a left click opens the viewer on the entry, a
    // right click calls `menu` with the entry's index in the view; drags carry the file.
    void wire_view(EntryView* view, const std::function<void(int entry, const QPoint&)>& menu,
                   bool viewer_with_path = true) const;

  private:
    std::optional<NumberedRow> add_to_library(const QString& image_path, const QString& missing_text,
                                              const std::function<NumberedRow()>& add,
                                              const QString& done_title, const QString& done_text,
                                              void (LibraryChanges::*changed)(),
                                              const AddedHook& on_added) const;

    Session& session_;
    Library& library_;
    QWidget* page_;
};

// Deletes an entry's file when it lies inside the designer's folder; a file elsewhere stays. False with
// `error` set when the delete failed.
bool delete_history_file(Library& library, const QString& path, QString* error);
