#pragma once

#include "ui/common/theme.h"
#include "ui/services/image_histories.h"
#include "ui/services/preview_store.h"

#include <QAbstractListModel>
#include <QColor>
#include <QFont>
#include <QListView>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStyledItemDelegate>
#include <QVariantMap>
#include <QVector>
#include <memory>
#include <optional>

class QLabel;
class QTimer;

// One entry a view lists: a picture file with what its cell writes under it. Views of a history carry
// the history entry itself, so a delete finds it by identity.
struct ViewEntry {
    QString path;
    HistoryImage image;
    // Full pixel size when known without decoding (a history entry's header), for the cell's height.
    QSize full_size;
    QString number;
    QString name;
    qint64 id = 0;
    // What a screen reader says for the cell; empty: the file name and its time.
    QString spoken;
    // The store's row the entry was read from (library pages).
    QVariantMap record;

    static ViewEntry of(const HistoryImage& image, const QString& path);
};

// The entries of one view, newest first, with an optional loading cell in front while a run goes. It
// holds a list of paths and captions, never widgets or pictures.
class EntryModel : public QAbstractListModel {
    Q_OBJECT
  public:
    enum Role {
        PathRole = Qt::UserRole + 1,
        IdRole,
        NumberRole,
        NameRole,
        LoadingRole,
    };

    explicit EntryModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The page's "rebuilt when opened": one reset, whatever the number of entries.
    void reset(QVector<ViewEntry> entries);
    // The entries of a history, entry i paired with path i.
    void reset(const ImageHistory& history);
    void insert(int entry_index, const ViewEntry& entry);
    void remove(int entry_index);
    void move_to_front(int entry_index);

    // Follows the history's changes in place (rows inserted, removed, moved) until another is followed.
    void follow(ImageHistory* history);
    ImageHistory* followed() const { return followed_; }

    int entry_count() const { return entries_.size(); }
    const ViewEntry& entry(int entry_index) const { return entries_.at(entry_index); }
    // The entry of a model row; nullptr for the loading cell.
    const ViewEntry* entry_at(const QModelIndex& index) const;
    int entry_index(const QModelIndex& index) const;
    QModelIndex index_of_entry(int entry_index) const;

    // The loading cell at row 0, before the entries.
    void set_loading(bool loading);
    bool loading() const { return loading_; }

  private:
    int lead() const { return loading_ ? 1 : 0; }

    QVector<ViewEntry> entries_;
    bool loading_ = false;
    QPointer<ImageHistory> followed_;
    QList<QMetaObject::Connection> follow_links_;
};

// What a cell looks like: a rounded frame, its picture and up to two captions under it.
struct EntryLook {
    // The cell: fixed, or `columns` cells sharing the view's width (the height then follows the picture).
    QSize cell;
    int columns = 0;
    // Fixed cells: at most this many a row, left aligned (0: as many as fit).
    int max_columns = 0;
    int min_height = 0;
    // Around the cells and between them.
    int margin = 0;
    int spacing = 0;
    // The picture is fitted into this box (never enlarged) inside the frame's padding.
    QSize picture_box;
    int padding = 0;
    Qt::Alignment picture_alignment = Qt::AlignCenter;
    // A picture band of its own height and colour at the top (cards); 0: the picture sits in the frame.
    int picture_band = 0;
    QColor picture_band_color;
    // The picture covers the band, cut to its middle, instead of fitting into `picture_box`.
    bool picture_cover = false;
    QColor background;
    int radius = 0;
    qreal border = 0;
    QColor border_color = Qt::transparent;
    qreal hover_border = 0;
    QColor hover_color;
    // Captions under the picture band: the number, then a wrapped name when set.
    QFont number_font;
    QColor number_color;
    QFont name_font;
    QColor name_color;
    bool name_wraps = true;
    int caption_padding = 0;
    int caption_spacing = 0;
    int bottom_padding = 0;
    // Result slots: a caption line under the picture (its text is the view's, set on the delegate).
    QFont caption_font;
    int caption_gap = 9;
    // Drawn where a picture is missing or does not load (empty: the frame alone).
    QString missing_text;
    QColor missing_color;
    QFont missing_font;

    // The looks the pages share.
    static EntryLook result_slot(theme::Role accent = theme::Role::accent);
    static EntryLook history_tile(const QSize& size, theme::Role accent = theme::Role::accent,
                                  int image_side = 72);
};

// Paints cells in a look, drawing previews from the store; a preview not there yet leaves the empty frame.
class EntryDelegate : public QStyledItemDelegate {
  public:
    EntryDelegate(const EntryLook& look, PreviewStore& store, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    const EntryLook& look() const { return look_; }
    // The cell width of a look in columns for a view this wide.
    int column_width(int view_width) const;
    void set_view_width(int width) { view_width_ = width; }
    // The picture fitted for the cell, from the store (null while it is not there).
    QPixmap picture(const ViewEntry& entry, const QWidget* shown_on) const;
    // Where the picture of `entry` sits in a cell at `rect`.
    QRect picture_rect(const QRect& rect, const QSize& shown) const;
    int name_height(const QString& name, int width) const;
    // The font of the caption line.
    void look_for_captions(const QFont& font) { look_.caption_font = font; }
    // One caption under every picture (a page's quality verdict); empty: none.
    void set_caption(const QString& text, const QColor& color) {
        caption_ = text;
        caption_color_ = color;
    }
    QString caption() const { return caption_; }

  private:
    EntryLook look_;
    QString caption_;
    QColor caption_color_;
    PreviewStore& store_;
    int view_width_ = 0;
};

// A view of entries: an icon-mode list laid out in batches, whose cells are painted, not widgets. It asks
// the store only for the previews of the cells on screen and a margin around them. Presses, releases,
// double clicks, hover and drags of a cell come out as signals with its entry index.
class EntryView : public QListView {
    Q_OBJECT
  public:
    EntryView(const EntryLook& look, QWidget* parent = nullptr, PreviewStore* store = nullptr);

    EntryModel* entries() const { return model_; }
    EntryDelegate* delegate() const { return delegate_; }
    PreviewStore& store() const { return store_; }

    // The disk cache of previews for entries that are paths only (library rows).
    void set_cache(std::shared_ptr<const PreviewCache> cache) { cache_ = std::move(cache); }

    // The caption under every cell's picture; the cells take its height.
    void set_caption(const QString& text, const QColor& color);

    // Dragging a cell carries its file (as the result slots do).
    void set_draggable(bool draggable) { draggable_ = draggable; }
    // Shown in the view while it has no entry and no loading cell, once it has been filled.
    void set_empty_text(const QString& text, const QString& object_name = QString());
    QLabel* empty_label() const { return empty_label_; }
    // The loading cell in front while a run goes: a loading frame, flagged as such, as its widget.
    void show_loading(QWidget* loading_frame);
    void clear_loading();
    QWidget* loading_widget() const;

    // The cell rectangle of an entry in viewport coordinates (empty when it is not laid out).
    QRect entry_rect(int entry_index) const;
    // The entry under a viewport point, or -1.
    int entry_at(const QPoint& viewport_pos) const;
    // The rows whose previews were last wished for: at most what is on screen and the margin.
    QPair<int, int> wished_rows() const { return wished_; }
    // How far beyond the viewport previews are wished for, in pixels.
    static constexpr int kPreviewMargin = 300;

  signals:
    void entry_pressed(int entry_index, Qt::MouseButton button, const QPoint& global_pos);
    // A press released over the same cell without a drag.
    void entry_clicked(int entry_index, Qt::MouseButton button, const QPoint& global_pos);
    void entry_double_clicked(int entry_index);
    void entry_entered(int entry_index, const QPoint& global_pos);
    void entry_left();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool viewportEvent(QEvent* event) override;

  private:
    void schedule_wishes();
    void send_wishes();
    void set_hovered(int row, const QPoint& global_pos);
    void place_empty_label();
    void follow_width();
    void start_drag(int entry_index);

    PreviewStore& store_;
    std::shared_ptr<const PreviewCache> cache_;
    EntryModel* model_;
    EntryDelegate* delegate_;
    QTimer* wish_timer_;
    QLabel* empty_label_ = nullptr;
    QPair<int, int> wished_{-1, -1};
    int hovered_row_ = -1;
    int pressed_entry_ = -1;
    std::optional<QPoint> press_pos_;
    bool dragged_ = false;
    bool draggable_ = false;
    bool filled_ = false;
    int laid_width_ = -1;
};
