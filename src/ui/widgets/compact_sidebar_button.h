#pragma once

#include <QColor>
#include <QWidget>

class LineIcon;
class QLabel;

// One entry of the designer's navigation column: a line icon above a short label. It never checks itself;
// the sidebar decides which entry is marked. A Tab stop with the theme's focus ring; Space and Enter press
// it like a click.
class CompactSidebarButton : public QWidget {
    Q_OBJECT
  public:
    // icon_size and text_size <= 0 take the platform's defaults (Windows 24 / 13, elsewhere 22 / 10).
    CompactSidebarButton(const QString& icon_name, const QString& label_text, QWidget* parent = nullptr,
                         int icon_size = 0, int text_size = 0);

    void setChecked(bool checked);
    bool isChecked() const { return checked_; }

    LineIcon* icon() const { return icon_; }
    QLabel* label() const { return label_; }
    // The fill behind icon and label (transparent when normal).
    QColor background_color() const { return background_; }

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void apply_state();

    bool checked_ = false;
    QColor background_ = Qt::transparent;
    LineIcon* icon_;
    QLabel* label_;
};
