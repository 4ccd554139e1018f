// What people read back from the back end: a new user name cannot pass for an existing one, text fields
// hold no control characters, and refusals name the field as the forms do.
#include "backend_client.h"
#include "in_process_backend.h"
#include "storage.h"
#include "test_main.h"

#include <QTest>

// Each test function, and each data row of one, runs against its own InProcessBackend built in
// init and dropped in cleanup, so a name registered by one row is never already taken when the
// next row starts.
class LocalBackendNamesAndTextsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<InProcessBackend> b;
    // Counter behind each registration's phone number; it is never reset, so numbers keep rising
    // over the whole run, which does no harm because every row's backend is new.
    int phones = 0;

    // Raw calls only: a connection that closes lets the server stop at once after each case.
    RawReply post(const std::string& path, const QVariantMap& body, const std::string& token = {}) {
        // The map is serialised to indented JSON by QJsonDocument; the token is passed on as
        // given, empty by default for the sign-up and sign-in routes.
        return raw_call(b->port(), "POST", path, QJsonDocument::fromVariant(body).toJson().toStdString(),
                        token);
    }
    // Registers an account under the name with a fresh phone and its code; the refusal, "" on success.
    QString register_as(const QString& name, bool supplier = false) {
        // The phone is "136" followed by the counter zero-padded to eight decimal digits: the
        // third call yields "13600000003", eleven digits in all, and the same string plus
        // "@x.test" is the e-mail, so that is unique too.
        const QString phone = QStringLiteral("136%1").arg(++phones, 8, 10, QLatin1Char('0'));
        // The code is asked of the backend for this phone with the "register" purpose right before
        // the post, so each registration spends one code; init raises the SMS limits so that many
        // of these in one case are not throttled.
        const RawReply r = post("/api/auth/register", {{"role", APIClient::role_text(supplier)},
                                                       {"username", name},
                                                       {"phone", phone},
                                                       {"email", phone + "@x.test"},
                                                       {"password", "Good1234"},
                                                       {"code", b->send_code(phone, "register")}});
        // An empty QString on 200 lets callers write QCOMPARE(register_as(...), QString()) for
        // success and compare any refusal text the same way.
        return r.status == 200 ? QString() : r.detail();
    }
    RawReply sign_in(const QString& name, const QString& password) {
        return post("/api/auth/login/password", {{"username", name}, {"password", password}});
    }
    std::string token_of(const QString& name, const QString& password) {
        // A failed sign-in leaves no "token" member and yields an empty string, so a later
        // authenticated call fails on its own status rather than here.
        return sign_in(name, password).json.toMap().value("token").toString().toStdString();
    }
    QStringList user_names() {
        // Signs in as the seeded admin on every call, since the listing used below is an admin
        // route.
        const std::string admin = token_of("admin", InProcessBackend::kAdminPassword);
        QStringList names;
        // Names come from the "items" array of the admin listing; an absent array gives an empty
        // list.
        for (const QVariant& u :
             raw_call(b->port(), "GET", "/api/admin/users", {}, admin).json.toMap().value("items").toList())
            names << u.toMap().value("username").toString();
        return names;
    }

  private slots:
    void init() {
        backend::Limits limits;
        // One chained assignment sets the per-address, per-minute and per-hour SMS caps to 1000,
        // far above the codes a single case requests through register_as.
        limits.sms.per_address_per_hour = limits.sms.global_per_minute = limits.sms.global_per_hour = 1000;
        b = std::make_unique<InProcessBackend>(limits);
        // On a failed start the backend's error text becomes the failure message.
        QVERIFY2(b->started(), b->error.c_str());
        // "adm" is the name every look-alike row imitates; registering it here gives each row a
        // fresh copy to collide with.
        QCOMPARE(register_as("adm"), QString());
    }
    // Destroying the backend stops its server before the next row builds a new one.
    void cleanup() { b.reset(); }

    // Expected refusals fall into three kinds: forms expected to count as "adm" itself (case, full
    // width, styled letters, accents) get the taken text; format characters, special spaces and
    // controls get the invisible-characters text; one Cyrillic or Greek letter among Latin ones
    // gets the mixed-scripts text.
    void look_alikes_of_a_name_are_refused_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("detail");
        const QString taken = QStringLiteral("用户名已存在");
        const QString invisible = QStringLiteral("用户名不能包含控制字符、不可见字符或特殊空白");
        const QString mixed = QStringLiteral("用户名不能混用不同文字的字母");
        QTest::newRow("same") << "adm" << taken;
        QTest::newRow("upper case") << "ADM" << taken;
        QTest::newRow("full width") << QString::fromUtf8("ａｄｍ") << taken;
        QTest::newRow("mathematical bold") << QString::fromUtf8("𝐚𝐝𝐦") << taken;
        QTest::newRow("circled") << QString::fromUtf8("ⓐⓓⓜ") << taken;
        // A plain "a" followed by the combining acute accent; with the precomposed row below it
        // shows both spellings of an accented letter are expected to collide with the plain name.
        QTest::newRow("combining accent") << QString::fromUtf8("a\u0301dm") << taken;
        QTest::newRow("precomposed accent") << QString::fromUtf8("ádm") << taken;
        // A trailing variation selector is expected to be refused as invisible, not as a duplicate
        // of "adm".
        QTest::newRow("variation selector") << QString::fromUtf8("adm\uFE0F") << invisible;
        QTest::newRow("Cyrillic a") << QString::fromUtf8("\u0430dm") << mixed;
        QTest::newRow("Greek alpha") << QString::fromUtf8("\u03B1dm") << mixed;
        QTest::newRow("zero-width space") << QString::fromUtf8("ad\u200Bm") << invisible;
        QTest::newRow("zero-width joiner") << QString::fromUtf8("adm\u200D") << invisible;
        // The right-to-left override placed first makes "mda" display as "adm", so the row is
        // refused for the override rather than as taken.
        QTest::newRow("right-to-left override") << QString::fromUtf8("\u202Emda") << invisible;
        QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + QStringLiteral("adm") << invisible;
        QTest::newRow("soft hyphen") << QString::fromUtf8("ad\u00ADm") << invisible;
        QTest::newRow("no-break space") << QString::fromUtf8("adm\u00A0") << invisible;
        QTest::newRow("ideographic space") << QString::fromUtf8("\u3000adm") << invisible;
        QTest::newRow("control") << QString::fromUtf8("ad\u001Bm") << invisible;
        QTest::newRow("Hangul filler") << QString::fromUtf8("adm\u3164") << invisible;
    }
    void look_alikes_of_a_name_are_refused() {
        QFETCH(QString, name);
        QFETCH(QString, detail);
        QCOMPARE(register_as(name), detail);
        // Exactly one "adm" afterwards means the refused name was not stored under its folded form
        // either.
        QCOMPARE(user_names().count(QStringLiteral("adm")), 1);
        QCOMPARE(user_names().size(), 4);  // the seed's three and "adm"
    }

    // The stored column is the form the listing and the sign-in reply are expected to report; it
    // differs from the typed name only for full-width letters.
    void plain_names_of_new_users_register_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("ASCII") << "adm2"
                               << "adm2";
        QTest::newRow("ASCII with a space") << "ad m"
                                            << "ad m";
        QTest::newRow("Chinese") << QString::fromUtf8("新设计师") << QString::fromUtf8("新设计师");
        QTest::newRow("Chinese and Latin") << QString::fromUtf8("lin设计") << QString::fromUtf8("lin设计");
        QTest::newRow("Japanese") << QString::fromUtf8("山田たろう") << QString::fromUtf8("山田たろう");
        // A single non-Latin script is accepted, unlike the mixed-script rows above, which differ
        // from these only by mixing.
        QTest::newRow("Greek alone") << QString::fromUtf8("Ωμέγα") << QString::fromUtf8("Ωμέγα");
        QTest::newRow("Cyrillic alone") << QString::fromUtf8("Дмитрий") << QString::fromUtf8("Дмитрий");
        QTest::newRow("accented Latin") << QString::fromUtf8("José") << QString::fromUtf8("José");
        // "Ｌｉｎ" is typed full width and expected back as the plain "Lin".
        QTest::newRow("full width, stored plain") << QString::fromUtf8("Ｌｉｎ") << "Lin";
    }
    void plain_names_of_new_users_register() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QCOMPARE(register_as(name), QString());
        // The listing is searched for the stored form, so a full-width name kept as typed would
        // fail here.
        QVERIFY(user_names().contains(stored));
        // It signs in as typed and as stored.
        for (const QString& login : {name, stored}) {
            const RawReply r = sign_in(login, "Good1234");
            QVERIFY2(r.status == 200, qPrintable(login));
            // Whichever form was typed, the reply's data.username is the stored one.
            QCOMPARE(r.json.toMap().value("data").toMap().value("username").toString(), stored);
        }
    }

    void names_stored_before_keep_working() {
        // A look-alike stored before these rules, as it was typed: it still signs in so, and blocks the
        // plain name it passes for.
        backend::LocalBackend& service = b->service();
        // The hash comes from the service's own hash_password, so the sign-in below checks against
        // a hash the service knows how to verify.
        const std::string hash = service.hash_password("Good1234");
        // Writing the row straight into the accounts table skips the registration rules, so the
        // full-width name is kept exactly as typed.
        service.storage().run([&](SQLite::Database& db) {
            SQLite::Statement q(db,
                                "INSERT INTO accounts (role, username, password_hash, created_at) "
                                "VALUES ('designer', ?, ?, '2024-01-01 00:00:00')");
            q.bind(1, QString::fromUtf8("ｆｕｌｌ").toStdString());
            q.bind(2, hash);
            q.exec();
        });
        // Signing in with the exact stored full-width form still works.
        const RawReply r = sign_in(QString::fromUtf8("ｆｕｌｌ"), "Good1234");
        QCOMPARE(r.status, 200);
        QCOMPARE(r.json.toMap().value("data").toMap().value("username").toString(),
                 QString::fromUtf8("ｆｕｌｌ"));
        // "full" is refused as taken because the older full-width row counts as the same name.
        QCOMPARE(register_as("full"), QStringLiteral("用户名已存在"));
        // The seeded "alice" blocks "Alice" the same way, through case alone.
        QCOMPARE(register_as("Alice"), QStringLiteral("用户名已存在"));
        // The seeded account is untouched by the refused registration and still signs in.
        QCOMPARE(sign_in("alice", InProcessBackend::kDesignerPassword).status, 200);
    }

    void name_length_counts_the_stored_form() {
        // 32 is accepted and 33 refused, which puts the limit at 32 stored characters; each name
        // in this case uses a different letter so none is refused as taken instead.
        QCOMPARE(register_as(QString(32, QLatin1Char('n'))), QString());
        QCOMPARE(register_as(QString(33, QLatin1Char('m'))), QStringLiteral("用户名过长（最多 32 个字符）"));
        // Thirty-two full-width letters are thirty-two plain ones; a square sign for four letters is
        // four.
        QCOMPARE(register_as(QString(32, QChar(0xFF4B))), QString());
        // Nine square signs are only nine characters as typed but, at four letters each, 36 once
        // stored, which is over 32 and refused.
        QCOMPARE(register_as(QString(9, QChar(0x337F))), QStringLiteral("用户名过长（最多 32 个字符）"));
    }

    // Rows cover C0 controls, DEL, C1 controls, length limits and a non-string value on the user
    // profile, fabric and supplier profile routes; tab and line feed are the only controls
    // expected to pass.
    void text_fields_refuse_control_characters_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("detail");  // "" when accepted
        const QString profile = QStringLiteral("/api/auth/profile/user");
        const QString fabrics = QStringLiteral("/api/supplier/fabrics");
        // Mixes a NUL in the middle with an ESC colour sequence at the end; the whole value is
        // expected to be refused with the company-name text.
        QTest::newRow("NUL and escape")
            << profile << "company_name" << QStringLiteral("a") + QChar(0) + QStringLiteral("b\u001b[31m")
            << "公司名称不能包含控制字符";
        QTest::newRow("carriage return") << profile << "position"
                                         << "a\rb"
                                         << "职位不能包含控制字符";
        QTest::newRow("DEL") << profile << "contact_info" << QString::fromUtf8("a\u007fb")
                             << "联系方式不能包含控制字符";
        QTest::newRow("C1") << profile << "contact_info" << QString::fromUtf8("a\u0085b")
                            << "联系方式不能包含控制字符";
        QTest::newRow("tab and line feed") << profile << "contact_info"
                                           << "电话\t123\n微信 abc"
                                           << "";
        // 101 characters, one over the 100 the refusal names.
        QTest::newRow("too long") << profile << "company_name" << QString(101, QLatin1Char('x'))
                                  << "公司名称过长（最多 100 个字符）";
        // "#number" is a marker, not a value: the test swaps it for the integer 42 so the field
        // receives a JSON number.
        QTest::newRow("not text") << profile << "position"
                                  << "#number"
                                  << "职位格式错误";
        QTest::newRow("fabric number")
            << fabrics << "fabric_no" << QString::fromUtf8("F\u0007-1") << "面料编号不能包含控制字符";
        QTest::newRow("fabric composition")
            << fabrics << "composition" << QString::fromUtf8("棉\u009b") << "面料成分不能包含控制字符";
        // 51 digits, one over the 50 the refusal names.
        QTest::newRow("fabric size") << fabrics << "size" << QString(51, QLatin1Char('9'))
                                     << "面料尺寸过长（最多 50 个字符）";
        QTest::newRow("qualification")
            << "/api/auth/profile/supplier"
            << "qualification" << QStringLiteral("证") + QChar(0) << "资质证明不能包含控制字符";
    }
    void text_fields_refuse_control_characters() {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(QString, detail);
        // A supplier account for the supplier routes.
        const bool supplier = path != QLatin1String("/api/auth/profile/user");
        std::string token;
        if (supplier) {
            // "sup" can be registered on every row because each row has a new backend.
            QCOMPARE(register_as("sup", true), QString());
            token = token_of("sup", "Good1234");
        } else {
            // The seeded designer account is enough for the user profile.
            token = token_of("alice", InProcessBackend::kDesignerPassword);
        }
        // A base body in which the row's key is the only questionable member; the fabric route
        // starts instead from a fabric number and an image path, and the row's key then overwrites
        // or adds to it.
        QVariantMap body{{"company_name", "公司"}};
        if (path.endsWith(QLatin1String("fabrics")))
            body = {{"fabric_no", "F-1"}, {"image_path", "fabrics/0b7f8e2c-3c1d-4d4a-9a51-2b3c4d5e6f70.png"}};
        // The marker row sends 42 as a JSON number instead of text.
        if (value == QLatin1String("#number"))
            body.insert(key, 42);
        else
            body.insert(key, value);
        const RawReply r = post(path.toStdString(), body, token);
        // A refusal must be 400 and an acceptance 200; the refusal text is compared only when one
        // is expected.
        QCOMPARE(r.status, detail.isEmpty() ? 200 : 400);
        if (!detail.isEmpty())
            QCOMPARE(r.detail(), detail);
        // Refused: nothing stored.
        const QVariantMap data =
            raw_call(b->port(), "GET", "/api/auth/me", {}, token).json.toMap().value("data").toMap();
        // Only keys the profile reports are checked: the stored value must equal the sent one
        // exactly when the row was accepted, so a refused value must not have reached storage; for
        // the "#number" row "#number" never matches, whatever is stored.
        if (data.contains(key))
            QCOMPARE(data.value(key).toString() == value, detail.isEmpty());
    }

    // The hold, ledger, top-up, settings and e-mail fields refuse controls too, and every refusal
    // names its field as the forms do.
    void every_refusal_names_its_field_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");  // invalid: the member is left out
        QTest::addColumn<QString>("detail");  // "" when accepted
        const QString hold = QStringLiteral("/api/billing/precharge");
        // Top-ups go to user 2 through the admin route.
        const QString topup = QStringLiteral("/api/admin/users/2/topup");
        // ESC followed by "[2J", a terminal clear-screen sequence, shared by several rows.
        const QString esc = QStringLiteral("\u001b[2J");
        QTest::newRow("hold scene") << hold << "scene" << QVariant(QStringLiteral("面料") + esc)
                                    << "扣费场景不能包含控制字符";
        // Tab and line feed are expected to pass in the scene as they do in profile text.
        QTest::newRow("hold scene, tab and line feed") << hold << "scene" << QVariant("面料\t替换\n2") << "";
        QTest::newRow("request id NUL")
            << hold << "request_id" << QVariant(QStringLiteral("r") + QChar(0) + QStringLiteral("1"))
            << "请求编号不能包含控制字符";
        QTest::newRow("request id C1")
            << hold << "request_id" << QVariant(QString::fromUtf8("r\u0090")) << "请求编号不能包含控制字符";
        QTest::newRow("request id missing") << hold << "request_id" << QVariant() << "缺少请求编号";
        // The amount sent as the string "2" is refused, so it has to be a JSON number.
        QTest::newRow("hold amount not a number") << hold << "amount" << QVariant("2") << "扣费点数格式错误";
        QTest::newRow("finalize reason") << "/api/billing/finalize"
                                         << "reason" << QVariant(esc) << "原因不能包含控制字符";
        // A string billing id is refused as a format error.
        QTest::newRow("finalize id not a number") << "/api/billing/finalize"
                                                  << "billing_id" << QVariant("x") << "扣费编号格式错误";
        QTest::newRow("top-up description")
            << topup << "description" << QVariant(QStringLiteral("补") + esc) << "充值说明不能包含控制字符";
        QTest::newRow("top-up without amount") << topup << "amount" << QVariant() << "缺少充值点数";
        QTest::newRow("setting value") << "/api/admin/settings"
                                       << "value" << QVariant(esc) << "配置内容不能包含控制字符";
        QTest::newRow("e-mail escape")
            << "/api/auth/register"
            << "email" << QVariant(QStringLiteral("a") + esc + "@x.test") << "邮箱不能包含控制字符";
        QTest::newRow("e-mail C1") << "/api/auth/register"
                                   << "email" << QVariant(QString::fromUtf8("a\u0085@x.test"))
                                   << "邮箱不能包含控制字符";
    }
    void every_refusal_names_its_field() {
        QFETCH(QString, path);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, detail);
        // Both tokens are fetched on every row; which one is sent depends on the route.
        const std::string admin = token_of("admin", InProcessBackend::kAdminPassword);
        const std::string alice = token_of("alice", InProcessBackend::kDesignerPassword);
        std::string token = alice;
        QVariantMap body;
        // Each branch starts from a body with the route's usual members, so the row's member is
        // what decides: a hold of 1 point under alice, a failed finalize of billing 1, a top-up of
        // 5 or a prompt setting under admin.
        if (path.endsWith(QLatin1String("precharge"))) {
            body = {{"scene", "面料替换"}, {"amount", 1}, {"request_id", "r-1"}};
        } else if (path.endsWith(QLatin1String("finalize"))) {
            body = {{"billing_id", 1}, {"success", false}};
        } else if (path.endsWith(QLatin1String("topup"))) {
            body = {{"amount", 5}};
            token = admin;
        } else if (path.endsWith(QLatin1String("settings"))) {
            body = {{"key", "fabric_replace_prompt"}};
            token = admin;
        } else {
            // Registration goes out without a token, with a code drawn for a fixed phone that is
            // free because each row's backend is new; the e-mail member comes only from the row.
            token.clear();
            const QString phone = QStringLiteral("13655555555");
            body = {{"role", APIClient::role_text(false)},
                    {"username", "mailer"},
                    {"phone", phone},
                    {"password", "Good1234"},
                    {"code", b->send_code(phone, "register")}};
        }
        // An invalid QVariant means the row tests an absent member, so it is removed from the base
        // body.
        if (value.isValid())
            body.insert(key, value);
        else
            body.remove(key);
        const RawReply r = post(path.toStdString(), body, token);
        // The text is compared before the status, so a wrong outcome reports the server's message
        // rather than only a number.
        QCOMPARE(r.detail(), detail);
        QCOMPARE(r.status, detail.isEmpty() ? 200 : 400);
    }
};

QOVA_TEST_GUILESS_MAIN(LocalBackendNamesAndTextsTest)
#include "test_names_and_texts.moc"
