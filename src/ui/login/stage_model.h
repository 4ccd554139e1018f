#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVector>

// State and geometry of the character stage, apart from its painting, so that it can be checked
// without pixels. Every length is in pixels of the stage.
namespace login_ui {

enum class SceneState { idle, email, password, peek, success, error };
enum class LookMode { mouse, email, password };

QString scene_state_name(SceneState state);

struct CharacterSpec {
    QString name;
    QColor color;
    int width = 0;
    int height = 0;
    double place = 0;  // x of the centre as a fraction of the stage's width
    double eye_amplitude = 0;
    QColor shoe_color;
    int leg_length = 30;
    bool shoe_straps = true;
};

enum class EyeLook { open, closed, squint };

struct Stroke {
    QPointF from;
    QPointF to;
};

// A quadratic curve from `start` through `control` to `end`; a straight line when `straight`.
struct MouthCurve {
    QPointF start;
    QPointF control;
    QPointF end;
    bool straight = false;
};

// One character at one instant, in stage coordinates before the turn is applied about body.center().
struct CharacterPose {
    double bob = 0;
    QRectF body;
    double turn = 0;              // degrees, positive turns clockwise on screen
    QVector<QPainterPath> parts;  // closed body outlines, filled and stroked in order
    QVector<Stroke> straps;       // pinafore's straps, drawn with the outline pen
    Stroke legs[2];
    QPointF ankles[2];
    QRectF shoes[2];
    QVector<Stroke> shoe_straps;
    QPointF eyes[2];
    double eye_radius = 0;
    EyeLook eye_look = EyeLook::open;
    QPointF pupils[2];
    MouthCurve mouth;
};

class StageModel {
  public:
    // `windows_sizes`: the real platform is Windows, where every body is 1.4 times larger.
    explicit StageModel(bool windows_sizes = false);

    QVector<CharacterSpec> cast;
    SceneState scene_state = SceneState::idle;
    LookMode look_mode = LookMode::mouse;
    QPointF look_target;
    double motion_phase = 0.0;
    double shake_phase = 0.0;

    void set_scene_state(SceneState state);
    // One animation step (the look target is renewed by the widget).
    void advance();

    bool attentive() const;  // email, password or peek
    int tallest() const;

    // Header: the centre line of the title block.
    double header_centre(double stage_height) const;
    QRectF title_box(const QSizeF& stage) const;
    QRectF subtitle_box(const QSizeF& stage) const;
    static QRectF floor_rect(const QSizeF& stage);

    double bob(int index) const;
    QRectF body_box(int index, const QSizeF& stage) const;
    double turn(int index, const QSizeF& stage) const;
    CharacterPose pose(int index, const QSizeF& stage) const;

    // From the eye centre towards the target by the smaller of `amplitude` and the distance / 18.
    static QPointF _pupil_offset(const QPointF& eye, const QPointF& target, double amplitude);
};

}  // namespace login_ui
