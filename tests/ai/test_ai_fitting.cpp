/*
 * Tests how the engine fits pictures. Generated results are scaled and centre-cropped to the
 * target for their quality key and ratio, or kept as they are; unreadable results stay untouched.
 * Inputs are shrunk to a maximum side and sent as RGB JPEG base64, and saved images get fresh
 * names. Each test builds its own EngineHarness and writes fixture images; serve installs a relay
 * fallback that answers requests in turn from a table of pictures. The later tests drive
 * _call_flash against that relay to check result order, fitting inside a FittingScope, and how
 * previews are made and handed over.
 */
#include "engine_harness.h"
#include "image_fixtures.h"
#include "test_main.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

void write(const QString& path, const QByteArray& bytes) {
    // Creates the parent directories first, so paths under generated_images can be written into a
    // fresh runtime.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Green in the middle, red bands outside the part a centred crop keeps (band widths in pixels).
QImage framed(QSize size, int side_band, int top_band) {
    // A band width of 0 draws nothing, so the kept rows get a plain green picture.
    QImage image = fixtures::solid(size, Qt::green);
    QPainter p(&image);
    p.fillRect(0, 0, side_band, size.height(), Qt::red);
    p.fillRect(size.width() - side_band, 0, side_band, size.height(), Qt::red);
    p.fillRect(0, 0, size.width(), top_band, Qt::red);
    p.fillRect(0, size.height() - top_band, size.width(), top_band, Qt::red);
    return image;
}

QImage decode_sent(const QString& base64) {
    // The engine's base64 is plain ASCII, so toLatin1 loses nothing.
    const QByteArray jpeg = QByteArray::fromBase64(base64.toLatin1());
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // Auto-transform is off, so the size checked is the stored one, not one turned by an EXIF tag.
    reader.setAutoTransform(false);
    return reader.read();
}

QSize target_of(const QString& key, const QString& ratio) {
    // Holds the targets the tests expect: 4k gives 2160x3840 portrait, every other key 1080x2048,
    // and the three landscape ratios swap width and height. 1:1 stays portrait, so 2k 1:1 gives
    // 1080x2048.
    const QSize portrait = key == QLatin1String("4k") ? QSize(2160, 3840) : QSize(1080, 2048);
    return QStringList{"16:9", "3:2", "4:3"}.contains(ratio) ? portrait.transposed() : portrait;
}

struct Returned {
    // The size and colour of one solid picture that a reply carries.
    QSize size;
    QColor color;
};

// One reply per request, in order; each reply holds one candidate per picture.
void serve(EngineHarness& h, const QList<QList<Returned>>& replies) {
    // The handler is copied into the peer; every copy advances this one shared count.
    auto served = std::make_shared<std::atomic<int>>(0);
    h.relay.fallback([replies, served](const LoopbackPeer::Request&) {
        // Requests past the end of the table reuse its last reply: with two replies, the third
        // request gets index min(1, 2) = 1.
        const int i = std::min(int(replies.size()) - 1, (*served)++);
        QList<QVariantList> per_candidate;
        for (const Returned& r : replies.at(i))
            per_candidate << QVariantList{
                relay_replies::image(fixtures::png(fixtures::solid(r.size, r.color)))};
        return relay_replies::candidates(per_candidate);
    });
}

}  // namespace

// Lets QFETCH carry these custom types.
Q_DECLARE_METATYPE(Returned)
Q_DECLARE_METATYPE(QList<QList<Returned>>)

class AiFittingTest : public QObject {
    Q_OBJECT
  private slots:
    void fits_to_the_target_data();
    void fits_to_the_target();
    void exif_rotation_is_applied_before_fitting();
    void unreadable_result_is_left_untouched_data();
    void unreadable_result_is_left_untouched();
    void input_is_shrunk_never_enlarged_data();
    void input_is_shrunk_never_enlarged();
    void input_is_sent_as_stored_and_in_rgb();
    void unreadable_input_fails();
    void saved_images_get_fresh_names();
    void results_fitted_beside_the_requests_keep_their_order_data();
    void results_fitted_beside_the_requests_keep_their_order();
    void calls_in_a_scope_are_fitted_when_it_finishes();
    void fitted_result_leaves_a_preview_once();
    void preview_follows_the_side_asked();
};

void AiFittingTest::fits_to_the_target_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<bool>("kept");
    // The red bands lie in what the centred crop throws away (with room for the kernel's reach).
    QTest::newRow("2000x4000 at 2k 9:16 scaled then cropped") << QSize(2000, 4000) << "2k"
                                                              << "9:16" << QSize(1080, 2048) << false;
    // A source short of the target on either side is kept as it is. Examples: 768x1344 against
    // 1080x2048, and 1500x2500 against the turned 2048x1080.
    QTest::newRow("768x1344 at 2k kept") << QSize(768, 1344) << "2k"
                                         << "9:16" << QSize(768, 1344) << true;
    QTest::newRow("1024x1024 at 4k 1:1 kept") << QSize(1024, 1024) << "4k"
                                              << "1:1" << QSize(1024, 1024) << true;
    // A height equal to the target is not short: 2048x2048 scales by max(1080/2048, 2048/2048) = 1
    // and loses width only.
    QTest::newRow("2048x2048 at 2k 1:1 cropped to portrait") << QSize(2048, 2048) << "2k"
                                                             << "1:1" << QSize(1080, 2048) << false;
    // The key is matched regardless of case; the test lower-cases it itself before calling
    // target_of.
    QTest::newRow("4K spelling, 2400x4266") << QSize(2400, 4266) << "4K"
                                            << "9:16" << QSize(2160, 3840) << false;
    // 2600x1400 against 2048x1080: scale = max(0.788, 0.771) = 0.788, giving about 2048x1103
    // before about 23 rows are cropped.
    QTest::newRow("16:9 turns the target") << QSize(2600, 1400) << "2k"
                                           << "16:9" << QSize(2048, 1080) << false;
    QTest::newRow("4:3 turns the target") << QSize(2300, 1300) << "2k"
                                          << "4:3" << QSize(2048, 1080) << false;
    QTest::newRow("3:2 portrait source too narrow") << QSize(1500, 2500) << "2k"
                                                    << "3:2" << QSize(1500, 2500) << true;
}

void AiFittingTest::fits_to_the_target() {
    QFETCH(QSize, source);
    QFETCH(QString, quality);
    QFETCH(QString, ratio);
    QFETCH(QSize, expected);
    QFETCH(bool, kept);
    EngineHarness h;
    // Bands a little narrower than what the crop removes, in source pixels.
    const QSize target = target_of(quality.toLower(), ratio);
    // The scale must cover the target on both sides, so the larger of the two ratios wins.
    const double scale =
        std::max(double(target.width()) / source.width(), double(target.height()) / source.height());
    // A band is half the source pixels the crop drops, less 12, so the scaling kernel never pulls
    // red into the border. Row one: scale = max(1080/2000, 2048/4000) = 0.54. The width drops
    // nothing, so side_band is 0, and (4000 - 2048 / 0.54) / 2 = 103.7 gives top_band 91.
    const int side_band = kept ? 0 : std::max(0, int((source.width() - target.width() / scale) / 2) - 12);
    const int top_band = kept ? 0 : std::max(0, int((source.height() - target.height() / scale) / 2) - 12);
    const QImage original = framed(source, side_band, top_band);
    const QString path = QStringLiteral("generated_images/fit.png");
    write(path, fixtures::png(original));

    // Fitting happens in place, and the same path comes back.
    QCOMPARE(h.model->_enforce_output_resolution(path, quality, ratio), path);
    const QImage out(path);
    QCOMPARE(out.size(), expected);
    QVERIFY(read_all(path).startsWith("\x89PNG"));
    if (kept) {
        // A kept picture must be pixel-identical to the source.
        QCOMPARE(out.convertToFormat(QImage::Format_RGB32), original);
        const QString key = quality.toLower();
        // A kept picture logs exactly one line, the skip line, with the source size, the target
        // and the lower-cased key.
        QCOMPARE(h.lines,
                 QStringList{QStringLiteral("跳过兜底放大，保留原图细节: src=%1x%2, target=%3x%4, quality=%5")
                                 .arg(source.width())
                                 .arg(source.height())
                                 .arg(target_of(key, ratio).width())
                                 .arg(target_of(key, ratio).height())
                                 .arg(key)});
    } else {
        // Fitting a picture logs nothing.
        QVERIFY(h.lines.isEmpty());
        // Centred: every corner and edge midpoint of the result is green.
        const int w = out.width() - 1;
        const int hh = out.height() - 1;
        // Red at any of these border points means the crop was off-centre or too small; a
        // tolerance of 6 absorbs scaling blur.
        for (const QPoint p : {QPoint(0, 0), QPoint(w, 0), QPoint(0, hh), QPoint(w, hh), QPoint(w / 2, 0),
                               QPoint(w / 2, hh), QPoint(0, hh / 2), QPoint(w, hh / 2)})
            QVERIFY2(fixtures::near(out.pixel(p), Qt::green, 6),
                     qPrintable(QStringLiteral("%1,%2").arg(p.x()).arg(p.y())));
    }
}

void AiFittingTest::exif_rotation_is_applied_before_fitting() {
    // Stored 1344x768 with the left half red, tagged to turn a quarter clockwise: shown 768x1344
    // with red on top, which is smaller than the 2k target and so kept that way as PNG.
    EngineHarness h;
    const QString path = QStringLiteral("generated_images/turned.png");
    // Orientation tag 6 on a JPEG written under a .png name.
    write(path, fixtures::jpeg_with_orientation(fixtures::halves({1344, 768}, Qt::red, Qt::blue), 6));
    h.model->_enforce_output_resolution(path);
    // The JPEG comes back as PNG even though its pixels were kept.
    QVERIFY(read_all(path).startsWith("\x89PNG"));
    const QImage out(path);
    QCOMPARE(out.size(), QSize(768, 1344));
    // A tolerance of 30 allows for JPEG artefacts.
    QVERIFY(fixtures::near(out.pixel(384, 100), Qt::red, 30));
    QVERIFY(fixtures::near(out.pixel(384, 1240), Qt::blue, 30));
    // The logged source size is the turned one, which shows the tag was applied before the size
    // check.
    QCOMPARE(h.lines_starting(QStringLiteral("跳过兜底放大，保留原图细节: src=768x1344,")).size(), 1);
}

void AiFittingTest::unreadable_result_is_left_untouched_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no image at all") << QByteArray("{\"not\": \"an image\"}");
    QTest::newRow("header of 20000x20000") << fixtures::png_header_only(20000, 20000);
    QTest::newRow("empty file") << QByteArray();
}

void AiFittingTest::unreadable_result_is_left_untouched() {
    QFETCH(QByteArray, bytes);
    EngineHarness h;
    const QString path = QStringLiteral("generated_images/broken.png");
    write(path, bytes);
    QCOMPARE(h.model->_enforce_output_resolution(path, QStringLiteral("4k")), path);
    // The bytes are unchanged, and exactly one line carries the failure prefix.
    QCOMPARE(read_all(path), bytes);
    QCOMPARE(h.lines.size(), 1);
    QVERIFY(h.lines.first().startsWith(QStringLiteral("分辨率处理失败，保留原图: ")));
    // No temporary or extra copy is left beside the file.
    QCOMPARE(QDir(QStringLiteral("generated_images")).entryList(QDir::Files),
             QStringList{QStringLiteral("broken.png")});
}

void AiFittingTest::input_is_shrunk_never_enlarged_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<int>("max_side");
    QTest::addColumn<QSize>("sent");
    // The longer side becomes max_side, and the other side keeps the ratio, rounded down. Example:
    // 1999x1001 at 1000 gives 1001 * 1000 / 1999 = 500.75, so 500.
    QTest::newRow("4000x3000 at 1200") << QSize(4000, 3000) << 1200 << QSize(1200, 900);
    QTest::newRow("portrait 3000x4000 at 1200") << QSize(3000, 4000) << 1200 << QSize(900, 1200);
    QTest::newRow("whole part of the side") << QSize(1999, 1001) << 1000 << QSize(1000, 500);
    // 1 * 1200 / 2401 rounds down to 0, so one row is the floor.
    QTest::newRow("at least one pixel") << QSize(2401, 1) << 1200 << QSize(1200, 1);
    QTest::newRow("at the limit: unchanged") << QSize(1200, 700) << 1200 << QSize(1200, 700);
    // Sources within max_side go out at their own size.
    QTest::newRow("small: not enlarged") << QSize(300, 200) << 1920 << QSize(300, 200);
}

void AiFittingTest::input_is_shrunk_never_enlarged() {
    QFETCH(QSize, source);
    QFETCH(int, max_side);
    QFETCH(QSize, sent);
    EngineHarness h;
    const QImage image = fixtures::halves(source, QColor(200, 30, 30), QColor(30, 30, 200));
    // The input is encoded at quality 90 and re-encoded at 80 by each call.
    const QByteArray encoded = fixtures::jpeg(image, 90);
    const QString path = h.runtime.path(QStringLiteral("input.jpg"));
    write(path, encoded);
    // The three forms of input give the same picture.
    for (const QString& b64 :
         {h.model->image_to_base64(path, max_side, 80), h.model->image_to_base64(encoded, max_side, 80),
          h.model->image_to_base64(image, max_side, 80)}) {
        // The base64 must be a single line, with no wrapping.
        QVERIFY(!b64.contains(QLatin1Char('\n')));
        const QImage out = decode_sent(b64);
        QCOMPARE(out.size(), sent);
    }
}

void AiFittingTest::input_is_sent_as_stored_and_in_rgb() {
    EngineHarness h;
    // EXIF orientation is not applied: the stored landscape goes out as it is.
    const QByteArray tagged =
        fixtures::jpeg_with_orientation(fixtures::halves({800, 400}, Qt::red, Qt::blue), 6);
    // The size stays 800x400; turning the picture would have given 400x800.
    QCOMPARE(decode_sent(h.model->image_to_base64(tagged, 1920, 90)).size(), QSize(800, 400));

    // Grey and transparent inputs become three-channel JPEGs.
    const QImage grey = fixtures::solid({64, 64}, QColor(120, 120, 120), QImage::Format_Grayscale8);
    // A grayscale JPEG would decode as Grayscale8; RGB32 shows that the output has three channels.
    QCOMPARE(decode_sent(h.model->image_to_base64(grey)).format(), QImage::Format_RGB32);
    QImage clear(64, 64, QImage::Format_ARGB32);
    // Alpha 0 everywhere; the centre pixel must still come back in the stored colour, not
    // flattened to black or white.
    clear.fill(QColor(30, 160, 90, 0));
    const QImage out = decode_sent(h.model->image_to_base64(fixtures::png(clear)));
    QCOMPARE(out.format(), QImage::Format_RGB32);
    QVERIFY(fixtures::near(out.pixel(32, 32), QColor(30, 160, 90)));
}

void AiFittingTest::unreadable_input_fails() {
    EngineHarness h;
    const QString missing = h.runtime.path(QStringLiteral("missing.jpg"));
    // Four kinds of bad input are tested: a missing file, non-image bytes, a header with no pixels
    // and a null QImage. Each must throw EngineError.
    QVERIFY_EXCEPTION_THROWN(h.model->image_to_base64(missing), EngineError);
    QVERIFY_EXCEPTION_THROWN(h.model->image_to_base64(QByteArray("no image here")), EngineError);
    QVERIFY_EXCEPTION_THROWN(h.model->image_to_base64(fixtures::png_header_only(20000, 20000)), EngineError);
    QVERIFY_EXCEPTION_THROWN(h.model->image_to_base64(QImage()), EngineError);
}

void AiFittingTest::saved_images_get_fresh_names() {
    EngineHarness h;
    const QByteArray png = fixtures::png(fixtures::solid({8, 8}, Qt::red));
    // Identical bytes saved twice must still land in two files.
    const QString first = h.model->save_base64_image(png.toBase64());
    const QString second = h.model->save_base64_image(png.toBase64());
    QVERIFY(is_model_image(first));
    QVERIFY(is_model_image(second));
    QVERIFY(first != second);
    // The decoded bytes are written unchanged.
    QCOMPARE(read_all(first), png);

    // The second argument names the directory, which is created when needed.
    const QString nested = h.model->save_base64_image(png.toBase64(), QStringLiteral("out/deeper"));
    QVERIFY(nested.startsWith(QStringLiteral("out/deeper/")));
    QCOMPARE(read_all(nested), png);

    // Invalid base64 throws and writes nothing, so generated_images still holds just the first two
    // files; the nested one lives elsewhere.
    QVERIFY_EXCEPTION_THROWN(h.model->save_base64_image("@@@"), EngineError);
    QCOMPARE(QDir(QStringLiteral("generated_images")).entryList(QDir::Files).size(), 2);

    // Placeholders: at least one, even for a count below one.
    QCOMPARE(h.model->_mock_generate(-2).size(), 1);
}

void AiFittingTest::results_fitted_beside_the_requests_keep_their_order_data() {
    QTest::addColumn<int>("requests");
    QTest::addColumn<QList<QList<Returned>>>("replies");
    QTest::addColumn<QList<QSize>>("sizes");
    // Large ones take longest to fit, so a list in finishing order would come out shuffled.
    QTest::newRow("one request per image")
        << 3
        << QList<QList<Returned>>{{{QSize(1100, 2100), Qt::red}},
                                  {{QSize(768, 1344), Qt::green}},
                                  {{QSize(1100, 2100), Qt::blue}}}
        << QList<QSize>{QSize(1080, 2048), QSize(768, 1344), QSize(1080, 2048)};
    // Each request asks for one image: the first of a reply is kept, the rest not even decoded.
    QTest::newRow("several images in one reply")
        << 2
        << QList<QList<Returned>>{{{QSize(1120, 2100), Qt::yellow}, {QSize(600, 900), Qt::magenta}},
                                  {{QSize(600, 900), Qt::cyan}, {QSize(1120, 2100), Qt::magenta}}}
        << QList<QSize>{QSize(1080, 2048), QSize(600, 900)};
}

void AiFittingTest::results_fitted_beside_the_requests_keep_their_order() {
    QFETCH(int, requests);
    QFETCH(QList<QList<Returned>>, replies);
    QFETCH(QList<QSize>, sizes);
    EngineHarness h;
    // One reply table answers every request of the call in turn.
    serve(h, replies);
    // A single call asks for `requests` images at 2k 9:16; paths() lists the saved files.
    const QStringList paths = h.model
                                  ->_call_flash({AIModel::text_part(QStringLiteral("图"))}, requests,
                                                QStringLiteral("2k"), QStringLiteral("9:16"), false)
                                  .paths();
    QList<Returned> expected;
    // Only the first picture of each reply is expected, in reply order.
    for (const QList<Returned>& reply : replies)
        expected += reply.first();
    QCOMPARE(paths.size(), expected.size());
    // No two results share a file.
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
    QStringList skipped;
    for (int i = 0; i < paths.size(); ++i) {
        QVERIFY2(is_model_image(paths[i]), qPrintable(paths[i]));
        // Fitted by the time the call returns, and still the picture of its place in the replies.
        const QImage fitted(paths[i]);
        QCOMPARE(fitted.size(), sizes[i]);
        // The centre colour ties each file to its reply, so a list in finishing order would fail
        // here. Example: 1120x2100 is fitted to 1080x2048, while 600x900 is kept.
        QVERIFY(fixtures::near(fitted.pixel(fitted.width() / 2, fitted.height() / 2), expected[i].color));
        // A size equal to the returned one means the picture was kept, so it must have logged the
        // skip line.
        if (sizes[i] == expected[i].size)
            skipped << QStringLiteral("跳过兜底放大，保留原图细节: src=%1x%2, target=1080x2048, quality=2k")
                           .arg(sizes[i].width())
                           .arg(sizes[i].height());
    }
    QCOMPARE(h.lines_starting(QStringLiteral("跳过兜底放大")), skipped);
    // One status line is logged per request sent.
    QCOMPARE(h.lines_starting(QStringLiteral("云雾 status=")).size(), requests);
}

void AiFittingTest::calls_in_a_scope_are_fitted_when_it_finishes() {
    EngineHarness h;
    const QList<Returned> returned{
        {QSize(1100, 2100), Qt::red}, {QSize(700, 1200), Qt::green}, {QSize(1100, 2100), Qt::blue}};
    QList<QList<Returned>> replies;
    for (const Returned& r : returned)
        replies << QList<Returned>{r};
    serve(h, replies);
    QStringList paths;
    {
        // Three separate one-image calls run inside one scope, and the files are checked only
        // after finish().
        AIModel::FittingScope scope(*h.model);
        for (int i = 0; i < returned.size(); ++i)
            paths += h.model
                         ->_call_flash({AIModel::text_part(QStringLiteral("图"))}, 1, QStringLiteral("2k"),
                                       QStringLiteral("9:16"), false)
                         .paths();
        scope.finish();
    }
    QCOMPARE(paths.size(), returned.size());
    // 700x1200 is short of 1080x2048 and kept; both 1100x2100 results are cropped.
    const QList<QSize> sizes{QSize(1080, 2048), QSize(700, 1200), QSize(1080, 2048)};
    for (int i = 0; i < paths.size(); ++i) {
        const QImage fitted(paths[i]);
        QCOMPARE(fitted.size(), sizes[i]);
        QVERIFY(fixtures::near(fitted.pixel(fitted.width() / 2, fitted.height() / 2), returned[i].color));
    }
    // Only the kept picture logs the skip line.
    QCOMPARE(h.lines_starting(QStringLiteral("跳过兜底放大")),
             QStringList{
                 QStringLiteral("跳过兜底放大，保留原图细节: src=700x1200, target=1080x2048, quality=2k")});
}

// A window on a high-DPI screen asks for larger previews; the fits of its run make them at that side,
// and the run's result carries them.
void AiFittingTest::preview_follows_the_side_asked() {
    EngineHarness h;
    serve(h, {{{QSize(1100, 2100), QColor(200, 60, 40)}}});
    // Asks for a preview side of 640 instead of the default 320.
    AIModel::FittingScope scope(*h.model, 640);
    GenerationResult result = h.model->_call_flash({AIModel::text_part(QStringLiteral("图"))}, 1);
    // finish(result) moves the scope's previews into the result, keyed by path.
    scope.finish(result);
    const QString big = result.paths().value(0);
    QVERIFY(result.previews.contains(big));
    const ResultPreview preview = result.previews.value(big);
    // 1080x2048 scaled to fit 640x640 keeps its ratio, about 337x640.
    QCOMPARE(preview.image.size(), QSize(1080, 2048).scaled(640, 640, Qt::KeepAspectRatio));
    // The PNG bytes hold an image of the same size.
    QCOMPARE(QImage::fromData(preview.png, "PNG").size(), preview.image.size());
    QVERIFY(!h.model->take_result_preview(big));  // handed over to the result
}

void AiFittingTest::fitted_result_leaves_a_preview_once() {
    EngineHarness h;
    serve(h, {{{QSize(1100, 2100), QColor(200, 60, 40)}}, {{QSize(200, 150), QColor(20, 90, 200)}}});
    // Two calls without a scope; the model keeps each fitted preview until it is taken.
    const QString big = h.model->_call_flash({AIModel::text_part(QStringLiteral("图"))}, 1).paths().value(0);
    const QString small =
        h.model->_call_flash({AIModel::text_part(QStringLiteral("图"))}, 1).paths().value(0);

    const std::optional<ResultPreview> preview = h.model->take_result_preview(big);
    QVERIFY(preview);
    QCOMPARE(preview->full_size, QSize(1080, 2048));
    // At the default side 320 this gives about 168x320, so (80, 160) lies inside the preview and
    // shows the returned colour.
    QCOMPARE(preview->image.size(), QSize(1080, 2048).scaled(320, 320, Qt::KeepAspectRatio));
    QVERIFY(fixtures::near(preview->image.pixel(80, 160), QColor(200, 60, 40)));
    QCOMPARE(QImage::fromData(preview->png, "PNG").size(), preview->image.size());
    // A second take returns nothing.
    QVERIFY(!h.model->take_result_preview(big));  // handed over once

    // A file changed since the fit has no preview of its own any more; a small one is not enlarged.
    QFile::remove(small);
    QVERIFY(QImage(QSize(200, 150), QImage::Format_RGB32).save(small, "PNG"));
    QVERIFY(!h.model->take_result_preview(small));
    // A path the model never produced has no preview either.
    QVERIFY(!h.model->take_result_preview(QStringLiteral("generated_images/other.png")));

    // Fitting a file directly keeps no preview.
    const QString direct = h.runtime.path(QStringLiteral("generated_images/direct.png"));
    // 2000x4000 is larger than the 2k target, so it really gets fitted.
    write(direct, fixtures::png(fixtures::solid(QSize(2000, 4000), Qt::red)));
    h.model->_enforce_output_resolution(direct);
    QVERIFY(!h.model->take_result_preview(direct));
}

QOVA_TEST_MAIN(AiFittingTest)
#include "test_ai_fitting.moc"
