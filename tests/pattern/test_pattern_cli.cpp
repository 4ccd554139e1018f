/*
 * Exercises the command-line front end in two ways: in process, by calling cli::main with argument
 * lists and string-backed streams, and as the built executable run under QProcess. The in-process
 * tests cover size-list parsing, option forms and defaults, usage errors that must stop before any
 * output folder exists, and pipeline failures that must leave no summary JSON. initTestCase
 * prepares the shared T-shirt picture and the broken inputs once in a temporary folder, and later
 * slots refer to them by file name.
 */
#include "pattern/cli/command_line.h"
#include "pattern/json_records.h"
#include "pattern_fixtures.h"
#include "test_main.h"

#include <QDir>
#include <QFloat16>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace pattern;
using pattern_fixtures::read_json;

namespace {

// Holds the exit code and everything written to standard output and standard error during one
// in-process run.
struct Run {
    int code;
    QString out;
    QString err;
};

// Calls the front end directly instead of starting a process, so its output is collected in
// memory.
Run run_cli(const QStringList& arguments) {
    QString out;
    QString err;
    QTextStream out_stream(&out);
    QTextStream err_stream(&err);
    const int code = cli::main(arguments, out_stream, err_stream);
    return {code, out, err};
}

// Path of the built program, fixed at build time from the QOVA_BINARY_DIR definition.
const QString EXECUTABLE = QStringLiteral(QOVA_BINARY_DIR "/bin/qova-pattern");

}  // namespace

class PatternCliTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString picture_;

    // Returns a complete, valid command line for the example body. --outdir and its value are the
    // last two items, which executable() removes.
    QStringList body_args(const QString& outdir) const {
        return {"--image", picture_,     "--bust", "88",       "--waist", "70",       "--hip",
                "94",      "--shoulder", "38",     "--height", "165",     "--outdir", outdir};
    }

  private slots:
    // Broken inputs: text saved as .png, a header for 12000 x 9000 = 108 million pixels with no
    // pixel data, a plain file that blocks folder creation, and JPEG and PNG encodings cut to 60 %
    // of their bytes.
    void initTestCase() {
        picture_ = pattern_fixtures::save_png(dir_.path(), "garment.png", pattern_fixtures::tshirt_image());
        pattern_fixtures::write_raw(dir_.filePath("text.png"), "plain text");
        pattern_fixtures::write_raw(dir_.filePath("huge.png"),
                                    pattern_fixtures::png_without_pixels(12000, 9000));
        pattern_fixtures::write_raw(dir_.filePath("blocker"), "a file");
        const QImage tshirt = pattern_fixtures::tshirt_image();
        pattern_fixtures::write_raw(dir_.filePath("cut.jpg"), pattern_fixtures::cut_short(tshirt, "jpeg"));
        pattern_fixtures::write_raw(dir_.filePath("cut.png"), pattern_fixtures::cut_short(tshirt, "png"));
    }

    // parse_sizes trims and upper-cases each comma-separated entry, drops empty ones, falls back
    // to M when none are left, and keeps repeats. Only the ASCII comma separates entries.
    void size_text_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("sizes");
        QTest::newRow("spaces and lower case") << "s, m ,l" << QStringList({"S", "M", "L"});
        QTest::newRow("empty") << "" << QStringList({"M"});
        QTest::newRow("commas only") << " , ," << QStringList({"M"});
        QTest::newRow("repeats stay") << "M,M" << QStringList({"M", "M"});
        QTest::newRow("2xl") << "2xl" << QStringList({"2XL"});
        QTest::newRow("full-width comma is not a separator")
            << QStringLiteral("S，M") << QStringList({QStringLiteral("S，M")});
    }
    void size_text() {
        QFETCH(QString, text);
        QTEST(cli::parse_sizes(text), "sizes");
    }

    // Without optional options the summary records sizes S, M, L and XL, 180 gsm, a 1 cm seam and
    // fit strength 0.45. The success text names the folder as given, and standard error stays
    // empty.
    void success_with_defaults() {
        const QString outdir = dir_.filePath("defaults");
        const Run run = run_cli(body_args(outdir));
        QCOMPARE(run.code, 0);
        QCOMPARE(run.err, QString());
        QCOMPARE(
            run.out,
            QStringLiteral("MVP 版图生成完成:\n- json: %1/inferred_params_and_grading.json\n- outdir: %1\n")
                .arg(outdir));
        const ordered_json summary = read_json(outdir + "/inferred_params_and_grading.json");
        QCOMPARE(summary["sizes"], ordered_json::array({"S", "M", "L", "XL"}));
        QCOMPARE(summary["fabric_weight_gsm"].get<double>(), 180.0);
        QCOMPARE(summary["seam_allowance_cm"].get<double>(), 1.0);
        QCOMPARE(summary["fit_strength"].get<double>(), 0.45);
        QCOMPARE(summary["body_spec"]["height_cm"].get<double>(), 165.0);
    }

    // Covers the --name=value form, a value with a single leading minus (-0.3 is taken as a value,
    // not as an option), exponent notation and surrounding spaces.
    void option_forms() {
        const QString outdir = dir_.filePath("forms");
        QStringList args = body_args(outdir);
        args.replace(args.indexOf("--bust"), "--bust=90.5");
        // The separate value 88 must also be removed, or it would remain as an unrecognised word.
        args.removeAt(args.indexOf("88"));
        args << "--sizes"
             << " s, m ,l"
             << "--fit-strength"
             << "-0.3"
             << "--seam"
             << "1e-1"
             << "--fabric-weight"
             << " 220 ";
        const Run run = run_cli(args);
        QCOMPARE(run.code, 0);
        const ordered_json summary = read_json(outdir + "/inferred_params_and_grading.json");
        QCOMPARE(summary["body_spec"]["bust_cm"].get<double>(), 90.5);
        QCOMPARE(summary["sizes"], ordered_json::array({"S", "M", "L"}));
        QCOMPARE(summary["fit_strength"].get<double>(), -0.3);
        QCOMPARE(summary["seam_allowance_cm"].get<double>(), 0.1);
        QCOMPARE(summary["fabric_weight_gsm"].get<double>(), 220.0);
    }

    void refused_options_data() {
        QTest::addColumn<QStringList>("change");  // option, replacement value ("<drop>" removes it)
        QTest::addColumn<QString>("message");
        QTest::newRow("no image") << QStringList({"--image", "<drop>"})
                                  << QStringLiteral("缺少必需参数: --image");
        QTest::newRow("no height") << QStringList({"--height", "<drop>"})
                                   << QStringLiteral("缺少必需参数: --height");
        QTest::newRow("letters") << QStringList({"--bust", "abc"})
                                 << QStringLiteral("参数 --bust 必须是数字: 'abc'");
        QTest::newRow("decimal comma")
            << QStringList({"--waist", "88,5"}) << QStringLiteral("参数 --waist 必须是数字: '88,5'");
        // NaN, infinity and text that overflows to infinity are refused as not numbers. -1e308 is
        // finite, so it fails the greater-than-zero check instead. In the value-missing row, a
        // following --waist is not taken as the value of --bust.
        QTest::newRow("nan") << QStringList({"--hip", "nan"}) << QStringLiteral("参数 --hip 必须是数字");
        QTest::newRow("inf") << QStringList({"--shoulder", "inf"})
                             << QStringLiteral("参数 --shoulder 必须是数字");
        QTest::newRow("overflow") << QStringList({"--height", "1e999"})
                                  << QStringLiteral("参数 --height 必须是数字");
        QTest::newRow("empty") << QStringList({"--bust", ""}) << QStringLiteral("参数 --bust 必须是数字");
        QTest::newRow("negative bust")
            << QStringList({"--bust", "-88"}) << QStringLiteral("参数 --bust 必须是大于 0 的数字: '-88'");
        QTest::newRow("zero height") << QStringList({"--height", "0"})
                                     << QStringLiteral("参数 --height 必须是大于 0 的数字: '0'");
        QTest::newRow("negative overflow")
            << QStringList({"--hip", "-1e308"}) << QStringLiteral("参数 --hip 必须是大于 0 的数字");
        QTest::newRow("optional number")
            << QStringList({"--seam", "wide"}) << QStringLiteral("参数 --seam 必须是数字");
        QTest::newRow("value missing")
            << QStringList({"--bust", "--waist"}) << QStringLiteral("参数 --bust 需要一个值");
        QTest::newRow("unknown option")
            << QStringList({"--colour", "red"}) << QStringLiteral("无法识别的参数: --colour");
        QTest::newRow("stray word") << QStringList({"extra", ""}) << QStringLiteral("无法识别的参数: extra");
    }
    void refused_options() {
        QFETCH(QStringList, change);
        QFETCH(QString, message);
        const QString outdir = dir_.filePath("refused");
        QStringList args = body_args(outdir);
        // Applies the change. <drop> removes the option and its value. An option already present
        // gets the new value, even an empty one. An absent option is appended, with its value only
        // when one is given, so the stray word stands alone.
        const int at = args.indexOf(change[0]);
        if (change[1] == "<drop>") {
            args.erase(args.begin() + at, args.begin() + at + 2);
        } else if (at >= 0) {
            args[at + 1] = change[1];
        } else {
            args << change[0];
            if (!change[1].isEmpty()) {
                args << change[1];
            }
        }
        // A usage error exits with EXIT_USAGE, prints nothing to standard output, and shows the
        // usage line before the message. It is caught before the output folder is created; every
        // row uses the same folder name, so any creation would show.
        const Run run = run_cli(args);
        QCOMPARE(run.code, cli::EXIT_USAGE);
        QCOMPARE(run.out, QString());
        QVERIFY2(run.err.startsWith("usage: qova-pattern [-h] --image IMAGE"), qPrintable(run.err));
        QVERIFY2(run.err.contains("qova-pattern: 错误: " + message), qPrintable(run.err));
        QVERIFY(!QFileInfo::exists(outdir));
    }

    void value_missing_at_end() {
        // An option at the very end with nothing after it is reported as missing its value, just
        // like one followed by another option.
        const Run run = run_cli(body_args(dir_.filePath("end")) << "--sizes");
        QCOMPARE(run.code, cli::EXIT_USAGE);
        QVERIFY(run.err.contains(QStringLiteral("参数 --sizes 需要一个值")));
    }

    void pipeline_failures_data() {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("outdir");
        QTest::addColumn<QString>("sizes");
        QTest::addColumn<QStringList>("extra");  // options given last, so they win
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const QString& image, const QString& outdir,
                            const QString& sizes, const QString& message, const QStringList& extra = {}) {
            QTest::newRow(name) << image << outdir << sizes << extra << message;
        };
        // The file names refer to what initTestCase wrote. blocker is a regular file, so
        // blocker/out cannot be created. xxl is not an accepted spelling, while 2XL is. A bust of
        // 1e308, given after the body arguments, replaces 88.
        row("missing picture", "missing.png", "fail1", "M", QStringLiteral("无法读取图片: "));
        row("unreadable picture", "text.png", "fail2", "M", QStringLiteral("无法读取图片: "));
        row("over the decoding limit", "huge.png", "fail3", "M", QStringLiteral("一亿像素"));
        row("jpeg cut short", "cut.jpg", "fail6", "M", QStringLiteral("无法读取图片: "));
        row("png cut short", "cut.png", "fail7", "M", QStringLiteral("无法读取图片: "));
        row("unwritable folder", "garment.png", "blocker/out", "M", QStringLiteral("无法创建输出目录: "));
        row("unsupported size", "garment.png", "fail5", "m,xxl",
            QStringLiteral("不支持的尺码: XXL, 支持: XS, S, M, L, XL, 2XL"));
        row("drawing overflows", "garment.png", "fail8", "M", QStringLiteral("版片坐标超出范围"),
            {"--bust", "1e308"});
    }
    // Pipeline errors exit with EXIT_FAILED, and standard error starts directly with the error
    // prefix, without the usage text seen for option errors. No success text is printed, and no
    // summary JSON is left in the folder.
    void pipeline_failures() {
        QFETCH(QString, image);
        QFETCH(QString, outdir);
        QFETCH(QString, sizes);
        QFETCH(QStringList, extra);
        QFETCH(QString, message);
        QStringList args = body_args(dir_.filePath(outdir));
        args[args.indexOf("--image") + 1] = dir_.filePath(image);
        args << "--sizes" << sizes << extra;
        const Run run = run_cli(args);
        QCOMPARE(run.code, cli::EXIT_FAILED);
        QVERIFY(!run.out.contains(QStringLiteral("完成")));
        QVERIFY2(run.err.startsWith(QStringLiteral("qova-pattern: 错误: ")), qPrintable(run.err));
        QVERIFY2(run.err.contains(message), qPrintable(run.err));
        QVERIFY(!QFile::exists(dir_.filePath(outdir) + "/inferred_params_and_grading.json"));
    }

    // Both help spellings print the usage line and every option's description to standard output,
    // then exit 0.
    void help() {
        for (const QString& flag : {QStringLiteral("-h"), QStringLiteral("--help")}) {
            const Run run = run_cli({flag});
            QCOMPARE(run.code, 0);
            QCOMPARE(run.err, QString());
            QVERIFY(run.out.startsWith("usage: qova-pattern [-h] --image IMAGE --bust BUST"));
            QVERIFY(run.out.contains(QStringLiteral("AI生图到工业版图MVP（T恤参数化打版）")));
            for (const QString& text :
                 {QStringLiteral("--image IMAGE"), QStringLiteral("输入款式图路径"),
                  QStringLiteral("模特胸围(cm)"), QStringLiteral("模特腰围(cm)"),
                  QStringLiteral("模特臀围(cm)"), QStringLiteral("模特肩宽(cm)"),
                  QStringLiteral("模特身高(cm)"), QStringLiteral("--fabric-weight FABRIC_WEIGHT"),
                  QStringLiteral("面料克重(gsm)"), QStringLiteral("缝份(cm)"),
                  QStringLiteral("款图拟合强度(0-1)"), QStringLiteral("目标尺码，逗号分隔，例如 XS,S,M,L,XL"),
                  QStringLiteral("--outdir OUTDIR"), QStringLiteral("输出目录")}) {
                QVERIFY2(run.out.contains(text), qPrintable(text));
            }
        }
    }

    // The built program: default folder under the working directory, exit statuses, UTF-8 output.
    void executable() {
        QVERIFY2(QFileInfo(EXECUTABLE).isExecutable(), qPrintable(EXECUTABLE));
        QTemporaryDir work;
        // Drops --outdir and its value, so the program falls back to pattern_outputs under the
        // working directory and prints that relative path. One DXF per default size is expected,
        // listed by name.
        QStringList args = body_args("unused");
        args.erase(args.end() - 2, args.end());

        QProcess ok;
        ok.setWorkingDirectory(work.path());
        ok.start(EXECUTABLE, args);
        QVERIFY(ok.waitForFinished(60000));
        QCOMPARE(ok.exitStatus(), QProcess::NormalExit);
        QCOMPARE(ok.exitCode(), 0);
        QCOMPARE(
            QString::fromUtf8(ok.readAllStandardOutput()),
            QStringLiteral("MVP 版图生成完成:\n- json: pattern_outputs/inferred_params_and_grading.json\n"
                           "- outdir: pattern_outputs\n"));
        const QStringList dxf =
            QDir(work.filePath("pattern_outputs")).entryList({"*.dxf"}, QDir::Files, QDir::Name);
        QCOMPARE(dxf, QStringList({"pattern_L.dxf", "pattern_M.dxf", "pattern_S.dxf", "pattern_XL.dxf"}));

        QProcess refused;
        refused.setWorkingDirectory(work.path());
        // Only the bust value is exactly 88, so the anchored pattern replaces just that value with
        // x.
        refused.start(EXECUTABLE, QStringList(args).replaceInStrings(QRegularExpression("^88$"), "x"));
        QVERIFY(refused.waitForFinished(60000));
        QCOMPARE(refused.exitCode(), cli::EXIT_USAGE);
        QVERIFY(
            QString::fromUtf8(refused.readAllStandardError()).contains(QStringLiteral("必须是数字: 'x'")));
        QVERIFY(refused.readAllStandardOutput().isEmpty());

        QProcess failed;
        failed.setWorkingDirectory(work.path());
        // Replacing the picture path with a missing file must give EXIT_FAILED with nothing on
        // standard output.
        failed.start(EXECUTABLE, QStringList(args).replaceInStrings(picture_, work.filePath("none.png")));
        QVERIFY(failed.waitForFinished(60000));
        QCOMPARE(failed.exitCode(), cli::EXIT_FAILED);
        QVERIFY(QString::fromUtf8(failed.readAllStandardError()).contains(QStringLiteral("无法读取图片")));
        QVERIFY(failed.readAllStandardOutput().isEmpty());
    }
};

QOVA_TEST_MAIN(PatternCliTest)
#include "test_pattern_cli.moc"
