/*
 * Animates the sign-in figures and paints them each frame from a StageModel that holds their state
 * and poses. A repeating timer drives _tick, which advances the model, points the figures' gaze at
 * the watched email or password field or at the pointer, and schedules a repaint. paintEvent draws
 * the backdrop and text, then each cast member through _draw_character. That method rotates the
 * figure about its body centre and hands the pose to the leg, face and mouth helpers. Outcome
 * states go back to idle through the replaceable defer hook.
 */
#include "ui/login/cartoon_stage.h"

#include "ui/common/theme.h"
#include "ui/login/design_tokens.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace login_ui {

namespace {

const QColor kInk = theme::color(theme::Role::stage_ink);

QPen round_pen(const QColor& color, double width) {
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

}  // namespace

CartoonStage::CartoonStage(QWidget* parent) : QWidget(parent), model(real_windows()) {
    setObjectName(QStringLiteral("cartoon_stage"));
    // Without tracking, mouseMoveEvent would arrive only while a mouse button is held.
    setMouseTracking(true);
    setMinimumWidth(560);
    // Delayed calls run through this hook so tests can replace it; because the timer is bound to
    // this widget, a pending call is dropped if the stage is destroyed first.
    defer = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    connect(&timer_, &QTimer::timeout, this, &CartoonStage::_tick);
    // 16 ms gives about 60 ticks a second; set_tick_interval restarts this same timer with another
    // interval.
    timer_.start(16);
}

void CartoonStage::set_targets(QWidget* email_widget, QWidget* password_widget) {
    email_target = email_widget;
    password_target = password_widget;
}

void CartoonStage::set_scene_state(SceneState state) {
    model.set_scene_state(state);
    // The model holds the state; update only schedules a repaint.
    update();
}

void CartoonStage::set_login_outcome(bool success) {
    set_scene_state(success ? SceneState::success : SceneState::error);
    // Each outcome's own timer; it ends whatever state holds by then.
    defer(idle_return_ms, [this] { set_scene_state(SceneState::idle); });
}

void CartoonStage::set_tick_interval(int ms) {
    timer_.start(ms);
}

void CartoonStage::_tick() {
    model.advance();
    _update_target_from_mode();
    update();
}

QPointF CartoonStage::pointer_position() const {
    return QPointF(mapFromGlobal(QCursor::pos()));
}

void CartoonStage::_update_target_from_mode() {
    QWidget* target = nullptr;
    if (model.look_mode == LookMode::email)
        target = email_target;
    else if (model.look_mode == LookMode::password)
        target = password_target;
    // The field's centre is taken to global coordinates and back into the stage's, because the
    // field sits elsewhere in the window. A mode other than email or password, or a field that was
    // destroyed and so cleared by its QPointer, falls back to the pointer position.
    if (target)
        model.look_target = QPointF(mapFromGlobal(target->mapToGlobal(target->rect().center())));
    else
        model.look_target = pointer_position();
}

void CartoonStage::mouseMoveEvent(QMouseEvent* event) {
    // Only mouse mode takes the event's position at once; in the other modes the next tick sets
    // the target.
    if (model.look_mode == LookMode::mouse)
        model.look_target = event->localPos();
    QWidget::mouseMoveEvent(event);
}

void CartoonStage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QSizeF stage = size();
    // Drawing runs back to front: tint, floor, title, subtitle, then the figures, each later one
    // over the earlier ones.
    p.fillRect(rect(), theme::color(theme::Role::tint));

    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(theme::Role::stage_floor));
    p.drawRoundedRect(StageModel::floor_rect(stage), 36, 36);

    const bool win = real_windows();
    const QString family = theme::family(win ? theme::Family::yahei : theme::Family::roboto);
    QFont title(family, win ? 38 : 56, QFont::Bold);
    p.setFont(title);
    p.setPen(theme::color(theme::Role::card_title));
    p.drawText(model.title_box(stage), Qt::AlignCenter, QStringLiteral("Qova AI"));
    QFont subtitle(family, win ? 14 : 24, QFont::Normal);
    p.setFont(subtitle);
    p.setPen(theme::color(theme::Role::stage_subtitle));
    p.drawText(model.subtitle_box(stage), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("一个帮助服装从业者提效降本的设计辅助工具"));

    for (int i = 0; i < model.cast.size(); ++i)
        _draw_character(p, i);
}

void CartoonStage::_draw_character(QPainter& p, int index) {
    const CharacterSpec& spec = model.cast.at(index);
    const CharacterPose pose = model.pose(index, size());
    // save and restore keep this figure's rotation and pen from carrying into the next figure.
    p.save();
    const QPointF centre = pose.body.center();
    // Translate, rotate and translate back turns the figure by pose.turn degrees about its body
    // centre rather than about the widget's origin.
    p.translate(centre);
    p.rotate(pose.turn);
    p.translate(-centre);

    p.setPen(round_pen(kInk, 2.6));
    p.setBrush(spec.color);
    for (const QPainterPath& part : pose.parts)
        p.drawPath(part);
    for (const Stroke& s : pose.straps)
        p.drawLine(s.from, s.to);

    _draw_legs_and_shoes(p, pose, spec);
    _draw_face(p, pose);
    p.restore();
}

void CartoonStage::_draw_legs_and_shoes(QPainter& p, const CharacterPose& pose, const CharacterSpec& spec) {
    p.setPen(round_pen(kInk, 3));
    for (const Stroke& leg : pose.legs)
        p.drawLine(leg.from, leg.to);
    p.setPen(Qt::NoPen);
    p.setBrush(theme::color(theme::Role::stage_skin));
    for (const QPointF& ankle : pose.ankles)
        p.drawEllipse(ankle, 3.2, 3.2);
    p.setBrush(spec.shoe_color);
    for (const QRectF& shoe : pose.shoes)
        p.drawRoundedRect(shoe, 3, 3);
    p.setPen(round_pen(spec.shoe_color, 1.8));
    for (const Stroke& s : pose.shoe_straps)
        p.drawLine(s.from, s.to);
}

void CartoonStage::_draw_face(QPainter& p, const CharacterPose& pose) {
    for (int k = 0; k < 2; ++k) {
        const QPointF eye = pose.eyes[k];
        switch (pose.eye_look) {
            // A closed eye is a flat 20-pixel line; a squint is an 18-pixel line tilted by two
            // pixels.
            case EyeLook::closed:
                p.setPen(round_pen(kInk, 3));
                p.drawLine(eye - QPointF(10, 0), eye + QPointF(10, 0));
                break;
            case EyeLook::squint:
                p.setPen(round_pen(kInk, 2.8));
                p.drawLine(eye + QPointF(-9, 1), eye + QPointF(9, -1));
                break;
            case EyeLook::open:
                p.setPen(QPen(kInk, 1.9));
                p.setBrush(Qt::white);
                // An open eye is a white disc of eye_radius with a 2.8-pixel ink pupil at
                // pupils[k], which can sit off the eye's centre.
                p.drawEllipse(eye, pose.eye_radius, pose.eye_radius);
                p.setPen(Qt::NoPen);
                p.setBrush(kInk);
                p.drawEllipse(pose.pupils[k], 2.8, 2.8);
                break;
        }
    }
    _draw_mouth(p, pose);
}

void CartoonStage::_draw_mouth(QPainter& p, const CharacterPose& pose) {
    p.setPen(round_pen(kInk, 3));
    // Without clearing the brush, the ink fill left from the pupils would fill the curved mouth
    // path.
    p.setBrush(Qt::NoBrush);
    QPainterPath path(pose.mouth.start);
    if (pose.mouth.straight)
        path.lineTo(pose.mouth.end);
    else
        path.quadTo(pose.mouth.control, pose.mouth.end);
    p.drawPath(path);
}

}  // namespace login_ui
