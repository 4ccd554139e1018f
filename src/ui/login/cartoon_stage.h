#pragma once

#include "ui/login/stage_model.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace login_ui {

// The left half of the sign-in window: four garment characters that follow the pointer or the field
// being typed into. The sign-in window tells it what happens; it takes no input but mouse moves.
class CartoonStage : public QWidget {
    Q_OBJECT
  public:
    explicit CartoonStage(QWidget* parent = nullptr);

    StageModel model;

    // Delay before an outcome returns to idle, and how a delayed call is run (tests run them by hand).
    int idle_return_ms = 1100;
    std::function<void(int ms, std::function<void()>)> defer;

    void set_targets(QWidget* email_widget, QWidget* password_widget);
    // Whether these are the two fields the figures look at.
    bool watches(const QWidget* email_widget, const QWidget* password_widget) const {
        return email_target == email_widget && password_target == password_widget;
    }
    void set_scene_state(SceneState state);
    void set_login_outcome(bool success);
    void set_tick_interval(int ms);
    int tick_interval() const { return timer_.interval(); }

    SceneState scene_state() const { return model.scene_state; }
    LookMode look_mode() const { return model.look_mode; }

    void _tick();
    void _update_target_from_mode();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void _draw_character(QPainter& p, int index);
    void _draw_legs_and_shoes(QPainter& p, const CharacterPose& pose, const CharacterSpec& spec);
    void _draw_face(QPainter& p, const CharacterPose& pose);
    void _draw_mouth(QPainter& p, const CharacterPose& pose);
    QPointF pointer_position() const;

    QTimer timer_;

    // Widgets, reached from outside by their object names.
    QPointer<QWidget> email_target;
    QPointer<QWidget> password_target;
};

}  // namespace login_ui
