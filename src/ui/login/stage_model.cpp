/*
 * Computes where each of four dress-shaped characters stands and how it looks in the current scene
 * state, as plain geometry a painter can draw. The constructor fixes the cast, and set_scene_state
 * also picks the look mode. advance moves the two phases that drive bobbing, striding and shaking.
 * pose gathers bob, box, turn, outline paths, legs, shoes, eyes, pupils and mouth for one
 * character, all derived from its body box, so every part moves with the bob. The header boxes are
 * placed above the tallest character so the text and the cast don't overlap.
 */
#include "ui/login/stage_model.h"

#include "ui/common/theme.h"

#include <QLineF>

#include <algorithm>
#include <cmath>

namespace login_ui {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFloorGap = 56.0;  // the characters stand this far above the stage's bottom

CharacterSpec spec(const char* name, theme::Role color, int w, int h, double place, double amplitude,
                   theme::Role shoe, int leg, bool straps, bool windows_sizes) {
    CharacterSpec c;
    c.name = QLatin1String(name);
    c.color = theme::color(color);
    // The cast converts by truncation: a width of 122 becomes 170, since 122 × 1.4 = 170.8.
    c.width = windows_sizes ? static_cast<int>(w * 1.4) : w;
    c.height = windows_sizes ? static_cast<int>(h * 1.4) : h;
    c.place = place;
    c.eye_amplitude = amplitude;
    c.shoe_color = theme::color(shoe);
    c.leg_length = leg;
    c.shoe_straps = straps;
    return c;
}

// Starts a dress outline at the left shoulder, arches over to the right shoulder through a control
// point lift pixels above the box top, then runs down to the right waist; callers finish the path.
// Widths and heights are fractions of the box's.
QPainterPath dress_outline(const QRectF& box, double shoulder_w, double shoulder_y, double lift,
                           double waist_w, double waist_y) {
    const double cx = box.center().x(), w = box.width(), h = box.height(), top = box.top();
    QPainterPath p;
    p.moveTo(cx - shoulder_w * w / 2, top + shoulder_y * h);
    p.quadTo(cx, top - lift, cx + shoulder_w * w / 2, top + shoulder_y * h);
    p.lineTo(cx + waist_w * w / 2, top + waist_y * h);
    return p;
}

QVector<QPainterPath> body_parts(const QString& name, const QRectF& box, QVector<Stroke>* straps) {
    const double cx = box.center().x(), w = box.width(), h = box.height();
    const double top = box.top(), bottom = box.bottom(), left = box.left(), right = box.right();
    // Any name other than mini_dress, a_line and gown falls through to the pinafore shapes below.
    if (name == QLatin1String("mini_dress")) {
        QPainterPath p = dress_outline(box, 0.34, 0.10, 12, 0.18, 0.38);
        p.lineTo(cx + 0.33 * w, bottom);
        p.lineTo(cx - 0.33 * w, bottom);
        p.lineTo(cx - 0.09 * w, top + 0.38 * h);
        p.closeSubpath();
        return {p};
    }
    if (name == QLatin1String("a_line") || name == QLatin1String("gown")) {
        const bool a_line = name == QLatin1String("a_line");
        const double waist_w = a_line ? 0.16 : 0.14, waist_y = a_line ? 0.32 : 0.44;
        const double hem = (a_line ? 0.82 : 0.88) * w;
        const double ctrl_x = (a_line ? 0.28 : 0.30) * hem;
        // The a-line's skirt bends around 70% of the body height; the gown's control point sits 20
        // px above the hem, so its skirt bends just above the floor.
        const double ctrl_y = a_line ? top + 0.70 * h : bottom - 20;
        QPainterPath p = a_line ? dress_outline(box, 0.32, 0.09, 14, waist_w, waist_y)
                                : dress_outline(box, 0.36, 0.09, 16, waist_w, waist_y);
        p.quadTo(cx + ctrl_x, ctrl_y, cx + hem / 2, bottom);
        p.lineTo(cx - hem / 2, bottom);
        // The left side mirrors the right back up to the left waist; closeSubpath then joins it to
        // the left shoulder where dress_outline began.
        p.quadTo(cx - ctrl_x, ctrl_y, cx - waist_w * w / 2, top + waist_y * h);
        p.closeSubpath();
        return {p};
    }
    // pinafore: a bodice, a skirt over it and two straps.
    const QRectF bodice(left + 0.28 * w, top + 0.10 * h, 0.44 * w, 0.22 * h);
    QPainterPath b;
    b.addRoundedRect(bodice, 14, 14);
    QPainterPath skirt;
    skirt.moveTo(cx - 0.16 * w, top + 0.28 * h);
    skirt.lineTo(cx + 0.16 * w, top + 0.28 * h);
    skirt.lineTo(cx + 0.35 * w, bottom);
    skirt.lineTo(cx - 0.35 * w, bottom);
    skirt.closeSubpath();
    // Only the pinafore appends straps; pose passes a fresh list, so other characters end with
    // none.
    straps->append({QPointF(bodice.left() + 9, bodice.top() + 4), QPointF(left + 0.32 * w, top + 8)});
    straps->append({QPointF(bodice.right() - 9, bodice.top() + 4), QPointF(right - 0.32 * w, top + 8)});
    return {b, skirt};
}

// m is half the mouth's width (pose passes 0.24 × body width). Success and error override every
// character's own mouth: success bows the curve downward on screen, where y grows down, and error
// bows it upward.
MouthCurve mouth_for(const QString& name, SceneState state, const QPointF& c, double m) {
    auto curve = [&c](double x0, double y0, double cx, double cy, double x1, double y1) {
        return MouthCurve{c + QPointF(x0, y0), c + QPointF(cx, cy), c + QPointF(x1, y1), false};
    };
    if (state == SceneState::success)
        return curve(-m, -1, 0, 0.7 * m, m, -1);
    if (state == SceneState::error)
        return curve(-m, 3, 0, -0.6 * m, m, 3);
    if (name == QLatin1String("mini_dress"))
        return curve(-0.62 * m, 0, 0, 0.28 * m, 0.62 * m, 0);
    if (name == QLatin1String("a_line"))
        return curve(-0.58 * m, 0, 0, 0.22 * m, 0.58 * m, 0);
    if (name == QLatin1String("pinafore"))
        return curve(-0.46 * m, 0, 0.16 * m, 0.16 * m, 0.64 * m, -1);
    // The gown, and any other name, gets a straight line whose control point is the centre itself.
    return MouthCurve{c + QPointF(-0.52 * m, 0), c, c + QPointF(0.52 * m, 0), true};
}

}  // namespace

QString scene_state_name(SceneState state) {
    switch (state) {
        case SceneState::idle:
            return QStringLiteral("idle");
        case SceneState::email:
            return QStringLiteral("email");
        case SceneState::password:
            return QStringLiteral("password");
        case SceneState::peek:
            return QStringLiteral("peek");
        case SceneState::success:
            return QStringLiteral("success");
        case SceneState::error:
            return QStringLiteral("error");
    }
    // Reached only for a value outside the listed states.
    return QString();
}

StageModel::StageModel(bool windows_sizes) {
    using theme::Role;
    // Indices 0–3 are what pose, bob and body_box take, and each index also offsets that
    // character's animation phase. Centres sit at 18%, 40%, 62% and 82% of the stage width.
    cast = {
        spec("mini_dress", Role::mini_dress, 122, 348, 0.18, 6.4, Role::mini_dress_shoe, 26, true,
             windows_sizes),
        spec("a_line", Role::a_line, 126, 366, 0.40, 5.8, Role::a_line_shoe, 30, true, windows_sizes),
        spec("pinafore", Role::pinafore, 122, 352, 0.62, 5.4, Role::pinafore_shoe, 30, false, windows_sizes),
        spec("gown", Role::gown, 138, 372, 0.82, 5.0, Role::gown_shoe, 22, true, windows_sizes),
    };
}

void StageModel::set_scene_state(SceneState state) {
    scene_state = state;
    // Peek shares the password look mode; idle, success and error go back to following the mouse.
    if (state == SceneState::email)
        look_mode = LookMode::email;
    else if (state == SceneState::password || state == SceneState::peek)
        look_mode = LookMode::password;
    else
        look_mode = LookMode::mouse;
}

void StageModel::advance() {
    // One frame's step; the shake phase runs five times faster than the motion phase.
    motion_phase += 0.05;
    shake_phase += 0.25;
}

bool StageModel::attentive() const {
    return scene_state == SceneState::email || scene_state == SceneState::password ||
           scene_state == SceneState::peek;
}

// Returns 0 for an empty cast.
int StageModel::tallest() const {
    int h = 0;
    for (const CharacterSpec& c : cast)
        h = std::max(h, c.height);
    return h;
}

double StageModel::header_centre(double stage_height) const {
    // A 700 px stage with the 372 px gown gives a top line of 700 − 56 − 372 = 272 and a centre of
    // 130.56. Any top line under about 154 gets the 74 px floor, which keeps the title on the
    // stage.
    const double top_line = stage_height - kFloorGap - tallest();
    return std::max(top_line * 0.48, 74.0);
}

QRectF StageModel::title_box(const QSizeF& stage) const {
    // The title box ends 12 px below the centre line and the subtitle starts 24 px below it,
    // leaving a 12 px gap.
    return QRectF(24, header_centre(stage.height()) - 84, stage.width() - 48, 96);
}

QRectF StageModel::subtitle_box(const QSizeF& stage) const {
    return QRectF(24, header_centre(stage.height()) + 24, stage.width() - 48, 112);
}

QRectF StageModel::floor_rect(const QSizeF& stage) {
    // 24 px in from each side, ending 22 px above the stage's bottom edge; static because it
    // depends on no character.
    return QRectF(24, stage.height() - 126, stage.width() - 48, 104);
}

// The index offsets each phase so the characters don't move in unison. Success hops up to 10.5 px
// (|sin| is never negative), error shakes ±3.8 px, and other states sway ±2 px. body_box subtracts
// the bob, so positive values lift.
double StageModel::bob(int i) const {
    switch (scene_state) {
        case SceneState::success:
            return std::fabs(std::sin(2.6 * motion_phase + i)) * 10.5;
        case SceneState::error:
            return std::sin(shake_phase + i) * 3.8;
        default:
            return std::sin(motion_phase + 0.8 * i) * 2.0;
    }
}

QRectF StageModel::body_box(int i, const QSizeF& stage) const {
    const CharacterSpec& c = cast.at(i);
    // floor puts the centre on a whole pixel: a 1000 px stage and place 0.18 give x = 180.
    const double cx = std::floor(stage.width() * c.place);
    const double bottom = stage.height() - kFloorGap - bob(i);
    return QRectF(cx - c.width / 2.0, bottom - c.height, c.width, c.height);
}

// A target down and right at 45° from the body centre gives 45 × 0.22 = 9.9°, and 9.9 × 1.35 ≈
// 13.4° when attentive. Idle turns stop at ±22° and attentive ones at ±28°. The error wobble of up
// to ±4° is added after clamping.
double StageModel::turn(int i, const QSizeF& stage) const {
    const QPointF d = look_target - body_box(i, stage).center();
    double angle = std::atan2(d.y(), d.x()) * 180.0 / kPi;
    angle = std::clamp(angle * 0.22, -22.0, 22.0);
    if (attentive())
        angle = std::clamp(angle * 1.35, -28.0, 28.0);
    if (scene_state == SceneState::error)
        angle += std::sin(1.5 * shake_phase + i) * 4.0;
    return angle;
}

// An eye 90 px from the target with amplitude 6.4 gets reach min(6.4, 5) = 5, a 5 px move towards
// the target. Targets farther than 18 × amplitude get the full amplitude. A zero distance returns
// no offset rather than dividing by zero.
QPointF StageModel::_pupil_offset(const QPointF& eye, const QPointF& target, double amplitude) {
    const QPointF d = target - eye;
    const double distance = std::hypot(d.x(), d.y());
    if (distance <= 0.0)
        return QPointF(0, 0);
    const double reach = std::min(amplitude, distance / 18.0);
    return d * (reach / distance);
}

CharacterPose StageModel::pose(int i, const QSizeF& stage) const {
    const CharacterSpec& c = cast.at(i);
    CharacterPose p;
    p.bob = bob(i);
    p.body = body_box(i, stage);
    p.turn = turn(i, stage);
    const double cx = p.body.center().x(), w = p.body.width(), h = p.body.height(), top = p.body.top();
    // Fills the straps only for the pinafore; the fresh pose starts with none.
    p.parts = body_parts(c.name, p.body, &p.straps);

    // The feet swing ±2 px in opposite directions, the left adding the stride and the right
    // subtracting it.
    const double stride = std::sin(1.8 * motion_phase + 0.6 * i) * 2.0;
    // Legs start 2 px above the body's bottom edge, overlapping it.
    const double leg_top = p.body.bottom() - 2;
    const double leg_end = leg_top + c.leg_length;
    p.legs[0] = {QPointF(cx - 0.12 * w, leg_top), QPointF(cx - 0.12 * w + stride, leg_end)};
    p.legs[1] = {QPointF(cx + 0.12 * w, leg_top), QPointF(cx + 0.12 * w - stride, leg_end)};
    for (int k = 0; k < 2; ++k)
        p.ankles[k] = p.legs[k].to - QPointF(0, 6);
    // Shoes are 11×6 boxes offset outward: the left spans 7 px left to 4 px right of its foot, the
    // right one the mirror of that.
    p.shoes[0] = QRectF(p.legs[0].to.x() - 7, p.legs[0].to.y() - 2, 11, 6);
    p.shoes[1] = QRectF(p.legs[1].to.x() - 4, p.legs[1].to.y() - 2, 11, 6);
    if (c.shoe_straps) {
        const double x0 = p.legs[0].to.x() - 1, x1 = p.legs[1].to.x() + 1;
        p.shoe_straps.append({QPointF(x0, p.shoes[0].top() - 6), QPointF(x0, p.shoes[0].top())});
        p.shoe_straps.append({QPointF(x1, p.shoes[1].top() - 6), QPointF(x1, p.shoes[1].top())});
    }

    const double eye_y = top + 0.34 * h;
    p.eyes[0] = QPointF(cx - 0.11 * w, eye_y);
    p.eyes[1] = QPointF(cx + 0.11 * w, eye_y);
    p.eye_radius = attentive() ? 9.4 : 8.2;
    // In peek every character but mini_dress closes its eyes.
    if (scene_state == SceneState::peek && c.name != QLatin1String("mini_dress"))
        p.eye_look = EyeLook::closed;
    else if (scene_state == SceneState::error)
        p.eye_look = EyeLook::squint;
    else
        p.eye_look = EyeLook::open;
    // Attentive states widen the pupils' reach by 1.8 px, so an amplitude of 6.4 becomes 8.2.
    const double amplitude = c.eye_amplitude + (attentive() ? 1.8 : 0.0);
    for (int k = 0; k < 2; ++k)
        p.pupils[k] = p.eyes[k] + _pupil_offset(p.eyes[k], look_target, amplitude);

    // The mouth sits at 72% of the body height, under the eyes at 34%.
    p.mouth = mouth_for(c.name, scene_state, QPointF(cx, top + 0.72 * h), 0.24 * w);
    return p;
}

}  // namespace login_ui
