#pragma once

#include "ui/designer/image_histories.h"

#include <QFrame>
#include <QString>
#include <functional>

class QLabel;
class QMouseEvent;

// A history tile whose picture side is a parameter (the kit's tile fits into 72 px only). The picture
// is fitted into the given side, but never beyond the frame's inside, so it is never cut off.
class StripTile : public QFrame {
    Q_OBJECT
  public:
    StripTile(const HistoryImage& image, const QString& image_path, int frame_side, int image_side,
              QWidget* parent = nullptr);

    HistoryImage image;
    QString image_path;
    QLabel* image_label = nullptr;
    // The side the picture is fitted into.
    int image_side() const { return image_side_; }

    std::function<void(QMouseEvent*)> on_press;

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    int image_side_;
};
