#pragma once

#include "ui/common/theme.h"

#include <QColor>
#include <QTimer>
#include <QWidget>

// The busy indicator of loading cells and rows: a 270-degree arc turning clockwise, 6 degrees per tick.
class SpinnerWidget : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kTickMs = 16;
    static constexpr int kStepDegrees = 6;

    explicit SpinnerWidget(QWidget* parent = nullptr, int size = 64,
                           const QColor& color = theme::color(theme::Role::accent));

    // Ends the animation; the last frame stays drawn.
    void stop();
    bool is_running() const { return timer_.isActive(); }
    int angle() const { return angle_; }
    QColor color() const { return color_; }
    int pen_width() const;
    int margin() const { return pen_width() / 2 + 2; }

  public slots:
    // One animation step (the timer calls it; tests too).
    void advance();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int size_;
    QColor color_;
    int angle_ = 0;
    QTimer timer_;
};
