#pragma once

#include <QFrame>
#include <QPixmap>
#include <QString>

class QLabel;

// A thumbnail card of the designer's generation history; it only shows, it has no click action.
class RecentCard : public QFrame {
    Q_OBJECT
  public:
    explicit RecentCard(const QPixmap& pixmap = QPixmap(), const QString& label_text = QString(),
                        QWidget* parent = nullptr);

    // Replaces the picture of a card made with one, for a picture that arrives later.
    void set_picture(const QPixmap& pixmap);

    // The cover-cropped picture with its rounded top corners (empty without an image).
    static QPixmap cover_picture(const QPixmap& pixmap, const QSize& box, int radius,
                                 const QWidget* shown_on);
    // The picture box of a card.
    static QSize picture_size();

  private:
    QLabel* picture_ = nullptr;
};
