// The export page's reading rules: numbers, sizes, the fit verdict and the file list.
#include "test_main.h"
#include "ui/studios/pattern_pages/pattern_export_values.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace pattern_export;

namespace {
// Every field starts with a valid text, so each row can break exactly one field and see that
// field's error.
FieldTexts defaults() {
    FieldTexts f;
    f.bust = "88";
    f.waist = "68";
    f.hip = "94";
    f.shoulder = "38";
    f.height = "168";
    f.weight = "180";
    f.seam = "1.0";
    f.fit = "0.45";
    f.sizes = "S,M,L,XL";
    return f;
}
}  // namespace

class PatternExportValuesTest : public QObject {
    Q_OBJECT

  private slots:
    // read_number only checks that the text is a finite dot-decimal after trimming. A negative
    // value passes here, and the sign is checked later by parse_inputs.
    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("plain") << "88" << true << 88.0;
        QTest::newRow("trimmed decimal") << "  1.5 " << true << 1.5;
        QTest::newRow("negative") << "-2" << true << -2.0;
        QTest::newRow("decimal comma") << "88,5" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        // NaN and infinities are refused in any spelling shown, even though they would parse as
        // doubles.
        QTest::newRow("nan") << "nan" << false << 0.0;
        QTest::newRow("inf") << "inf" << false << 0.0;
        QTest::newRow("-infinity") << "-Infinity" << false << 0.0;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        const std::optional<double> n = read_number(text);
        QCOMPARE(n.has_value(), ok);
        if (ok)
            QCOMPARE(*n, value);
    }

    // parse_sizes splits on the ASCII comma only, trims and upper-cases each piece, drops empty
    // pieces, keeps repeats, and gives M when nothing is left.
    void sizes_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QStringList>("unsupported");
        QTest::newRow("lower case with spaces") << "s , m" << QStringList{"S", "M"} << QStringList{};
        QTest::newRow("empty") << "" << QStringList{"M"} << QStringList{};
        QTest::newRow("commas only") << " , ," << QStringList{"M"} << QStringList{};
        QTest::newRow("repeats stay") << "M,M" << QStringList{"M", "M"} << QStringList{};
        QTest::newRow("2xl") << "2xl" << QStringList{"2XL"} << QStringList{};
        // unsupported_sizes returns the unknown entries in input order, so "M,XXL" yields just
        // XXL.
        QTest::newRow("XXL") << "M,XXL" << QStringList{"M", "XXL"} << QStringList{"XXL"};
        // The full-width comma is not a separator, so "S，M" stays a single size, which is then
        // unsupported.
        QTest::newRow("full-width comma") << "S，M" << QStringList{"S，M"} << QStringList{"S，M"};
    }
    void sizes() {
        QFETCH(QString, text);
        QFETCH(QStringList, sizes);
        QFETCH(QStringList, unsupported);
        QCOMPARE(parse_sizes(text), sizes);
        QCOMPARE(unsupported_sizes(sizes), unsupported);
    }

    void inputs_data() {
        // The index matches the fields array in inputs(): 0 is bust through 7 fit, and 8 is sizes.
        QTest::addColumn<int>("field");  // which field gets the text, -1 none
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::newRow("bust with a decimal comma") << 0 << "88,5"
                                                   << "导出失败"
                                                   << "胸围 必须是数字";
        QTest::newRow("waist of letters") << 1 << "abc"
                                          << "导出失败"
                                          << "腰围 必须是数字";
        QTest::newRow("hip zero") << 2 << "0"
                                  << "导出失败"
                                  << "臀围 必须是大于 0 的数字";
        QTest::newRow("shoulder negative") << 3 << "-38"
                                           << "导出失败"
                                           << "肩宽 必须是大于 0 的数字";
        // The fit strength is only clamped after it has parsed as a number, so NaN is refused
        // rather than clamped.
        QTest::newRow("fit strength nan") << 7 << "nan"
                                          << "导出失败"
                                          << "拟合强度 必须是数字";
        QTest::newRow("unsupported sizes") << 8 << "M,XXL,3XL"
                                           << "尺码错误"
                                           << "不支持尺码: XXL, 3XL\n支持: XS, S, M, L, XL, 2XL";
    }
    void inputs() {
        QFETCH(int, field);
        QFETCH(QString, text);
        QFETCH(QString, title);
        QFETCH(QString, message);
        FieldTexts f = defaults();
        QString* fields[] = {&f.bust,   &f.waist, &f.hip, &f.shoulder, &f.height,
                             &f.weight, &f.seam,  &f.fit, &f.sizes};
        *fields[field] = text;
        // A later bad field never hides an earlier one.
        if (field < 8)
            f.sizes = "XXL";
        const ParsedInputs p = parse_inputs(f);
        QVERIFY(!p.inputs);
        QCOMPARE(p.error_title, title);
        QCOMPARE(p.error_text, message);
        // Only the sizes error is marked as a warning; every number error is critical.
        QCOMPARE(p.error_is_warning, field == 8);
    }

    void fit_strength_clamped_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("used");
        QTest::newRow("above") << "1.5" << 1.0;
        QTest::newRow("below") << "-2" << 0.0;
        QTest::newRow("inside") << "0.45" << 0.45;
    }
    // Clamping changes only the fit strength; the other default values come through unchanged.
    void fit_strength_clamped() {
        QFETCH(QString, text);
        QFETCH(double, used);
        FieldTexts f = defaults();
        f.fit = text;
        const ParsedInputs p = parse_inputs(f);
        QVERIFY(p.inputs);
        QCOMPARE(p.inputs->fit_strength, used);
        QCOMPARE(p.inputs->body.bust_cm, 88.0);
        QCOMPARE(p.inputs->body.height_cm, 168.0);
        QCOMPARE(p.inputs->seam_allowance_cm, 1.0);
        QCOMPARE(p.inputs->sizes, (QStringList{"S", "M", "L", "XL"}));
    }

    // The verdict is pass when neither MAE got worse. The label prints each before and after value
    // and its improvement with four decimals.
    void fit_label_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        const QString pass_equal = QStringLiteral(
            "拟合效果：合格\n形态误差 MAE: 0.5000 -> 0.5000 (改善 0.0000)\n结构误差 MAE: 1.2500 -> 1.2500 "
            "(改善 0.0000)");
        QTest::newRow("equal errors pass")
            << QByteArray(
                   R"({"fit_report":{"before_mae":0.5,"after_mae":0.5,"improvement":0,)"
                   R"("structure_before_mae":1.25,"structure_after_mae":1.25,"structure_improvement":0}})")
            << int(FitLabel::State::pass) << pass_equal;
        // A structure error that grows by 0.00001 already needs review, even though the rounded
        // text shows 1.0000 -> 1.0000 and an improvement of -0.0000.
        QTest::newRow("structure worse needs review")
            << QByteArray(
                   R"({"fit_report":{"before_mae":0.9,"after_mae":0.3,"improvement":0.6,)"
                   R"("structure_before_mae":1,"structure_after_mae":1.00001,"structure_improvement":-0.00001}})")
            << int(FitLabel::State::review)
            << QStringLiteral(
                   "拟合效果：需复核\n形态误差 MAE: 0.9000 -> 0.3000 (改善 0.6000)\n"
                   "结构误差 MAE: 1.0000 -> 1.0000 (改善 -0.0000)");
        // Missing keys, empty strings and null all read as 0, so 0 -> 0 for both errors passes.
        QTest::newRow("missing and empty values count as 0")
            << QByteArray(R"({"fit_report":{"after_mae":"","structure_before_mae":null}})")
            << int(FitLabel::State::pass)
            << QStringLiteral(
                   "拟合效果：合格\n形态误差 MAE: 0.0000 -> 0.0000 (改善 0.0000)\n"
                   "结构误差 MAE: 0.0000 -> 0.0000 (改善 0.0000)");
        QTest::newRow("no fit report") << QByteArray("{}") << int(FitLabel::State::pass)
                                       << QStringLiteral(
                                              "拟合效果：合格\n形态误差 MAE: 0.0000 -> 0.0000 (改善 "
                                              "0.0000)\n结构误差 MAE: 0.0000 -> 0.0000 (改善 0.0000)");
        // A string that is not a number, text that is not JSON, or a fit_report that is not an
        // object makes the whole label unreadable, using the shared failure text.
        QTest::newRow("a value that is no number") << QByteArray(R"({"fit_report":{"before_mae":"abc"}})")
                                                   << int(FitLabel::State::unreadable) << kFitUnreadable;
        QTest::newRow("not json") << QByteArray("{broken") << int(FitLabel::State::unreadable)
                                  << kFitUnreadable;
        QTest::newRow("fit report not a record")
            << QByteArray(R"({"fit_report":[1,2]})") << int(FitLabel::State::unreadable) << kFitUnreadable;
    }
    void fit_label() {
        QFETCH(QByteArray, json);
        QFETCH(int, state);
        QFETCH(QString, text);
        const FitLabel label = fit_label_from_summary(json);
        QCOMPARE(int(label.state), state);
        QCOMPARE(label.text, text);
        // Only the pass state gives the "pass" tone; review and unreadable both give "review".
        QCOMPARE(fit_label_tone(label), label.state == FitLabel::State::pass ? "pass" : "review");
    }

    void file_list_filters_and_sorts() {
        QTemporaryDir dir;
        // The files mix letter cases and include non-export suffixes, to check both the filter and
        // the sort.
        for (const char* name : {"pattern_S.svg", "Pattern_M.DXF", "a.CSV", "inferred.json", "notes.txt",
                                 "pattern_2XL.dxf", "image.png"}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // A folder whose name ends in .json is still left out, so only files are listed.
        QVERIFY(QDir(dir.path()).mkdir("sub.json"));  // a folder is no file
        // Only .dxf, .svg, .csv and .json files are kept, matched in any case, and sorted by
        // character code: "Pattern_M.DXF" comes before "a.CSV" because upper-case letters sort
        // first.
        QCOMPARE(export_file_names(dir.path()), (QStringList{"Pattern_M.DXF", "a.CSV", "inferred.json",
                                                             "pattern_2XL.dxf", "pattern_S.svg"}));
        // A folder that does not exist gives an empty list rather than an error.
        QCOMPARE(export_file_names(dir.filePath("missing")), QStringList{});
    }
};

QOVA_TEST_GUILESS_MAIN(PatternExportValuesTest)
#include "test_pattern_export_values.moc"
