// The local quality checks on pictures drawn here, the one automatic retry with its emphasis line,
// the quality records, and the try-on score and ordering.
#include "engine_harness.h"
#include "image_fixtures.h"
#include "relay_parts.h"
#include "test_main.h"

#include <QFileInfo>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <memory>

using namespace relay_replies;

namespace {

// A garment-like picture: a background with a grid of 2-pixel structure lines every 12 pixels, and
// optionally a print patch over the middle (the lines stay on top of it, like seams over a print).
QImage garment(QSize size, QColor background, QColor patch = QColor()) {
    // RGB32 with no alpha, so pixel comparisons after a PNG round trip are exact.
    QImage image(size, QImage::Format_RGB32);
    image.fill(background);
    QPainter p(&image);
    if (patch.isValid())
        p.fillRect(QRect(size.width() / 5, size.height() / 5, size.width() * 3 / 5, size.height() * 3 / 5),
                   patch);
    // The lines are drawn after the patch, so the grid stays visible over it and the structure
    // check still finds its edges.
    const QColor line(20, 18, 16);
    // Lines cover x = 0-1, 12-13 and so on, so pixel (5, 5) is always background; the retry tests
    // rely on that.
    for (int x = 0; x < size.width(); x += 12)
        p.fillRect(x, 0, 2, size.height(), line);
    for (int y = 0; y < size.height(); y += 12)
        p.fillRect(0, y, size.width(), 2, line);
    return image;
}

// Portrait size shared by the style picture and most results, so the aspect check passes unless a
// row changes it.
const QSize kStyleSize(180, 320);
const QColor kStyleBackground(90, 86, 82);  // low saturation, so a colour shift shows
// Colour of the print patch and of the print upload, so a replaced print differs from the plain
// style picture.
const QColor kPrint(150, 110, 70);

// The reference style image: the grid on the background with no print.
QImage style_picture() {
    return garment(kStyleSize, kStyleBackground);
}

// A line-art sheet: white with thin black lines, optionally with a filled area inside.
QImage sheet(QSize size, QColor paper = Qt::white, QRect area = QRect(), QColor fill = QColor(),
             int frame = 0) {
    // Defaults give white paper with three lines and no frame or fill, which is the clean line-art
    // case.
    QImage image(size, QImage::Format_RGB32);
    image.fill(paper);
    QPainter p(&image);
    // A frame of the given width in black on all four edges; it fills the border strips the
    // whiteness check samples.
    if (frame > 0) {
        p.fillRect(0, 0, size.width(), frame, Qt::black);
        p.fillRect(0, size.height() - frame, size.width(), frame, Qt::black);
        p.fillRect(0, 0, frame, size.height(), Qt::black);
        p.fillRect(size.width() - frame, 0, frame, size.height(), Qt::black);
    }
    // An optional filled rectangle drawn under the lines, used for grey or coloured areas.
    if (area.isValid())
        p.fillRect(area, fill);
    p.setPen(Qt::black);
    p.drawLine(size.width() / 4, size.height() / 4, size.width() / 4, size.height() * 3 / 4);
    p.drawLine(size.width() / 4, size.height() / 4, size.width() / 2, size.height() / 4);
    p.drawLine(size.width() * 3 / 4, size.height() / 4, size.width() * 3 / 4, size.height() * 3 / 4);
    return image;
}

// A relay reply with one candidate whose only part is the picture encoded as PNG.
LoopbackPeer::Reply picture_reply(const QImage& picture) {
    return candidates({{image(fixtures::png(picture))}});
}

// The line the print retry appends to its prompt; the tests compare it character for character.
const QString kPrintEmphasis =
    QStringLiteral("再次强调：仅替换印花图案，必须保留原服装结构、光影与材质逻辑，印花比例严格按实际尺寸。");
// The matching line for a line-art retry.
const QString kLineartEmphasis =
    QStringLiteral("再次强调：严格保证纯白背景、无面料纹理、仅服装线稿、16:9单图正反并排。");

using Reasons = QStringList;

// The replies in turn, then what the run ends with: requests sent, the record and the verdict line.
void add_retry_columns() {
    // Column order matters: the retry data rows stream their values in this order.
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<int>("requests");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("stage");
    QTest::addColumn<Reasons>("reasons");
    QTest::addColumn<QString>("line");
}

}  // namespace

// Data-driven Qt test class covering the quality checks, the single retry, quality records and
// try-on ranking.
class AiQualityTest : public QObject {
    Q_OBJECT
  private slots:
    void print_check_data();
    void print_check();
    void lineart_check_data();
    void lineart_check();
    void unreadable_pictures_fail_the_checks();
    void print_retry_data();
    void print_retry();
    void print_check_judges_against_the_style_sent();
    void lineart_retry_data();
    void lineart_retry();
    void naturalness_score_data();
    void naturalness_score();
    void tryon_ranking_data();
    void tryon_ranking();
    void many_tryon_ties_keep_their_order();
    void records_are_read_after_a_worker_thread();
};

// Each row gives a result picture and the exact reasons the print check must report against
// style_picture(); no reasons means a pass.
void AiQualityTest::print_check_data() {
    QTest::addColumn<QImage>("result");
    QTest::addColumn<Reasons>("reasons");
    // Same size and grid with a print added: enough change while the structure edges survive.
    QTest::newRow("print replaced, structure kept")
        << garment(kStyleSize, kStyleBackground, kPrint) << Reasons();
    QTest::newRow("unchanged") << style_picture() << Reasons{QStringLiteral("印花替换变化幅度过低")};
    // A flat picture loses the grid, so the structure edge check fails alone.
    QTest::newRow("structure lines lost") << fixtures::solid(kStyleSize, QColor(110, 106, 102))
                                          << Reasons{QStringLiteral("服装结构边缘保留不足")};
    QTest::newRow("everything changed") << garment(kStyleSize, QColor(250, 250, 250))
                                        << Reasons{QStringLiteral("整体改动过大，疑似破坏原服装结构")};
    QTest::newRow("saturation blown up") << garment(kStyleSize, QColor(150, 60, 10))
                                         << Reasons{QStringLiteral("颜色饱和度异常偏高，可能失真")};
    // Landscape against a portrait style trips only the composition-ratio reason, which prints as
    // width:height.
    QTest::newRow("landscape result") << garment({320, 180}, kStyleBackground, kPrint)
                                      << Reasons{QStringLiteral("输出构图比例偏差过大(320:180)")};
    // 200x320 against 180x320 is still close enough to pass.
    QTest::newRow("ratio off by less than 0.25")
        << garment({200, 320}, kStyleBackground, kPrint) << Reasons();
    // A square near-white placeholder fails three ways, and the reasons come in this order.
    QTest::newRow("placeholder") << fixtures::solid({256, 256}, QColor(245, 245, 247))
                                 << Reasons{QStringLiteral("输出构图比例偏差过大(256:256)"),
                                            QStringLiteral("服装结构边缘保留不足"),
                                            QStringLiteral("整体改动过大，疑似破坏原服装结构")};
}

// Runs the check from two style paths, then from the already decoded style image, and expects the
// same verdict both times.
void AiQualityTest::print_check() {
    QFETCH(QImage, result);
    QFETCH(Reasons, reasons);
    EngineHarness h;
    const QString style = save_png(style_picture(), QStringLiteral("style.png"));
    const QString out = save_png(result, QStringLiteral("result.png"));
    // The check returns a pass flag and the list of reasons; passed is true exactly when no reason
    // is given.
    const auto [passed, got] = h.model->_print_replace_quality_check(style, out);
    QCOMPARE(got, reasons);
    QCOMPARE(passed, reasons.isEmpty());
    // The same verdict against the picture a request already decoded.
    const auto [passed_decoded, got_decoded] = h.model->_print_replace_quality_check(style_picture(), out);
    QCOMPARE(got_decoded, reasons);
    QCOMPARE(passed_decoded, passed);
}

// Each row gives a sheet and the exact reasons the line-art check must report.
void AiQualityTest::lineart_check_data() {
    QTest::addColumn<QImage>("result");
    QTest::addColumn<Reasons>("reasons");
    // The 16:9 shape that the aspect check accepts.
    const QSize wide(320, 180);  // border strips 9 pixels wide
    QTest::newRow("clean 16:9 line art") << sheet(wide) << Reasons();
    QTest::newRow("portrait") << sheet({180, 320}) << Reasons{QStringLiteral("宽高比异常(180:320)")};
    QTest::newRow("square") << sheet({200, 200}) << Reasons{QStringLiteral("宽高比异常(200:200)")};
    // A 9-pixel frame fills the border strips, so only the edge-whiteness reason appears.
    QTest::newRow("dark frame") << sheet(wide, Qt::white, QRect(), QColor(), 9)
                                << Reasons{QStringLiteral("边缘背景不够白")};
    // Grey paper fails both the edge and the overall-tone checks, in that order.
    QTest::newRow("light grey paper")
        << sheet(wide, QColor(235, 235, 235))
        << Reasons{QStringLiteral("边缘背景不够白"), QStringLiteral("整体底色偏灰")};
    // Only the inside is off-white, so the edges still count as white and just the overall-tone
    // reason appears.
    QTest::newRow("off-white middle")
        << sheet(wide, Qt::white, QRect(20, 20, 280, 140), QColor(230, 230, 230))
        << Reasons{QStringLiteral("整体底色偏灰")};
    // A mid-grey block is reported as grey texture, not as an overall grey tone.
    QTest::newRow("grey texture") << sheet(wide, Qt::white, QRect(80, 40, 160, 100), QColor(150, 150, 150))
                                  << Reasons{QStringLiteral("灰阶纹理过多")};
    // A saturated red band trips only the colour reason.
    QTest::newRow("colour") << sheet(wide, Qt::white, QRect(80, 70, 160, 40), QColor(255, 0, 0))
                            << Reasons{QStringLiteral("存在明显彩色纹理")};
    // For the square placeholder only the aspect reason is listed.
    QTest::newRow("placeholder") << fixtures::solid({256, 256}, QColor(245, 245, 247))
                                 << Reasons{QStringLiteral("宽高比异常(256:256)")};
}

// The sheet is saved under the harness and checked by path.
void AiQualityTest::lineart_check() {
    QFETCH(QImage, result);
    QFETCH(Reasons, reasons);
    EngineHarness h;
    // The check returns the pass flag and the reason list, as the print check does.
    const auto [passed, got] = h.model->_lineart_quality_check(save_png(result, QStringLiteral("sheet.png")));
    QCOMPARE(got, reasons);
    QCOMPARE(passed, reasons.isEmpty());
}

// Files that cannot be read must fail either check with a single reason: the error prefix followed
// by a non-empty detail.
void AiQualityTest::unreadable_pictures_fail_the_checks() {
    EngineHarness h;
    const QString style = save_png(style_picture(), QStringLiteral("style.png"));
    // A path inside the harness runtime folder that is never written.
    const QString missing = h.runtime.path(QStringLiteral("missing.png"));
    // The relative path resolves against the working directory, so this file is read by the same
    // relative path below.
    QFile broken(QStringLiteral("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();

    // Covers a missing result, a missing style reference, a missing sheet and a file that is not
    // an image.
    for (const auto& [passed, reasons] :
         {h.model->_print_replace_quality_check(style, missing),
          h.model->_print_replace_quality_check(missing, style), h.model->_lineart_quality_check(missing),
          h.model->_lineart_quality_check(QStringLiteral("broken.png"))}) {
        QVERIFY(!passed);
        QCOMPARE(reasons.size(), 1);
        // The prefix is six characters, so size() > 6 means some detail follows it.
        QVERIFY2(reasons.first().startsWith(QStringLiteral("质检异常: ")) && reasons.first().size() > 6,
                 qPrintable(reasons.first()));
    }
}

// Replies: "pass" passes the print check, "same" returns the style unchanged, "flat" loses the
// structure lines, and "refused" is an HTTP 400.
void AiQualityTest::print_retry_data() {
    add_retry_columns();  // replies: "pass", "same", "flat", "refused"
    // One request, stage "first", no reasons, and the first-try pass line in the log.
    QTest::newRow("passes at once") << QStringList{"pass"} << 1 << true << "first" << Reasons()
                                    << "印花质检通过：首次生成";
    // After a retry that passes, the record keeps the first attempt's reasons, not an empty list.
    QTest::newRow("fails, retry passes: the first reasons are kept")
        << QStringList{"same", "pass"} << 2 << true << "retry"
        << Reasons{QStringLiteral("印花替换变化幅度过低")} << "印花质检通过：重试后通过";
    // When both attempts fail, the record holds the retry's reasons and the retry's picture is
    // returned.
    QTest::newRow("fails twice: the retry's reasons")
        << QStringList{"same", "flat"} << 2 << false << "retry"
        << Reasons{QStringLiteral("服装结构边缘保留不足")}
        << "印花质检仍未通过，返回重试结果，原因: 服装结构边缘保留不足";
    // A refused request still yields a 2048x2048 placeholder. It fails three checks, which
    // triggers the retry, and the announce line lists those reasons.
    QTest::newRow("refused first request: its placeholder fails and is retried")
        << QStringList{"refused", "pass"} << 2 << true << "retry"
        << Reasons{QStringLiteral("输出构图比例偏差过大(2048:2048)"), QStringLiteral("服装结构边缘保留不足"),
                   QStringLiteral("整体改动过大，疑似破坏原服装结构")}
        << "印花质检未通过，准备自动重试一次，原因: 输出构图比例偏差过大(2048:2048), 服装结构边缘保留不足, "
           "整体改动过大，疑似破坏原服装结构";
}

// Scripts the relay replies, runs print_replace and checks the request count, the returned
// picture, the record, the log line and what the retry sent.
void AiQualityTest::print_retry() {
    QFETCH(QStringList, replies);
    QFETCH(int, requests);
    QFETCH(bool, passed);
    QFETCH(QString, stage);
    QFETCH(Reasons, reasons);
    QFETCH(QString, line);
    EngineHarness h;
    const QString style = save_png(style_picture(), QStringLiteral("style.png"));
    const QString print_image = save_png(fixtures::solid({64, 64}, kPrint), QStringLiteral("print.png"));
    // Replies are served in order to successive POSTs on the flash path.
    std::vector<LoopbackPeer::Reply> script;
    // Refused replies add no pixel, so corner.last() is the picture of the last picture reply.
    QList<QRgb> corner;  // a background pixel of each reply's picture, to tell the results apart
    for (const QString& kind : replies) {
        // The body "{}" with status 400 gives the engine no image to use.
        if (kind == QLatin1String("refused")) {
            script.push_back(LoopbackPeer::Reply::text("{}", 400));
            continue;
        }
        // The "pass" background is one step off the style background, so its corner pixel differs
        // from the "same" picture's.
        const QImage picture = kind == QLatin1String("pass") ? garment(kStyleSize, QColor(91, 86, 82), kPrint)
                               : kind == QLatin1String("same")
                                   ? style_picture()
                                   : fixtures::solid(kStyleSize, QColor(110, 106, 102));
        // The pixel is read from the source image; PNG is lossless, so the saved result keeps it.
        script.push_back(picture_reply(picture));
        corner << picture.pixel(5, 5);
    }
    // Requests past the end of the script are not answered from it, which matters for rows with
    // fewer replies than attempts.
    h.relay.reply_sequence("POST", kFlashPath, script);

    // The print size text is passed through into the prompt; the tests here do not inspect it.
    const GenerationResult result = h.model->print_replace(style, print_image, QStringLiteral("30cm × 40cm"));
    const QStringList paths = result.paths();
    // Proves there is at most one retry and none after a first pass.
    QCOMPARE(int(h.relay.count()), requests);
    QCOMPARE(paths.size(), 1);
    QVERIFY(is_model_image(paths.first()));
    // Whatever the verdict, the picture from the final attempt is the one returned.
    QCOMPARE(QImage(paths.first()).pixel(5, 5), corner.last());  // the last request's picture is returned
    QVERIFY(result.quality);
    QCOMPARE(result.quality->passed, passed);
    QCOMPARE(result.quality->stage, stage);
    QCOMPARE(result.quality->reasons, reasons);
    QVERIFY2(h.lines.contains(line), qPrintable(h.lines.join(QLatin1Char('\n'))));

    const auto sent = h.relay.requests();
    // Only runs when a retry happened.
    if (requests == 2) {
        // The retry is the same request with the emphasis line appended, images and config unchanged.
        QCOMPARE(prompt_of(sent[1]), prompt_of(sent[0]) + QLatin1Char('\n') + kPrintEmphasis);
        // Part shapes compare the kind and order of parts without their bytes.
        QCOMPARE(part_shapes(sent[1]), part_shapes(sent[0]));
        const QVariantMap first = sent[0].json().toMap();
        const QVariantMap second = sent[1].json().toMap();
        // The generation settings must match exactly between the two requests.
        QCOMPARE(second.value("generationConfig"), first.value("generationConfig"));
        // The first two parts, the image inputs, are identical in both requests.
        QCOMPARE(second.value("contents").toList()[0].toMap().value("parts").toList().mid(0, 2),
                 first.value("contents").toList()[0].toMap().value("parts").toList().mid(0, 2));
    }
    // The emphasis marker only ever appears in the retry's prompt.
    QVERIFY(!prompt_of(sent[0]).contains(QStringLiteral("再次强调")));
}

// The request's own decoded style picture is the reference, not the file as it is by the time the
// result arrives (and no second decode of it).
void AiQualityTest::print_check_judges_against_the_style_sent() {
    // If the check reread style.png after the reply, it would compare the result with itself and
    // flag it as unchanged; a first-stage pass proves the decoded request image was used.
    EngineHarness h;
    const QString style = save_png(style_picture(), QStringLiteral("style.png"));
    const QString print_image = save_png(fixtures::solid({64, 64}, kPrint), QStringLiteral("print.png"));
    // This picture differs enough from the style picture to pass.
    const QImage result = garment(kStyleSize, QColor(91, 86, 82), kPrint);  // passes against the style
    // The fallback answers every request and overwrites style.png before replying.
    h.relay.fallback([&](const LoopbackPeer::Request&) {
        save_png(result, QStringLiteral("style.png"));  // the designer's file changes meanwhile
        return picture_reply(result);
    });
    const GenerationResult checked =
        h.model->print_replace(style, print_image, QStringLiteral("30cm × 40cm"));
    // One request means the first check passed and no retry was sent.
    QCOMPARE(h.relay.count(), size_t(1));
    QCOMPARE(checked.size(), 1);
    QVERIFY(checked.quality);
    QVERIFY(checked.quality->passed);
    QCOMPARE(checked.quality->stage, QStringLiteral("first"));
}

// Replies: "good" is a clean 16:9 sheet, "portrait" is the same drawing at 180x320, and "grey" is
// 16:9 on light grey paper.
void AiQualityTest::lineart_retry_data() {
    add_retry_columns();  // replies: "good", "portrait", "grey"
    QTest::newRow("passes at once") << QStringList{"good"} << 1 << true << "first" << Reasons()
                                    << "线稿质检通过：首次生成";
    QTest::newRow("portrait, retry passes")
        << QStringList{"portrait", "good"} << 2 << true << "retry"
        << Reasons{QStringLiteral("宽高比异常(180:320)")} << "线稿质检通过：重试后通过";
    // A third reply is scripted but never requested, which shows the retry happens only once.
    QTest::newRow("fails twice: exactly one retry")
        << QStringList{"portrait", "grey", "good"} << 2 << false << "retry"
        << Reasons{QStringLiteral("边缘背景不够白"), QStringLiteral("整体底色偏灰")}
        << "线稿质检仍未通过，返回重试结果，原因: 边缘背景不够白, 整体底色偏灰";
    // The announce line lists the first attempt's reasons before the retry, joined with ", ".
    QTest::newRow("first reasons in the retry line")
        << QStringList{"grey", "good"} << 2 << true << "retry"
        << Reasons{QStringLiteral("边缘背景不够白"), QStringLiteral("整体底色偏灰")}
        << "线稿质检未通过，准备自动重试一次，原因: 边缘背景不够白, 整体底色偏灰";
}

// Scripts sheets for style_to_lineart and checks the same record fields and retry prompt as the
// print retry.
void AiQualityTest::lineart_retry() {
    QFETCH(QStringList, replies);
    QFETCH(int, requests);
    QFETCH(bool, passed);
    QFETCH(QString, stage);
    QFETCH(Reasons, reasons);
    QFETCH(QString, line);
    EngineHarness h;
    std::vector<LoopbackPeer::Reply> script;
    // A wide 16:9 sheet unless the reply is "portrait"; "grey" keeps 16:9 but changes the paper.
    for (const QString& kind : replies)
        script.push_back(picture_reply(kind == QLatin1String("good") ? sheet({320, 180})
                                       : kind == QLatin1String("portrait")
                                           ? sheet({180, 320})
                                           : sheet({320, 180}, QColor(235, 235, 235))));
    h.relay.reply_sequence("POST", kFlashPath, script);
    const QString style = save_png(style_picture(), QStringLiteral("style.png"));

    // The style path is saved after the script is set, since the relay is only contacted inside
    // the call.
    const GenerationResult result =
        h.model->style_to_lineart(style, 2, QStringLiteral("full"), QStringLiteral("2k"));
    QCOMPARE(int(h.relay.count()), requests);
    QCOMPARE(result.size(), 1);
    // Even a failed final attempt returns a real picture, not a placeholder.
    QVERIFY(!result.images.first().placeholder);
    QVERIFY(result.quality);
    QCOMPARE(result.quality->passed, passed);
    QCOMPARE(result.quality->stage, stage);
    QCOMPARE(result.quality->reasons, reasons);
    QVERIFY2(h.lines.contains(line), qPrintable(h.lines.join(QLatin1Char('\n'))));
    const auto sent = h.relay.requests();
    // Only the prompt is compared here; the print retry test covers the parts and config.
    if (requests == 2)
        QCOMPARE(prompt_of(sent[1]), prompt_of(sent[0]) + QLatin1Char('\n') + kLineartEmphasis);
}

// Expected try-on naturalness scores, derived from the pixel statistics in each row.
void AiQualityTest::naturalness_score_data() {
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<double>("score");
    // 145 grey earns the brightness term and nothing else, because it has no deviation, asymmetry
    // or edges.
    QImage mid(384, 640, QImage::Format_RGB32);
    mid.fill(QColor(145, 145, 145));
    // Halves 93 | 197: mean 145, deviation 52, asymmetry 104 / 255; one edge column in 383.
    const double halves_score = 40 * ((1.0 / 766) / 0.18) + 20 + 20 + 20;
    // Score 20 is the brightness term alone.
    QTest::newRow("flat mid grey: only the brightness term") << mid << 20.0;
    QTest::newRow("two halves") << fixtures::halves({384, 640}, QColor(93, 93, 93), QColor(197, 197, 197))
                                << halves_score;
    // The near-white placeholder scores 0 even though it is readable.
    QTest::newRow("placeholder") << fixtures::solid({512, 512}, QColor(245, 245, 247)) << 0.0;
}

// Scores a saved picture by path; a missing path scores 0 instead of failing.
void AiQualityTest::naturalness_score() {
    QFETCH(QImage, picture);
    QFETCH(double, score);
    EngineHarness h;
    const double got = h.model->_score_tryon_naturalness(save_png(picture, QStringLiteral("p.png")));
    // Compared within 1e-9 because the expected value is a floating-point expression.
    QVERIFY2(std::fabs(got - score) < 1e-9, qPrintable(QString::number(got, 'f', 12)));
    // Relative name that is never written, so the file cannot be read.
    QCOMPARE(h.model->_score_tryon_naturalness(QStringLiteral("missing.png")), 0.0);
}

// Rows give the pictures in transport order, the expected order after ranking, and the record's
// pass flag and stage.
void AiQualityTest::tryon_ranking_data() {
    QTest::addColumn<QStringList>("given");  // picture names; "" and "missing" are not usable
    QTest::addColumn<QStringList>("ranked");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("stage");
    // Scores: flat 20, grey and tinted equal (about 60), mock 0.
    QTest::newRow("by score, ties in transport order")
        << QStringList{"flat", "grey", "tinted"} << QStringList{"grey", "tinted", "flat"} << true << "first";
    // tinted and grey tie and stay in input order, flat (20) follows, and mock (0) comes last.
    QTest::newRow("ties keep their order either way")
        << QStringList{"tinted", "mock", "flat", "grey"} << QStringList{"tinted", "grey", "flat", "mock"}
        << true << "first";
    // Empty and unreadable paths are dropped before ranking, not ranked at 0.
    QTest::newRow("empty and missing paths dropped")
        << QStringList{"", "missing", "flat", "grey"} << QStringList{"grey", "flat"} << true << "first";
    // A placeholder that is the only usable picture still counts as a pass.
    QTest::newRow("one placeholder") << QStringList{"mock"} << QStringList{"mock"} << true << "first";
    // With nothing usable the record fails at stage "none".
    QTest::newRow("nothing usable") << QStringList{"", "missing"} << QStringList() << false << "none";
}

// Writes each named picture, turns unknown names into missing paths, and ranks the result built
// from them in order.
void AiQualityTest::tryon_ranking() {
    QFETCH(QStringList, given);
    QFETCH(QStringList, ranked);
    QFETCH(bool, passed);
    QFETCH(QString, stage);
    EngineHarness h;
    // The 145 grey picture that scores the brightness term only.
    QImage flat(384, 640, QImage::Format_RGB32);
    flat.fill(QColor(145, 145, 145));
    const QMap<QString, QImage> pictures{
        {"flat", flat},
        {"grey", fixtures::halves({384, 640}, QColor(93, 93, 93), QColor(197, 197, 197))},
        {"tinted", fixtures::halves({384, 640}, QColor(83, 93, 103), QColor(187, 197, 207))},
        {"mock", fixtures::solid({256, 256}, QColor(245, 245, 247))},
    };
    // Known names are saved, an empty name stays empty, and any other name points to a file that
    // is never written.
    QStringList paths;
    // Expected paths are matched against base names plus ".png", the same names used when saving.
    for (const QString& name : given)
        paths << (pictures.contains(name) ? save_png(pictures[name], name + QStringLiteral(".png"))
                  : name.isEmpty()        ? QString()
                                          : h.runtime.path(name + QStringLiteral(".png")));
    QStringList expected;
    for (const QString& name : ranked)
        expected << name + QStringLiteral(".png");
    // The placeholder flag is set only for mock, so the loop below can check it survives ranking.
    GenerationResult returned;
    // given and paths line up index by index.
    for (int i = 0; i < paths.size(); ++i)
        returned.append(paths[i], given[i] == QLatin1String("mock"));
    // Ranking returns a new result with its own quality record.
    const GenerationResult result = h.model->_rank_tryon_results(returned);
    QCOMPARE(result.paths(), expected);
    // Each image keeps its placeholder mark through the ranking.
    for (const GenerationResult::Image& image : result.images)
        QCOMPARE(image.placeholder, QFileInfo(image.path).completeBaseName() == QLatin1String("mock"));
    // Ranking always attaches a record, even when nothing is usable.
    QVERIFY(result.quality);
    QCOMPARE(result.quality->passed, passed);
    QCOMPARE(result.quality->stage, stage);
    // The failure reason appears only for the nothing-usable case.
    QCOMPARE(result.quality->reasons,
             passed ? QStringList() : QStringList{QStringLiteral("未返回有效试穿图")});
}

// The flat picture goes in first but scores 20, below the tie pictures, so it must end up last
// while the ties keep their input order.
void AiQualityTest::many_tryon_ties_keep_their_order() {
    // Enough equal scores that an unstable sort would move them; a better picture still comes first.
    EngineHarness h;
    // Tie pictures are saved as tie0.png to tie23.png.
    QStringList paths;
    // Each channel shifts by +d on one side and -d on the other (red up and blue down on the dark
    // half, and the reverse on the light half). The changes balance out, so all 24 get the same
    // score.
    for (int d = 0; d < 24; ++d)
        paths << save_png(
            fixtures::halves({384, 640}, QColor(93 + d, 93, 93 - d), QColor(197 - d, 197, 197 + d)),
            QStringLiteral("tie%1.png").arg(d));
    // Mid grey scores 20, below any tie picture.
    QImage flat(384, 640, QImage::Format_RGB32);
    flat.fill(QColor(145, 145, 145));
    const QString worse = save_png(flat, QStringLiteral("flat.png"));
    // The worse picture is placed before the ties.
    const QStringList given = QStringList{worse} + paths;
    // from_paths builds a result from bare paths without placeholder marks.
    QCOMPARE(h.model->_rank_tryon_results(GenerationResult::from_paths(given)).paths(),
             paths + QStringList{worse});
}

// Moves the model into a shared pointer, runs print_replace on a QThread and reads the record only
// after the thread has finished.
void AiQualityTest::records_are_read_after_a_worker_thread() {
    // Workers hold the engine by shared pointer; the record comes back with the result once the thread
    // has finished.
    EngineHarness h;
    h.relay.reply_sequence(
        "POST", kFlashPath,
        {picture_reply(style_picture()), picture_reply(garment(kStyleSize, QColor(91, 86, 82), kPrint))});
    // h.model is empty after this; the relay and runtime stay in the harness and keep counting.
    std::shared_ptr<AIModel> engine(std::move(h.model));
    const QString style = save_png(style_picture(), QStringLiteral("style.png"));
    const QString print_image = save_png(fixtures::solid({64, 64}, kPrint), QStringLiteral("print.png"));
    GenerationResult result;
    // result is captured by reference, so it may only be read once wait() has returned true.
    std::unique_ptr<QThread> worker(QThread::create([engine, style, print_image, &result] {
        result = engine->print_replace(style, print_image, QStringLiteral("未提供"));
    }));
    worker->start();
    // The wait is capped at 60 seconds, so a stuck worker fails the test instead of hanging it.
    QVERIFY(worker->wait(60000));
    QCOMPARE(result.size(), 1);
    // An unchanged first reply and a passing second reply mean exactly two requests.
    QCOMPARE(h.relay.count(), size_t(2));
    QVERIFY(result.quality);
    const QualityRecord record = *result.quality;
    QVERIFY(record.passed);
    // Stage "retry" with the first attempt's reason, as in the single-threaded print retry.
    QCOMPARE(record.stage, QStringLiteral("retry"));
    QCOMPARE(record.reasons, QStringList{QStringLiteral("印花替换变化幅度过低")});
}

// Expands to the test runner's main for this class; the moc include supplies the Q_OBJECT code.
QOVA_TEST_MAIN(AiQualityTest)
#include "test_ai_quality.moc"
