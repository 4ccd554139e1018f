// Bad input never crashes the local back end and never changes its data.
#include "backend_client.h"
#include "backend_process.h"

#include "core/api_client.h"
#include "test_main.h"

#include <QJsonObject>
#include <QTest>

namespace {

// A copy's name as the supplier window makes it.
const QString kPicture = QStringLiteral("6f1c2a9e-3b4d-4e5f-8a7b-1c2d3e4f5a6b");

}  // namespace

// Each private slot below runs in declaration order against one back end process started in
// initTestCase, so data added by earlier slots is still there for later ones.
class LocalBackendBadInputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<BackendProcess> backend;
    // Three clients signed in once and shared by every slot; snapshot and token_of both read from
    // them.
    std::unique_ptr<APIClient> admin, designer, supplier;

    // Everything a bad request could have changed, as one text.
    QString snapshot() {
        // A QVariantMap keeps its keys sorted, so the JSON text always lists these seven parts in
        // the same order. Two snapshots then compare equal only if every list comes back with the
        // same content in the same order.
        QVariantMap all{{"users", admin->admin_get_users().items()},
                        {"transactions", admin->admin_get_transactions().items()},
                        {"cards", admin->admin_get_cards().items()},
                        {"settings", admin->admin_get_settings().items()},
                        {"fabrics", supplier->supplier_get_my_fabrics().items()},
                        {"supplier", supplier->get_me().map()},
                        {"designer", designer->get_me().map()}};
        // The compact form leaves out whitespace, so the comparison depends only on the data.
        return QString::fromUtf8(QJsonDocument::fromVariant(all).toJson(QJsonDocument::Compact));
    }

    // Maps a table row's "who" column to the bearer token of the matching shared client.
    std::string token_of(const QString& who) {
        if (who == "admin")
            return admin->token.toStdString();
        if (who == "designer")
            return designer->token.toStdString();
        if (who == "supplier")
            return supplier->token.toStdString();
        // Any other value, including the empty text most sign-in rows use, yields an empty token,
        // so those requests go out unauthenticated. This is how "hold without token" gets its 401.
        return {};
    }

  private slots:
    // Runs once before every other slot. If the start check fails, QtTest skips all remaining
    // slots.
    void initTestCase() {
        backend = std::make_unique<BackendProcess>();
        QVERIFY(backend->started());
        admin = signed_in(*backend, "admin", BackendProcess::kAdminPassword);
        designer = signed_in(*backend, "designer", BackendProcess::kDesignerPassword);
        supplier = signed_in(*backend, "supplier", BackendProcess::kSupplierPassword);
        // One card worth 50, so the cards list in the snapshot is not empty and redeem rows have
        // real data beside them.
        QVERIFY(admin->admin_generate_cards(50.0, 1).ok);
        // The picture path is in the same "fabrics/<name>.jpg" form that fabric_picture_paths
        // expects to be accepted.
        QVERIFY(supplier->supplier_add_fabric("布", "F-1", "fabrics/" + kPicture + ".jpg").ok);
        // One open hold, so that finalize has something it must not touch.
        QVERIFY(designer->billing_precharge("测试", 1).ok);
    }

    // Each row names the caller, the HTTP method, the path, the raw body and the one status the
    // back end must answer with. The test slot below then checks that nothing changed.
    void refused_without_change_data() {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");

        // Shared by the first group of rows, which are all sent without a token.
        const QString login = "/api/auth/login/password";
        QTest::newRow("malformed json") << ""
                                        << "POST" << login << QByteArray("{\"username\":") << 400;
        QTest::newRow("array body") << ""
                                    << "POST" << login << QByteArray("[]") << 400;
        QTest::newRow("wrong types") << ""
                                     << "POST" << login << QByteArray("{\"username\":5,\"password\":true}")
                                     << 400;
        QTest::newRow("invalid utf-8") << ""
                                       << "POST" << login << QByteArray("{\"username\":\"\xff\xfe\"}") << 400;
        QTest::newRow("nul in password")
            << ""
            << "POST" << login
            << QByteArray("{\"username\":\"designer\",\"password\":\"Design1234\\u0000x\"}") << 400;
        QTest::newRow("deep nesting") << ""
                                      << "POST" << login << QByteArray(60000, '[') << 400;
        // Together with "deep nesting", this bounds the sign-in body limit. A body of 60000 bytes
        // is still read and refused as bad JSON (400), while 200000 bytes is refused for size
        // (413).
        QTest::newRow("brackets beyond the sign-in limit")
            << ""
            << "POST" << login << QByteArray(200000, '[') << 413;
        // The prefix plus 20000 extra ",0" pairs comes to about 40,000 bytes. That is below the
        // 60000 bytes that still got a 400 above, so the refusal here comes from the number of
        // values, not the body size.
        QByteArray wide = "{\"username\":\"designer\",\"password\":\"Design1234\",\"pad\":[0";
        for (int i = 0; i < 20000; ++i)
            wide += ",0";
        QTest::newRow("too many values") << ""
                                         << "POST" << login << (wide + "]}") << 400;
        // A 2 MiB username, well past the sign-in limit found above, so the expected answer is
        // 413.
        QTest::newRow("body over the limit")
            << ""
            << "POST" << login << ("{\"username\":\"" + QByteArray(2 * 1024 * 1024, 'a') + "\"}") << 413;
        QTest::newRow("register nothing") << ""
                                          << "POST"
                                          << "/api/auth/register" << QByteArray("{}") << 400;
        QTest::newRow("reset wrong type")
            << ""
            << "POST"
            << "/api/auth/password/reset" << QByteArray("{\"role\":\"服装设计师\",\"phone\":13900000001}")
            << 400;

        // Each hold row uses its own request_id, so no row can be refused only for repeating an
        // earlier one.
        const QString pre = "/api/billing/precharge";
        QTest::newRow("hold without amount")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"request_id\":\"r1\"}") << 400;
        QTest::newRow("hold amount as text")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":\"5\",\"request_id\":\"r2\"}") << 400;
        QTest::newRow("hold negative")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":-5,\"request_id\":\"r3\"}") << 400;
        QTest::newRow("hold zero") << "designer"
                                   << "POST" << pre
                                   << QByteArray("{\"scene\":\"x\",\"amount\":0,\"request_id\":\"r4\"}")
                                   << 400;
        // 1e400 is beyond the largest finite double (about 1.8e308), so the number cannot be read
        // as a finite amount.
        QTest::newRow("hold overflowing")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":1e400,\"request_id\":\"r5\"}") << 400;
        QTest::newRow("hold NaN") << "designer"
                                  << "POST" << pre
                                  << QByteArray("{\"scene\":\"x\",\"amount\":NaN,\"request_id\":\"r6\"}")
                                  << 400;
        // 1e300 does fit in a double, but it is still expected to be refused.
        QTest::newRow("hold huge") << "designer"
                                   << "POST" << pre
                                   << QByteArray("{\"scene\":\"x\",\"amount\":1e300,\"request_id\":\"r7\"}")
                                   << 400;
        // 5e-324 is the smallest positive subnormal double. It is above zero yet must still be
        // refused, just like 0.009 below the one-hundredth step.
        QTest::newRow("hold of a subnormal")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":5e-324,\"request_id\":\"r9\"}")
            << 400;
        QTest::newRow("hold below a hundredth")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":0.009,\"request_id\":\"r10\"}")
            << 400;
        QTest::newRow("hold without id")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":1}") << 400;
        QTest::newRow("hold id object")
            << "designer"
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":1,\"request_id\":{}}") << 400;
        QTest::newRow("hold without token")
            << ""
            << "POST" << pre << QByteArray("{\"scene\":\"x\",\"amount\":1,\"request_id\":\"r8\"}") << 401;

        // The open hold from initTestCase must survive every finalize row. The snapshot check in
        // refused_without_change catches any change.
        const QString fin = "/api/billing/finalize";
        QTest::newRow("finalize id text") << "designer"
                                          << "POST" << fin << QByteArray("{\"billing_id\":\"1\"}") << 400;
        QTest::newRow("finalize id fraction") << "designer"
                                              << "POST" << fin << QByteArray("{\"billing_id\":1.5}") << 400;
        QTest::newRow("finalize id negative") << "designer"
                                              << "POST" << fin << QByteArray("{\"billing_id\":-1}") << 400;
        QTest::newRow("finalize success text")
            << "designer"
            << "POST" << fin << QByteArray("{\"billing_id\":1,\"success\":\"no\"}") << 400;
        QTest::newRow("finalize unknown hold")
            << "designer"
            << "POST" << fin << QByteArray("{\"billing_id\":999999,\"success\":false}") << 404;
        // The supplier names billing id 1, which it does not own, and gets the same 404 as for an
        // id that does not exist.
        QTest::newRow("finalize another's hold")
            << "supplier"
            << "POST" << fin << QByteArray("{\"billing_id\":1,\"success\":false}") << 404;

        const QString redeem = "/api/recharge/redeem";
        // A code in a well-formed shape that matches no card, next to an SQL fragment, a number
        // and blanks. All four get 400.
        QTest::newRow("unknown card")
            << "designer"
            << "POST" << redeem << QByteArray("{\"card_code\":\"QOVA-500-ABCDEFABCDEF\"}") << 400;
        QTest::newRow("card sql") << "designer"
                                  << "POST" << redeem << QByteArray("{\"card_code\":\"' OR 1=1 --\"}") << 400;
        QTest::newRow("card number") << "designer"
                                     << "POST" << redeem << QByteArray("{\"card_code\":50}") << 400;
        QTest::newRow("card empty") << "designer"
                                    << "POST" << redeem << QByteArray("{\"card_code\":\"  \"}") << 400;

        QTest::newRow("topup negative")
            << "admin"
            << "POST"
            << "/api/admin/users/2/topup" << QByteArray("{\"amount\":-10}") << 400;
        QTest::newRow("topup of a subnormal")
            << "admin"
            << "POST"
            << "/api/admin/users/2/topup" << QByteArray("{\"amount\":5e-324}") << 400;
        QTest::newRow("topup below a hundredth")
            << "admin"
            << "POST"
            << "/api/admin/users/2/topup" << QByteArray("{\"amount\":0.004}") << 400;
        QTest::newRow("topup as text")
            << "admin"
            << "POST"
            << "/api/admin/users/2/topup" << QByteArray("{\"amount\":\"NaN\"}") << 400;
        // The path decodes to the id "2 OR 1=1". It is not a number, so no route matches and the
        // answer is 404, not 400.
        QTest::newRow("topup sql id")
            << "admin"
            << "POST"
            << "/api/admin/users/2%20OR%201=1/topup" << QByteArray("{\"amount\":10}") << 404;
        // Twenty digits exceed the signed 64-bit range (about 9.2e18, 19 digits), so this id also
        // matches no route.
        QTest::newRow("topup endless id")
            << "admin"
            << "POST"
            << "/api/admin/users/99999999999999999999/topup" << QByteArray("{\"amount\":10}") << 404;
        QTest::newRow("topup dotted path")
            << "admin"
            << "POST"
            << "/api/admin/users/../users/2/topup" << QByteArray("{\"amount\":10}") << 404;
        QTest::newRow("cards count 0")
            << "admin"
            << "POST"
            << "/api/admin/cards/generate" << QByteArray("{\"amount\":50,\"count\":0}") << 400;
        // One past the largest count accepted; 0 is refused just as well.
        QTest::newRow("cards count huge")
            << "admin"
            << "POST"
            << "/api/admin/cards/generate" << QByteArray("{\"amount\":50,\"count\":10001}") << 400;
        QTest::newRow("cards negative")
            << "admin"
            << "POST"
            << "/api/admin/cards/generate" << QByteArray("{\"amount\":-50,\"count\":1}") << 400;
        QTest::newRow("setting without key")
            << "admin"
            << "POST"
            << "/api/admin/settings" << QByteArray("{\"key\":\"\",\"value\":\"x\"}") << 400;
        QTest::newRow("setting key number")
            << "admin"
            << "POST"
            << "/api/admin/settings" << QByteArray("{\"key\":1,\"value\":\"x\"}") << 400;
        // A company name of 1000 characters, expected to be over the profile field's length limit.
        QTest::newRow("profile too long")
            << "designer"
            << "POST"
            << "/api/auth/profile/user" << ("{\"company_name\":\"" + QByteArray(1000, 'x') + "\"}") << 400;
        QTest::newRow("fabric without number")
            << "supplier"
            << "POST"
            << "/api/supplier/fabrics" << QByteArray("{\"name\":\"x\",\"fabric_no\":\"  \"}") << 400;
        QTest::newRow("password change wrong old")
            << "designer"
            << "POST"
            << "/api/auth/password/change"
            << QByteArray("{\"old_password\":\"x\",\"new_password\":\"Good1234\"}") << 400;

        // The encoded parent segments stay inside one settings key. The reply is a plain 200 read,
        // and the snapshot shows nothing was written.
        QTest::newRow("setting path traversal")
            << "designer"
            << "GET"
            << "/api/auth/settings/..%2F..%2Fetc%2Fpasswd" << QByteArray() << 200;
        QTest::newRow("cards amount text") << "admin"
                                           << "GET"
                                           << "/api/admin/cards?amount=abc" << QByteArray() << 400;
        QTest::newRow("cards amount nan") << "admin"
                                          << "GET"
                                          << "/api/admin/cards?amount=nan" << QByteArray() << 400;
        // The decoded keyword is "' OR 1=1 --". It must be answered as an ordinary search (200)
        // and change nothing.
        QTest::newRow("cards keyword sql")
            << "admin"
            << "GET"
            << "/api/admin/cards?keyword=%27%20OR%201%3D1%20--" << QByteArray() << 200;
        QTest::newRow("limit text") << "designer"
                                    << "GET"
                                    << "/api/transactions/my?limit=abc" << QByteArray() << 400;
        // Bad query values get 400, whereas the bad path ids above got 404.
        QTest::newRow("minutes overflow")
            << "admin"
            << "GET"
            << "/api/admin/security/events?minutes=99999999999999999999" << QByteArray() << 400;
        QTest::newRow("unknown path") << "designer"
                                      << "GET"
                                      << "/api/../../etc/passwd" << QByteArray() << 404;
    }
    // Runs once per row of refused_without_change_data.
    void refused_without_change() {
        QFETCH(QString, who);
        QFETCH(QString, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        // Taken just before the call, so any change made by the request itself shows up in the
        // last comparison.
        const QString before = snapshot();
        const RawReply r = raw_call(backend->port(), method.toStdString(), path.toStdString(),
                                    body.toStdString(), token_of(who));
        QCOMPARE(r.status, status);
        // Every refusal must carry a non-empty detail. On failure the raw body is printed.
        if (status != 200) {
            QVERIFY2(!r.detail().isEmpty(), r.body.c_str());
        }
        // Compared even for 200 rows, so read-only requests are also proven not to write.
        QCOMPARE(snapshot(), before);
    }

    // A fabric's picture is only ever a copy in the runtime folder's "fabrics", named as the upload
    // names it; any other path is refused and nothing is stored.
    void fabric_picture_paths_data() {
        // Only relative paths under "fabrics" with the upload's name and one optional extension
        // get 200. Every refused row expects the same detail text.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        const QString name = kPicture + ".jpg";
        QTest::newRow("the upload's form") << "fabrics/" + name << 200;
        // A backslash separator is accepted in the same place as a forward slash.
        QTest::newRow("the upload's form on Windows") << "fabrics\\" + name << 200;
        QTest::newRow("no extension") << "fabrics/" + kPicture << 200;
        QTest::newRow("extension in capitals") << "fabrics/" + kPicture + ".JPEG" << 200;
        QTest::newRow("parent folders") << "../../../etc/passwd" << 400;
        QTest::newRow("absolute") << "/etc/passwd" << 400;
        QTest::newRow("drive") << "C:\\Windows\\win.ini" << 400;
        QTest::newRow("network share") << "\\\\host\\share\\a.jpg" << 400;
        QTest::newRow("network share, forward slashes") << "//host/share/a.jpg" << 400;
        QTest::newRow("url-encoded separator") << "fabrics%2F" + name << 400;
        QTest::newRow("url-encoded parents") << "fabrics/%2e%2e/%2e%2e/etc/passwd" << 400;
        QTest::newRow("url-encoded, whole") << "..%2F..%2F..%2Fetc%2Fpasswd" << 400;
        QTest::newRow("mixed slashes") << "fabrics\\..//..\\etc/passwd" << 400;
        QTest::newRow("parent in the middle") << "fabrics/../fabrics/" + name << 400;
        QTest::newRow("parent after the name") << "fabrics/" + name + "/../../x.jpg" << 400;
        // Refused even though it points into a "fabrics" folder, because only the relative form is
        // accepted.
        QTest::newRow("absolute, into fabrics") << "/home/u/.qova_ai/fabrics/" + name << 400;
        QTest::newRow("drive-relative") << "C:fabrics/" + name << 400;
        QTest::newRow("alternate data stream") << "fabrics/" + name + ":x" << 400;
        QTest::newRow("device name") << "fabrics/CON" << 400;
        QTest::newRow("another folder") << "generated_images/" + name << 400;
        QTest::newRow("the folder itself") << "fabrics" << 400;
        QTest::newRow("trailing separator") << "fabrics/" + name + "/" << 400;
        QTest::newRow("two dots in the extension") << "fabrics/" + kPicture + ".jpg.." << 400;
        QTest::newRow("control character") << "fabrics/" + kPicture + ".jp\ng" << 400;
        // An embedded QChar(0) would cut the text short at a C-string boundary, leaving
        // "fabrics/<name>"; the whole value must still be refused.
        QTest::newRow("nul") << "fabrics/" + kPicture + QChar(0) + "/../../etc/passwd" << 400;
        QTest::newRow("empty") << "" << 400;
    }
    // Sends a new fabric with the row's picture path through a raw request, so the path reaches
    // the back end exactly as written.
    void fabric_picture_paths() {
        QFETCH(QString, path);
        QFETCH(int, status);
        // The count keeps rising across rows, so every request carries a fabric number not sent
        // before.
        static int count = 0;
        const QString before = snapshot();
        const QByteArray body = QJsonDocument(QJsonObject{{"name", "图"},
                                                          {"fabric_no", QStringLiteral("P-%1").arg(++count)},
                                                          {"image_path", path}})
                                    .toJson(QJsonDocument::Compact);
        const RawReply r = raw_call(backend->port(), "POST", "/api/supplier/fabrics", body.toStdString(),
                                    token_of("supplier"));
        QCOMPARE(r.status, status);
        if (status != 200) {
            // On a refusal the detail must be exactly this text, and the stored data must be as it
            // was.
            QCOMPARE(r.detail(), QStringLiteral("面料图片路径无效"));
            QCOMPARE(snapshot(), before);
        } else {
            // On success, this relies on the fabric list putting the fabric just added first.
            QCOMPARE(
                supplier->supplier_get_my_fabrics().items().value(0).toMap().value("image_path").toString(),
                path);
        }
    }

    // "%25" decodes to a single "%". An empty list shows it is matched as that character, not as a
    // wildcard that would return the card made in initTestCase.
    void cards_keyword_is_taken_literally() {
        const RawReply r =
            raw_call(backend->port(), "GET", "/api/admin/cards?keyword=%25", {}, token_of("admin"));
        QCOMPARE(r.status, 200);
        QVERIFY(r.json.toMap().value("items").toList().isEmpty());
    }

    void sql_text_is_stored_as_text() {
        const QString nasty = "'; DROP TABLE fabrics; --";
        // The SQL text goes in as both name and fabric number, with a path of the accepted form.
        QVERIFY(supplier->supplier_add_fabric(nasty, nasty, "fabrics/" + kPicture + ".png").ok);
        const QVariantList mine = supplier->supplier_get_my_fabrics().items();
        // The first entry is the fabric just added, and its number must come back character for
        // character.
        QCOMPARE(mine[0].toMap().value("fabric_no").toString(), nasty);
    }

    // Sent to the relay route with the relay key, so the refusal comes from the body size alone.
    void a_body_over_the_server_limit_is_refused() {
        // Larger than anything the server reads at all, relay included.
        const RawReply r =
            raw_call(backend->port(), "POST", "/v1beta/models/gemini-3.1-flash-image-preview:generateContent",
                     std::string(49 * 1024 * 1024, ' '), BackendProcess::kRelayKey);
        // 49 MiB of spaces must be refused as too large, with this detail.
        QCOMPARE(r.status, 413);
        QCOMPARE(r.detail(), QStringLiteral("请求内容过大"));
    }

    // Declared last, so it runs after every bad request above. It checks that the token from
    // initTestCase still works and that a new sign-in succeeds.
    void still_serving_afterwards() {
        QVERIFY(designer->get_me().ok);
        QVERIFY(signed_in(*backend, "designer", BackendProcess::kDesignerPassword)->get_me().ok);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendBadInputTest)
#include "test_bad_input.moc"
