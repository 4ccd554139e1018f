#pragma once

#include "ui/studios/kit/thumb_button.h"

#include <QPoint>
#include <QString>

class PreviewCache;
class QWidget;
class QLabel;

// A page's own enlarged preview: a frameless tool-tip window on the night fill with a lighter border, 8 px
// corners and 4 px padding, the file fitted into 320 x 320, at the pointer plus (16, 16).
class PagePreview {
  public:
    // `label` is made on first use as a child of `parent`.
    static void show(QLabel*& label, QWidget* parent, const QString& image_path, const QPoint& global_pos,
                     const PreviewCache* cache);
    static void hide(QLabel* label);
};
