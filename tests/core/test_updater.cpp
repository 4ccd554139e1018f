// The update check: version comparison and the manifest request against a scripted peer.
#include "loopback_peer.h"

#include "core/updater.h"
#include "test_main.h"

#include <QTest>

using Triple = std::array<qint64, 3>;
// Registers the three-number array with Qt's meta-type system so QTest can carry it in a data
// column.
Q_DECLARE_METATYPE(Triple)

class CoreUpdaterTest : public QObject {
    Q_OBJECT

  private slots:
    // The rows trace the parsing rules. Leading spaces and any run of v or V are dropped, and
    // missing places become 0. Anything after the third place or after a suffix is ignored, and
    // leading zeros vanish. Full-width digits count as digits.
    void normalize_version_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Triple>("expected");
        QTest::newRow("plain") << "1.2.3" << Triple{1, 2, 3};
        QTest::newRow("capital V, two places") << " V1.1 " << Triple{1, 1, 0};
        QTest::newRow("several v") << "vv2" << Triple{2, 0, 0};
        QTest::newRow("suffix") << "1.0.1-beta" << Triple{1, 0, 1};
        QTest::newRow("four places") << "1.0.1.9" << Triple{1, 0, 1};
        QTest::newRow("no digits") << "latest" << Triple{0, 0, 0};
        QTest::newRow("empty") << "" << Triple{0, 0, 0};
        QTest::newRow("leading zeros") << "01.002.3" << Triple{1, 2, 3};
        QTest::newRow("full-width digits") << "２.１" << Triple{2, 1, 0};
        // Twenty-three nines exceed the qint64 maximum of about 9.2e18. The first place saturates
        // at that maximum instead of wrapping, and the second place still reads 1.
        QTest::newRow("endless run") << "99999999999999999999999.1"
                                     << Triple{std::numeric_limits<qint64>::max(), 1, 0};
    }
    void normalize_version() {
        QFETCH(QString, text);
        QFETCH(Triple, expected);
        QCOMPARE(_normalize_version(text), expected);
    }

    // Every row is compared against the fixed current version 1.0.1.
    void is_newer_version_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<bool>("newer");
        QTest::newRow("V1.1") << "V1.1" << true;
        // The suffix is dropped, so the beta normalizes to 1.0.1. That is equal to the current
        // version, not newer.
        QTest::newRow("beta of the same") << "1.0.1-beta" << false;
        QTest::newRow("fourth place") << "1.0.1.9" << false;
        QTest::newRow("2.0") << "2.0" << true;
        // No digits gives 0.0.0, which is older than 1.0.1.
        QTest::newRow("no digits") << "new" << false;
        QTest::newRow("older") << "1.0.0" << false;
        QTest::newRow("minor beats patch") << "1.1.0" << true;
        // The third place 10 is compared with 1 as a number.
        QTest::newRow("numeric, not textual") << "1.0.10" << true;
    }
    void is_newer_version() {
        QFETCH(QString, remote);
        QFETCH(bool, newer);
        QCOMPARE(::is_newer_version(remote, "1.0.1"), newer);
    }

    void manifest_replies_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("has_update");
        QTest::addColumn<QString>("remote");
        // The newer row pads each string with spaces and expects them trimmed. force=true must
        // pass through.
        QTest::newRow("newer") << 200
                               << QByteArray(
                                      "{\"version\":\" 1.2.0 \",\"download_url\":\" https://x/dl "
                                      "\",\"notes\":\" 修复 \",\"force\":true}")
                               << true << "" << true << "1.2.0";
        // A numeric version is accepted and reported back as the string "2".
        QTest::newRow("number version") << 200 << QByteArray("{\"version\":2}") << true << "" << true << "2";
        QTest::newRow("same") << 200 << QByteArray("{\"version\":\"1.0.1\"}") << true << "" << false
                              << "1.0.1";
        // Failing rows expect fixed reasons: missing_version for an empty body or a blank version,
        // and http_ plus the status for an error status, even when the body is JSON.
        QTest::newRow("empty body") << 200 << QByteArray() << false << "missing_version" << false << "";
        QTest::newRow("blank version")
            << 200 << QByteArray("{\"version\":\"  \"}") << false << "missing_version" << false << "";
        QTest::newRow("404") << 404 << QByteArray("not here") << false << "http_404" << false << "";
        QTest::newRow("500") << 500 << QByteArray("{}") << false << "http_500" << false << "";
    }
    void manifest_replies() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        QFETCH(bool, has_update);
        QFETCH(QString, remote);
        LoopbackPeer peer;
        peer.reply("GET", "/manifest.json",
                   LoopbackPeer::Reply::text(body.toStdString(), status, "application/json"));
        // The address is padded with spaces, so check_for_update must trim it before requesting.
        // Exactly one request reaches the peer in every row, failing ones included.
        const QVariantMap r = check_for_update("1.0.1", "  " + peer.base_url() + "/manifest.json  ");
        QCOMPARE(r.value("ok").toBool(), ok);
        QCOMPARE(peer.count(), size_t(1));
        if (!ok) {
            QCOMPARE(r.value("reason").toString(), reason);
            return;
        }
        QCOMPARE(r.value("has_update").toBool(), has_update);
        QCOMPARE(r.value("remote_version").toString(), remote);
        QCOMPARE(r.value("current_version").toString(), QStringLiteral("1.0.1"));
        // Only the newer row supplies download_url, notes and force. In the other rows these must
        // come back empty and false.
        if (QByteArray(QTest::currentDataTag()) == "newer") {
            QCOMPARE(r.value("download_url").toString(), QStringLiteral("https://x/dl"));
            QCOMPARE(r.value("notes").toString(), QStringLiteral("修复"));
            QCOMPARE(r.value("force").toBool(), true);
        } else {
            QCOMPARE(r.value("download_url").toString(), QString());
            QCOMPARE(r.value("notes").toString(), QString());
            QCOMPARE(r.value("force").toBool(), false);
        }
    }

    void broken_manifests_fail_with_a_description_data() {
        QTest::addColumn<QByteArray>("body");
        // Each body is either not JSON or JSON that is not an object. The reason must be non-empty
        // and differ from missing_version, which tells a broken manifest apart from one without a
        // version.
        QTest::newRow("list") << QByteArray("[1, 2]");
        QTest::newRow("not json") << QByteArray("<html>");
        QTest::newRow("text") << QByteArray("\"1.2.0\"");
    }
    void broken_manifests_fail_with_a_description() {
        QFETCH(QByteArray, body);
        LoopbackPeer peer;
        peer.reply("GET", "/m", LoopbackPeer::Reply::text(body.toStdString()));
        const QVariantMap r = check_for_update("1.0.1", peer.base_url() + "/m");
        QCOMPARE(r.value("ok").toBool(), false);
        const QString reason = r.value("reason").toString();
        QVERIFY(!reason.isEmpty());
        QVERIFY(reason != QStringLiteral("missing_version"));
    }

    void empty_address_makes_no_request() {
        // A blank address fails with empty_manifest_url, and no peer exists here to receive
        // anything.
        const QVariantMap r = check_for_update("1.0.1", "   ");
        QCOMPARE(r.value("ok").toBool(), false);
        QCOMPARE(r.value("reason").toString(), QStringLiteral("empty_manifest_url"));
    }

    void unreachable_manifest_is_reported() {
        // closed_port gives a local port with no listener, so the connection is refused rather
        // than left waiting.
        const QVariantMap r = check_for_update(
            "1.0.1", QStringLiteral("http://127.0.0.1:%1/m").arg(LoopbackPeer::closed_port()));
        QCOMPARE(r.value("ok").toBool(), false);
        QVERIFY(!r.value("reason").toString().isEmpty());
    }

    void the_time_out_ends_a_silent_peer() {
        LoopbackPeer peer;
        LoopbackPeer::Reply slow = LoopbackPeer::Reply::json(QVariantMap{{"version", "9.9"}});
        // The peer waits 2000 ms before answering, while both limits below are 100 ms, twenty
        // times shorter.
        slow.delay_ms = 2000;
        peer.reply("GET", "/slow", slow);
        // A short limit, so the check gives up long before the peer answers.
        const QVariantMap r = check_for_update("1.0.1", peer.base_url() + "/slow", UpdateTimeout{100, 100});
        QCOMPARE(r.value("ok").toBool(), false);
        // The reason only has to contain the given text, not equal a fixed code.
        QVERIFY(r.value("reason").toString().contains(QStringLiteral("超时")));
    }
};

QOVA_TEST_GUILESS_MAIN(CoreUpdaterTest)
#include "test_updater.moc"
