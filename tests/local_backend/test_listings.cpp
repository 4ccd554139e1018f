// The administrator's listings as the ledger grows: served gzip-compressed to a client that asks, the
// same rows either way, and read whole by the application's client within its listing limit.
#include "core/api_client.h"
#include "in_process_backend.h"
#include "test_main.h"

#include <QTest>

#include <httplib.h>
#include <zlib.h>

namespace {

struct Raw {
    int status = 0;
    std::string body;
    std::string encoding;
    std::string vary;
};

// Without inflating: the body as it came over the wire.
Raw get(int port, const std::string& path, const std::string& token, const std::string& accept) {
    httplib::Client cli("127.0.0.1", port);
    cli.set_decompress(false);
    cli.set_read_timeout(std::chrono::seconds(30));
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    if (!accept.empty())
        headers.emplace("Accept-Encoding", accept);
    const httplib::Result res = cli.Get(path.c_str(), headers);
    Raw out;
    if (!res)
        return out;
    out.status = res->status;
    out.body = res->body;
    out.encoding = res->get_header_value("Content-Encoding");
    out.vary = res->get_header_value("Vary");
    return out;
}

// One whole gzip member; "<bad gzip>" when it is not one.
std::string gunzip(const std::string& data) {
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return "<bad gzip>";
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int status = Z_OK;
    while (status == Z_OK) {
        char buffer[65536];
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        status = inflate(&z, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    return whole ? out : "<bad gzip>";
}

}  // namespace

class LocalBackendListingsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;
    std::unique_ptr<APIClient> admin;

    std::string token() const { return admin->token.toStdString(); }

  private slots:
    void initTestCase() {
        b = std::make_unique<InProcessBackend>();
        QVERIFY2(b->started(), b->error.c_str());
        admin = std::make_unique<APIClient>(b->api_url());
        QVERIFY(admin->login_password("admin", InProcessBackend::kAdminPassword).ok);
        for (int i = 0; i < 3; ++i)
            QVERIFY(admin->admin_generate_cards(50.0, 1000).ok);
        QVERIFY(admin->admin_topup_user(2, 5.0).ok);
    }
    void cleanupTestCase() {
        admin.reset();
        b.reset();
    }

    void compressed_when_asked_data() {
        QTest::addColumn<QString>("accept");
        QTest::addColumn<bool>("gzip");
        QTest::newRow("none") << "" << false;
        QTest::newRow("as Qt asks") << "gzip, deflate" << true;
        QTest::newRow("upper case") << "GZIP" << true;
        QTest::newRow("with a weight") << "identity, gzip;q=0.5" << true;
        QTest::newRow("refused") << "gzip;q=0" << false;
        QTest::newRow("refused, zero with decimals") << "gzip; q=0.000" << false;
        QTest::newRow("deflate only") << "deflate" << false;
        QTest::newRow("wildcard") << "*" << true;
        QTest::newRow("wildcard refused") << "*;q=0" << false;
        QTest::newRow("gzip refused over the wildcard") << "gzip;q=0, *" << false;
        QTest::newRow("gzip named over a refused wildcard") << "*;q=0, gzip" << true;
    }
    // The same text either way; the compressed one a good deal smaller, and marked so.
    void compressed_when_asked() {
        QFETCH(QString, accept);
        QFETCH(bool, gzip);
        for (const std::string path :
             {"/api/admin/cards?amount=50.0", "/api/admin/transactions", "/api/admin/users"}) {
            const Raw plain = get(b->port(), path, token(), "");
            QCOMPARE(plain.status, 200);
            QCOMPARE(plain.encoding, std::string());
            const Raw reply = get(b->port(), path, token(), accept.toStdString());
            QCOMPARE(reply.status, 200);
            QCOMPARE(reply.vary, std::string("Accept-Encoding"));
            if (!gzip) {
                QCOMPARE(reply.encoding, std::string());
                QVERIFY(reply.body == plain.body);
                continue;
            }
            QCOMPARE(reply.encoding, std::string("gzip"));
            QVERIFY(gunzip(reply.body) == plain.body);
            if (path.find("cards") != std::string::npos)
                QVERIFY2(reply.body.size() * 3 < plain.body.size(), path.c_str());
        }
        // 3,000 cards of the value, whole and in the tree's own text.
        const QVariantMap cards =
            QJsonDocument::fromJson(
                QByteArray::fromStdString(get(b->port(), "/api/admin/cards?amount=50.0", token(), "").body))
                .toVariant()
                .toMap();
        QCOMPARE(cards.value("items").toList().size(), 3000);
    }

    // A refused listing is a plain detail, whatever the client accepts.
    void refusals_are_not_compressed() {
        const Raw anonymous = get(b->port(), "/api/admin/cards", "", "gzip");
        QCOMPARE(anonymous.status, 401);
        QCOMPARE(anonymous.encoding, std::string());
        QVERIFY(QJsonDocument::fromJson(QByteArray::fromStdString(anonymous.body)).isObject());
        const Raw bad = get(b->port(), "/api/admin/cards?amount=abc", token(), "gzip");
        QCOMPARE(bad.status, 400);
        QCOMPARE(bad.encoding, std::string());
    }

    // The client inflates the listing and holds it to its limit as inflated: a limit the compressed
    // reply fits in but the rows do not refuses it, in words of its own.
    void the_client_reads_the_compressed_listing_within_its_limit() {
        const qint64 rows_bytes =
            qint64(get(b->port(), "/api/admin/cards?amount=50.0", token(), "").body.size());
        const qint64 wire_bytes =
            qint64(get(b->port(), "/api/admin/cards?amount=50.0", token(), "gzip, deflate").body.size());
        QVERIFY(wire_bytes * 3 < rows_bytes);

        admin->listing_reply_bytes = rows_bytes;
        const ApiResult whole = admin->admin_get_cards(50.0);
        QVERIFY2(whole.ok, qPrintable(whole.message()));
        QCOMPARE(whole.items().size(), 3000);

        admin->listing_reply_bytes = rows_bytes - 1;
        const ApiResult cut = admin->admin_get_cards(50.0);
        QVERIFY(!cut.ok);
        QVERIFY2(cut.message().startsWith(QStringLiteral("返回的数据超过本机一次可读取的上限")),
                 qPrintable(cut.message()));
        admin->listing_reply_bytes = 768LL * 1024 * 1024;
    }
};

QOVA_TEST_MAIN(LocalBackendListingsTest)
#include "test_listings.moc"
