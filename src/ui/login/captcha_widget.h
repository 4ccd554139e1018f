#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace login_ui {

// A local four-character code that guards the password sign-in.
class CaptchaWidget : public QWidget {
    Q_OBJECT
  public:
    explicit CaptchaWidget(QWidget* parent = nullptr);

    static const QString alphabet;

    QString captcha_code;

    void generate_captcha();
    void update_captcha_display();
    void refresh_captcha();
    // True when the upper-cased text equals the code, so either case may be typed.
    bool verify(const QString& text) const;

  private:
    // Widgets, reached from outside by their object names.
    QLabel* code_label = nullptr;
    QPushButton* refresh_button = nullptr;
};

}  // namespace login_ui
