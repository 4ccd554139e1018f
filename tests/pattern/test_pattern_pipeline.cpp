/*
 * Runs the whole pipeline on a saved picture and checks what lands in the output folder: the JSON
 * summary, per-size DXF and SVG drawings, the size difference report and the reviewer CSV. A
 * temporary folder, made once per test object, holds the input picture and one subfolder per test.
 * Other tests check that errors stop the run before reports are written. The drawings are also
 * loaded in outside readers (Qt's SVG renderer, rsvg-convert, ezdxf, LibreCAD), and tests pass
 * over a tool that is not installed.
 */
#include "pattern/json_records.h"
#include "pattern/pipeline.h"
#include "pattern_fixtures.h"
#include "test_main.h"

#include <QDir>
#include <QFloat16>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace pattern;
using pattern_fixtures::read_file;
using pattern_fixtures::read_json;

namespace {

// ordered_json keeps keys in insertion order, so comparing these lists checks the order in which
// the pipeline writes keys.
QStringList keys_of(const ordered_json& object) {
    QStringList keys;
    for (const auto& item : object.items()) {
        keys << QString::fromStdString(item.key());
    }
    return keys;
}

// Hidden files are included, so a stray dot-file in an output folder would fail the exact
// file-list comparisons. The list is sorted by name.
QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A Python that can import ezdxf: Debian's own first, since a user-installed one may lack the package.
QString python_with_ezdxf() {
    // Both candidates may name the same interpreter; the probe simply runs it twice.
    QStringList candidates{QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3")};
    for (const QString& python : candidates) {
        if (python.isEmpty() || !QFileInfo(python).isExecutable()) {
            continue;
        }
        QProcess probe;
        // Each probe may take up to 30 seconds. A crash or a nonzero exit counts as lacking ezdxf.
        probe.start(python, {"-c", "import ezdxf"});
        if (probe.waitForFinished(30000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0) {
            return python;
        }
    }
    return {};
}

// Columns of the page that hold ink, counted as runs of neighbouring columns.
int ink_column_runs(const QImage& page) {
    // A column counts as inked if any pixel is darker than gray 160. A new run starts at each
    // switch from a blank column to an inked one, so pieces separated by blank columns count once
    // each.
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < page.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < page.height() && !ink; ++y) {
            ink = qGray(page.pixel(x, y)) < 160;
        }
        runs += ink && !inside ? 1 : 0;
        inside = ink;
    }
    return runs;
}

// The seven measures in the column order used by the diff report and the CSV; each measure is
// followed by its "_vs_M" column.
const QStringList MEASURES = {"chest_width_cm",    "waist_width_cm",   "hip_width_cm",    "shoulder_width_cm",
                              "garment_length_cm", "sleeve_length_cm", "armhole_depth_cm"};

}  // namespace

// Every slot writes into its own subfolder of dir_, so the order in which the tests run does not
// matter.
class PatternPipelineTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Set once in initTestCase; every pipeline run in this class reads the same picture.
    QString picture_;

    QString out(const QString& name) { return dir_.filePath(name); }

    // Runs at 180 gsm with a 1.0 seam allowance, so the base measures match the worked example
    // apart from the fit.
    PipelineResult run(const QString& outdir, const QStringList& sizes, double fit_strength = 0.45) {
        return run_pipeline(picture_, pattern_fixtures::example_body(), outdir, 180.0, 1.0, sizes,
                            fit_strength);
    }

  private slots:
    void initTestCase() {
        // Box ratios 0.5 and 0.6: the base measures are those of the worked example.
        picture_ = pattern_fixtures::save_png(dir_.path(), "garment.png", pattern_fixtures::half_box_image());
    }

    void no_sizes_means_m_only() {
        const QString outdir = out("only_m/nested");
        // An empty size list means M alone, and the nested output folder is created on the way.
        const PipelineResult result = run(outdir, {});
        QCOMPARE(result.outdir, outdir);
        QCOMPARE(result.json, outdir + "/inferred_params_and_grading.json");
        QCOMPARE(files_in(outdir),
                 QStringList({"inferred_params_and_grading.json", "pattern_M.dxf", "pattern_M.svg",
                              "reviewer_size_check.csv", "size_diff_report.json"}));

        const ordered_json rows = read_json(outdir + "/size_diff_report.json");
        QCOMPARE(rows.size(), size_t(1));
        QStringList expected_keys{"size"};
        for (const QString& m : MEASURES) {
            expected_keys << m << m + "_vs_M";
            // With only M, every difference from M is written as "+0.00", not as a bare or
            // negative zero.
            QCOMPARE(QString::fromStdString(rows[0][(m + "_vs_M").toStdString()]), QString("+0.00"));
        }
        QCOMPARE(keys_of(rows[0]), expected_keys);
        QCOMPARE(QString::fromStdString(rows[0]["chest_width_cm"]), QString("57.43"));

        const QList<QByteArray> lines = read_file(outdir + "/reviewer_size_check.csv").split('\n');
        // The lines end in CRLF, so splitting on '\n' leaves a trailing '\r' on each line and one
        // empty piece after the last line.
        QCOMPARE(lines.size(), 3);  // header, M, and nothing after the last line end
        QVERIFY(lines[1].startsWith("M,57.43,+0.00,"));
        QVERIFY(lines[1].endsWith(",PASS\r"));
        QVERIFY(!lines[1].contains("FAIL"));

        const ordered_json summary = read_json(result.json);
        QCOMPARE(summary["sizes"], ordered_json::array({"M"}));
    }

    void sizes_without_m() {
        const QString outdir = out("l_s");
        run(outdir, {"L", "S"});
        // The diff rows and the CSV are measured against M, so without M the report is an empty
        // array and no CSV is written. The summary still names the CSV path.
        QCOMPARE(read_file(outdir + "/size_diff_report.json"), QByteArray("[]"));
        QVERIFY(!QFile::exists(outdir + "/reviewer_size_check.csv"));
        const ordered_json summary = read_json(outdir + "/inferred_params_and_grading.json");
        QCOMPARE(keys_of(summary["files"]), QStringList({"L", "S"}));
        QCOMPARE(keys_of(summary["size_params"]), QStringList({"L", "S"}));
        QCOMPARE(QString::fromStdString(summary["reviewer_csv"]), outdir + "/reviewer_size_check.csv");
        QCOMPARE(QString::fromStdString(summary["files"]["S"]["dxf"]), outdir + "/pattern_S.dxf");
    }

    void rows_follow_size_order() {
        const QString outdir = out("order");
        // The rows follow the fixed size order with the duplicate collapsed. The summary's "sizes"
        // keeps the request exactly as given, while "size_params" keeps the first appearance of
        // each size.
        run(outdir, {"L", "XS", "M", "M"});
        QStringList sizes;
        for (const auto& row : read_json(outdir + "/size_diff_report.json")) {
            sizes << QString::fromStdString(row["size"]);
        }
        QCOMPARE(sizes, QStringList({"XS", "M", "L"}));
        const ordered_json summary = read_json(outdir + "/inferred_params_and_grading.json");
        QCOMPARE(summary["sizes"], ordered_json::array({"L", "XS", "M", "M"}));
        QCOMPARE(keys_of(summary["size_params"]), QStringList({"L", "XS", "M"}));
    }

    void unsupported_size_stops_before_reports() {
        const QString outdir = out("xxl");
        try {
            run(outdir, {"M", "XXL"});
            QFAIL("no error");
        } catch (const UnsupportedSizeError& e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("不支持的尺码: XXL, 支持: XS, S, M, L, XL, 2XL"));
        }
        // Drawings for sizes before the unsupported one are already on disk, but neither report
        // nor the summary is written.
        QCOMPARE(files_in(outdir), QStringList({"pattern_M.dxf", "pattern_M.svg"}));
    }

    void reviewer_csv() {
        const QString outdir = out("csv");
        run(outdir, {"S", "M", "L", "XL"});
        const QByteArray csv = read_file(outdir + "/reviewer_size_check.csv");
        // No UTF-8 byte order mark, and every line ends in CRLF with no bare LF.
        QVERIFY(!csv.startsWith("\xEF\xBB\xBF"));
        QVERIFY(csv.endsWith("\r\n"));
        QCOMPARE(csv.count('\n'), csv.count("\r\n"));

        QStringList header{"size"};
        for (const QString& m : MEASURES) {
            header << m << m + "_vs_M";
        }
        for (const QString& m : MEASURES) {
            header << m + "_target_vs_M" << m + "_deviation" << m + "_tol" << m + "_pass";
        }
        header << "overall_pass";
        // One size column, seven pairs of value and "_vs_M", seven groups of four check columns,
        // and the overall verdict: 1 + 14 + 28 + 1 = 44.
        QCOMPARE(header.size(), 44);

        const QStringList lines = QString::fromUtf8(csv).split("\r\n", Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], header.join(','));
        QStringList sizes;
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList fields = lines[i].split(',');
            QCOMPARE(fields.size(), 44);
            sizes << fields[0];
            QCOMPARE(fields.last(), QString("PASS"));
        }
        QCOMPARE(sizes, QStringList({"S", "M", "L", "XL"}));
        // S against M: the grading moves exactly the expected increments, so every deviation is "+0.00".
        const QStringList s = lines[1].split(',');
        // Column 15 is the first check group (chest): S is one step below M, so the target is
        // −2.00 with a tolerance of ±0.50.
        QCOMPARE(s.mid(15, 4), QStringList({"-2.00", "+0.00", QStringLiteral("±0.50"), "PASS"}));
        const QStringList xl = lines[4].split(',');
        // Column 39 starts the seventh check group, armhole. XL is two steps above M, so the
        // target is 2 × 0.35 = +0.70, with a tolerance of ±0.30.
        QCOMPARE(xl.mid(39, 4), QStringList({"+0.70", "+0.00", QStringLiteral("±0.30"), "PASS"}));
        QVERIFY(!csv.contains("-0.00"));
    }

    void summary() {
        const QString outdir = out(QStringLiteral("版图输出"));
        const PipelineResult result =
            run_pipeline(picture_, pattern_fixtures::example_body(), outdir, 200.0, 1.5, {"M", "2XL"}, 1.7);
        const QByteArray bytes = read_file(result.json);
        // Two-space indentation, no trailing newline, and the bust written as 88.0.
        QVERIFY(bytes.startsWith("{\n  \"body_spec\": {\n    \"bust_cm\": 88.0,"));
        QVERIFY(bytes.contains(QStringLiteral("版图输出").toUtf8()));  // written as is, not escaped
        QVERIFY(!bytes.endsWith('\n'));

        const ordered_json j = ordered_json::parse(bytes.toStdString());
        QCOMPARE(keys_of(j),
                 QStringList({"body_spec", "silhouette", "style_observation", "fit_report", "fit_strength",
                              "base_rule_params", "base_fitted_params", "base_size", "sizes",
                              "grade_rule_per_step", "fabric_weight_gsm", "seam_allowance_cm", "size_params",
                              "files", "size_diff_report", "reviewer_csv"}));
        QCOMPARE(keys_of(j["silhouette"]), QStringList({"img_w", "img_h", "x0", "y0", "x1", "y1", "bbox_w",
                                                        "bbox_h", "width_ratio", "height_ratio"}));
        QCOMPARE(j["silhouette"]["width_ratio"].get<double>(), 0.5);
        QCOMPARE(keys_of(j["style_observation"]),
                 QStringList({"neck_to_chest", "waist_to_chest", "hip_to_chest", "hem_to_chest",
                              "shoulder_to_chest", "raw_profile", "anchor_points"}));
        QCOMPARE(keys_of(j["style_observation"]["anchor_points"]),
                 QStringList({"meta", "shoulder", "chest", "waist", "hip", "hem", "neck"}));
        QCOMPARE(keys_of(j["fit_report"]),
                 QStringList({"detail", "before_mae", "after_mae", "improvement", "structure_detail",
                              "structure_before_mae", "structure_after_mae", "structure_improvement"}));
        QCOMPARE(j["fit_strength"].get<double>(), 1.7);  // as passed; the fit itself used 1
        QCOMPARE(j["fabric_weight_gsm"].get<double>(), 200.0);
        QCOMPARE(j["seam_allowance_cm"].get<double>(), 1.5);
        QCOMPARE(j["base_size"], ordered_json("M"));
        QCOMPARE(keys_of(j["grade_rule_per_step"]).first(), QString("chest_width_cm"));
        QCOMPARE(j["grade_rule_per_step"]["armhole_depth_cm"].get<double>(), 0.35);
        QCOMPARE(keys_of(j["base_rule_params"]).last(), QString("ease_cm"));

        // 200 gsm: drape 1/7, ease 6 + 6.857 + 0.286.
        SilhouetteBox box;
        box.width_ratio = 0.5;
        box.height_ratio = 0.6;
        const PatternParams base = infer_pattern_params(pattern_fixtures::example_body(), box, 200.0);
        // The summary sections must equal what the public functions give when run on the same
        // inputs, so the pipeline adds nothing of its own to them.
        QCOMPARE(j["base_rule_params"], to_json(base));
        QCOMPARE(j["base_rule_params"]["ease_cm"].get<double>(), 13.14);
        const StyleObservation observation = infer_style_observation(picture_);
        const PatternParams fitted = apply_style_fit(base, observation, 1.0);
        QCOMPARE(j["base_fitted_params"], to_json(fitted));
        QCOMPARE(j["fit_report"], to_json(build_fit_report(observation, base, fitted)));
        QCOMPARE(j["size_params"]["2XL"], to_json(grade_params(fitted, "2XL")));
        QCOMPARE(QString::fromStdString(j["size_diff_report"]), outdir + "/size_diff_report.json");
    }

    void folder_is_reused() {
        const QString outdir = out("reuse");
        run(outdir, {"XS", "XL"});
        // The second run leaves the first run's drawings in place and overwrites only the summary
        // and the reports.
        run(outdir, {"S", "M"});
        // Drawings of earlier sizes stay beside the new ones; the reports are the new run's.
        QCOMPARE(files_in(outdir).filter(".dxf"),
                 QStringList({"pattern_M.dxf", "pattern_S.dxf", "pattern_XL.dxf", "pattern_XS.dxf"}));
        QCOMPARE(read_json(outdir + "/inferred_params_and_grading.json")["sizes"],
                 ordered_json::array({"S", "M"}));
    }

    void failures_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("outdir");
        QTest::addColumn<QString>("message");
        // Each row expects a fragment of the error text. The picture rows fail while reading the
        // image, and the last two fail while creating the output folder.
        QTest::newRow("missing picture") << "missing.png"
                                         << "f1" << QStringLiteral("无法读取图片: ");
        QTest::newRow("not a picture") << "text.png"
                                       << "f2" << QStringLiteral("无法读取图片: ");
        // The file declares 20000 × 20000 pixels but holds no pixel data, so it is refused by size
        // rather than decoded.
        QTest::newRow("over the decoding limit") << "huge.png"
                                                 << "f3" << QStringLiteral("一亿像素");
        QTest::newRow("jpeg cut short") << "cut.jpg"
                                        << "f6" << QStringLiteral("无法读取图片: ");
        QTest::newRow("png cut short") << "cut.png"
                                       << "f7" << QStringLiteral("无法读取图片: ");
        QTest::newRow("folder is a file") << "garment.png"
                                          << "blocker" << QStringLiteral("无法创建输出目录: ");
        QTest::newRow("parent is a file") << "garment.png"
                                          << "blocker/out" << QStringLiteral("无法创建输出目录: ");
    }
    void failures() {
        QFETCH(QString, picture);
        QFETCH(QString, outdir);
        QFETCH(QString, message);
        // The broken inputs are rewritten for every data row, since this slot runs once per row.
        pattern_fixtures::write_raw(out("text.png"), "plain text");
        pattern_fixtures::write_raw(out("huge.png"), pattern_fixtures::png_without_pixels(20000, 20000));
        pattern_fixtures::write_raw(out("blocker"), "a file");
        const QImage tshirt = pattern_fixtures::tshirt_image();
        pattern_fixtures::write_raw(out("cut.jpg"), pattern_fixtures::cut_short(tshirt, "jpeg"));
        pattern_fixtures::write_raw(out("cut.png"), pattern_fixtures::cut_short(tshirt, "png"));
        try {
            // The defaults are used for weight, seam, sizes and strength.
            run_pipeline(out(picture), pattern_fixtures::example_body(), out(outdir));
            QFAIL("no error");
        } catch (const std::exception& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
        // Whichever step fails, neither the summary nor the M drawing may be left behind.
        QVERIFY(!QFile::exists(out(outdir) + "/inferred_params_and_grading.json"));
        QVERIFY(!QFile::exists(out(outdir) + "/pattern_M.svg"));
    }

    void absurd_measurements_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("refused_before_writing");
        // Negative, zero, not-a-number and infinite measures are refused before the output folder
        // is made.
        QTest::newRow("negative bust") << "bust" << -88.0 << true;
        QTest::newRow("zero waist") << "waist" << 0.0 << true;
        QTest::newRow("hip not a number") << "hip" << std::nan("") << true;
        QTest::newRow("infinite height") << "height" << HUGE_VAL << true;
        QTest::newRow("negative shoulder") << "shoulder" << -38.0 << true;
        // Finite, but the drawing's coordinates overflow: the writer refuses it.
        QTest::newRow("bust 1e308") << "bust" << 1e308 << false;
    }
    void absurd_measurements() {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(bool, refused_before_writing);
        BodySpec body = pattern_fixtures::example_body();
        double* target = field == "bust"     ? &body.bust_cm
                         : field == "waist"  ? &body.waist_cm
                         : field == "hip"    ? &body.hip_cm
                         : field == "height" ? &body.height_cm
                                             : &body.shoulder_cm;
        *target = value;
        const QString outdir = out("absurd/" + QString::fromLatin1(QTest::currentDataTag()));
        // Every size is requested, so the whole pipeline runs up to the point where it refuses.
        QVERIFY_EXCEPTION_THROWN(run_pipeline(picture_, body, outdir, 180.0, 1.0, SIZE_ORDER, 0.45),
                                 InvalidMeasureError);
        // The 1e308 bust gets as far as creating the folder, but nothing is written in it. For the
        // other rows the folder does not exist, and its file list is empty.
        QCOMPARE(QFileInfo::exists(outdir), !refused_before_writing);
        QCOMPARE(files_in(outdir), QStringList());
    }

    // What cutting and viewing programs do with the files: strict DXF loading, SVG parsing and rendering.
    void drawings_load_in_strict_readers() {
        const QString outdir = out("all_sizes");
        run(outdir, SIZE_ORDER);
        QCOMPARE(files_in(outdir).filter(".dxf").size(), 6);

        for (const QString& svg : files_in(outdir).filter(".svg")) {
            QSvgRenderer renderer(outdir + "/" + svg);
            QVERIFY2(renderer.isValid(), qPrintable(svg));
            QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            renderer.render(&painter);
            painter.end();
            // Each rendered sheet is at least 1400 × 900. The sample points at x = 120 assume this
            // layout.
            QVERIFY(image.width() >= 1400 && image.height() >= 900);
            QCOMPARE(image.pixel(5, 5), qRgb(255, 255, 255));  // the white sheet
            QVERIFY(qGray(image.pixel(120, 300)) < 128);       // the front centre line
            // The hem is on the sheet: the front centre line runs down to the lowest drawn row.
            int lowest = 0;
            for (int y = 0; y < image.height(); ++y) {
                const QRgb pixel = image.pixel(120, y);
                // Only opaque dark pixels count, so transparent margins below the sheet are not
                // taken for ink.
                if (qAlpha(pixel) == 255 && qGray(pixel) < 128) {
                    lowest = y;
                }
            }
            // The hem lies below row 700 and at least 100 pixels above the bottom edge.
            QVERIFY2(lowest > 700 && lowest < image.height() - 100, qPrintable(svg));
        }
        const QString rsvg = QStandardPaths::findExecutable("rsvg-convert");
        // rsvg-convert is optional. When it is present, each SVG must convert without error, and
        // the PNG must match the SVG's default size.
        if (!rsvg.isEmpty()) {
            for (const QString& svg : files_in(outdir).filter(".svg")) {
                QProcess convert;
                convert.start(rsvg, {"-o", out("render.png"), outdir + "/" + svg});
                QVERIFY(convert.waitForFinished(30000));
                QVERIFY2(convert.exitCode() == 0, convert.readAllStandardError().constData());
                QCOMPARE(QImage(out("render.png")).size(), QSvgRenderer(outdir + "/" + svg).defaultSize());
            }
        }

        const QString python = python_with_ezdxf();
        if (python.isEmpty()) {
            // QSKIP comes after the SVG checks, so those checks still count when ezdxf is absent.
            QSKIP("python3 with ezdxf is not installed");
        }
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(python, {QStringLiteral(QOVA_SOURCE_DIR "/tests/pattern/check_exports.py"), outdir});
        QVERIFY(check.waitForFinished(60000));
        const QByteArray report = check.readAll();
        QVERIFY2(check.exitCode() == 0, report.constData());
        // Six DXF and six SVG drawings give the 12 files.
        QVERIFY2(report.contains("checked 12 files"), report.constData());
    }

    void drawings_render_in_a_cad_program_data() {
        QTest::addColumn<QString>("size");
        QTest::newRow("XS") << "XS";
        QTest::newRow("2XL") << "2XL";
    }
    // A CAD program prints the three pieces side by side with clear space between them.
    void drawings_render_in_a_cad_program() {
        QFETCH(QString, size);
        const QString librecad = QStandardPaths::findExecutable("librecad");
        const QString pdftoppm = QStandardPaths::findExecutable("pdftoppm");
        if (librecad.isEmpty() || pdftoppm.isEmpty()) {
            QSKIP("LibreCAD (librecad dxf2pdf) or pdftoppm is not installed");
        }
        const QString outdir = out("cad_" + size);
        run(outdir, {size});
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // LibreCAD is a GUI program, so the offscreen platform lets it run without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess print;
        print.setProcessEnvironment(env);
        print.setProcessChannelMode(QProcess::MergedChannels);
        // dxf2pdf writes the PDF into outdir under the drawing's base name, which the next line
        // builds.
        print.start(librecad, {"dxf2pdf", "-a", "-t", outdir, outdir + "/pattern_" + size + ".dxf"});
        QVERIFY(print.waitForFinished(60000));
        const QString pdf = outdir + "/pattern_" + size + ".pdf";
        QVERIFY2(QFile::exists(pdf), print.readAll().constData());

        QProcess raster;
        // One page at 72 dpi, written as page.png.
        raster.start(pdftoppm, {"-png", "-r", "72", "-singlefile", pdf, outdir + "/page"});
        QVERIFY(raster.waitForFinished(60000));
        const QImage page(outdir + "/page.png");
        QVERIFY(!page.isNull());
        // Three runs of inked columns mean three pieces drawn side by side with blank columns
        // between them.
        QCOMPARE(ink_column_runs(page), 3);
    }
};

QOVA_TEST_MAIN(PatternPipelineTest)
#include "test_pattern_pipeline.moc"
