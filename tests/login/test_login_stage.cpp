/*
 * Checks the login scene's geometry and timing. StageModel is built bare and driven through
 * set_scene_state, its phase fields and look_target. Its pure functions (bob, body_box, turn,
 * pose, header and floor boxes) are then compared with formulas rebuilt here from the same
 * constants. CartoonStage is tested as a widget: HeldCalls replaces its defer hook so outcome
 * timers can be fired by hand, and a real host window checks how the look target follows the
 * pointer or a field. Most numeric checks go through near with an absolute tolerance of 1e-9,
 * because the expected values are recomputed in floating point.
 */
#include "login_fixture.h"
#include "test_main.h"
#include "ui/login/cartoon_stage.h"
#include "ui/login/stage_model.h"
#include "waits.h"

#include <QLineEdit>
#include <QTest>

#include <cmath>

using namespace login_ui;

// Registering LookMode lets it travel through QTest data columns and QFETCH.
Q_DECLARE_METATYPE(LookMode)

namespace {

// Shared stage size for the turn, face, mouth and paint tests. At 800 wide, character 1 (place
// 0.40) is centred at floor(320.0) = 320.
const QSizeF kStage(800, 1000);

// The tolerance is absolute, so eps must be chosen for the scale of the values compared. Here
// those are pixels and degrees of ordinary size.
bool near(double a, double b, double eps = 1e-9) {
    return std::fabs(a - b) < eps;
}

// Both coordinates must fall within eps on their own; this is not a Euclidean distance check.
bool near(const QPointF& a, const QPointF& b, double eps = 1e-9) {
    return near(a.x(), b.x(), eps) && near(a.y(), b.y(), eps);
}

// Deferred calls held for the test to run.
struct HeldCalls {
    // Each entry keeps the requested delay in milliseconds and the callback, in the order the
    // stage asked for them.
    QList<std::pair<int, std::function<void()>>> calls;
    void attach(CartoonStage& stage) {
        // Replacing the stage's scheduler means nothing deferred runs until the test calls
        // run_first. The lambda captures this, so the HeldCalls object must outlive every deferral
        // the stage makes.
        stage.defer = [this](int ms, std::function<void()> fn) { calls.append({ms, std::move(fn)}); };
    }
    // Runs and removes the oldest held call. At least one call must be queued.
    void run_first() { calls.takeFirst().second(); }
};

}  // namespace

class LoginStageTest : public QObject {
    Q_OBJECT

  private slots:
    // Each row maps a scene state to its look mode. Peek shares the password mode, while success
    // and error go back to following the mouse like idle.
    void look_mode_follows_the_state_data() {
        QTest::addColumn<SceneState>("state");
        QTest::addColumn<LookMode>("mode");
        QTest::newRow("idle") << SceneState::idle << LookMode::mouse;
        QTest::newRow("email") << SceneState::email << LookMode::email;
        QTest::newRow("password") << SceneState::password << LookMode::password;
        QTest::newRow("peek") << SceneState::peek << LookMode::password;
        QTest::newRow("success") << SceneState::success << LookMode::mouse;
        QTest::newRow("error") << SceneState::error << LookMode::mouse;
    }

    void look_mode_follows_the_state() {
        QFETCH(SceneState, state);
        QFETCH(LookMode, mode);
        StageModel model;
        // Passing through email first makes every row a real change away from a non-default state.
        // The idle row therefore proves that leaving email restores mouse mode.
        model.set_scene_state(SceneState::email);
        model.set_scene_state(state);
        QCOMPARE(model.scene_state, state);
        QCOMPARE(model.look_mode, mode);
    }

    // windows selects the larger size set. Each Windows figure is roughly 1.4 times the other, for
    // example width 122 becomes 170 and height 348 becomes 487.
    void cast_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QList<int>>("sizes");  // width, height of each character
        QTest::newRow("other platforms") << false << QList<int>{122, 348, 126, 366, 122, 352, 138, 372};
        QTest::newRow("windows") << true << QList<int>{170, 487, 176, 512, 170, 492, 193, 520};
    }

    void cast() {
        QFETCH(bool, windows);
        QFETCH(QList<int>, sizes);
        StageModel model(windows);
        // Order matters: index i of the cast must line up with index i of every expected list
        // below.
        QCOMPARE(model.cast.size(), 4);
        const QStringList names = {"mini_dress", "a_line", "pinafore", "gown"};
        const QStringList colours = {"#f3a7bc", "#a78ef2", "#e6c15e", "#352f42"};
        const QList<double> places = {0.18, 0.40, 0.62, 0.82};
        const QList<double> amplitudes = {6.4, 5.8, 5.4, 5.0};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(model.cast[i].name, names[i]);
            QCOMPARE(model.cast[i].color.name(), colours[i]);
            QCOMPARE(model.cast[i].width, sizes[2 * i]);
            QCOMPARE(model.cast[i].height, sizes[2 * i + 1]);
            QCOMPARE(model.cast[i].place, places[i]);
            QCOMPARE(model.cast[i].eye_amplitude, amplitudes[i]);
        }
    }

    // Each case rebuilds bob(i) from the fixed phases. Idle and peek share a gentle sway, success
    // uses an absolute value so the bounce never drops below the baseline, and error shakes on
    // shake_phase. For i = 0 in idle, sin(0.7) * 2 is about 1.29, so the box bottom must sit near
    // 1000 - 56 - 1.29 = 942.71.
    void bob_and_body_box() {
        StageModel model;
        model.motion_phase = 0.7;
        model.shake_phase = 1.9;
        const QList<std::pair<SceneState, std::function<double(int)>>> cases = {
            {SceneState::idle, [](int i) { return std::sin(0.7 + 0.8 * i) * 2.0; }},
            {SceneState::peek, [](int i) { return std::sin(0.7 + 0.8 * i) * 2.0; }},
            {SceneState::success, [](int i) { return std::fabs(std::sin(2.6 * 0.7 + i)) * 10.5; }},
            {SceneState::error, [](int i) { return std::sin(1.9 + i) * 3.8; }},
        };
        for (const auto& [state, expected] : cases) {
            model.set_scene_state(state);
            for (int i = 0; i < 4; ++i) {
                QVERIFY(near(model.bob(i), expected(i)));
                // The odd width 801 makes the floor step visible. For character 1 at place 0.40,
                // 801 * 0.40 = 320.4, so the box centre must be 320 and not 320.4.
                const QRectF box = model.body_box(i, QSizeF(801, 1000));
                QCOMPARE(box.center().x(), std::floor(801 * model.cast[i].place));
                QVERIFY(near(box.bottom(), 1000 - 56 - expected(i)));
                QCOMPARE(box.width(), double(model.cast[i].width));
                QCOMPARE(box.height(), double(model.cast[i].height));
            }
        }
    }

    // From a fresh model, two advances must reach motion 0.10 and shake 0.50. The _tick check in
    // look_target_by_mode separately pins the motion step at 0.05.
    void tick_advances_the_phases() {
        StageModel model;
        model.advance();
        model.advance();
        QVERIFY(near(model.motion_phase, 0.10));
        QVERIFY(near(model.shake_phase, 0.50));
    }

    // These rows pin the turn of character 1. A target straight right gives 0, straight down gives
    // 19.8 and up-left gives -22. Attentive states raise these: 19.8 becomes 26.73 (19.8 * 1.35)
    // and -22 becomes -28. In peek, a 45-degree target gives 13.365, exactly half of 26.73.
    void turn_data() {
        QTest::addColumn<SceneState>("state");
        QTest::addColumn<QPointF>("offset");  // look target relative to the body box's centre
        QTest::addColumn<double>("turn");
        QTest::newRow("straight right") << SceneState::idle << QPointF(300, 0) << 0.0;
        QTest::newRow("below") << SceneState::idle << QPointF(0, 300) << 19.8;
        QTest::newRow("below, attentive") << SceneState::email << QPointF(0, 300) << 26.73;
        QTest::newRow("up and left") << SceneState::idle << QPointF(-300, -300) << -22.0;
        QTest::newRow("up and left, attentive") << SceneState::password << QPointF(-300, -300) << -28.0;
        QTest::newRow("45 degrees, peek") << SceneState::peek << QPointF(100, 100) << 13.365;
    }

    void turn() {
        QFETCH(SceneState, state);
        QFETCH(QPointF, offset);
        QFETCH(double, turn);
        StageModel model;
        model.set_scene_state(state);
        // The target is set relative to the body centre, so the row's offset alone decides the
        // angle.
        model.look_target = model.body_box(1, kStage).center() + offset;
        // QVERIFY2 prints the actual turn when it misses, which makes a changed constant easy to
        // read off.
        QVERIFY2(near(model.turn(1, kStage), turn, 1e-9), qPrintable(QString::number(model.turn(1, kStage))));
    }

    // In error, the calm downward turn 19.8 gains a wobble term. With shake_phase 0.4 that term is
    // sin(1.5 * 0.4 + 2) * 4.0 = sin(2.6) * 4.0, about 2.06, for roughly 21.86 in all.
    void error_wobbles() {
        StageModel model;
        model.set_scene_state(SceneState::error);
        model.shake_phase = 0.4;
        model.look_target = model.body_box(2, kStage).center() + QPointF(0, 300);
        QVERIFY(near(model.turn(2, kStage), 19.8 + std::sin(1.5 * 0.4 + 2) * 4.0));
    }

    // The pupil moves toward the target by distance / 18, capped at the amplitude. Near row: 36 px
    // gives 2. Far row: 1000 px above is capped at 5, straight up. Diagonal row: the distance is
    // 500, so the cap applies and the 3:4 direction gives (3, 4).
    void pupil_offset_data() {
        QTest::addColumn<QPointF>("target");
        QTest::addColumn<double>("amplitude");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("on the centre") << QPointF(10, 10) << 6.4 << QPointF(0, 0);
        QTest::newRow("near: distance / 18") << QPointF(10 + 36, 10) << 6.4 << QPointF(2, 0);
        QTest::newRow("far: the amplitude") << QPointF(10, 10 - 1000) << 5.0 << QPointF(0, -5);
        QTest::newRow("diagonal") << QPointF(10 + 300, 10 + 400) << 5.0 << QPointF(3, 4);
    }

    void pupil_offset() {
        QFETCH(QPointF, target);
        QFETCH(double, amplitude);
        QFETCH(QPointF, offset);
        // _pupil_offset is static, so these rows depend on no model state; the eye is always at
        // (10, 10).
        QVERIFY(near(StageModel::_pupil_offset(QPointF(10, 10), target, amplitude), offset));
    }

    // Attentive states (email and peek) enlarge the eye radius from 8.2 to 9.4 and add 1.8 to each
    // pupil's reach. In peek only character 0 keeps its eyes open, and in error every character
    // squints.
    void faces_data() {
        QTest::addColumn<SceneState>("state");
        QTest::addColumn<QList<int>>("looks");  // EyeLook of each character
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("amplitude_bonus");
        const int open = int(EyeLook::open), closed = int(EyeLook::closed), squint = int(EyeLook::squint);
        QTest::newRow("idle") << SceneState::idle << QList<int>{open, open, open, open} << 8.2 << 0.0;
        QTest::newRow("email") << SceneState::email << QList<int>{open, open, open, open} << 9.4 << 1.8;
        QTest::newRow("peek") << SceneState::peek << QList<int>{open, closed, closed, closed} << 9.4 << 1.8;
        QTest::newRow("success") << SceneState::success << QList<int>{open, open, open, open} << 8.2 << 0.0;
        QTest::newRow("error") << SceneState::error << QList<int>{squint, squint, squint, squint} << 8.2
                               << 0.0;
    }

    void faces() {
        QFETCH(SceneState, state);
        QFETCH(QList<int>, looks);
        QFETCH(double, radius);
        QFETCH(double, amplitude_bonus);
        StageModel model;
        model.set_scene_state(state);
        model.look_target = QPointF(5000, 0);  // far away: pupils move by their whole amplitude
        for (int i = 0; i < 4; ++i) {
            const CharacterPose pose = model.pose(i, kStage);
            QCOMPARE(int(pose.eye_look), looks[i]);
            QCOMPARE(pose.eye_radius, radius);
            const QRectF box = pose.body;
            // Eyes sit at ±0.11 of the body width from the centre and 0.34 of the height from the
            // top. For character 1, width 126 puts each eye 13.86 px off centre.
            QVERIFY(near(pose.eyes[0],
                         QPointF(box.center().x() - 0.11 * box.width(), box.top() + 0.34 * box.height())));
            QVERIFY(near(pose.eyes[1],
                         QPointF(box.center().x() + 0.11 * box.width(), box.top() + 0.34 * box.height())));
            const QPointF d = pose.pupils[0] - pose.eyes[0];
            // The reach equals the character's amplitude plus the state bonus. For character 0 in
            // email, the pupil sits 6.4 + 1.8 = 8.2 from the eye centre.
            QVERIFY(near(std::hypot(d.x(), d.y()), model.cast[i].eye_amplitude + amplitude_bonus, 1e-9));
        }
    }

    void mouths_data() {
        QTest::addColumn<SceneState>("state");
        QTest::addColumn<int>("character");
        // Start, control and end from the mouth's centre, each as x in m, y in m, and y in pixels.
        QTest::addColumn<QList<double>>("points");
        QTest::addColumn<bool>("straight");
        // The success and error rows use one shared mouth whatever the character. The idle, email
        // and peek rows show each character's resting mouth; only the gown's is straight.
        QTest::newRow("success") << SceneState::success << 2 << QList<double>{-1, 0, -1, 0, 0.7, 0, 1, 0, -1}
                                 << false;
        QTest::newRow("error") << SceneState::error << 0 << QList<double>{-1, 0, 3, 0, -0.6, 0, 1, 0, 3}
                               << false;
        QTest::newRow("mini_dress") << SceneState::idle << 0
                                    << QList<double>{-0.62, 0, 0, 0, 0.28, 0, 0.62, 0, 0} << false;
        QTest::newRow("a_line") << SceneState::email << 1
                                << QList<double>{-0.58, 0, 0, 0, 0.22, 0, 0.58, 0, 0} << false;
        QTest::newRow("pinafore") << SceneState::peek << 2
                                  << QList<double>{-0.46, 0, 0, 0.16, 0.16, 0, 0.64, 0, -1} << false;
        QTest::newRow("gown") << SceneState::idle << 3 << QList<double>{-0.52, 0, 0, 0, 0, 0, 0.52, 0, 0}
                              << true;
    }

    void mouths() {
        QFETCH(SceneState, state);
        QFETCH(int, character);
        QFETCH(QList<double>, points);
        QFETCH(bool, straight);
        StageModel model;
        model.set_scene_state(state);
        const CharacterPose pose = model.pose(character, kStage);
        // m scales with body width. Width 122 gives m = 29.28, so the mini_dress mouth starts 0.62
        // * 29.28 ≈ 18.15 px left of centre.
        const double m = 0.24 * pose.body.width();
        // The mouth centre lies 0.72 of the body height below the top of the box.
        const QPointF c(pose.body.center().x(), pose.body.top() + 0.72 * pose.body.height());
        auto at = [&](int k) {
            return c + QPointF(points[3 * k] * m, points[3 * k + 1] * m + points[3 * k + 2]);
        };
        QCOMPARE(pose.mouth.straight, straight);
        QVERIFY(near(pose.mouth.start, at(0)));
        // A straight mouth's control point carries no meaning, so it is left unchecked.
        if (!straight)
            QVERIFY(near(pose.mouth.control, at(1)));
        QVERIFY(near(pose.mouth.end, at(2)));
    }

    // The first leg hangs from 0.12 of the width left of centre, 2 px above the box bottom, and
    // the second swings the opposite way. The stride comes from motion_phase: for i = 0 at phase
    // 0.3 it is sin(0.54) * 2 ≈ 1.03 px. Shoes are 11 by 6 and offset from the leg ends. The
    // pinafore has no straps and two parts; the others have two straps and one part.
    void legs_and_shoes() {
        StageModel model;
        model.motion_phase = 0.3;
        for (int i = 0; i < 4; ++i) {
            const CharacterPose p = model.pose(i, kStage);
            const double stride = std::sin(1.8 * 0.3 + 0.6 * i) * 2.0;
            const double cx = p.body.center().x(), w = p.body.width();
            QVERIFY(near(p.legs[0].from, QPointF(cx - 0.12 * w, p.body.bottom() - 2)));
            QVERIFY(near(p.legs[0].to, p.legs[0].from + QPointF(stride, model.cast[i].leg_length)));
            QVERIFY(near(p.legs[1].to, p.legs[1].from + QPointF(-stride, model.cast[i].leg_length)));
            QVERIFY(near(p.ankles[1], p.legs[1].to - QPointF(0, 6)));
            QVERIFY(near(p.shoes[0].topLeft(), p.legs[0].to + QPointF(-7, -2)));
            QVERIFY(near(p.shoes[1].topLeft(), p.legs[1].to + QPointF(-4, -2)));
            QCOMPARE(p.shoes[0].size(), QSizeF(11, 6));
            QCOMPARE(p.shoe_straps.size(), model.cast[i].name == "pinafore" ? 0 : 2);
            QCOMPARE(p.parts.size(), model.cast[i].name == "pinafore" ? 2 : 1);
        }
        // Leg length differs by character: 26 for the first one and 22 for the last.
        QCOMPARE(model.cast[0].leg_length, 26);
        QCOMPARE(model.cast[3].leg_length, 22);
    }

    void header_and_floor() {
        StageModel model;
        // The header centre sits 0.48 of the way down the space above the tallest default body,
        // which is 372 high: (1000 - 56 - 372) * 0.48 = 274.56. At height 500 the same formula
        // gives 34.56, so the lower bound of 74 applies instead.
        QVERIFY(near(model.header_centre(1000), (1000 - 56 - 372) * 0.48));
        QCOMPARE(model.header_centre(500), 74.0);  // a short stage keeps the title clear of the top
        // Both boxes keep 24 px side margins, giving 600 - 48 = 552 wide. They hang from the
        // header centre: the title runs from 84 above it to 12 below, and the subtitle starts 24
        // below it.
        QCOMPARE(model.title_box(QSizeF(600, 500)), QRectF(24, 74 - 84, 552, 96));
        QCOMPARE(model.subtitle_box(QSizeF(600, 500)), QRectF(24, 74 + 24, 552, 112));
        // floor_rect is static and ignores the cast. For 600 by 500 it spans y 374 to 478.
        QCOMPARE(StageModel::floor_rect(QSizeF(600, 500)), QRectF(24, 374, 552, 104));
    }

    // At width 300, character 0 is centred at floor(300 * 0.18) = 54, so its 122-wide box spans -7
    // to 115. That overlaps character 1, centred at 120. The test checks that boxes keep their
    // size instead of shrinking to fit.
    void narrow_stage_is_not_rescaled() {
        StageModel model;
        const QSizeF narrow(300, 1000);
        const QRectF a = model.body_box(0, narrow), b = model.body_box(1, narrow);
        QCOMPARE(a.width(), 122.0);
        QVERIFY(a.intersects(b));
    }

    void outcome_returns_to_idle() {
        CartoonStage stage;
        HeldCalls held;
        held.attach(stage);
        QCOMPARE(stage.idle_return_ms, 1100);
        // A success outcome changes the state at once and asks defer for one call after
        // idle_return_ms.
        stage.set_login_outcome(true);
        QCOMPARE(stage.scene_state(), SceneState::success);
        QCOMPARE(held.calls.size(), 1);
        QCOMPARE(held.calls.first().first, 1100);
        // A field focused meanwhile gets its state at once; the outcome's timer still ends it.
        stage.set_scene_state(SceneState::email);
        QCOMPARE(stage.look_mode(), LookMode::email);
        // The held timer returns the stage to idle and mouse mode, even though email was set after
        // the outcome.
        held.run_first();
        QCOMPARE(stage.scene_state(), SceneState::idle);
        QCOMPARE(stage.look_mode(), LookMode::mouse);
    }

    // Two outcomes queue two calls. The first call, scheduled by the success, already ends the
    // later error state. The second call then finds idle and leaves it there.
    void second_outcome_is_ended_by_the_first_timer() {
        CartoonStage stage;
        HeldCalls held;
        held.attach(stage);
        stage.set_login_outcome(true);
        stage.set_login_outcome(false);
        QCOMPARE(stage.scene_state(), SceneState::error);
        held.run_first();
        QCOMPARE(stage.scene_state(), SceneState::idle);
        held.run_first();
        QCOMPARE(stage.scene_state(), SceneState::idle);
    }

    void real_timer_returns_to_idle() {
        CartoonStage stage;
        // With a zero delay the real scheduler is used, and QOVA_TRY_COMPARE keeps polling until
        // the stage reaches idle.
        stage.idle_return_ms = 0;
        stage.set_login_outcome(false);
        QCOMPARE(stage.scene_state(), SceneState::error);
        QOVA_TRY_COMPARE(stage.scene_state(), SceneState::idle);
    }

    // The stage sits at the host's origin, so stage and host coordinates coincide. The field at
    // (700, 300), sized 200 by 40, has its QRect centre at (799, 319), because QRect::center
    // averages with the inclusive right and bottom edges 899 and 339.
    void look_target_by_mode() {
        QWidget host;
        host.resize(1200, 800);
        auto* stage = new CartoonStage(&host);
        stage->setGeometry(0, 0, 600, 800);
        auto* field = new QLineEdit(&host);
        field->setGeometry(700, 300, 200, 40);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // Mouse tracking must be on so that moves without a pressed button still reach the stage.
        QCOMPARE(stage->tick_interval(), 16);
        QVERIFY(stage->hasMouseTracking());
        QCOMPARE(stage->minimumWidth(), 560);

        // No eye targets: every look mode follows the pointer.
        QCursor::setPos(host.mapToGlobal(QPoint(100, 120)));
        for (SceneState s : {SceneState::email, SceneState::password, SceneState::peek}) {
            stage->set_scene_state(s);
            stage->_update_target_from_mode();
            QCOMPARE(stage->model.look_target, QPointF(100, 120));
        }
        // Only the password target is given; the user-name target is null.
        stage->set_targets(nullptr, field);
        stage->set_scene_state(SceneState::peek);
        stage->_update_target_from_mode();
        QCOMPARE(stage->model.look_target, QPointF(799, 319));  // the field's centre in stage coordinates
        stage->set_scene_state(SceneState::email);              // the user-name target is absent
        stage->_update_target_from_mode();
        QCOMPARE(stage->model.look_target, QPointF(100, 120));

        // A move over the stage sets the target at once in mouse mode only.
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // In email mode the move event is ignored, and the target stays at the pointer position
        // read earlier.
        QCoreApplication::sendEvent(stage, &move);
        QCOMPARE(stage->model.look_target, QPointF(100, 120));
        stage->set_scene_state(SceneState::idle);
        QCoreApplication::sendEvent(stage, &move);
        QCOMPARE(stage->model.look_target, QPointF(30, 40));

        const double motion = stage->model.motion_phase;
        // One tick advances the motion phase by 0.05.
        stage->_tick();
        QVERIFY(near(stage->model.motion_phase, motion + 0.05));
    }

    // The painting shows the floor and every character in its colour.
    void paints_the_cast() {
        CartoonStage stage;
        stage.resize(800, 1000);
        stage.model.look_target = QPointF(400, 500);
        const QImage shot = stage.grab().toImage();
        // A corner pixel and a pixel near the lower-left corner are compared with fixed background
        // and floor colours.
        QCOMPARE(shot.pixelColor(2, 2).name(), QStringLiteral("#e8def8"));
        QCOMPARE(shot.pixelColor(40, 1000 - 40).name(), QStringLiteral("#d7cce8"));
        for (int i = 0; i < 4; ++i) {
            const QPointF centre = stage.model.body_box(i, QSizeF(800, 1000)).center();
            // Each body centre must show the character's own colour, so nothing painted later may
            // cover that pixel.
            QCOMPARE(shot.pixelColor(centre.toPoint()).name(), stage.model.cast[i].color.name());
        }
    }
};

QOVA_TEST_MAIN(LoginStageTest)
#include "test_login_stage.moc"
