#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QGraphicsPixmapItem;
class QGraphicsView;
class QLabel;

// The modal zoom view behind a left click on a result. The zoom has no limits; after a fit the
// percentages count from the fitted size.
class ImageViewerDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ImageViewerDialog(const QPixmap& pixmap = QPixmap(), QWidget* parent = nullptr,
                               const QString& image_path = QString());

    void fit_to_window();
    void zoom_to_100();
    void scale(double factor);

    double zoom_factor() const { return zoom_factor_; }
    QLabel* zoom_label() const { return zoom_label_; }
    QGraphicsView* view() const { return view_; }
    QGraphicsPixmapItem* image_item() const { return item_; }

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QGraphicsView* view_;
    QGraphicsPixmapItem* item_;
    QLabel* zoom_label_;
    double zoom_factor_ = 1.0;
    bool shown_once_ = false;
};
