#pragma once

#include <QFrame>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <functional>

class QMouseEvent;
class PreviewCache;

// A card of the library pages: a frame that hands its mouse presses to the page that built it.
class LibraryCard : public QFrame {
  public:
    explicit LibraryCard(QWidget* parent = nullptr);

    std::function<void(QMouseEvent*)> on_press;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
};

namespace library_cards {

// The display-sized picture of a library entry, or null when the path is empty, the file is missing or
// does not decode. Library grids never decode full pictures: the preview is read through the cache.
QPixmap preview(const PreviewCache* cache, const QString& image_path);

}  // namespace library_cards
