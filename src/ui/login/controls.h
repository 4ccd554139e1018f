#pragma once

#include "ui/common/theme.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>

// The sign-in window's own styled controls. The consoles have classes of the same names; these live
// apart in their own namespace.
namespace login_ui {

// A ring of eight fading strokes that turns while something is under way.
class LoadingSpinner : public QWidget {
    Q_OBJECT
  public:
    explicit LoadingSpinner(QWidget* parent = nullptr);

    int angle = 0;
    void start();
    void stop();
    void rotate();
    bool spinning() const { return timer_.isActive(); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer timer_;
};

class AppleInput : public QLineEdit {
    Q_OBJECT
  public:
    explicit AppleInput(const QString& placeholder = QString(), QWidget* parent = nullptr);

  signals:
    void focused();
    void blurred();

  protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// `color` darkened `times` times with QColor::darker(112); a text that is no colour comes back unchanged.
QString darken_color(const QString& color, int times = 1);

class AppleButton : public QPushButton {
    Q_OBJECT
  public:
    explicit AppleButton(const QString& text, const QString& color = theme::name(theme::Role::accent),
                         QWidget* parent = nullptr);

    void show_loading(const QString& text = QStringLiteral("加载中..."));
    void hide_loading();
    bool is_loading() const { return loading_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void place_spinner();
    bool loading_ = false;
    QString kept_text_;
    QVariantMap custom_fill_;  // rules of a colour the window's sheet does not know
    int pill_radius_ = -1;

    // Widgets, reached from outside by their object names.
    LoadingSpinner* spinner = nullptr;
};

class TabButton : public QPushButton {
    Q_OBJECT
  public:
    explicit TabButton(const QString& text, QWidget* parent = nullptr);

    // The width the tab takes where there is room; a narrow card shrinks it down to its text.
    void set_preferred_width(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    int preferred_width_ = 0;
    int pill_radius_ = -1;
};

class CircularRadioButton : public QRadioButton {
    Q_OBJECT
  public:
    explicit CircularRadioButton(const QString& text, QWidget* parent = nullptr);
};

// Looks the window gives to plain Qt widgets.
// `yahei_family`: which family the send-code button uses; its size and weight follow is_windows().
void style_send_code_button(QPushButton* button, bool yahei_family);
QPushButton* make_send_code_button(bool yahei_family, QWidget* parent = nullptr);
QPushButton* make_login_visibility_toggle(QWidget* parent = nullptr);
QPushButton* make_form_visibility_toggle(QWidget* parent = nullptr);
QLabel* make_password_page_label(const QString& text, QWidget* parent = nullptr);
QLabel* make_form_label(const QString& text, QWidget* parent = nullptr);
QLabel* make_hint_label(QWidget* parent = nullptr);

// Texts of the visibility toggles.
inline QString login_eye_text() {
    return QStringLiteral("\U0001F441");
}
inline QString form_eye_text() {
    return QStringLiteral("\U0001F441\uFE0F");
}
inline QString hidden_eye_text() {
    return QStringLiteral("\U0001F648");
}

}  // namespace login_ui
