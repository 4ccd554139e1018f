/*
 * Checks the pattern engine's rounding, the rule-based inference of measures from a body and a
 * silhouette box, the style fit that pulls measures toward observed ratios, the fit report, and
 * size grading. Most tests are data-driven: a _data slot lists rows, and its partner slot fetches
 * each row and compares the row against the engine. The helpers reach each parameter through the
 * PATTERN_PARAM_FIELDS table of names and member pointers, so lists of expected numbers follow
 * that table's order. The worked example (box ratios 0.5 and 0.6, ease 13.43, which matches 180
 * gsm) is the shared base for the fit and grading tests.
 */
#include "pattern/inference.h"
#include "pattern_fixtures.h"
#include "test_main.h"

#include <QTest>

using namespace pattern;

namespace {

// Only the two ratios matter to the inference tests; the other box fields keep their defaults.
SilhouetteBox box_with_ratios(double w, double h) {
    SilhouetteBox box;
    box.width_ratio = w;
    box.height_ratio = h;
    return box;
}

// Worked example with no fabric weight passed; its ease of 13.43 equals the 180 gsm row worked out
// in fullness_and_drape.
PatternParams example_params() {
    return infer_pattern_params(pattern_fixtures::example_body(), box_with_ratios(0.5, 0.6));
}

// Finds the member pointer by name in PATTERN_PARAM_FIELDS. qFatal aborts the whole run on a
// misspelt name, so a typo in a data row cannot pass silently as zero.
double field(const PatternParams& p, const QString& name) {
    for (const ParamField& f : PATTERN_PARAM_FIELDS) {
        if (name == QLatin1String(f.name)) {
            return p.*f.member;
        }
    }
    qFatal("unknown field %s", qPrintable(name));
    return 0.0;
}

// Exact comparison: the engine rounds every field to two decimals, so equal texts mean equal doubles.
void compare_params(const PatternParams& actual, const PatternParams& expected) {
    for (const ParamField& f : PATTERN_PARAM_FIELDS) {
        // QFAIL returns only from this helper. The first differing field is printed with 17
        // significant digits, so a rounding slip shows up in the message.
        if (actual.*f.member != expected.*f.member) {
            QFAIL(qPrintable(QStringLiteral("%1: %2 != %3")
                                 .arg(QLatin1String(f.name))
                                 .arg(actual.*f.member, 0, 'g', 17)
                                 .arg(expected.*f.member, 0, 'g', 17)));
        }
    }
}

// Values are taken in table order, so a list of 12 numbers fills length, chest, waist and so on
// through ease. A shorter list leaves the remaining fields at their defaults.
PatternParams params_from(const QList<double>& v) {
    PatternParams p;
    for (int i = 0; i < v.size(); ++i) {
        p.*PATTERN_PARAM_FIELDS[i].member = v[i];
    }
    return p;
}

// Ratios and anchors of a plausible observation: neck depth ratio 0.1, armhole depth ratio 0.3.
StyleObservation sample_observation() {
    // The ratios are relative to the chest width; the full-strength fit turns them into widths,
    // for example 0.9 × 57.43 = 51.69 for the waist.
    StyleObservation o;
    o.neck_to_chest = 0.3;
    o.waist_to_chest = 0.9;
    o.hip_to_chest = 1.1;
    o.hem_to_chest = 1.2;
    o.shoulder_to_chest = 0.75;
    o.anchor_points.meta = AnchorMeta{0.1, 0.9, 0.8};
    o.anchor_points.neck = NeckAnchor{0.18, 0.1};
    o.anchor_points.chest = AnchorRow{0.34, 0.2, 0.8, 0.6};
    return o;
}

}  // namespace

class PatternInferenceTest : public QObject {
    Q_OBJECT

  private slots:
    // The exact halves 0.125 and 0.375 round to even. Values such as 2.675 and 1.005 are stored
    // just below the half, so they round down. format_fixed keeps the minus sign on a value that
    // rounds to zero, while format_signed always writes "+0.00" for it.
    void rounding_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("decimals");
        QTest::addColumn<QString>("fixed");
        QTest::addColumn<QString>("signed_text");
        QTest::newRow("exact half down to even") << 0.125 << 2 << "0.12"
                                                 << "+0.12";
        QTest::newRow("exact half up to even") << 0.375 << 2 << "0.38"
                                               << "+0.38";
        QTest::newRow("stored below the half") << 2.675 << 2 << "2.67"
                                               << "+2.67";
        QTest::newRow("stored below 1.005") << 1.005 << 2 << "1.00"
                                            << "+1.00";
        QTest::newRow("tiny negative is unsigned zero") << -0.001 << 2 << "-0.00"
                                                        << "+0.00";
        QTest::newRow("float noise below zero") << (3 * 0.35 - 1.05) << 2 << "-0.00"
                                                << "+0.00";
        QTest::newRow("negative") << -2.0 << 2 << "-2.00"
                                  << "-2.00";
        QTest::newRow("four decimals") << 0.22880027 << 4 << "0.2288"
                                       << "+0.2288";
        QTest::newRow("three decimals of minus zero") << -0.0 << 3 << "-0.000"
                                                      << "+0.000";
    }
    void rounding() {
        QFETCH(double, value);
        QFETCH(int, decimals);
        QFETCH(QString, fixed);
        QFETCH(QString, signed_text);
        QCOMPARE(QString::fromStdString(format_fixed(value, decimals)), fixed);
        QCOMPARE(QString::fromStdString(format_signed(value, decimals)), signed_text);
        QCOMPARE(round_to(value, decimals), fixed.toDouble());
    }

    void worked_example_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("expected");
        // Each row names a field by its table name and gives the two-decimal value expected from
        // the worked example.
        QTest::newRow("ease") << "ease_cm" << 13.43;
        QTest::newRow("length") << "garment_length_cm" << 76.23;
        QTest::newRow("chest") << "chest_width_cm" << 57.43;
        QTest::newRow("waist") << "waist_width_cm" << 46.41;
        QTest::newRow("hip") << "hip_width_cm" << 59.76;
        QTest::newRow("shoulder") << "shoulder_width_cm" << 39.83;
        QTest::newRow("armhole") << "armhole_depth_cm" << 15.02;
        QTest::newRow("neck width") << "neck_width_cm" << 13.14;
        QTest::newRow("front depth") << "neck_depth_front_cm" << 10.25;
        QTest::newRow("back depth") << "neck_depth_back_cm" << 4.21;
        QTest::newRow("sleeve") << "sleeve_length_cm" << 22.87;
        QTest::newRow("opening") << "sleeve_opening_cm" << 16.56;
    }
    void worked_example() {
        QFETCH(QString, name);
        QFETCH(double, expected);
        QCOMPARE(field(example_params(), name), expected);
    }

    // Fullness follows the box width (0 .. 1 between 0.3 and 0.65), drape the fabric weight (220 .. 80 gsm).
    void fullness_and_drape_data() {
        // The rows fit ease = 6 + 12 × fullness + 2 × drape. For width 0.5 at 360 gsm, fullness =
        // (0.5 − 0.3) / 0.35 = 0.571 and drape is 0, which gives 6 + 6.857 = 12.86.
        QTest::addColumn<double>("width_ratio");
        QTest::addColumn<double>("weight");
        QTest::addColumn<double>("ease");
        QTest::addColumn<double>("shoulder");
        QTest::addColumn<double>("armhole");
        // The fabric weight moves only the ease; shoulder and armhole stay the same in both rows.
        QTest::newRow("360 gsm: no drape") << 0.5 << 360.0 << 12.86 << 39.83 << 15.02;
        QTest::newRow("60 gsm: full drape") << 0.5 << 60.0 << 14.86 << 39.83 << 15.02;
        // Shoulder runs from 38.8 to 40.6 and armhole from 14.33 to 15.53 as fullness goes from 0
        // to 1. At fullness 0.571 this gives 39.83 and 15.02.
        QTest::newRow("width 0.2: no fullness") << 0.2 << 180.0 << 6.57 << 38.8 << 14.33;
        QTest::newRow("both at their lower ends") << 0.3 << 220.0 << 6.0 << 38.8 << 14.33;
        // Width 0.9 clamps fullness to 1, and 0 gsm clamps drape to 1, so the ease is 6 + 12 + 2 =
        // 20.
        QTest::newRow("width 0.9: fullness capped") << 0.9 << 0.0 << 20.0 << 40.6 << 15.53;
    }
    void fullness_and_drape() {
        QFETCH(double, width_ratio);
        QFETCH(double, weight);
        const PatternParams p =
            infer_pattern_params(pattern_fixtures::example_body(), box_with_ratios(width_ratio, 0.6), weight);
        QTEST(p.ease_cm, "ease");
        QTEST(p.shoulder_width_cm, "shoulder");
        QTEST(p.armhole_depth_cm, "armhole");
    }

    void short_garment_keeps_minimum_sleeve() {
        // A 100 cm body with box height 0.1 gives a sleeve shorter than the floor, so the result
        // is 16.0.
        pattern::BodySpec body = pattern_fixtures::example_body();
        body.height_cm = 100;
        QCOMPARE(infer_pattern_params(body, box_with_ratios(0.5, 0.1)).sleeve_length_cm, 16.0);
    }

    void style_fit_data() {
        QTest::addColumn<double>("strength");
        QTest::addColumn<QList<double>>("expected");
        // At strength 0 the widths stay as in the base. The back depth becomes 0.42 × the front
        // depth (0.42 × 10.25 gives 4.3), not the base value of 4.21.
        const QList<double> zero = {76.23, 57.43, 46.41, 59.76, 39.83, 13.14,
                                    10.25, 4.3,   15.02, 22.87, 16.56, 13.43};
        // At full strength the widths are the observed ratios times the chest (0.75 × 57.43 =
        // 43.07 for the shoulder). The depths are ratios of the length: 0.1 × 76.23 = 7.62 and 0.3
        // × 76.23 = 22.87.
        const QList<double> full = {76.23, 57.43, 51.69, 63.17, 43.07, 17.23,
                                    7.62,  3.2,   22.87, 22.87, 16.56, 13.43};
        // Partial strength blends from the base toward the unrounded target. Waist: 46.41 + 0.45 ×
        // (51.687 − 46.41) = 48.78. Armhole: 15.02 + 0.45 × (22.869 − 15.02) = 18.55.
        QTest::newRow("0.45") << 0.45 << QList<double>{76.23, 57.43, 48.78, 61.3,  41.29, 14.98,
                                                       9.07,  3.81,  18.55, 22.87, 16.56, 13.43};
        QTest::newRow("0 keeps widths, back depth follows front") << 0.0 << zero;
        // Strength is clamped to the range 0 to 1, so the out-of-range rows reuse the expected
        // lists of the ends.
        QTest::newRow("-0.3 counts as 0") << -0.3 << zero;
        QTest::newRow("1") << 1.0 << full;
        QTest::newRow("1.7 counts as 1") << 1.7 << full;
    }
    void style_fit() {
        QFETCH(double, strength);
        QFETCH(QList<double>, expected);
        compare_params(apply_style_fit(example_params(), sample_observation(), strength),
                       params_from(expected));
    }

    void style_fit_limits() {
        PatternParams base = example_params();
        base.chest_width_cm = 50.0;
        base.neck_depth_front_cm = 2.0;
        base.armhole_depth_cm = 8.0;
        // Only the waist ratio is set here; the hip, shoulder and neck ratios fall back to the
        // defaults noted below.
        StyleObservation wide;
        wide.waist_to_chest = 1.3;
        const PatternParams fitted = apply_style_fit(base, wide, 1.0);
        QCOMPARE(fitted.waist_width_cm, 54.0);     // 1.3 x 50 limited to 1.08 x 50
        QCOMPARE(fitted.hip_width_cm, 50.0);       // missing ratio counts as 1.0
        QCOMPARE(fitted.shoulder_width_cm, 35.0);  // missing: 0.7
        QCOMPARE(fitted.neck_width_cm, 19.0);      // missing 0.4, limited to 0.38
        QCOMPARE(fitted.chest_width_cm, 50.0);

        // Even at strength 0 the front depth is raised from 2.0 to 3.0 and the armhole from 8.0 to
        // 10.0. The back depth follows as 0.42 × 3.0 = 1.26.
        const PatternParams kept = apply_style_fit(base, wide, 0.0);
        QCOMPARE(kept.neck_depth_front_cm, 3.0);
        QCOMPARE(kept.neck_depth_back_cm, 1.26);
        QCOMPARE(kept.armhole_depth_cm, 10.0);
    }

    void fit_report() {
        const PatternParams base = example_params();
        const StyleObservation observation = sample_observation();
        // The report compares the base with the 0.45-strength fit, using the values checked in
        // style_fit.
        const FitReport report =
            build_fit_report(observation, base, apply_style_fit(base, observation, 0.45));

        QStringList keys;
        for (const FitEntry& e : report.detail) {
            keys << QString::fromStdString(e.key);
        }
        // Detail entries keep this fixed order, and this order sets the order of the ratios in the
        // report.
        QCOMPARE(keys, QStringList({"neck_to_chest", "waist_to_chest", "hip_to_chest", "hem_to_chest",
                                    "shoulder_to_chest"}));
        const FitEntry& neck = report.entry("neck_to_chest");
        QCOMPARE(neck.target, 0.3);
        // Before is 13.14 / 57.43 = 0.2288 and after is 14.98 / 57.43 = 0.2608, measured against a
        // target of 0.3.
        QCOMPARE(neck.before, 0.2288);
        QCOMPARE(neck.after, 0.2608);
        QCOMPARE(neck.before_abs_err, 0.0712);
        QCOMPARE(neck.after_abs_err, 0.0392);
        // The hem has no measure of its own: the hip stands in.
        QCOMPARE(report.entry("hem_to_chest").before, report.entry("hip_to_chest").before);
        // Hem after = hip after = 61.3 / 57.43 = 1.0674, so its error against 1.2 is 0.1326.
        QCOMPARE(report.entry("hem_to_chest").after_abs_err, 0.1326);
        QCOMPARE(report.before_mae, 0.0877);
        QCOMPARE(report.after_mae, 0.0572);
        // The improvement is before_mae minus after_mae, taken over the five chest ratios.
        QCOMPARE(report.improvement, 0.0305);

        const FitEntry& depth = report.entry("neck_depth_front_ratio");
        QCOMPARE(depth.target, 0.1);
        // The depth ratios divide by the garment length: 10.25 / 76.23 = 0.1345 and 9.07 / 76.23 =
        // 0.119.
        QCOMPARE(depth.before, 0.1345);
        QCOMPARE(depth.after, 0.119);
        QCOMPARE(report.entry("armhole_depth_ratio").after, 0.2433);
        // The structure means average the neck depth and armhole errors. Before: (0.0345 + 0.1030)
        // / 2 = 0.0687. After: (0.019 + 0.0567) / 2 = 0.0378.
        QCOMPARE(report.structure_before_mae, 0.0687);
        QCOMPARE(report.structure_after_mae, 0.0378);
        QCOMPARE(report.structure_improvement, 0.0309);
    }

    void fit_report_without_observation() {
        const PatternParams base = example_params();
        const StyleObservation empty;
        const FitReport report = build_fit_report(empty, base, apply_style_fit(base, empty, 1.0));
        // Unset observation ratios are reported with a target of 0, except the armhole ratio,
        // which keeps 0.3.
        QCOMPARE(report.entry("waist_to_chest").target, 0.0);
        QCOMPARE(report.entry("neck_depth_front_ratio").target, 0.0);
        QCOMPARE(report.entry("armhole_depth_ratio").target, 0.3);
        QCOMPARE(report.before_mae, 0.7623);
        QCOMPARE(report.after_mae, 0.816);
        // The fit can make the chest-ratio error worse, and the improvement is then negative.
        QCOMPARE(report.improvement, -0.0537);
        QCOMPARE(report.structure_after_mae, 0.025);
    }

    // Columns in field order: length, chest, waist, hip, shoulder, neck, front, back, armhole, sleeve,
    // opening, ease.
    void grading_data() {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QList<double>>("expected");
        // Each step away from M shifts the measures by a fixed amount: chest +2.0, length +0.8,
        // waist +1.8, hip +2.0, shoulder +0.4, neck +0.2, front +0.15, back +0.1, armhole +0.35,
        // sleeve +0.6 and opening +0.3. The ease never changes.
        QTest::newRow("XS") << "XS" << QList<double>{74.63, 53.43, 42.81, 55.76, 39.03, 12.74,
                                                     9.95,  4.01,  14.32, 21.67, 15.96, 13.43};
        QTest::newRow("S") << "S" << QList<double>{75.43, 55.43, 44.61, 57.76, 39.43, 12.94,
                                                   10.1,  4.11,  14.67, 22.27, 16.26, 13.43};
        // M reproduces the worked example exactly.
        QTest::newRow("M") << "M" << QList<double>{76.23, 57.43, 46.41, 59.76, 39.83, 13.14,
                                                   10.25, 4.21,  15.02, 22.87, 16.56, 13.43};
        QTest::newRow("L") << "L" << QList<double>{77.03, 59.43, 48.21, 61.76, 40.23, 13.34,
                                                   10.4,  4.31,  15.37, 23.47, 16.86, 13.43};
        QTest::newRow("XL") << "XL" << QList<double>{77.83, 61.43, 50.01, 63.76, 40.63, 13.54,
                                                     10.55, 4.41,  15.72, 24.07, 17.16, 13.43};
        QTest::newRow("2XL") << "2XL" << QList<double>{78.63, 63.43, 51.81, 65.76, 41.03, 13.74,
                                                       10.7,  4.51,  16.07, 24.67, 17.46, 13.43};
    }
    void grading() {
        QFETCH(QString, size);
        QFETCH(QList<double>, expected);
        compare_params(grade_params(example_params(), size), params_from(expected));
    }

    void unsupported_size_data() {
        QTest::addColumn<QString>("size");
        // Size names are matched exactly: no case folding, no trimming, and no spelling of 2XL as
        // XXL.
        QTest::newRow("lower case") << "m";
        QTest::newRow("XXL") << "XXL";
        QTest::newRow("empty") << "";
        QTest::newRow("padded") << " M";
    }
    void unsupported_size() {
        QFETCH(QString, size);
        try {
            // The call must throw; reaching QFAIL means it returned.
            grade_params(example_params(), size);
            QFAIL("no error");
        } catch (const UnsupportedSizeError& e) {
            // The message repeats the rejected text and lists the six supported sizes in order.
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("不支持的尺码: %1, 支持: XS, S, M, L, XL, 2XL").arg(size));
        }
    }
};

QOVA_TEST_MAIN(PatternInferenceTest)
#include "test_pattern_inference.moc"
