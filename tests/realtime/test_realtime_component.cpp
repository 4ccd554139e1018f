// The realtime component: hardware rule, profile table, region grabs, preprocessing and rendering.
#include "realtime/hardware_profile.h"
#include "realtime/local_engine.h"
#include "realtime/preprocessor.h"
#include "realtime/region_capture.h"
#include "test_main.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

#include <opencv2/imgproc.hpp>

#include <limits>
#include <stdexcept>

namespace {

// White paper with a dark stroked rectangle and a red patch, as a drawing on a tablet looks.
cv::Mat drawing(int w = 320, int h = 240) {
    // A 3-channel canvas filled with 255 on every channel, so every pixel off the two shapes
    // counts as blank paper for the line map and the region of interest.
    cv::Mat m(h, w, CV_8UC3, cv::Scalar(255, 255, 255));
    // A 3-pixel stroke around the rectangle spanning x 60..180 and y 50..140; row 51 at x 100
    // falls inside the top edge's band, which is why the line-map check reads that pixel.
    cv::rectangle(m, cv::Rect(60, 50, 120, 90), cv::Scalar(20, 20, 20), 3);
    // A filled patch over x 200..260, y 120..180 whose first channel is high and the other two
    // low, so the colour-map check at (row 150, col 230) lands in its middle.
    cv::rectangle(m, cv::Rect(200, 120, 60, 60), cv::Scalar(220, 30, 30), cv::FILLED);
    return m;
}

// Counts distinct pixel values by packing the three channels into one 24-bit key. The noise test
// uses it to measure how far the colour map cuts the palette.
int distinct_colours(const cv::Mat& rgb) {
    QSet<quint32> seen;
    for (int y = 0; y < rgb.rows; ++y)
        for (int x = 0; x < rgb.cols; ++x) {
            const cv::Vec3b p = rgb.at<cv::Vec3b>(y, x);
            // For example, channels (1, 2, 3) pack to 0x010203, so two pixels share a key only
            // when all three channels match.
            seen.insert((quint32(p[0]) << 16) | (quint32(p[1]) << 8) | p[2]);
        }
    return seen.size();
}

}  // namespace

class RealtimeComponentTest : public QObject {
    Q_OBJECT

  private slots:
    // Rows give 8 or more threads high, 4 to 7 medium, and under 4 low, including zero and
    // negative counts. A 32-bit machine name gives low even with 16 threads.
    void hardware_rule_data() {
        QTest::addColumn<int>("cpus");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("profile");
        QTest::newRow("16 threads") << 16 << "x86_64"
                                    << "high";
        QTest::newRow("8 threads") << 8 << "arm64"
                                   << "high";
        QTest::newRow("7 threads") << 7 << "x86_64"
                                   << "medium";
        QTest::newRow("4 threads") << 4 << "x86_64"
                                   << "medium";
        QTest::newRow("3 threads") << 3 << "x86_64"
                                   << "low";
        QTest::newRow("unknown count") << 0 << "x86_64"
                                       << "low";
        QTest::newRow("negative count") << -1 << "x86_64"
                                        << "low";
        QTest::newRow("32-bit machine") << 16 << "i686"
                                        << "low";
    }
    // The classifier must echo the system and machine it was given, give a non-empty reason, and
    // name a profile that the profile table holds.
    void hardware_rule() {
        QFETCH(int, cpus);
        QFETCH(QString, machine);
        QFETCH(QString, profile);
        const realtime::HardwareProfile hw =
            realtime::classify_hardware(cpus, QStringLiteral("Linux"), machine);
        QCOMPARE(hw.profile, profile);
        QCOMPARE(hw.system, QStringLiteral("Linux"));
        QCOMPARE(hw.machine, machine);
        QVERIFY(!hw.reason.isEmpty());
        QVERIFY(realtime::PROFILES().contains(hw.profile));
    }

    void detection_on_this_machine_names_a_profile() {
        // The real thread count differs from host to host, so only the shape of the result is
        // checked, not which profile comes out.
        const realtime::HardwareProfile hw = realtime::detect_hardware_profile();
        QVERIFY(realtime::PROFILES().contains(hw.profile));
        QVERIFY(!hw.system.isEmpty());
        QVERIFY(!hw.machine.isEmpty());
    }

    // The page falls back to `low`, and a zero interval would spin the GUI thread.
    void profile_table_is_usable() {
        const realtime::ProfileTable& table = realtime::PROFILES();
        QVERIFY(table.contains(QStringLiteral("low")));
        for (const QString& key : {QStringLiteral("high"), QStringLiteral("medium"), QStringLiteral("low")}) {
            QVERIFY2(table.contains(key), qPrintable(key));
            const realtime::RenderProfile p = table.value(key);
            QVERIFY(!p.name.isEmpty());
            QVERIFY(p.preview_max_size > 0);
            QVERIFY(p.frame_interval_ms > 0);
        }
    }

    void capture_grabs_the_region_as_rgb() {
        QList<QRect> asked;
        // The injected grabber records each requested rectangle and answers with a solid pixmap of
        // that size. This lets the test check both what was asked for and how the pixels were
        // converted.
        realtime::ScreenRegionCapture capture([&](const QRect& rect) {
            asked << rect;
            QPixmap shot(rect.size());
            shot.fill(QColor(200, 30, 10));
            return std::optional<QPixmap>(shot);
        });
        // With no region set, the grab must fail before calling the grabber, so the recorded list
        // stays empty.
        QVERIFY(!capture.grab_rgb());  // no region yet
        QVERIFY(asked.isEmpty());

        capture.set_region(10, 20, 33, 17);
        const std::optional<cv::Mat> frame = capture.grab_rgb();
        QVERIFY(frame);
        QCOMPARE(asked, QList<QRect>{QRect(10, 20, 33, 17)});
        QCOMPARE(frame->type(), CV_8UC3);
        QCOMPARE(frame->cols, 33);
        QCOMPARE(frame->rows, 17);
        QVERIFY(frame->isContinuous());  // its own buffer, not the grab's padded rows
        // The last row and last column show the whole region was converted and that channel order
        // comes out as 200, 30, 10.
        const cv::Vec3b p = frame->at<cv::Vec3b>(16, 32);
        QCOMPARE(int(p[0]), 200);
        QCOMPARE(int(p[1]), 30);
        QCOMPARE(int(p[2]), 10);

        // A zero-width region is refused without calling the grabber, so the call count stays at
        // one.
        capture.set_region(0, 0, 0, 50);
        QVERIFY(!capture.grab_rgb());
        QCOMPARE(asked.size(), 1);
    }

    void capture_without_a_picture_gives_nothing() {
        bool empty_pixmap = false;
        realtime::ScreenRegionCapture capture(
            [&](const QRect&) { return empty_pixmap ? std::optional<QPixmap>(QPixmap()) : std::nullopt; });
        capture.set_region(0, 0, 100, 100);
        QVERIFY(!capture.grab_rgb());
        empty_pixmap = true;
        QVERIFY(!capture.grab_rgb());
    }

    // This is the data table for the slot below. It covers an empty matrix, one channel, four
    // channels, and three float channels, all of which must be rejected.
    void component_refuses_frames_that_are_not_rgb_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("side");
        QTest::newRow("empty") << CV_8UC3 << 0;
        QTest::newRow("grey") << CV_8UC1 << 16;
        QTest::newRow("rgba") << CV_8UC4 << 16;
        QTest::newRow("float rgb") << CV_32FC3 << 16;
    }
    void component_refuses_frames_that_are_not_rgb() {
        QFETCH(int, type);
        QFETCH(int, side);
        // A side of 0 picks a default-constructed, empty Mat instead of a 0-by-0 allocation.
        const cv::Mat bad = side ? cv::Mat(side, side, type, cv::Scalar::all(0)) : cv::Mat();
        realtime::RealtimePreprocessor pre;
        realtime::LocalRealtimeEngine engine;
        // The preprocessor and the engine each validate their input, so both must throw
        // invalid_argument.
        QVERIFY_EXCEPTION_THROWN(pre.build_conditions(bad), std::invalid_argument);
        QVERIFY_EXCEPTION_THROWN(engine.render_preview(bad, 0.5), std::invalid_argument);
    }

    void conditions_of_a_drawing() {
        const cv::Mat frame = drawing();
        realtime::RealtimePreprocessor pre;
        const realtime::Conditions c = pre.build_conditions(frame);

        QCOMPARE(c.line_map.type(), CV_8UC1);
        QCOMPARE(c.line_map.size(), frame.size());
        // The line map is inverted ink: 0 where the stroke lies and 255 on blank paper.
        QCOMPARE(int(c.line_map.at<uchar>(51, 100)), 0);   // on the stroke
        QCOMPARE(int(c.line_map.at<uchar>(10, 10)), 255);  // blank paper

        // The drawing lies inside the region of interest, the blank margin outside it.
        QVERIFY(c.roi.contains(cv::Point(62, 52)));
        QVERIFY(c.roi.contains(cv::Point(178, 138)));
        QVERIFY(!c.roi.contains(cv::Point(5, 5)));

        QCOMPARE(c.color_map.type(), CV_8UC3);
        QCOMPARE(c.color_map.size(), frame.size());
        const cv::Vec3b red = c.color_map.at<cv::Vec3b>(150, 230);
        QVERIFY(red[0] > 180 && red[1] < 80 && red[2] < 80);
    }

    // Gaussian noise with a standard deviation of 12 spreads pixels over many distinct colours.
    // The colour map must keep fewer than a twentieth of them.
    void colour_map_flattens_noise() {
        cv::Mat noisy(120, 160, CV_8UC3);
        cv::randn(noisy, cv::Scalar(150, 120, 90), cv::Scalar(12, 12, 12));
        realtime::RealtimePreprocessor pre;
        const realtime::Conditions c = pre.build_conditions(noisy);
        QVERIFY(distinct_colours(c.color_map) * 20 < distinct_colours(noisy));
    }

    void blank_frame_has_the_whole_frame_as_region() {
        const cv::Mat blank(90, 130, CV_8UC3, cv::Scalar(255, 255, 255));
        realtime::RealtimePreprocessor pre;
        // With no ink found, the region of interest covers the whole 130-by-90 frame rather than
        // being empty.
        QCOMPARE(pre.build_conditions(blank).roi, cv::Rect(0, 0, 130, 90));
    }

    void preview_keeps_size_and_clamps_detail() {
        realtime::RealtimePreprocessor pre;
        realtime::LocalRealtimeEngine engine;
        const cv::Mat colour = pre.build_conditions(drawing(200, 150)).color_map;

        const cv::Mat preview = engine.render_preview(colour, 0.6);
        QCOMPARE(preview.type(), CV_8UC3);
        QCOMPARE(preview.size(), colour.size());

        // An infinity-norm distance of 0 means the two images are identical pixel for pixel.
        auto same = [](const cv::Mat& a, const cv::Mat& b) { return cv::norm(a, b, cv::NORM_INF) == 0; };
        // Detail is clamped to the range 0 to 1, so 7 renders like 1 and -3 renders like 0. NaN
        // falls back to 0.5, and the final check proves the parameter changes the output at all.
        QVERIFY(same(engine.render_preview(colour, 7.0), engine.render_preview(colour, 1.0)));
        QVERIFY(same(engine.render_preview(colour, -3.0), engine.render_preview(colour, 0.0)));
        QVERIFY(same(engine.render_preview(colour, std::numeric_limits<double>::quiet_NaN()),
                     engine.render_preview(colour, 0.5)));
        QVERIFY(!same(engine.render_preview(colour, 0.0), engine.render_preview(colour, 1.0)));
    }

    // The objects keep their working buffers from frame to frame: what one frame leaves behind must
    // not show in the next, of the same size or another, nor in what an earlier frame handed back.
    void frames_in_a_row_match_fresh_objects() {
        realtime::RealtimePreprocessor pre;
        realtime::LocalRealtimeEngine engine;
        cv::Mat noisy(150, 200, CV_8UC3);
        // Stronger noise, with a standard deviation of 30, so any stale buffer contents would
        // differ visibly from a fresh result.
        cv::randn(noisy, cv::Scalar(150, 120, 90), cv::Scalar(30, 30, 30));
        // The first preview is cloned and compared again after the loop, which catches a later
        // render writing into a matrix that was already handed back.
        const cv::Mat first = engine.render_preview(pre.build_conditions(drawing(200, 150)).color_map, 0.8);
        const cv::Mat kept = first.clone();
        // Sizes alternate between 200x150, 320x240 and 200x150, so the kept buffers must be
        // resized and then reused at an earlier size.
        for (const cv::Mat& frame : {noisy, drawing(320, 240), drawing(200, 150)}) {
            const realtime::Conditions reused = pre.build_conditions(frame);
            // A new preprocessor for each frame gives the reference with no carried-over state.
            const realtime::Conditions fresh = realtime::RealtimePreprocessor().build_conditions(frame);
            QCOMPARE(cv::norm(reused.line_map, fresh.line_map, cv::NORM_INF), 0.0);
            QCOMPARE(cv::norm(reused.color_map, fresh.color_map, cv::NORM_INF), 0.0);
            QCOMPARE(reused.roi, fresh.roi);
            const cv::Mat preview = engine.render_preview(reused.color_map, 0.8);
            QCOMPARE(cv::norm(preview, realtime::LocalRealtimeEngine().render_preview(fresh.color_map, 0.8),
                              cv::NORM_INF),
                     0.0);
        }
        QCOMPARE(cv::norm(first, kept, cv::NORM_INF), 0.0);
    }

    void one_pixel_frame_renders() {
        const cv::Mat dot(1, 1, CV_8UC3, cv::Scalar(10, 200, 30));
        realtime::RealtimePreprocessor pre;
        realtime::LocalRealtimeEngine engine;
        const cv::Mat preview = engine.render_preview(pre.build_conditions(dot).color_map, 0.5);
        // A 1x1 frame must pass through preprocessing and rendering and keep its size.
        QCOMPARE(preview.size(), cv::Size(1, 1));
    }
};

QOVA_TEST_MAIN(RealtimeComponentTest)
#include "test_realtime_component.moc"
