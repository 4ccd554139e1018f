#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <functional>
#include <optional>

// Grabs the primary screen: the whole screen for a null rectangle, else that rectangle in screen
// coordinates. No value when there is no primary screen.
using ScreenGrabber = std::function<std::optional<QPixmap>(const QRect& rect)>;

namespace screen_capture {
// Installs the grabber (tests); an empty one restores the real screen.
void set_grabber(ScreenGrabber grabber);
// Whether an installed grabber stands in for the real screen.
bool grabber_installed();
std::optional<QPixmap> grab(const QRect& rect = QRect());
}  // namespace screen_capture

// A full-screen picker for one screen region. The caller runs it modally; an accepted selection emits
// captured_rect and then captured, a rejected one (Esc, or a selection under 8 px) neither.
class ScreenCaptureOverlay : public QDialog {
    Q_OBJECT
  public:
    explicit ScreenCaptureOverlay(QWidget* parent = nullptr);

    // The rectangle spanned by the two points with both corner pixels included.
    static QRect selection_rect(const QPoint& start, const QPoint& end);
    static constexpr int kMinSide = 8;

    QRect selection() const { return selection_rect(start_, end_); }
    bool is_dragging() const { return dragging_; }
    const QPixmap& background() const { return background_; }

  signals:
    void captured_rect(const QRect& rect);
    void captured(const QPixmap& pixmap);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QPoint start_;
    QPoint end_;
    bool dragging_ = false;
    QPixmap background_;
};
