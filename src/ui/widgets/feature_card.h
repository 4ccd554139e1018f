#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// A tool card of the home page: icon tile, title and description; a left press emits the feature key. A
// Tab stop with the theme's ring: Space and Enter open it, the arrow keys move to the neighbouring card, and
// a screen reader meets a button named by the title.
class FeatureCard : public QFrame {
    Q_OBJECT
  public:
    FeatureCard(const QString& feature_key, const QString& icon_name, const QString& title,
                const QString& description, QWidget* parent = nullptr);

    QString feature_key() const { return feature_key_; }
    QLabel* title_label() const { return title_; }
    QLabel* description_label() const { return description_; }

  signals:
    void clicked(const QString& feature_key);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The card nearest in the arrow's direction among this card's siblings, or null.
    FeatureCard* neighbour(int key) const;

    QString feature_key_;
    QLabel* title_;
    QLabel* description_;
};
