#pragma once

#include <QFrame>
#include <QString>

class QLabel;

// A tool card of the home page: icon tile, title and description; a left press emits the feature key.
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

  private:
    QString feature_key_;
    QLabel* title_;
    QLabel* description_;
};
