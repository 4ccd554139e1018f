#pragma once

#include <QFrame>
#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <optional>
#include <vector>

// Paints, with a round brush, the region of a picture that an operation may change. The mask is 8-bit
// grey at the picture's own pixel size and holds only 0 (not painted) and 255 (painted).
class MaskPaintArea : public QFrame {
    Q_OBJECT
  public:
    explicit MaskPaintArea(QWidget* parent = nullptr);

    void set_base_pixmap(const QPixmap& pixmap);
    void set_brush_size(double size);
    void clear_mask();
    bool has_mask() const;
    // Writes the mask as an 8-bit grey PNG of the picture's size; no value without a mask or when the file
    // cannot be written.
    std::optional<QString> export_mask_to_file(const QString& file_path) const;

    int brush_size() const { return brush_size_; }
    const QImage& mask() const { return mask_; }
    const QPixmap& base_pixmap() const { return base_; }

    // Widget position to picture pixel; (-1, -1) outside the drawn picture or without one.
    QPoint _widget_to_image_point(const QPoint& pos) const;
    // Where the fitted picture is drawn in the widget.
    QRect drawn_rect() const;
    // The magnifier: the picture square it shows, for a hover at image_point ...
    QRect lens_source_rect(const QPoint& image_point) const;
    // ... and the 120 x 120 box it is drawn in, for the cursor at widget position pos.
    QRect lens_box_rect(const QPoint& pos) const;
    std::optional<QPoint> hover_position() const { return hover_; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    // Paints the stroke into the mask; returns the picture pixels it may have changed.
    QRect stroke(const QPoint& from, const QPoint& to);
    // White where painted, transparent elsewhere, so the overlay veils only the painted region.
    QImage veil(const QRect& source) const;

    // The picture and the veil at the size they are shown, so that a repaint never scales the full
    // picture; rebuilt when the drawn size changes.
    bool display_ready() const;
    void build_display();
    // Brings the shown veil up to date over these picture pixels, from the mask.
    void refresh_display_veil(const QRect& image_rect);
    // The widget area that shows these picture pixels.
    QRect widget_rect_of(const QRect& image_rect) const;
    // The widget area the lens and the brush ring cover for the cursor at pos.
    QRect overlay_rect(const QPoint& pos) const;
    // Repaints the overlay where it was and where it is now.
    void move_overlay(const std::optional<QPoint>& hover, QRect also = QRect());

    QPixmap base_;
    QImage mask_;
    int brush_size_ = 24;
    bool drawing_ = false;
    QPoint last_point_;
    std::optional<QPoint> hover_;
    QRect overlay_;

    QPixmap display_base_;
    QImage display_veil_;                        // premultiplied white, the mask's average as alpha
    QSize display_size_;                         // device pixels
    std::vector<int> column_start_, row_start_;  // picture pixel where each shown column or row begins
};
