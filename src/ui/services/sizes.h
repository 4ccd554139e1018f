#pragma once

#include <QSize>

class QPushButton;
class QWidget;

// The size profile as the pages see it while they are built: sizes scaled to the width of `host`, and
// the panel widths and button looks the profile fixes.
class Sizes {
  public:
    explicit Sizes(QWidget* host) : host_(host) {}

    bool _should_apply_windows_profile() const;
    bool _is_win() const;
    double _ui_scale() const;
    int _ui_w(double value) const;
    int _ui_h(double value) const;
    QSize _ui_s(double value) const;
    int _left_panel_w(double base) const;
    // The look of a feature page's "←" button; a null button is ignored.
    void _apply_feature_back_button_style(QPushButton* btn) const;

  private:
    QWidget* host_;
};
