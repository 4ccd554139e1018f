/*
 * Checks the pattern pieces and the two drawing formats built from them. Fixed round parameters
 * give pieces whose points can be checked in millimetres. The SVG text is compared whole, while
 * the DXF is parsed back by entities_of into entities with their group codes, so outlines, seam
 * lines, notches, grain lines and labels can be checked one by one. Graded pieces for two bodies
 * in every size check that pieces never touch and fit on the SVG sheet. Other slots cover
 * non-finite coordinates, seam-line offsets and how the export functions behave when writing
 * fails.
 */
#include "pattern/inference.h"
#include "pattern/pieces.h"
#include "pattern_fixtures.h"
#include "test_main.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

#ifdef Q_OS_UNIX
#include <sys/resource.h>

#include <csignal>
#endif

using namespace pattern;

namespace {

// Round numbers: half chest 260 mm, cap width 239.2 mm, body length 610 mm.
PatternParams round_params() {
    // Values are given in centimetres, and points come out in millimetres: a 40 cm shoulder puts
    // the shoulder point at x 200, a 20 cm armhole puts the underarm at y 200, and a 14 cm neck
    // gives a 70 mm half neck.
    PatternParams p;
    p.chest_width_cm = 50;
    p.waist_width_cm = 40;
    p.hip_width_cm = 52;
    p.shoulder_width_cm = 40;
    p.garment_length_cm = 60;
    p.armhole_depth_cm = 20;
    p.neck_width_cm = 14;
    p.neck_depth_front_cm = 10;
    p.neck_depth_back_cm = 4;
    p.sleeve_length_cm = 20;
    p.sleeve_opening_cm = 16;
    p.ease_cm = 12;
    return p;
}

// One DXF entity: its type from group 0, its layer from group 8, and every other code and value in
// file order, so repeated codes such as the 10/20 vertex pairs keep their sequence.
struct Entity {
    QString type;
    QString layer;
    QList<QPair<QString, QString>> groups;

    QStringList values(const QString& code) const {
        QStringList out;
        for (const auto& g : groups) {
            if (g.first == code) {
                out << g.second;
            }
        }
        return out;
    }
    // Pairs the n-th x (code 10) with the n-th y (code 20) and negates y back, because the writer
    // stores downward y as negative values.
    QList<QPointF> points() const {
        const QStringList xs = values("10");
        const QStringList ys = values("20");
        QList<QPointF> out;
        for (int i = 0; i < xs.size(); ++i) {
            out << QPointF(xs[i].toDouble(), -ys[i].toDouble());
        }
        return out;
    }
};

// Reads the text two lines at a time as group code and value, starting after the ENTITIES marker
// and stopping at the ENDSEC that closes it. Code 0 opens a new entity. Splitting on newline alone
// is enough, since dxf_frame checks that no carriage return is written.
QList<Entity> entities_of(const QByteArray& dxf) {
    const QStringList lines = QString::fromUtf8(dxf).split('\n');
    QList<Entity> out;
    const int start = lines.indexOf("ENTITIES") + 1;
    for (int i = start; i + 1 < lines.size(); i += 2) {
        if (lines[i] == "0") {
            if (lines[i + 1] == "ENDSEC") {
                break;
            }
            out.append(Entity{lines[i + 1], {}, {}});
        } else if (lines[i] == "8") {
            out.last().layer = lines[i + 1];
        } else {
            out.last().groups.append({lines[i], lines[i + 1]});
        }
    }
    return out;
}

QStringList types_and_layers(const QList<Entity>& entities) {
    QStringList out;
    for (const Entity& e : entities) {
        out << e.type + "/" + e.layer;
    }
    return out;
}

// Graded pieces of a real inference: the example body, or a tall broad one in a loose cut.
Pieces graded_pieces(bool broad, const QString& size) {
    // Both variants go through inference, grading and building with a 1 cm seam. The box carries
    // only its two ratios, and the broad body uses a wider, taller box.
    BodySpec body = pattern_fixtures::example_body();
    SilhouetteBox box;
    box.width_ratio = 0.5;
    box.height_ratio = 0.6;
    if (broad) {
        body = {130, 120, 136, 50, 192};
        box.width_ratio = 0.7;
        box.height_ratio = 0.95;
    }
    return build_tshirt_panels(grade_params(infer_pattern_params(body, box, 120.0), size), 1.0);
}

struct XRange {
    // Starts inverted, so the first add sets both ends.
    double min = 1e300;
    double max = -1e300;
    void add(double x) {
        min = std::min(min, x);
        max = std::max(max, x);
    }
};

// The points of each SVG polyline, and the sheet's declared size.
QList<QList<QPointF>> svg_polylines(const QByteArray& svg) {
    // Reads only the points attribute of each polyline: pairs are split on spaces, then x from y
    // on the comma.
    QList<QList<QPointF>> out;
    const QRegularExpression polyline(QStringLiteral("<polyline points=\"([^\"]*)\""));
    auto it = polyline.globalMatch(QString::fromUtf8(svg));
    while (it.hasNext()) {
        QList<QPointF> points;
        for (const QString& pair : it.next().captured(1).split(' ')) {
            const QStringList xy = pair.split(',');
            points << QPointF(xy[0].toDouble(), xy[1].toDouble());
        }
        out << points;
    }
    return out;
}

}  // namespace

class PatternDrawingsTest : public QObject {
    Q_OBJECT

  private slots:
    // A 1 cm seam adds 10 mm to the seamless chest, length and sleeve length (250 -> 260, 600 ->
    // 610, 200 -> 210), while the cap width goes from 230 to 239.2.
    void panel_geometry_data() {
        QTest::addColumn<double>("seam");
        QTest::addColumn<double>("half_chest");
        QTest::addColumn<double>("length");
        QTest::addColumn<double>("cap_width");
        QTest::addColumn<double>("sleeve_length");
        QTest::newRow("seam 1.0") << 1.0 << 260.0 << 610.0 << 239.2 << 210.0;
        QTest::newRow("seam 0") << 0.0 << 250.0 << 600.0 << 230.0 << 200.0;
    }
    void panel_geometry() {
        QFETCH(double, seam);
        QFETCH(double, half_chest);
        QFETCH(double, length);
        QFETCH(double, cap_width);
        QFETCH(double, sleeve_length);
        const Pieces pieces = build_tshirt_panels(round_params(), seam);
        QCOMPARE(pieces.size(), size_t(3));
        QCOMPARE(pieces[0].key, std::string("front_body"));
        QCOMPARE(pieces[1].key, std::string("back_body"));
        QCOMPARE(pieces[2].key, std::string("sleeve"));

        // The front outline has nine points. The underarm is at y 200; the waist and hip lie at
        // 0.58 and 0.78 of the length, and the hem at the full length. The neck follows, with its
        // centre at depth 100 mm and its side at x 70.
        const auto& front = pieces[0].points;
        QCOMPARE(front.size(), size_t(9));
        QCOMPARE(front[1].x, 200.0);  // the shoulder takes no allowance
        QCOMPARE(front[2].x, half_chest);
        QCOMPARE(front[2].y, 200.0);
        QCOMPARE(front[3].y, 0.58 * length);
        QCOMPARE(front[4].y, 0.78 * length);
        QCOMPARE(front[5].y, length);
        QCOMPARE(front[7].x, 0.0);
        QCOMPARE(front[7].y, 100.0);  // front depth 10 cm
        QCOMPARE(front[8].x, 70.0);
        QCOMPARE(pieces[1].points[7].y, 40.0);  // the back uses its own depth

        // The sleeve has seven points, closed by repeating the first. The cap height is 0.62 x 200
        // = 124, and the hem width is 0.44 of the cap width.
        const auto& sleeve = pieces[2].points;
        QCOMPARE(sleeve.size(), size_t(7));
        QCOMPARE(sleeve[0].y, 124.0);  // cap height 0.62 x armhole
        QCOMPARE(sleeve[3].x, cap_width);
        QCOMPARE(sleeve[4].y, sleeve_length);
        QCOMPARE(sleeve[4].x - sleeve[5].x, 0.44 * cap_width);
        QCOMPARE(sleeve[6].x, sleeve[0].x);
        QCOMPARE(sleeve[6].y, sleeve[0].y);
    }

    // Each piece is shifted onto a 1400 x 900 sheet with two-decimal coordinates: the front by
    // (120, 120), the back by (480, 120) and the sleeve by (860, 140). Each label sits 14 units
    // above its piece's top.
    void svg_document_text() {
        const QByteArray svg = svg_document(build_tshirt_panels(round_params(), 1.0));
        const QByteArray expected =
            "<?xml version='1.0' encoding='UTF-8'?>\n"
            "<svg xmlns='http://www.w3.org/2000/svg' width='1400' height='900' viewBox='0 0 1400 900'>\n"
            "<rect width='100%' height='100%' fill='white' />\n"
            "<text x='40' y='42' font-size='24' fill='#111'>Pattern MVP (mm)</text>\n"
            "<polyline points=\"120.00,120.00 320.00,120.00 380.00,320.00 330.00,473.80 390.00,595.80 "
            "390.00,730.00 120.00,730.00 120.00,220.00 190.00,120.00\" fill=\"none\" stroke=\"#111\" "
            "stroke-width=\"1.2\" />\n"
            "<text x='120' y='106' font-size='18' fill='#333'>front_body</text>\n"
            "<polyline points=\"480.00,120.00 680.00,120.00 740.00,320.00 690.00,473.80 750.00,595.80 "
            "750.00,730.00 480.00,730.00 480.00,160.00 550.00,120.00\" fill=\"none\" stroke=\"#111\" "
            "stroke-width=\"1.2\" />\n"
            "<text x='480' y='106' font-size='18' fill='#333'>back_body</text>\n"
            "<polyline points=\"860.00,264.00 919.80,140.00 1039.40,140.00 1099.20,264.00 1032.22,350.00 "
            "926.98,350.00 860.00,264.00\" fill=\"none\" stroke=\"#111\" stroke-width=\"1.2\" />\n"
            "<text x='860' y='126' font-size='18' fill='#333'>sleeve</text>\n"
            "</svg>";
        QCOMPARE(svg, expected);
    }

    void pieces_stand_apart_data() {
        QTest::addColumn<bool>("broad");
        QTest::addColumn<QString>("size");
        for (bool broad : {false, true}) {
            for (const QString& size : SIZE_ORDER) {
                QTest::addRow("%s %s", broad ? "broad" : "example", qPrintable(size)) << broad << size;
            }
        }
    }
    // Cutting software takes touching outlines for one piece, and a sheet that clips the hem loses it.
    void pieces_stand_apart() {
        // Runs for both bodies and for every size in SIZE_ORDER.
        QFETCH(bool, broad);
        QFETCH(QString, size);
        const Pieces pieces = graded_pieces(broad, size);

        // DXF: everything a piece draws (outline, seam line, notches, grain, labels) in one x range.
        const QList<Entity> entities = entities_of(dxf_document(pieces, 1.0));
        // Each piece writes seven entities in piece order, so entities 0..6, 7..13 and 14..20 each
        // belong to one piece. Both start (10) and end (11) x values count toward a piece's range.
        QCOMPARE(entities.size(), 21);
        QList<XRange> dxf;
        for (int piece = 0; piece < 3; ++piece) {
            XRange range;
            for (int i = piece * 7; i < piece * 7 + 7; ++i) {
                for (const QString& x : entities[i].values("10") + entities[i].values("11")) {
                    range.add(x.toDouble());
                }
            }
            dxf << range;
        }
        QCOMPARE(entities[0].values("10").first(), QString("0.000"));  // the front body keeps its place
        // Each piece must start at least 20 mm to the right of where the previous one ends. The
        // 1e-9 absorbs rounding in the printed numbers.
        for (int i = 1; i < 3; ++i) {
            QVERIFY2(dxf[i].min >= dxf[i - 1].max + 20.0 - 1e-9,
                     qPrintable(QStringLiteral("piece %1 starts at %2, the one before ends at %3")
                                    .arg(i)
                                    .arg(dxf[i].min)
                                    .arg(dxf[i - 1].max)));
        }

        // SVG: the same clear space, and every point inside the sheet with the margin kept.
        const QByteArray svg = svg_document(pieces);
        // The sheet size is read from the root element. Width and height must equal the viewBox
        // and must not fall below 1400 x 900.
        const QRegularExpressionMatch sheet =
            QRegularExpression(QStringLiteral("width='(\\d+)' height='(\\d+)' viewBox='0 0 (\\d+) (\\d+)'"))
                .match(QString::fromUtf8(svg));
        QVERIFY(sheet.hasMatch());
        const int width = sheet.captured(1).toInt();
        const int height = sheet.captured(2).toInt();
        QCOMPARE(sheet.captured(3).toInt(), width);
        QCOMPARE(sheet.captured(4).toInt(), height);
        QVERIFY(width >= 1400 && height >= 900);
        const QList<QList<QPointF>> polylines = svg_polylines(svg);
        QCOMPARE(polylines.size(), 3);
        double right = 0.0;
        double bottom = 0.0;
        QList<XRange> drawn;
        for (const QList<QPointF>& points : polylines) {
            XRange range;
            for (const QPointF& p : points) {
                QVERIFY(p.x() >= 0.0 && p.y() >= 0.0);
                range.add(p.x());
                right = std::max(right, p.x());
                bottom = std::max(bottom, p.y());
            }
            drawn << range;
        }
        QCOMPARE(drawn[0].min, 120.0);  // the front body keeps its place
        for (int i = 1; i < 3; ++i) {
            QVERIFY(drawn[i].min >= drawn[i - 1].max + 20.0 - 1e-9);
        }
        // The right and bottom keep a 120 mm margin. Beyond the minimum, the width and height may
        // exceed the drawing plus margin by under 1 mm.
        QVERIFY(right + 120.0 <= width && bottom + 120.0 <= height);
        // The sheet grows only as far as it must.
        QVERIFY(width == 1400 || width < right + 121.0);
        QVERIFY(height == 900 || height < bottom + 121.0);
    }

    void non_finite_coordinates_are_refused_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("seam");
        // An overflowed chest, a NaN length and an infinite seam all build pieces without error.
        // They are refused once turned into either document, and the exports leave no file behind,
        // hidden ones included.
        QTest::newRow("chest overflowed") << "chest" << HUGE_VAL << 1.0;
        QTest::newRow("length not a number") << "length" << std::nan("") << 1.0;
        QTest::newRow("seam overflowed") << "" << 0.0 << HUGE_VAL;
    }
    void non_finite_coordinates_are_refused() {
        QFETCH(QString, field);
        QFETCH(double, value);
        QFETCH(double, seam);
        PatternParams params = round_params();
        if (field == "chest") {
            params.chest_width_cm = value;
        } else if (field == "length") {
            params.garment_length_cm = value;
        }
        const Pieces pieces = build_tshirt_panels(params, seam);
        QVERIFY_EXCEPTION_THROWN(svg_document(pieces), InvalidMeasureError);
        QVERIFY_EXCEPTION_THROWN(dxf_document(pieces, seam), InvalidMeasureError);
        QTemporaryDir dir;
        QVERIFY_EXCEPTION_THROWN(export_svg(pieces, dir.filePath("p.svg")), InvalidMeasureError);
        QVERIFY_EXCEPTION_THROWN(export_dxf(pieces, dir.filePath("p.dxf"), seam), InvalidMeasureError);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void dxf_frame() {
        const QByteArray dxf = dxf_document(build_tshirt_panels(round_params(), 1.0), 1.0);
        const QStringList lines = QString::fromUtf8(dxf).split('\n');
        // The header declares AC1015 and $INSUNITS 4, millimetres. TABLES is empty, the text ends
        // with ENDSEC and EOF with no final newline, and only \n line ends are used.
        const QStringList head = {"0", "SECTION",   "2",  "HEADER", "9", "$ACADVER", "1", "AC1015",
                                  "9", "$INSUNITS", "70", "4",      "0", "ENDSEC",   "0", "SECTION",
                                  "2", "TABLES",    "0",  "ENDSEC", "0", "SECTION",  "2", "ENTITIES"};
        QCOMPARE(lines.mid(0, head.size()), head);
        QCOMPARE(lines.mid(lines.size() - 4), QStringList({"0", "ENDSEC", "0", "EOF"}));
        QVERIFY(!dxf.endsWith('\n'));
        QVERIFY(!dxf.contains('\r'));

        const QList<Entity> entities = entities_of(dxf);
        QStringList piece = {"LWPOLYLINE/OUTLINE", "LWPOLYLINE/SEAM", "LINE/NOTCH", "LINE/NOTCH",
                             "LINE/GRAIN",         "TEXT/GRAIN",      "TEXT/ANNOT"};
        // Every piece writes the same seven entity types on the same layers, in the same order.
        QCOMPARE(types_and_layers(entities), piece + piece + piece);
        for (const Entity& e : entities) {
            QCOMPARE(e.values("100").first(), QString("AcDbEntity"));
        }
        // Group 90 is the vertex count, and flag 1 in group 70 marks the polyline closed. The
        // front's fourth vertex lies at y 0.58 x 610 = 353.8, written negated.
        const Entity& outline = entities[0];
        QCOMPARE(outline.values("100"), QStringList({"AcDbEntity", "AcDbPolyline"}));
        QCOMPARE(outline.values("90"), QStringList({"9"}));
        QCOMPARE(outline.values("70"), QStringList({"1"}));
        QCOMPARE(outline.values("20").first(), QString("-0.000"));  // y = 0, negated
        QCOMPARE(outline.values("20")[3], QString("-353.800"));
        // The sleeve writes all seven points, the repeated closing one included. The sleeve is
        // shifted 700 mm right and the back 320 mm right.
        QCOMPARE(entities[14].values("90"), QStringList({"7"}));  // the sleeve keeps its repeated point
        QCOMPARE(entities[14].values("10").first(), QString("700.000"));
        QCOMPARE(entities[7].values("10").first(), QString("320.000"));
    }

    void dxf_marks() {
        const QList<Entity> e = entities_of(dxf_document(build_tshirt_panels(round_params(), 1.0), 1.0));
        // Gathers a line's start x, start y, end x and end y. Notches are 12 mm lines centred on
        // their point: across the outline at the waist (x 210 +- 6) and along the centre at the
        // hem (y 610 +- 6).
        const auto line = [](const Entity& entity) {
            return entity.values("10") + entity.values("20") + entity.values("11") + entity.values("21");
        };
        // Front body: waist point (4th) across, centre-hem point (7th) along.
        QCOMPARE(line(e[2]), QStringList({"204.000", "-353.800", "216.000", "-353.800"}));
        QCOMPARE(line(e[3]), QStringList({"0.000", "-604.000", "0.000", "-616.000"}));
        // Sleeve: second cap point (3rd) and hem point (5th), shifted by 700.
        QCOMPARE(line(e[16]), QStringList({"873.400", "-0.000", "885.400", "-0.000"}));
        QCOMPARE(line(e[17]), QStringList({"872.224", "-204.000", "872.224", "-216.000"}));
        // Grain of a body spanning y 0 .. 610.
        QCOMPARE(line(e[4]), QStringList({"135.000", "-20.000", "135.000", "-590.000"}));
        QCOMPARE(e[5].values("1"), QStringList({"GRAIN"}));
        QCOMPARE(e[5].values("10") + e[5].values("20") + e[5].values("40"),
                 QStringList({"141.000", "-32.000", "8.0"}));
        QCOMPARE(e[5].values("100"), QStringList({"AcDbEntity", "AcDbText", "AcDbText"}));
        // Labels sit above the pieces: y -12 is written 12.
        QCOMPARE(e[6].values("1"), QStringList({"front_body"}));
        // A label starts 5 mm right of its piece's left edge, so the back's label lands at 325 =
        // 320 + 5.
        QCOMPARE(e[6].values("10") + e[6].values("20"), QStringList({"5.000", "12.000"}));
        QCOMPARE(e[13].values("1"), QStringList({"back_body"}));
        QCOMPARE(e[13].values("10"), QStringList({"325.000"}));
        QCOMPARE(e[20].values("1"), QStringList({"sleeve"}));
    }

    void dxf_seam_line_data() {
        QTest::addColumn<double>("seam");
        QTest::newRow("1 cm") << 1.0;
        QTest::newRow("2.5 cm") << 2.5;
        QTest::newRow("none") << 0.0;
    }
    void dxf_seam_line() {
        // For each piece, every seam-line point must lie 10 x seam mm farther from the mean of the
        // outline points than its outline point does. The 0.003 tolerance allows for three-decimal
        // output. With no seam, both lines are written identically.
        QFETCH(double, seam);
        const QList<Entity> e = entities_of(dxf_document(build_tshirt_panels(round_params(), seam), seam));
        for (int first : {0, 7, 14}) {
            const QList<QPointF> outline = e[first].points();
            const QList<QPointF> seam_line = e[first + 1].points();
            QCOMPARE(seam_line.size(), outline.size());
            QPointF centre;
            for (const QPointF& p : outline) {
                centre += p / outline.size();
            }
            for (int i = 0; i < outline.size(); ++i) {
                const double before = std::hypot(outline[i].x() - centre.x(), outline[i].y() - centre.y());
                const double after = std::hypot(seam_line[i].x() - centre.x(), seam_line[i].y() - centre.y());
                QVERIFY2(std::abs(after - before - 10.0 * seam) < 0.003, qPrintable(QString::number(i)));
            }
            if (seam == 0.0) {
                QCOMPARE(e[first + 1].values("10"), e[first].values("10"));
                QCOMPARE(e[first + 1].values("20"), e[first].values("20"));
            }
        }
    }

    void exports_write_the_documents() {
        // Exports must write exactly the bytes the document functions return. A path through a
        // regular file cannot be created, so both exports throw FileWriteError, and afterwards
        // only p.svg, p.dxf and blocker remain.
        QTemporaryDir dir;
        const Pieces pieces = build_tshirt_panels(round_params(), 1.5);
        export_svg(pieces, dir.filePath("p.svg"));
        export_dxf(pieces, dir.filePath("p.dxf"), 1.5);
        QCOMPARE(pattern_fixtures::read_file(dir.filePath("p.svg")), svg_document(pieces));
        QCOMPARE(pattern_fixtures::read_file(dir.filePath("p.dxf")), dxf_document(pieces, 1.5));

        // A folder that is really a file: the write fails loudly and leaves no temporary behind.
        pattern_fixtures::write_raw(dir.filePath("blocker"), "x");
        QVERIFY_EXCEPTION_THROWN(export_svg(pieces, dir.filePath("blocker/p.svg")), FileWriteError);
        QVERIFY_EXCEPTION_THROWN(export_dxf(pieces, dir.filePath("blocker/p.dxf")), FileWriteError);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 3);
    }

    // A write that stops half-way (here a file-size limit, like a full disk) is an error, and the file
    // that was there before stays whole.
    void failed_write_keeps_earlier_file() {
#ifdef Q_OS_UNIX
        QTemporaryDir dir;
        const QString path = dir.filePath("pattern_M.svg");
        pattern_fixtures::write_raw(path, "earlier drawing");
        const Pieces pieces = build_tshirt_panels(round_params(), 1.0);

        // Lowers the soft file-size limit to 256 bytes, well under the SVG's size. SIGXFSZ is
        // ignored so that the oversized write fails with an error instead of ending the test
        // process.
        rlimit old_limit{};
        getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit small = old_limit;
        small.rlim_cur = 256;
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &small);
        bool failed = false;
        try {
            export_svg(pieces, path);
        } catch (const FileWriteError& e) {
            failed = QString::fromUtf8(e.what()).startsWith(QStringLiteral("无法写入文件: ") + path);
        }
        // The limit and the signal handler are restored before any QVERIFY, because a failing
        // check returns from the slot and would otherwise leave the limit in force for later
        // tests.
        setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY(failed);
        // The earlier content must survive whole, and no second file may remain beside it.
        QCOMPARE(pattern_fixtures::read_file(path), QByteArray("earlier drawing"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"pattern_M.svg"}));
#else
        QSKIP("needs a file-size limit");
#endif
    }
};

QOVA_TEST_MAIN(PatternDrawingsTest)
#include "test_pattern_drawings.moc"
