// Both consoles against the real local back end: cards made and exported by the administrator, redeemed
// by a supplier, and seen again in the administrator's ledger, card list and security board; a
// designer's token refused on every administrator route.
#include "backend_process.h"
#include "console_fixture.h"
#include "named_child.h"
#include "store_fixture.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/console/admin_window.h"
#include "ui/console/console_widgets.h"
#include "ui/console/supplier_window.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <functional>

// Qt Test runs these slots in the order they are declared, and one back end serves all of them, so
// state carries over from test to test. The designer test relies on the three 50-point cards and
// the 2.5 price that the first test leaves behind.
class ConsoleBackendTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    std::unique_ptr<StoreFixture> stores;
    // A single store, made once in initTestCase, is shared by every window this class builds.
    std::unique_ptr<Database> db;
    // The back end is started in initTestCase and torn down in cleanupTestCase; each client signs
    // in at its api_url.
    std::unique_ptr<BackendProcess> backend;
    // A new recorder is made before each test function and dropped after it, so each test sees
    // only its own recorded calls and queued answers.
    std::unique_ptr<FileDialogRecorder> dialogs;

    // Builds a client for the back end's URL and logs in with the password. On a refused login the
    // client is destroyed and null is returned, so callers QVERIFY the pointer before using it.
    // When login is given, it receives the reply map whether or not the login worked; the supplier
    // window is built from its "data" entry.
    std::unique_ptr<APIClient> sign_in(const QString& user, const QString& password,
                                       QVariantMap* login = nullptr) {
        auto client = std::make_unique<APIClient>(backend->api_url());
        const ApiResult r = client->login_password(user, password);
        if (login)
            *login = r.map();
        return r.ok ? std::move(client) : nullptr;
    }

  private slots:
    void initTestCase() {
        runtime = std::make_unique<TempRuntime>();
        stores = std::make_unique<StoreFixture>();
        db = stores->fresh();
        backend = std::make_unique<BackendProcess>();
        // The back end's captured output becomes the failure message, so a process that did not
        // start shows why.
        QVERIFY2(backend->started(), qPrintable(backend->output()));
    }
    void init() { dialogs = std::make_unique<FileDialogRecorder>(); }
    void cleanup() { dialogs.reset(); }
    void cleanupTestCase() { backend.reset(); }

    // Runs the full path against the live back end. Card generation, export, redemption, the
    // ledger, the card list, the security board and the saved price are all checked in one
    // function because each step depends on the one before it.
    void cards_from_generation_to_the_security_board() {
        auto admin_client = sign_in("admin", BackendProcess::kAdminPassword);
        QVERIFY(admin_client);
        AdminUnderTest admin(db.get(), admin_client.get());
        // Building the administrator window against a working back end must raise no dialog.
        QCOMPARE(dialogs->calls.size(), 0);
        // The relay key field is filled from the back end's settings, which hold
        // BackendProcess::kRelayKey.
        QCOMPARE(named<console_ui::AppleInput>(admin.settings, "yunwu_key_input")->text(),
                 QString::fromLatin1(BackendProcess::kRelayKey));
        QCOMPARE(admin.source_label()->text(), QStringLiteral("认证源: ") + backend->api_url());

        // At the default value, generating three cards yields a single message that names 3 cards
        // of 50 points.
        named<QSpinBox>(admin.cards, "card_count")->setValue(3);
        admin.cards->generate_cards();
        QCOMPARE(dialogs->texts(), QStringList{"已生成 3 张 50 点卡密。"});
        QCOMPARE(row_count(named<QTableView>(admin.cards, "cards_table")), 3);
        // Column 2 holds the status text; all three new cards show as unused.
        QCOMPARE(column_texts(named<QTableView>(admin.cards, "cards_table"), 2),
                 (QStringList{"未使用", "未使用", "未使用"}));

        const QString csv_path = runtime->path("cards_50.csv");
        // The queued path is the answer the save dialog gives, so the export writes there.
        dialogs->file_answers << csv_path;
        admin.cards->export_cards();
        QCOMPARE(dialogs->last().title, QStringLiteral("导出成功"));
        QFile csv(csv_path);
        QVERIFY(csv.open(QIODevice::ReadOnly));
        // Rows end in CRLF, so splitting on '\n' leaves a '\r' on each piece. The header, three
        // cards and the empty remainder after the last line end make 5 pieces.
        const QList<QByteArray> lines = csv.readAll().split('\n');
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines.at(0), QByteArray("card_code,amount,status,used_at,created_at\r"));
        const QString line = QString::fromUtf8(lines.at(1)).trimmed();
        // An unused card is written with its amount to one decimal and an empty used_at field.
        QVERIFY2(line.contains(",50.0,unused,,"), qPrintable(line));
        // The code, taken from column 0, is used below to find this card in the ledger and the
        // card list.
        const QString code = line.section(',', 0, 0);

        // The supplier pastes the whole exported line; the back end finds the code in it.
        QVariantMap login;
        auto supplier_client = sign_in("supplier", BackendProcess::kSupplierPassword, &login);
        QVERIFY(supplier_client);
        SupplierUnderTest supplier(db.get(), login.value("data").toMap(), supplier_client.get());
        // Stopping the timer keeps it from firing while the test drives the window.
        supplier->feedback_timer->stop();
        QCOMPARE(supplier.balance_label()->text(), QStringLiteral("余额：20.00 点"));
        dialogs->clear();
        // Two text answers are queued. The first redemption gets the whole CSV line; the second
        // gets a well-formed code that no card carries. The balance should go from 20 to 20 + 50 =
        // 70.
        dialogs->text_answers << line << "QOVA-500-000000000000";
        supplier->redeem_card();
        QCOMPARE(dialogs->last().title, QStringLiteral("充值成功"));
        QCOMPARE(dialogs->last().text, QStringLiteral("已到账 50.00 点"));
        QCOMPARE(supplier.balance_label()->text(), QStringLiteral("余额：70.00 点"));
        supplier->redeem_card();  // a code that does not exist
        QCOMPARE(dialogs->last().title, QStringLiteral("充值失败"));
        // A failed redemption leaves the balance at 70.00.
        QCOMPARE(supplier.balance_label()->text(), QStringLiteral("余额：70.00 点"));

        dialogs->clear();
        // Clicking menu buttons 4, 5 and 6 must raise no dialog; the ledger, card list and
        // security board checked below must then show the supplier's activity.
        admin.menu_button(4)->click();
        admin.menu_button(5)->click();
        admin.menu_button(6)->click();
        QCOMPARE(dialogs->calls.size(), 0);
        bool ledger_row = false;
        // The ledger row can sit anywhere in the table. Columns 1 to 4 hold the user, the top-up
        // kind, the signed amount, and a note that must contain the redeemed code.
        for (int r = 0; r < row_count(named<QTableView>(admin.transactions, "transactions_table")); ++r) {
            const QStringList row = row_texts(named<QTableView>(admin.transactions, "transactions_table"), r);
            ledger_row |= row.at(1) == "supplier" && row.at(2) == "充值" && row.at(3) == "+50.00" &&
                          row.at(4).contains(code);
        }
        QVERIFY(ledger_row);
        // indexOf gives -1 when the code is not listed, which the next check rejects.
        const int used_row = column_texts(named<QTableView>(admin.cards, "cards_table"), 0).indexOf(code);
        QVERIFY(used_row >= 0);
        // The card was used moments ago, so its age rounds down to 0 minutes.
        QCOMPARE(row_texts(named<QTableView>(admin.cards, "cards_table"), used_row).at(2),
                 QStringLiteral("已使用（0分钟前）"));
        // The single failed redemption above falls inside the 60-minute window.
        QCOMPARE(named<QLabel>(admin.security, "redeem_failed_label")->text(),
                 QStringLiteral("充值失败(60m): 1"));
        // The loopback address is reported as the top IP with a count of 1.
        QCOMPARE(named<QLabel>(admin.security, "top_ip_label")->text(),
                 QStringLiteral("TOP IP: 127.0.0.1 (1)"));
        QStringList results;
        // Collects the result column (3) of every row whose kind column (1) is "redeem".
        for (int r = 0; r < named<QTableWidget>(admin.security, "events_table")->rowCount(); ++r)
            if (named<QTableWidget>(admin.security, "events_table")->item(r, 1)->text() == "redeem")
                results << named<QTableWidget>(admin.security, "events_table")->item(r, 3)->text();
        QCOMPARE(results, (QStringList{"失败", "成功"}));  // newest first

        // Settings saved from the page are what the back end then serves.
        named<QDoubleSpinBox>(admin.settings, "cost_2k_spin")->setValue(2.5);
        // Saving with a 2K price of 2.5 must also make the back end serve generation_cost as
        // "2.5".
        admin.settings->save_cost();
        QCOMPARE(dialogs->last().text, QStringLiteral("2K/4K 生成点数设置保存成功！"));
        QCOMPARE(admin_client->auth_get_setting("generation_cost").map().value("value").toString(),
                 QStringLiteral("2.5"));
    }

    // Uploads a fabric through the back end, then repeats the same fabric number to see the
    // refusal.
    void supplier_uploads_a_fabric() {
        QVariantMap login;
        auto client = sign_in("supplier", BackendProcess::kSupplierPassword, &login);
        QVERIFY(client);
        SupplierUnderTest w(db.get(), login.value("data").toMap(), client.get());
        w->feedback_timer->stop();
        // The count is taken first because earlier runs against the same back end may already have
        // entries in the list.
        const int before = named<QListWidget>(w.upload, "fabric_list")->count();
        const QString picture = runtime->path("roll.jpg");
        // A 6 by 6 JPG is enough for a picture file; its pixels play no part.
        QImage(6, 6, QImage::Format_RGB32).save(picture, "JPG");
        named<console_ui::AppleInput>(w.upload, "fabric_no_input")->setText("FL-LOCAL-1");
        named<console_ui::AppleInput>(w.upload, "image_path_input")->setText(picture);
        named<console_ui::AppleInput>(w.upload, "composition_input")->setText("100%棉");
        named<console_ui::AppleInput>(w.upload, "weight_input")->setText("180");
        named<console_ui::AppleInput>(w.upload, "width_input")->setText("150");
        named<console_ui::AppleInput>(w.upload, "name_input")->setText("本地双面布");
        w.upload->upload_fabric();
        QCOMPARE(dialogs->texts(), QStringList{"面料上传成功，已自动通过审核。"});
        // The new fabric appears as item 0, with its name, number and approved state.
        QCOMPARE(named<QListWidget>(w.upload, "fabric_list")->count(), before + 1);
        QCOMPARE(named<QListWidget>(w.upload, "fabric_list")->item(0)->text(),
                 QStringLiteral("本地双面布（编号：FL-LOCAL-1） - 已通过"));

        // The same number again is refused by the back end: the copy goes, the form stays.
        const int copies = QDir("fabrics").entryList(QDir::Files).size();
        dialogs->clear();
        named<console_ui::AppleInput>(w.upload, "fabric_no_input")->setText("FL-LOCAL-1");
        named<console_ui::AppleInput>(w.upload, "image_path_input")->setText(picture);
        named<console_ui::AppleInput>(w.upload, "composition_input")->setText("棉");
        named<console_ui::AppleInput>(w.upload, "weight_input")->setText("1");
        named<console_ui::AppleInput>(w.upload, "width_input")->setText("1");
        w.upload->upload_fabric();
        QCOMPARE(dialogs->last().title, QStringLiteral("上传失败"));
        QCOMPARE(QDir("fabrics").entryList(QDir::Files).size(), copies);
        // The form is not cleared on refusal, so the number is still in its field.
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "fabric_no_input")->text(),
                 QStringLiteral("FL-LOCAL-1"));
    }

    // Every administrator route must refuse a designer's token, and an administrator window built
    // on it must stay empty.
    void a_designer_token_is_refused_on_every_administrator_route() {
        auto designer = sign_in("designer", BackendProcess::kDesignerPassword);
        QVERIFY(designer);
        // Each lambda calls one administrator route with the designer's token. The index i in each
        // failure message identifies which route let the call through.
        const QList<std::function<ApiResult()>> routes{
            [&] { return designer->admin_get_users(); },
            [&] { return designer->admin_topup_user(1, 10); },
            [&] { return designer->admin_get_transactions(); },
            [&] { return designer->admin_get_cards(50.0); },
            [&] { return designer->admin_generate_cards(50.0, 5); },
            [&] { return designer->admin_get_settings(); },
            [&] { return designer->admin_set_setting("generation_cost", "0.0"); },
            [&] { return designer->admin_security_overview(); },
            [&] { return designer->admin_security_top_ips(); },
            [&] { return designer->admin_security_events(); },
        };
        for (int i = 0; i < routes.size(); ++i) {
            const ApiResult r = routes.at(i)();
            QVERIFY2(!r.ok, qPrintable(QString::number(i)));
            // A refusal must carry an HTTP status of 400 or higher, not just a false ok flag.
            QVERIFY2(designer->last_status_code >= 400, qPrintable(QString::number(i)));
        }

        // A window built on that token stays empty and says so once built.
        AdminUnderTest w(db.get(), designer.get());
        QCOMPARE(dialogs->calls.size(), 0);
        QCOMPARE(row_count(named<QTableView>(w.users, "users_table")), 0);
        QCOMPARE(row_count(named<QTableView>(w.cards, "cards_table")), 0);
        named<QSpinBox>(w.cards, "card_count")->setValue(5);
        w.cards->generate_cards();
        // Generating then reports the refusal, with the back end's reason after the "生成失败："
        // prefix.
        QVERIFY(dialogs->last().text.startsWith(QStringLiteral("生成失败：")));

        auto admin = sign_in("admin", BackendProcess::kAdminPassword);
        // The administrator still sees only the three 50-point cards from the first test, so the
        // designer's request for five created none.
        QCOMPARE(admin->admin_get_cards(50.0).items().size(), 3);  // nothing was made for the designer
        // The price is still 2.5, so the designer's attempt to write "0.0" did not take effect.
        QCOMPARE(admin->auth_get_setting("generation_cost").map().value("value").toString(),
                 QStringLiteral("2.5"));
    }
};

QOVA_TEST_MAIN(ConsoleBackendTest)
#include "test_console_backend.moc"
