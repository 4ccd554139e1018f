// The local back end as the image relay, the text model, the SMS push service and the update manifest,
// and the application's own SMS service and update check talking to it.
#include "backend_client.h"
#include "backend_process.h"
#include "call_times.h"
#include "crafted_pictures.h"
#include "in_process_backend.h"
#include "process_memory.h"
#include "sanitizers.h"

#include "core/sms_service.h"
#include "core/updater.h"
#include "test_main.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// Model path the relay serves; any other model under /v1beta/models is expected to get 404.
const std::string kFlash = "/v1beta/models/gemini-3.1-flash-image-preview:generateContent";

// Encodes as JPEG at quality 90 into memory and returns the bytes as Base64, the form inline image
// data takes in relay requests.
QString jpeg_base64(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "JPEG", 90);
    return QString::fromLatin1(bytes.toBase64());
}

// An RGB32 picture of one colour, 300x400 unless told otherwise.
QImage solid(QColor c, int w = 300, int h = 400) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// A grey "garment" with a darker band, so shading can be seen to survive the recolouring.
QImage garment() {
    // Rows 300 to 499 of 800 are the band, a quarter of the height; with 150 elsewhere the mean
    // grey comes to 0.75×150 + 0.25×70 = 130.
    QImage img = solid(QColor(150, 150, 150), 600, 800);
    for (int y = 300; y < 500; ++y)
        for (int x = 0; x < 600; ++x)
            img.setPixel(x, y, qRgb(70, 70, 70));
    return img;
}

// Every part built here is labelled image/jpeg.
QVariantMap image_part(const QImage& img) {
    return {{"inlineData", QVariantMap{{"mimeType", "image/jpeg"}, {"data", jpeg_base64(img)}}}};
}

// One user turn holding the given parts, asking for images only with the given candidate count,
// aspect ratio and size, written as compact JSON.
std::string relay_body(const QVariantList& parts, const QString& ratio = "9:16",
                       const QString& size = "720x1280", int candidates = 1) {
    const QVariantMap body{{"contents", QVariantList{QVariantMap{{"role", "user"}, {"parts", parts}}}},
                           {"generationConfig", QVariantMap{{"responseModalities", QVariantList{"IMAGE"}},
                                                            {"candidateCount", candidates},
                                                            {"aspectRatio", ratio},
                                                            {"imageSize", size}}}};
    return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
}

// The key travels in raw_call's token argument; the defaults are the process's relay key and the
// image model path.
RawReply relay(int port, const std::string& body, const std::string& key = BackendProcess::kRelayKey,
               const std::string& path = kFlash) {
    return raw_call(port, "POST", path, body, key);
}

// Decodes each part of each candidate in order; a part without inline data still adds a null
// QImage, so the count equals the parts returned, not the valid pictures.
QList<QImage> images_of(const RawReply& r) {
    QList<QImage> out;
    for (const QVariant& c : r.json.toMap().value("candidates").toList())
        for (const QVariant& p : c.toMap().value("content").toMap().value("parts").toList()) {
            const QByteArray data = QByteArray::fromBase64(
                p.toMap().value("inlineData").toMap().value("data").toString().toLatin1());
            out.append(QImage::fromData(data));
        }
    return out;
}

QColor mean(const QImage& img) {
    // Smooth scaling to 32x32 averages neighbourhoods first, so the 1024 samples summed below
    // reflect the whole picture rather than a sparse grid.
    const QImage s = img.scaled(32, 32, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const QRgb p = s.pixel(x, y);
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
    // Each channel's sum is divided by 32×32 = 1024 samples and truncated to int.
    return QColor(int(r / 1024), int(g / 1024), int(b / 1024));
}

// Same inline form as image_part but with PNG bytes under the image/png type.
QVariantMap png_part(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG", 80);  // zlib level 1: the test's pictures are large and plain
    return {{"inlineData",
             QVariantMap{{"mimeType", "image/png"}, {"data", QString::fromLatin1(bytes.toBase64())}}}};
}

double distance(QColor a, QColor b) {
    // Euclidean distance between two colours in RGB space: from (130,130,130) to (200,40,40) it is
    // √(70²+90²+90²) ≈ 145.
    return std::hypot(a.red() - b.red(), a.green() - b.green(), a.blue() - b.blue());
}

}  // namespace

// Most cases share one backend process started in initTestCase; the memory and queue cases use a
// second one made on first need.
class LocalBackendPeersTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    // Created lazily by the memory and queue cases, so the peak resident size read there reflects
    // only their own requests.
    std::unique_ptr<BackendProcess> fresh;

  private slots:
    void initTestCase() {
        backend = std::make_unique<BackendProcess>();
        QVERIFY(backend->started());
    }

    void relay_refuses_what_it_cannot_serve_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const QByteArray ok = QByteArray::fromStdString(relay_body({QVariantMap{{"text", "连衣裙"}}}));
        // An empty key and a wrong key both get 401.
        QTest::newRow("no key") << "" << QString::fromStdString(kFlash) << ok << 401;
        QTest::newRow("wrong key") << "guess" << QString::fromStdString(kFlash) << ok << 401;
        // A valid key on a model path the relay does not serve gets 404.
        QTest::newRow("unknown model")
            << BackendProcess::kRelayKey << "/v1beta/models/other:generateContent" << ok << 404;
        QTest::newRow("not json") << BackendProcess::kRelayKey << QString::fromStdString(kFlash)
                                  << QByteArray("{") << 400;
        // Valid JSON with an empty contents array is still refused as 400.
        QTest::newRow("no contents") << BackendProcess::kRelayKey << QString::fromStdString(kFlash)
                                     << QByteArray("{\"contents\":[]}") << 400;
        QTest::newRow("broken image")
            << BackendProcess::kRelayKey << QString::fromStdString(kFlash)
            << QByteArray::fromStdString(relay_body({QVariantMap{
                   {"inlineData", QVariantMap{{"mimeType", "image/jpeg"}, {"data", "bm90IGFuIGltYWdl"}}}}}))
            << 400;
        // Data that is not Base64 at all is refused as 400, like the undecodable picture above.
        QTest::newRow("bad base64")
            << BackendProcess::kRelayKey << QString::fromStdString(kFlash)
            << QByteArray::fromStdString(relay_body(
                   {QVariantMap{{"inlineData", QVariantMap{{"mimeType", "image/jpeg"}, {"data", "%%%%"}}}}}))
            << 400;
        // Nine candidates in one request are refused as 400.
        QTest::newRow("too many candidates")
            << BackendProcess::kRelayKey << QString::fromStdString(kFlash)
            << QByteArray::fromStdString(relay_body({QVariantMap{{"text", "x"}}}, "9:16", "720x1280", 9))
            << 400;
    }
    void relay_refuses_what_it_cannot_serve() {
        QFETCH(QString, key);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const RawReply r = relay(backend->port(), body.toStdString(), key.toStdString(), path.toStdString());
        QCOMPARE(r.status, status);
        // Every refusal, whatever its status, carries a non-empty error.message.
        QVERIFY(!r.json.toMap().value("error").toMap().value("message").toString().isEmpty());
    }

    // Width and height follow the ratio within the size: "720x1280" at 9:16 gives 720x1280, at
    // 16:9 1280x720 and at 1:1 720x720, while "1K" at 9:16 makes the long side 1024 and the short
    // 1024×9/16 = 576.
    void relay_answers_at_the_requested_size_data() {
        QTest::addColumn<QString>("ratio");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("portrait") << "9:16"
                                  << "720x1280" << QSize(720, 1280);
        QTest::newRow("landscape") << "16:9"
                                   << "720x1280" << QSize(1280, 720);
        QTest::newRow("square") << "1:1"
                                << "720x1280" << QSize(720, 720);
        QTest::newRow("named size") << "9:16"
                                    << "1K" << QSize(576, 1024);
    }
    void relay_answers_at_the_requested_size() {
        QFETCH(QString, ratio);
        QFETCH(QString, size);
        QFETCH(QSize, expected);
        const RawReply r =
            relay(backend->port(),
                  relay_body({QVariantMap{{"text", "白色衬衫"}}, image_part(garment())}, ratio, size));
        QCOMPARE(r.status, 200);
        const QList<QImage> images = images_of(r);
        QCOMPARE(images.size(), 1);
        QCOMPARE(images[0].size(), expected);
    }

    // Two candidates from one garment and one red swatch; each result's mean must end up more than
    // 20 units nearer red than the grey original's mean, so a faint tint does not pass.
    void relay_recolours_the_garment_towards_the_fabric() {
        const QColor red(200, 40, 40);
        const QVariantList parts{QVariantMap{{"text", "把面料替换成红色"}}, image_part(garment()),
                                 image_part(solid(red))};
        const RawReply r = relay(backend->port(), relay_body(parts, "9:16", "720x1280", 2));
        QCOMPARE(r.status, 200);
        const QList<QImage> images = images_of(r);
        QCOMPARE(images.size(), 2);  // one per candidate
        const QColor before = mean(garment());
        // In each 720x1280 result pixel row 640 sits at half height, inside the band that spans
        // 37.5% to 62.5% of the original, and row 100 lies above it.
        for (const QImage& img : images) {
            QVERIFY(distance(mean(img), red) < distance(before, red) - 20);
            // The dark band stays darker than the rest.
            QVERIFY(qGray(img.pixel(360, 640)) < qGray(img.pixel(360, 100)));
        }
        // The two candidates of one request must differ.
        QVERIFY(images[0] != images[1]);

        // Asking again draws anew, as a model does: the engine asks once per wanted image with one prompt.
        const QList<QImage> again =
            images_of(relay(backend->port(), relay_body(parts, "9:16", "720x1280", 2)));
        QCOMPARE(again.size(), 2);
        QVERIFY(again[0] != images[0] && again[0] != images[1]);
    }

    // What one request may make the relay decode and draw is bounded before any decoding, and a few
    // requests at a time decode; no request, refused or served, takes more than 300 MB.
    void relay_bounds_the_pixels_of_a_request_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("parallel");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("limit_mib");  // growth of the peak resident size
        // Each 6000x6000 picture is 36 million pixels; eight come to 288 million.
        const QVariantMap huge = png_part(solid(QColor(120, 80, 200), 6000, 6000));
        QVariantList eight{QVariantMap{{"text", "x"}}};
        for (int i = 0; i < 8; ++i)
            eight << huge;
        // 6000x4000 is 24 million pixels, named as exactly the budget: adding a 100x100 picture's
        // 10,000 pixels tips the request over.
        const QVariantMap at_budget = png_part(solid(QColor(90, 90, 90), 6000, 4000));
        const auto body = [](const QVariantList& parts, const QString& size, int candidates = 1) {
            return QByteArray::fromStdString(relay_body(parts, "1:1", size, candidates));
        };
        QTest::newRow("eight 6000x6000 pictures") << body(eight, "1K") << 1 << 413 << 300;
        QTest::newRow("pictures over the budget")
            << body({at_budget, png_part(solid(Qt::red, 100, 100))}, "1K") << 1 << 413 << 300;
        // Output pixels count as well: four candidates at 4K are refused without any input
        // picture.
        QTest::newRow("four candidates at 4K")
            << body({QVariantMap{{"text", "x"}}}, "4K", 4) << 1 << 413 << 300;
        // A 100x20000 strip is two million pixels and is served.
        QTest::newRow("a long strip covering 1K")
            << body({png_part(solid(Qt::gray, 100, 20000))}, "1K") << 1 << 200 << 300;
        // Each holds about 100 MB while it decodes and draws: two at a time stay well under 250 MB, all
        // four at once do not.
        QTest::newRow("four at the budget at once") << body({at_budget}, "2K") << 4 << 200 << 250;
    }
    void relay_bounds_the_pixels_of_a_request() {
        QFETCH(QByteArray, body);
        QFETCH(int, parallel);
        QFETCH(int, status);
        QFETCH(int, limit_mib);
        // A process of its own, so the peaks of the other tests do not count.
        if (!fresh)
            fresh = std::make_unique<BackendProcess>();
        QVERIFY(fresh->started());
        // reset_peak clears the recorded peak so the reading below starts from this point; where
        // it cannot, the case is skipped rather than measured from a stale peak.
        if (!reset_peak(fresh->pid()))
            QSKIP("the peak resident size cannot be read here");
        const qint64 before = peak_kib(fresh->pid());
        // Each sender thread writes only its own slot in statuses and messages, so they share no
        // writes; the joins below make the results visible here.
        std::vector<int> statuses(parallel);
        std::vector<QString> messages(parallel);
        std::vector<std::thread> senders;
        for (int i = 0; i < parallel; ++i)
            senders.emplace_back([&, i] {
                const RawReply r = relay(fresh->port(), body.toStdString());
                statuses[i] = r.status;
                messages[i] = r.json.toMap().value("error").toMap().value("message").toString();
            });
        for (auto& t : senders)
            t.join();
        // Peak growth in KiB converted to whole MiB by integer division.
        const qint64 grown_mib = (peak_kib(fresh->pid()) - before) / 1024;
        for (int i = 0; i < parallel; ++i) {
            QCOMPARE(statuses[i], status);
            // Refusals for size carry the pixel-total message.
            if (status == 413)
                QVERIFY(messages[i].contains(QStringLiteral("像素总数超出上限")));
        }
#if !QOVA_ASAN  // its quarantine keeps freed memory resident
        QVERIFY2(grown_mib < limit_mib, qPrintable(QStringLiteral("grew by %1 MiB").arg(grown_mib)));
#else
        Q_UNUSED(grown_mib);
        Q_UNUSED(limit_mib);
#endif
    }

    // More requests at the budget than may wait for their turn: those beyond the short queue are told at
    // once that the server is busy, and those inside it are all served.
    void relay_tells_requests_beyond_its_queue_to_come_back() {
        if (!fresh)
            fresh = std::make_unique<BackendProcess>();
        QVERIFY(fresh->started());
        // One picture at the budget per request, so each takes its full decoding time and later
        // ones queue behind it.
        const std::string body = relay_body({png_part(solid(QColor(90, 90, 90), 6000, 4000))}, "1:1", "2K");
        // Eight at once is more than the one decoding plus three waiting that are always served.
        constexpr int kParallel = 8;
        std::vector<RawReply> replies(kParallel);
        std::vector<qint64> took(kParallel);
        std::vector<std::thread> senders;
        for (int i = 0; i < kParallel; ++i)
            senders.emplace_back([&, i] {
                // Each thread times its own request from send to reply.
                QElapsedTimer timer;
                timer.start();
                replies[i] = relay(fresh->port(), body);
                took[i] = timer.elapsed();
            });
        for (auto& t : senders)
            t.join();
        int served = 0, busy = 0;
        qint64 slowest_busy = 0, slowest_served = 0;
        for (int i = 0; i < kParallel; ++i) {
            const int status = replies[i].status;
            // Only served or busy answers are allowed; anything else fails showing its status.
            QVERIFY2(status == 200 || status == 503, qPrintable(QString::number(status)));
            if (status == 503) {
                ++busy;
                slowest_busy = std::max(slowest_busy, took[i]);
                QCOMPARE(replies[i].json.toMap().value("error").toMap().value("message").toString(),
                         QStringLiteral("服务器繁忙，请稍后重试"));
            } else {
                ++served;
                slowest_served = std::max(slowest_served, took[i]);
            }
        }
        // One decoding and three waiting are always served.
        QVERIFY2(served >= 4, qPrintable(QString::number(served)));
        // At least one must have been turned away, or the queue let all eight wait.
        QVERIFY2(busy >= 1, "every request waited for its turn");
        // Refused without waiting for the queue ahead of them.
        QVERIFY2(slowest_busy < slowest_served,
                 qPrintable(QStringLiteral("busy after %1 ms, served after %2 ms")
                                .arg(slowest_busy)
                                .arg(slowest_served)));
    }

    // The relay decodes only PNG and JPEG, known by their bytes, and counts a JPEG's scans first: any
    // other picture, or one far costlier to decode than its bytes, is refused before decoding.
    void relay_takes_only_what_the_application_sends_data() {
        QTest::addColumn<QByteArray>("picture");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        // A plain 3000x3000 picture encoded as PNG, wrapped in other formats by the rows below.
        const QByteArray big_png = crafted::encoded(crafted::plain(3000, 3000), "png");
        // The icon's header claims 16x16 while holding the large PNG; it is refused by format with
        // 415, naming ico.
        QTest::newRow("an icon saying 16x16 around a 3000x3000 PNG")
            << crafted::icon_holding(big_png) << 415 << "不支持的图片格式：ico";
        QTest::newRow("a drawing embedding large PNGs")
            << crafted::svg_embedding(big_png, 3, QSize(12000, 12000)) << 415 << "不支持的图片格式：svg";
        QTest::newRow("a drawing of 30,000 rectangles")
            << crafted::svg_of_rects(30000) << 415 << "不支持的图片格式：svg";
        QTest::newRow("a GIF") << crafted::gif() << 415 << "不支持的图片格式：gif";
        QTest::newRow("a BMP") << crafted::encoded(crafted::plain(64, 64), "bmp") << 415
                               << "不支持的图片格式：bmp";
        // A 512x512 JPEG padded with 3000 extra scans; the check below confirms the crafted file
        // really has more than 3000 before it is used.
        const QByteArray many_scans = crafted::jpeg_with_extra_scans(crafted::plain(512, 512), 3000);
        QVERIFY(crafted::jpeg_scans(many_scans) > 3000);
        // Refused with 413 for its scan count rather than for its format.
        QTest::newRow("a JPEG of 3,000 scans") << many_scans << 413 << "扫描次数过多";
        // A progressive JPEG has several scans by nature, and the check confirms more than one; it
        // must still be served.
        const QByteArray progressive = crafted::encoded(garment(), "jpeg", true);
        QVERIFY(crafted::jpeg_scans(progressive) > 1);
        QTest::newRow("a progressive JPEG") << progressive << 200 << "";
        QTest::newRow("the application's JPEG")
            << QByteArray::fromBase64(jpeg_base64(garment()).toLatin1()) << 200 << "";
        // PNG bytes under the image/jpeg label are served, since the format is told from the
        // bytes.
        QTest::newRow("a PNG declared as JPEG") << crafted::encoded(garment(), "png") << 200 << "";
        // The first 200 bytes of a JPEG keep its markers but not its image data and are refused as
        // 400 for structure.
        QTest::newRow("a JPEG's markers only") << progressive.left(200) << 400 << "JPEG 图片结构无效";
    }
    void relay_takes_only_what_the_application_sends() {
        QFETCH(QByteArray, picture);
        QFETCH(int, status);
        QFETCH(QString, reason);
        // Declared as the application declares every picture, whatever it holds.
        const QVariantMap part{
            {"inlineData",
             QVariantMap{{"mimeType", "image/jpeg"}, {"data", QString::fromLatin1(picture.toBase64())}}}};
        const std::string body = relay_body({QVariantMap{{"text", "x"}}, part}, "1:1", "1K");
        // Beside it, a small picture the relay decodes and draws in full.
        CallTimes served, this_one;
        const std::string small =
            relay_body({QVariantMap{{"text", "x"}}, image_part(garment())}, "1:1", "1K");
        // Each small request must succeed, so the reference covers full decoding and drawing.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(served.time([&] { return relay(backend->port(), small).status; }), 200);
        // The row's picture travels with the same text, ratio and size as the small ones.
        const RawReply r = this_one.time([&] { return relay(backend->port(), body); });
        QCOMPARE(r.status, status);
        if (status != 200) {
            const QString message = r.json.toMap().value("error").toMap().value("message").toString();
            QVERIFY2(message.contains(reason), qPrintable(message));
            // Before any decoding: the drawing of rectangles alone takes its decoder several seconds,
            // many times what a whole small request takes.
            QVERIFY2(!this_one.held_up_beside(served), qPrintable(this_one.beside(served)));
        }
    }

    // A request whose decoding and drawing outlast the relay's budget ends with a reason instead of
    // holding its worker.
    void relay_request_ends_at_its_time_budget() {
        // A backend in this process whose relay budget is one millisecond, so any real decoding
        // outlasts it.
        InProcessBackend local({},
                               [](backend::Options& o) { o.relay_budget = std::chrono::milliseconds(1); });
        QVERIFY2(local.started(), local.error.c_str());
        // Signs in with the in-process admin password.
        const RawReply admin = raw_call(local.port(), "POST", "/api/auth/login/password",
                                        R"({"username": "admin", "password": "Admin1234"})");
        const std::string token = admin.json.toMap().value("token").toString().toStdString();
        // Sets the relay key to "k" through the admin route; the relay request below uses "k" and
        // is expected to get past the key check.
        QCOMPARE(raw_call(local.port(), "POST", "/api/admin/settings",
                          R"({"key": "yunwu_api_key", "value": "k"})", token)
                     .status,
                 200);
        // A 2000x2000 PNG drawn at 2K cannot finish in a millisecond and must end with 413 and the
        // time-limit message.
        const RawReply r =
            relay(local.port(), relay_body({png_part(crafted::plain(2000, 2000))}, "1:1", "2K"), "k");
        QCOMPARE(r.status, 413);
        QVERIFY(r.json.toMap().value("error").toMap().value("message").toString().contains(
            "图片处理时间超出上限"));
    }

    void relay_draws_from_text_alone() {
        // With no picture at all the relay still draws, at the default 9:16 and 720x1280.
        const RawReply r = relay(backend->port(), relay_body({QVariantMap{{"text", "一件蓝色风衣"}}}));
        QCOMPARE(r.status, 200);
        QCOMPARE(images_of(r).value(0).size(), QSize(720, 1280));
    }

    // The same request body goes to the messages route and to the chat-completions route; both
    // must return the same rewrite, and each refuses a key not meant for it.
    void text_model_rewrites_on_both_paths() {
        const std::string text = "红色连衣裙";
        const QByteArray messages =
            QJsonDocument::fromVariant(
                QVariantMap{{"model", "qwen3.5-plus"},
                            {"max_tokens", 1024},
                            {"system", "sys"},
                            {"messages", QVariantList{QVariantMap{
                                             {"role", "user"}, {"content", QString::fromStdString(text)}}}},
                            {"temperature", 0.4}})
                .toJson(QJsonDocument::Compact);

        // httplib is used directly so the key can go in the x-api-key header together with a
        // version header.
        httplib::Client cli("127.0.0.1", backend->port());
        auto res = cli.Post("/apps/anthropic/v1/messages",
                            {{"x-api-key", BackendProcess::kTextKey}, {"anthropic-version", "2023-06-01"}},
                            messages.toStdString(), "application/json");
        QVERIFY(res && res->status == 200);
        const QVariantList content = QJsonDocument::fromJson(QByteArray::fromStdString(res->body))
                                         .toVariant()
                                         .toMap()
                                         .value("content")
                                         .toList();
        QCOMPARE(content.value(0).toMap().value("type").toString(), QStringLiteral("text"));
        const QString rewritten = content.value(0).toMap().value("text").toString();
        // The rewrite keeps the input at its start and adds to it.
        QVERIFY(rewritten.startsWith(QString::fromStdString(text)));
        // text.size() counts UTF-8 bytes, 15 for these five characters, while rewritten.size()
        // counts UTF-16 units, so the rewrite must exceed 15 units here.
        QVERIFY(rewritten.size() > int(text.size()));

        res = cli.Post("/apps/anthropic/v1/messages", {{"x-api-key", "wrong"}}, messages.toStdString(),
                       "application/json");
        // A wrong key is refused with 401.
        QVERIFY(res && res->status == 401);

        const RawReply chat = raw_call(backend->port(), "POST", "/compatible-mode/v1/chat/completions",
                                       messages.toStdString(), BackendProcess::kTextKey);
        QCOMPARE(chat.status, 200);
        const QVariantMap first = chat.json.toMap().value("choices").toList().value(0).toMap();
        QCOMPARE(first.value("message").toMap().value("content").toString(), rewritten);
        // The relay key does not open the text route.
        QCOMPARE(raw_call(backend->port(), "POST", "/compatible-mode/v1/chat/completions",
                          messages.toStdString(), BackendProcess::kRelayKey)
                     .status,
                 401);
    }

    void sms_service_has_the_back_end_draw_the_code() {
        // The application's own client and SMS service, pointed at the shared backend.
        APIClient api(backend->api_url());
        SMSService sms(&api);
        const QString phone = QStringLiteral("13912345678");
        const auto sent = sms.send_verification_code(phone, SMSService::kRegister);
        QVERIFY2(sent.first, qPrintable(sent.second));
        // The success text, checked below not to contain the code.
        QCOMPARE(sent.second, QStringLiteral("发送成功"));
        // The person running the back end reads phone and code on its console, and nowhere else.
        const QString code = backend->await_code(phone);
        QCOMPARE(code.size(), 6);
        QVERIFY(!sent.second.contains(code));
        // The console line holds phone, code and signature in one fixed format.
        QVERIFY(
            backend->output().contains(QStringLiteral("手机号=%1 验证码=%2 签名=岚梭\n").arg(phone, code)));
        // That code registers the phone.
        QVERIFY(api.register_account(APIClient::role_text(false), "sms_user", phone, "sms@example.test",
                                     "Sms12345", code)
                    .ok);

        // A number the back end refuses: its message, and nothing printed.
        const int lines = backend->output().count(QStringLiteral("短信验证码"));
        // "12345" is too short for a phone number and is refused with the format message.
        const auto refused = sms.send_verification_code(QStringLiteral("12345"), SMSService::kReset);
        QVERIFY(!refused.first);
        QCOMPARE(refused.second, QStringLiteral("手机号格式不正确"));
        QCOMPARE(backend->output().count(QStringLiteral("短信验证码")), lines);
    }

    void console_grows_by_one_line_per_accepted_send() {
        const int lines = backend->output().count(QStringLiteral("短信验证码"));
        int accepted = 0;
        // 300 reset requests for one number in a row; exactly one is expected to be accepted.
        for (int i = 0; i < 300; ++i)
            accepted +=
                request_code(backend->port(), QStringLiteral("13911112222"), QStringLiteral("reset")) == 200;
        // The push path of old answers nothing and prints nothing.
        const RawReply push =
            raw_call(backend->port(), "GET", "/send/qova-verify?name=x&code=424242&targets=13911112222");
        // The old push path answers 404.
        QCOMPARE(push.status, 404);
        QCOMPARE(accepted, 1);
        QVERIFY(!backend->await_code(QStringLiteral("13911112222")).isEmpty());
        // The console gains exactly one code line per accepted request, so the 299 refused ones
        // print nothing.
        QCOMPARE(backend->output().count(QStringLiteral("短信验证码")), lines + accepted);
    }

    void update_check_reads_the_manifest() {
        // The served manifest names version 1.0.1, so 1.0.1 has no update while 1.0.0 has one.
        const QVariantMap r = check_for_update("1.0.1", backend->origin() + "/update/manifest.json");
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("reason").toString()));
        QCOMPARE(r.value("has_update").toBool(), false);
        QCOMPARE(r.value("remote_version").toString(), QStringLiteral("1.0.1"));
        QCOMPARE(check_for_update("1.0.0", backend->origin() + "/update/manifest.json")
                     .value("has_update")
                     .toBool(),
                 true);
        // A manifest that does not exist is reported through reason as "http_404".
        QCOMPARE(
            check_for_update("1.0.1", backend->origin() + "/update/none.json").value("reason").toString(),
            QStringLiteral("http_404"));
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendPeersTest)
#include "test_peers.moc"
