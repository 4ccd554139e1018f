#pragma once

#include "ui/common/theme.h"
#include "ui/services/entry_view.h"
#include "ui/services/image_histories.h"

#include <QFrame>
#include <QPixmap>
#include <QScrollArea>
#include <QString>
#include <functional>

class QHBoxLayout;
class QLabel;
class QMouseEvent;

// A horizontal row of history thumbnails in a frameless scroll area: spacing 8, newest first, with a
// stretch at its end.
class HistoryStrip : public QScrollArea {
    Q_OBJECT
  public:
    HistoryStrip(int max_height, QWidget* parent = nullptr);

    // Deletes every thumbnail.
    void clear();
    // Adds a thumbnail after the ones already there, before the stretch.
    void add(QWidget* thumbnail);
    int thumbnail_count() const;
    QWidget* thumbnail(int index) const;

  private:
    QWidget* content_;
    QHBoxLayout* row_;
};

// A square history tile: the picture fitted into `image_side` (72 unless given; never beyond the frame's
// inside, margins 4) on the panel grey, corner radius 8, a 2 px border in the accent colour on hover. It
// carries the two properties drags read.
class HistoryTile : public QFrame {
    Q_OBJECT
    Q_PROPERTY(QString current_image_path MEMBER image_path)
    Q_PROPERTY(QPixmap current_pixmap MEMBER current_pixmap)
  public:
    static constexpr int kImageSide = 72;

    HistoryTile(const HistoryImage& image, const QString& image_path, const QSize& size,
                theme::Role accent = theme::Role::accent, QWidget* parent = nullptr,
                int image_side = kImageSide);

    HistoryImage image;
    QString image_path;
    // The displayed picture, once its preview is there.
    QPixmap current_pixmap;
    // The side the picture is fitted into.
    int image_side() const { return image_side_; }
    // Where the picture sits in the tile (centred unless set).
    void set_image_alignment(Qt::Alignment alignment);

    std::function<void(QMouseEvent*)> on_press;
    // The pointer's screen position as it entered.
    std::function<void(const QPoint& global_pos)> on_enter;
    std::function<void()> on_leave;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    int image_side_;
    // From outside, found by its object name.
    QLabel* image_label = nullptr;
};

// A history strip whose tiles are painted cells of a view: a row of `look` cells, spacing 8, newest first,
// scrolling sideways, as high as given. It lists a history and follows its changes in place.
class TileStrip : public EntryView {
    Q_OBJECT
  public:
    TileStrip(const EntryLook& look, int height, QWidget* parent = nullptr);

    int thumbnail_count() const { return entries()->entry_count(); }
    // The path of tile `index`, empty when there is none.
    QString thumbnail_path(int index) const;

  protected:
    // Tiles lower than the strip sit in the middle of its height, above the scroll bar when it shows.
    void updateGeometries() override;
};
