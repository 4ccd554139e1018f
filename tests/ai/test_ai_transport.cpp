/*
 * Tests `_call_flash`, which turns parts into relay image requests. It covers how quality and
 * aspect ratio shape each request, retries with recorded waits, placeholder padding, image
 * extraction from replies and the reply-size cap. Most tests script the harness's loopback relay
 * with `reply`, `reply_sequence` or `fallback`, using the `scripted` kinds below. They then check
 * the result paths, `h.waits` (the back-off waits requested, in seconds), `h.sent` and the log
 * lines. Two tests replace the relay: one with a DroppingPeer, and one with an httplib server that
 * streams a huge body from its own thread. Rewriting is passed as false wherever the text peer
 * must stay out of the picture.
 */
#include "dropping_peer.h"
#include "engine_harness.h"
#include "image_fixtures.h"
#include "process_memory.h"
#include "sanitizers.h"
#include "test_main.h"

#include <httplib.h>

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QTest>

#include <atomic>
#include <thread>

using namespace relay_replies;

namespace {

// Reads only the image's declared dimensions, without decoding the pixels. It gives an invalid
// QSize if the file cannot be read.
QSize size_of(const QString& path) {
    return QImageReader(path).size();
}

// Counts the paths a classifier such as `is_placeholder` or `is_model_image` accepts.
int count_if(const QStringList& paths, bool (*pred)(const QString&)) {
    return int(std::count_if(paths.begin(), paths.end(), pred));
}

// Two images around one text part, the second with an explicit PNG type. The request test compares
// the sent parts with this list to show they go out unchanged.
QVariantList sample_parts() {
    return {AIModel::image_part(QStringLiteral("QUJD")), AIModel::text_part(QStringLiteral("换成蓝色面料")),
            AIModel::image_part(QStringLiteral("REVG"), QStringLiteral("image/png"))};
}

// A scripted relay reply by name, for the tables below.
LoopbackPeer::Reply scripted(const QString& kind) {
    if (kind == QLatin1String("ok"))
        return one_image();
    // The timeout kind delays a good reply by 3000 ms. `attempts_of_one_image` lowers the read
    // timeout to 300 ms whenever this kind is scripted, so the read gives up first.
    if (kind == QLatin1String("timeout")) {
        LoopbackPeer::Reply r = one_image();
        r.delay_ms = 3000;
        return r;
    }
    if (kind == QLatin1String("not-json"))
        return LoopbackPeer::Reply::text("<html>bad gateway</html>", 200, "text/html");
    if (kind == QLatin1String("wrong-shape"))
        return LoopbackPeer::Reply::text("[1, 2]", 200, "application/json");
    if (kind == QLatin1String("bad-base64"))
        return candidates(
            {{QVariantMap{{QStringLiteral("inlineData"),
                           QVariantMap{{QStringLiteral("data"), QStringLiteral("@@not base64@@")}}}}}});
    if (kind == QLatin1String("no-image"))
        return LoopbackPeer::Reply::json(QVariantMap{{QStringLiteral("candidates"), QVariantList()}});
    // Any other kind is taken as a status code. For example, "503" answers status 503 with body
    // `{"error":"status 503"}`, which the failure log lines quote.
    return LoopbackPeer::Reply::text(R"({"error":"status )" + kind.toStdString() + "\"}", kind.toInt());
}

}  // namespace

// A slot ending in `_data` fills the table rows for the slot of the same name.
class AiTransportTest : public QObject {
    Q_OBJECT
  private slots:
    void no_key_gives_placeholders_without_request_data();
    void no_key_gives_placeholders_without_request();
    void request_follows_the_quality_data();
    void request_follows_the_quality();
    void attempts_of_one_image_data();
    void attempts_of_one_image();
    void dropped_connection_is_one_attempt();
    void refused_second_request_ends_the_call();
    void reply_without_images_is_padded_and_the_next_is_requested();
    void images_of_one_reply_data();
    void images_of_one_reply();
    void huge_reply_is_cut_off();
    void oversized_image_is_kept_as_sent();
};

// A count of 0 still yields one placeholder. The side is 2048 for 2k and 4096 for 4K, so quality
// is matched without regard to case.
void AiTransportTest::no_key_gives_placeholders_without_request_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<int>("expected");
    QTest::addColumn<int>("side");
    QTest::newRow("count 0 at 2k") << 0 << "2k" << 1 << 2048;
    QTest::newRow("three at 2k") << 3 << "2k" << 3 << 2048;
    QTest::newRow("one at 4K") << 1 << "4K" << 1 << 4096;
}

void AiTransportTest::no_key_gives_placeholders_without_request() {
    QFETCH(int, count);
    QFETCH(QString, quality);
    QFETCH(int, expected);
    QFETCH(int, side);
    // An empty image key: no relay request may be made.
    EngineHarness h{QString()};
    const QStringList paths = h.model->_call_flash(sample_parts(), count, quality).paths();
    QCOMPARE(paths.size(), expected);
    // The set size equal to the count shows that every placeholder gets its own path.
    QCOMPARE(QSet<QString>(paths.begin(), paths.end()).size(), expected);
    for (const QString& path : paths) {
        QVERIFY2(is_placeholder(path), qPrintable(path));
        QImage image(path);
        QCOMPARE(image.size(), QSize(side, side));
        // The pixel at the right edge, halfway down, must have the placeholder's background
        // colour.
        QCOMPARE(image.pixel(side - 1, side / 2), qRgb(245, 245, 247));
    }
    QCOMPARE(h.relay.count(), size_t(0));
    QVERIFY(h.sent.isEmpty());
}

// Quality chooses the endpoint path, `imageSize` and both timeouts. "4K" is lowered to the 4k
// settings, and empty or unknown text gets the 2k settings.
void AiTransportTest::request_follows_the_quality_data() {
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("image_size");
    QTest::addColumn<int>("connect_ms");
    QTest::addColumn<int>("read_ms");
    const QString flash = QString::fromStdString(kFlashPath);
    const QString pro = QString::fromStdString(kProPath);
    QTest::newRow("2k") << "2k" << flash << "720x1280" << 30000 << 300000;
    QTest::newRow("4K counts as 4k") << "4K" << pro << "2160x3840" << 45000 << 600000;
    QTest::newRow("empty counts as 2k") << "" << flash << "720x1280" << 30000 << 300000;
    QTest::newRow("other text") << "hd" << flash << "720x1280" << 30000 << 300000;
}

void AiTransportTest::request_follows_the_quality() {
    QFETCH(QString, quality);
    QFETCH(QString, path);
    QFETCH(QString, image_size);
    QFETCH(int, connect_ms);
    QFETCH(int, read_ms);
    EngineHarness h;
    h.relay.fallback([](const LoopbackPeer::Request&) { return one_image(); });
    // Rewriting is off, so the relay request is the only traffic.
    const QStringList paths =
        h.model->_call_flash(sample_parts(), 1, quality, QStringLiteral("16:9"), false).paths();
    QCOMPARE(paths.size(), 1);
    QVERIFY(is_model_image(paths.first()));

    QCOMPARE(h.relay.count(), size_t(1));
    const LoopbackPeer::Request got = h.relay.last();
    QCOMPARE(got.method, std::string("POST"));
    QCOMPARE(QString::fromStdString(got.path), path);
    QCOMPARE(got.header("Authorization"), std::string("Bearer img-key"));
    QCOMPARE(got.header("Content-Type"), std::string("application/json"));

    const QVariantMap body = got.json().toMap();
    const QVariantList contents = body.value(QStringLiteral("contents")).toList();
    QCOMPARE(contents.size(), 1);
    QCOMPARE(contents.first().toMap().value(QStringLiteral("role")).toString(), QStringLiteral("user"));
    // The parts are sent as given, inside a single user turn.
    QCOMPARE(contents.first().toMap().value(QStringLiteral("parts")).toList(), sample_parts());
    const QVariantMap config = body.value(QStringLiteral("generationConfig")).toMap();
    QCOMPARE(config.value(QStringLiteral("responseModalities")).toStringList(),
             QStringList{QStringLiteral("IMAGE")});
    // Each request asks for one candidate, so several images mean several requests.
    QCOMPARE(config.value(QStringLiteral("candidateCount")).toInt(), 1);
    QCOMPARE(config.value(QStringLiteral("aspectRatio")).toString(), QStringLiteral("16:9"));
    QCOMPARE(config.value(QStringLiteral("imageSize")).toString(), image_size);

    QCOMPARE(h.sent.size(), 1);
    QCOMPARE(h.sent.first().connect_timeout_ms, connect_ms);
    QCOMPARE(h.sent.first().read_timeout_ms, read_ms);
    // The log names the quality lowered, or "2k" when it is empty. An unknown value such as "hd"
    // is logged as given, even though the request uses the 2k settings.
    const QString key = quality.isEmpty() ? QStringLiteral("2k") : quality.toLower();
    QCOMPARE(
        h.lines_starting(QStringLiteral("云雾开始请求")),
        QStringList{QStringLiteral(
                        "云雾开始请求 quality=%1, url=%2%3, aspectRatio=16:9, imageSize=%4, total_images=1")
                        .arg(key, h.relay.base_url(), path, image_size)});
    // The image key must never reach the log.
    QVERIFY(!h.lines.join(QLatin1Char('\n')).contains(QStringLiteral("img-key")));
}

void AiTransportTest::attempts_of_one_image_data() {
    // Columns: the scripted replies in order, the quality, the images wanted, the expected waits,
    // request count, real images and placeholders, and a log-line prefix that must appear.
    QTest::addColumn<QStringList>("replies");
    QTest::addColumn<QString>("quality");
    QTest::addColumn<int>("wanted");
    QTest::addColumn<QList<double>>("waits");
    QTest::addColumn<int>("requests");
    QTest::addColumn<int>("images");
    QTest::addColumn<int>("placeholders");
    QTest::addColumn<QString>("line");

    using L = QList<double>;
    // Worked row: a 503, a 1.5 s wait, then success. That makes two requests, one image, and a log
    // line marking retry 1.
    QTest::newRow("503 then success") << QStringList{"503", "ok"} << "2k" << 1 << L{1.5} << 2 << 1 << 0
                                      << "云雾 status=503, quality=2k, image=1/1, retry=1";
    // At 4k the first wait is 3.0 s rather than 1.5 s. The success line reports retry 2, the
    // attempt that succeeded.
    QTest::newRow("503 then success at 4k") << QStringList{"503", "ok"} << "4k" << 1 << L{3.0} << 2 << 1 << 0
                                            << "云雾 status=200, quality=4k, image=1/1, retry=2";
    // Three time-outs use up the three attempts, with waits 1.5 then 3.0. The second wanted image
    // is never requested, and both slots become placeholders.
    QTest::newRow("three time-outs") << QStringList{"timeout", "timeout", "timeout"} << "2k" << 2
                                     << L{1.5, 3.0} << 3 << 0 << 2
                                     << "云雾超时 quality=2k, image=1/2, retry=3: ";
    QTest::newRow("server errors to the end") << QStringList{"503", "500", "502"} << "2k" << 1 << L{1.5, 3.0}
                                              << 3 << 0 << 1 << "云雾失败 body={\"error\":\"status 502\"}";
    // A 400 is not retried: one request, no wait, and both wanted images become placeholders.
    QTest::newRow("refused at once") << QStringList{"400"} << "2k" << 2 << L{} << 1 << 0 << 2
                                     << "云雾失败 body={\"error\":\"status 400\"}";
    QTest::newRow("reply not JSON") << QStringList{"not-json", "not-json", "not-json"} << "2k" << 1
                                    << L{1.5, 3.0} << 3 << 0 << 1
                                    << "云雾请求异常 quality=2k, image=1/1, retry=1: ";
    QTest::newRow("reply of another shape, then success")
        << QStringList{"wrong-shape", "ok"} << "2k" << 1 << L{1.5} << 2 << 1 << 0
        << "云雾请求异常 quality=2k, image=1/1, retry=1: ";
    // Data that is not valid base64 counts as a retryable failure, logged with its own message.
    QTest::newRow("data that does not decode, then success")
        << QStringList{"bad-base64", "ok"} << "2k" << 1 << L{1.5} << 2 << 1 << 0
        << "云雾请求异常 quality=2k, image=1/1, retry=1: 图片数据不是有效的 base64";
}

void AiTransportTest::attempts_of_one_image() {
    QFETCH(QStringList, replies);
    QFETCH(QString, quality);
    QFETCH(int, wanted);
    QFETCH(QList<double>, waits);
    QFETCH(int, requests);
    QFETCH(int, images);
    QFETCH(int, placeholders);
    QFETCH(QString, line);
    EngineHarness h;
    // The 300 ms override makes the 3000 ms delayed replies time out quickly.
    if (replies.contains(QStringLiteral("timeout")))
        h.timeout_override_ms = 300;
    std::vector<LoopbackPeer::Reply> script;
    for (const QString& kind : replies)
        script.push_back(scripted(kind));
    // Quality "4k" is sent to the pro path and everything else to the flash path, matching the
    // request test.
    h.relay.reply_sequence("POST", quality == QLatin1String("4k") ? kProPath : kFlashPath, script);

    const GenerationResult result =
        h.model->_call_flash(sample_parts(), wanted, quality, QStringLiteral("9:16"), false);
    const QStringList paths = result.paths();
    QCOMPARE(h.waits, waits);
    QCOMPARE(int(h.relay.count()), requests);
    QCOMPARE(count_if(paths, is_model_image), images);
    QCOMPARE(count_if(paths, is_placeholder), placeholders);
    QCOMPARE(paths.size(), images + placeholders);
    // The result itself says which images are placeholders, and they are the ones under "mock_" names.
    for (const GenerationResult::Image& image : result.images)
        QCOMPARE(image.placeholder, is_placeholder(image.path));
    // Running out of attempts still yields a result that is not marked failed.
    QVERIFY(!result.failed());
    QVERIFY(!result.quality);
    QVERIFY2(!h.lines_starting(line).isEmpty(), qPrintable(h.lines.join(QLatin1Char('\n'))));
}

void AiTransportTest::dropped_connection_is_one_attempt() {
    // The peer reads each body and drops the line: every attempt reaches it once, never more.
    EngineHarness h;
    DroppingPeer relay;
    h.model->relay_base_url = relay.base_url();
    const QStringList paths =
        h.model->_call_flash(sample_parts(), 1, QStringLiteral("2k"), QStringLiteral("9:16"), false).paths();
    // Three requests: each dropped connection counts as one attempt. The image then becomes a
    // placeholder after the usual 1.5 s and 3.0 s waits.
    QCOMPARE(relay.requests(), 3);
    QCOMPARE(h.sent.size(), 3);
    QCOMPARE(h.waits, (QList<double>{1.5, 3.0}));
    QCOMPARE(count_if(paths, is_placeholder), 1);
}

void AiTransportTest::refused_second_request_ends_the_call() {
    EngineHarness h;
    // A 600-byte body, of which the failure log keeps only the first 500 characters.
    const std::string long_body(600, 'x');
    h.relay.reply_sequence("POST", kFlashPath,
                           {one_image(), LoopbackPeer::Reply::text(long_body, 400), one_image()});
    const QStringList paths =
        h.model->_call_flash(sample_parts(), 3, QStringLiteral("2k"), QStringLiteral("9:16"), false).paths();
    // With one image already in hand, the 400 ends the call and the missing slots are not padded.
    // Compare the "refused at once" row, where nothing was obtained and every slot became a
    // placeholder.
    QCOMPARE(paths.size(), 1);
    QVERIFY(is_model_image(paths.first()));
    QCOMPARE(h.relay.count(), size_t(2));  // the third image is never asked for
    // No wait was requested: a 400 is not retried.
    QVERIFY(h.waits.isEmpty());
    QCOMPARE(h.lines_starting(QStringLiteral("云雾失败 body=")),
             QStringList{QStringLiteral("云雾失败 body=") + QString(500, QLatin1Char('x'))});
}

void AiTransportTest::reply_without_images_is_padded_and_the_next_is_requested() {
    EngineHarness h;
    // A 200 reply with no candidates is not retried. Its slot becomes a placeholder and the next
    // image is requested without a wait.
    h.relay.reply_sequence("POST", kFlashPath, {scripted(QStringLiteral("no-image")), one_image()});
    const QStringList paths =
        h.model->_call_flash(sample_parts(), 2, QStringLiteral("2k"), QStringLiteral("9:16"), false).paths();
    QCOMPARE(paths.size(), 2);
    QVERIFY(is_placeholder(paths[0]));
    QVERIFY(is_model_image(paths[1]));
    QCOMPARE(h.relay.count(), size_t(2));
    QVERIFY(h.waits.isEmpty());
    QCOMPARE(h.lines_starting(QStringLiteral("云雾未返回图片数据")).size(), 1);
}

void AiTransportTest::images_of_one_reply_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QList<QSize>>("sizes");
    // Image a is 40x30 and image b is 30x40, so the kept size shows which image was chosen.
    const QByteArray a = fixtures::png(fixtures::solid({40, 30}, Qt::red));
    const QByteArray b = fixtures::png(fixtures::solid({30, 40}, Qt::green));
    // A part whose data string is empty must be skipped rather than saved.
    const QVariantMap empty_data{
        {QStringLiteral("inlineData"), QVariantMap{{QStringLiteral("data"), QString()}}}};
    auto body = [](const LoopbackPeer::Reply& r) { return QByteArray::fromStdString(r.body); };
    using S = QList<QSize>;
    // One image asked, one kept, however many came.
    QTest::newRow("two candidates") << body(candidates({{image(a)}, {image(b)}})) << S{{40, 30}};
    QTest::newRow("two parts in one candidate") << body(candidates({{image(a), image(b)}})) << S{{40, 30}};
    QVariantList thousand;
    // Only the first of the 1000 parts is b, and the expected 30x40 shows that the first image
    // found wins.
    for (int i = 0; i < 1000; ++i)
        thousand << image(i == 0 ? b : a);
    QTest::newRow("a thousand parts") << body(candidates({thousand})) << S{{30, 40}};
    QTest::newRow("inline_data spelling")
        << body(candidates({{image(b, QStringLiteral("inline_data"))}})) << S{{30, 40}};
    // One part carrying a under `inlineData` and b under `inline_data`. The 40x30 result shows
    // `inlineData` is read first.
    QVariantMap both = image(a);
    both.insert(image(b, QStringLiteral("inline_data")));
    QTest::newRow("both spellings: inlineData wins") << body(candidates({{both}})) << S{{40, 30}};
    QTest::newRow("text and empty data are skipped")
        << body(candidates({{AIModel::text_part(QStringLiteral("说明")), empty_data, image(a)}}))
        << S{{40, 30}};
}

void AiTransportTest::images_of_one_reply() {
    QFETCH(QByteArray, reply);
    QFETCH(QList<QSize>, sizes);
    EngineHarness h;
    h.relay.reply("POST", kFlashPath,
                  LoopbackPeer::Reply::text(reply.toStdString(), 200, "application/json"));
    const QStringList paths =
        h.model->_call_flash(sample_parts(), 1, QStringLiteral("2k"), QStringLiteral("9:16"), false).paths();
    QCOMPARE(paths.size(), sizes.size());
    for (int i = 0; i < paths.size(); ++i) {
        QVERIFY(is_model_image(paths[i]));
        QCOMPARE(size_of(paths[i]), sizes[i]);
        // The saved file must start with the PNG signature.
        QVERIFY(read_all(paths[i]).startsWith("\x89PNG"));
    }
    // Each file was fitted (kept: smaller than the target).
    QCOMPARE(h.lines_starting(QStringLiteral("跳过兜底放大")).size(), sizes.size());
}

void AiTransportTest::huge_reply_is_cut_off() {
    // A relay announcing and streaming 300 MB: the call stops at the cap instead of filling memory.
    httplib::Server server;
    // Atomic, because the handler runs on the server thread while the test thread reads the count.
    std::atomic<int> requests{0};
    server.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        const std::string head = R"({"candidates":[{"content":{"parts":[{"inlineData":{"data":")";
        // Declares a 300 MiB length but produces data lazily: the JSON head first, then 64 KiB
        // blocks of 'A'. The server never holds the whole body.
        res.set_content_provider(size_t(300) << 20, "application/json",
                                 [head](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static const std::string block(1 << 16, 'A');
                                     if (offset == 0)
                                         return sink.write(head.data(), head.size());
                                     return sink.write(block.data(), std::min(length, block.size()));
                                 });
    });
    // Binding first gives a free port to point the relay at. Listening runs on its own thread, and
    // the loop below waits until it is running before any request is made.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::yield();

    EngineHarness h;
    h.model->relay_base_url = QStringLiteral("http://127.0.0.1:%1").arg(port);
    // Caps accepted replies at 4 MiB, far below the 300 MiB announced.
    h.model->max_relay_reply_bytes = 4 * 1024 * 1024;
    h.model->_mock_generate(1);  // the placeholder's own buffers are not what this measures
    // Peak resident memory before the call. The growth after it shows the reply was not buffered.
    const qint64 peak_before = peak_kib(QCoreApplication::applicationPid());
    const QStringList paths =
        h.model->_call_flash(sample_parts(), 1, QStringLiteral("2k"), QStringLiteral("9:16"), false).paths();
    // Stopping makes `listen_after_bind` return, so the thread can be joined.
    server.stop();
    thread.join();

    QCOMPARE(paths.size(), 1);
    QVERIFY(is_placeholder(paths.first()));
    // Refused by its declared length, and not asked again: it would be as large the next time.
    QCOMPARE(h.lines_starting(QStringLiteral("云雾请求异常")).size(), 1);
    // The single exception line ends with the "响应过大" (reply too large) reason.
    QVERIFY(h.lines_starting(QStringLiteral("云雾请求异常")).first().endsWith(QStringLiteral("响应过大")));
    QVERIFY(h.waits.isEmpty());
    // Exactly one request reached the server.
    QCOMPARE(requests, 1);
    const qint64 grown = peak_kib(QCoreApplication::applicationPid()) - peak_before;
#if !QOVA_ASAN  // its quarantine keeps freed memory resident
    // A growth bound of 96 MiB, expressed in kB.
    QVERIFY2(grown < 96 * 1024, qPrintable(QStringLiteral("peak memory grew by %1 kB").arg(grown)));
#else
    Q_UNUSED(grown);
#endif
}

void AiTransportTest::oversized_image_is_kept_as_sent() {
    // A PNG whose header claims 20000 x 20000: saved, never decoded, left as the relay sent it.
    EngineHarness h;
    // A file with only a PNG header that declares 20000x20000 and no real pixel data.
    const QByteArray huge = fixtures::png_header_only(20000, 20000);
    h.relay.reply("POST", kFlashPath, candidates({{image(huge)}}));
    const QStringList paths =
        h.model->_call_flash(sample_parts(), 1, QStringLiteral("2k"), QStringLiteral("9:16"), false).paths();
    QCOMPARE(paths.size(), 1);
    QVERIFY(is_model_image(paths.first()));
    // The file on disk equals the bytes the relay sent.
    QCOMPARE(read_all(paths.first()), huge);
    // A single resolution-failure line is logged, and it names the declared size.
    const QStringList failed = h.lines_starting(QStringLiteral("分辨率处理失败，保留原图: "));
    QCOMPARE(failed.size(), 1);
    QVERIFY(failed.first().contains(QStringLiteral("20000x20000")));
}

// The `.moc` include below is needed because AiTransportTest declares Q_OBJECT inside a .cpp file.
QOVA_TEST_MAIN(AiTransportTest)
#include "test_ai_transport.moc"
