#pragma once

#include "ui/common/theme.h"

#include <QColor>
#include <QPainterPath>
#include <QString>
#include <QWidget>

// A small line icon drawn in code on a 24 x 24 grid, so it stays sharp at every size and colour.
class LineIcon : public QWidget {
    Q_OBJECT
  public:
    explicit LineIcon(const QString& icon_name, int size = 22,
                      const QColor& color = theme::color(theme::Role::accent), QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return color_; }
    QString icon_name() const { return icon_name_; }
    int icon_size() const { return size_; }
    // Stroke width in widget pixels: 1.8 grid units.
    double stroke_width() const { return 1.8 * size_ / 24.0; }

    // The key's outline in grid units; unknown keys get the rounded square.
    static QPainterPath shape(const QString& icon_name);

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString icon_name_;
    int size_;
    QColor color_;
};
