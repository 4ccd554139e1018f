// Administrator window: frame, construction, users and top-up, transactions, security board, widgets.
#include "console_fixture.h"
#include "core/platform.h"
#include "loopback_peer.h"
#include "named_child.h"
#include "store_fixture.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/console/admin_window.h"
#include "ui/console/console_widgets.h"

#include <QAccessible>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

using Call = RecordingClient::Call;

// Each slot builds an administrator window over a fresh store, sometimes with a RecordingClient,
// and checks the calls made, the dialogs raised and what the pages show.
class ConsoleAdminTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    std::unique_ptr<StoreFixture> stores;
    std::unique_ptr<Database> db;
    std::unique_ptr<DialogRecorder> dialogs;

    // Returning by value moves the unique_ptr, so the page pointers found in AdminUnderTest's
    // constructor still point into the same window. The window is shown before any test touches
    // it, as the focus and key tests need.
    AdminUnderTest make(APIClient* client) {
        AdminUnderTest w(db.get(), client);
        w->show();
        return w;
    }

    // The order in which building a window is expected to call the client; a function-local static
    // list, built once and shared by every test.
    static const QStringList& construction_ops() {
        static const QStringList ops{
            "admin_get_settings",      "admin_get_users",        "admin_get_transactions", "admin_get_cards",
            "admin_security_overview", "admin_security_top_ips", "admin_security_events"};
        return ops;
    }

  private slots:
    // One runtime folder and one store fixture serve the whole class; only the database is renewed
    // per test.
    void initTestCase() {
        runtime = std::make_unique<TempRuntime>();
        stores = std::make_unique<StoreFixture>();
    }
    // Each test gets a fresh database and a new recorder, so dialog counts start from zero.
    void init() {
        db = stores->fresh();
        dialogs = std::make_unique<DialogRecorder>();
    }
    // Undoes the platform override and FORCE_WINDOWS_UI set by the sizing test, so later tests see
    // the real platform.
    void cleanup() {
        dialogs.reset();
        platform::set_os_for_testing(std::nullopt);
        qunsetenv("FORCE_WINDOWS_UI");
    }

    // Every read at construction is refused, yet no dialog appears; the settings form falls back
    // to values put in the local store just before the window is built.
    void construction_makes_seven_calls_in_order_without_messages() {
        RecordingClient client;
        // The blanks around the URL are trimmed away in the source label checked further down.
        client.base_url = QStringLiteral("  http://peer.test/api ");
        for (const QString& op : construction_ops())
            client.reply(op, RecordingClient::fail("拒绝"));
        db->set_setting("yunwu_api_key", "local-key");
        db->set_setting("generation_cost_2k", "3.5");

        auto w = make(&client);

        QCOMPARE(client.ops(), construction_ops());
        QCOMPARE(client.calls.at(2).args, (QVariantList{QVariant()}));  // no limit for the ledger
        // The cards read is made with 50.0 and an empty string.
        QCOMPARE(client.calls.at(3).args, (QVariantList{50.0, QString()}));
        // The security calls pass 60, the same window shown as "(60m)" in the board's labels.
        QCOMPARE(client.calls.at(4).args, (QVariantList{60}));
        QCOMPARE(client.calls.at(5).args, (QVariantList{60, 10}));
        QCOMPARE(client.calls.at(6).args, (QVariantList{60, 100}));
        QCOMPARE(dialogs->calls.size(), 0);
        // The refused settings read leaves the form to the local store.
        QCOMPARE(named<console_ui::AppleInput>(w.settings, "yunwu_key_input")->text(),
                 QStringLiteral("local-key"));
        QCOMPARE(named<QDoubleSpinBox>(w.settings, "cost_2k_spin")->value(), 3.5);
        QCOMPARE(row_count(named<QTableView>(w.users, "users_table")), 0);
        QCOMPARE(row_count(named<QTableView>(w.cards, "cards_table")), 0);
        QCOMPARE(named<QLabel>(w.security, "login_failed_label")->text(), QStringLiteral("登录失败(60m): 0"));
        QCOMPARE(named<QLabel>(w.security, "top_ip_label")->text(), QStringLiteral("TOP IP: -"));
        QCOMPARE(w.source_label()->text(), QStringLiteral("认证源: http://peer.test/api"));
        QCOMPARE(w->windowTitle(), QStringLiteral("岚梭 - 管理员后台"));
        QCOMPARE(w->minimumSize(), QSize(1200, 750));
        QCOMPARE(w.stack()->currentIndex(), 0);
        QVERIFY(w.menu_button(0)->isChecked());

        // Once built, the same failure is shown.
        QTest::mouseClick(w.menu_button(1), Qt::LeftButton);
        // The same refused users read, repeated by a click after construction, now raises exactly
        // one warning with the reason appended.
        QCOMPARE(dialogs->calls.size(), 1);
        QCOMPARE(dialogs->last().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs->last().title, QStringLiteral("提示"));
        QCOMPARE(dialogs->last().text, QStringLiteral("获取用户列表失败：拒绝"));
    }

    void a_back_end_that_is_down_still_yields_a_window() {
        // closed_port gives a local port with no listener; the two-second connect timeout bounds
        // how long construction waits.
        APIClient down(QStringLiteral("http://127.0.0.1:%1/api").arg(LoopbackPeer::closed_port()));
        down.connect_timeout_ms = 2000;
        auto w = make(&down);
        QCOMPARE(dialogs->calls.size(), 0);
        // All seven pages are still built although every request fails.
        QCOMPARE(w.stack()->count(), 7);
    }

    // Each entry is clicked twice, so the test also shows that a page already on screen fetches
    // again; entries 0, 2 and 3 fetch nothing.
    void menu_entries_refetch_their_page() {
        RecordingClient client;
        auto w = make(&client);
        const QList<QStringList> expected{
            {},
            {"admin_get_users"},
            {},
            {},
            {"admin_get_transactions"},
            {"admin_get_cards"},
            {"admin_security_overview", "admin_security_top_ips", "admin_security_events"}};
        // After every click exactly one entry is checked: the one just pressed.
        for (int i = 0; i < 7; ++i) {
            for (int twice = 0; twice < 2; ++twice) {
                client.clear();
                QTest::mouseClick(w.menu_button(i), Qt::LeftButton);
                QCOMPARE(client.ops(), expected.at(i));
                QCOMPARE(w.stack()->currentIndex(), i);
                for (int b = 0; b < 7; ++b)
                    QCOMPARE(w.menu_button(b)->isChecked(), b == i);
            }
        }
        QCOMPARE(dialogs->calls.size(), 0);
    }

    void menu_entries_open_by_keys_and_by_a_screen_reader_data() {
        QTest::addColumn<int>("key");  // 0: the screen reader's press action
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
        QTest::newRow("press action") << 0;
    }
    // Each entry, and the first again once the last is shown, opens its page and takes the mark, whatever
    // the way it is pressed; a screen reader meets a button named by its text whose mark is its state.
    void menu_entries_open_by_keys_and_by_a_screen_reader() {
        QFETCH(int, key);
        RecordingClient client;
        auto w = make(&client);
        // Entry 0 comes last because it is already checked after construction; reaching it from
        // entry 6 proves it takes the mark back.
        for (int i : {1, 2, 3, 4, 5, 6, 0}) {
            QPushButton* entry = w.menu_button(i);
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(entry);
            QCOMPARE(iface->role(), QAccessible::Button);
            QCOMPARE(iface->text(QAccessible::Name), entry->text());
            // The entry is unchecked before being pressed, so the later checked state comes from
            // this press.
            QVERIFY(!iface->state().checked);
            QCOMPARE(iface->actionInterface()->actionNames().value(0),
                     QAccessibleActionInterface::pressAction());
            if (key) {
                entry->setFocus(Qt::TabFocusReason);
                QTest::keyClick(entry, Qt::Key(key));
            } else {
                iface->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            }
            // QTRY_COMPARE processes events while it polls, so a press handled after the key click
            // or action returns still passes.
            QTRY_COMPARE(w.stack()->currentIndex(), i);
            for (int b = 0; b < 7; ++b)
                QCOMPARE(w.menu_button(b)->isChecked(), b == i);
            QVERIFY(iface->state().checked);
        }
        QCOMPARE(dialogs->calls.size(), 0);
    }

    void logout_button_emits_logout() {
        // With no client the window runs on the local store; only the signal is checked.
        auto w = make(nullptr);
        QSignalSpy spy(w.get(), &AdminWindow::logout);
        QTest::mouseClick(w->findChild<QPushButton*>("logout_button"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);
    }

    // set_api_client routes later requests to the new client, while the source label keeps the URL
    // read at construction, the first client's default base_url, and base_url_text follows the new
    // one.
    void a_new_client_serves_later_requests_but_not_the_source_line() {
        RecordingClient first;
        auto w = make(&first);
        RecordingClient second;
        second.base_url = QStringLiteral("http://second.test/api");
        w->set_api_client(&second);
        first.clear();
        w.users->refresh_users_table();
        QCOMPARE(first.calls.size(), 0);
        QCOMPARE(second.ops(), QStringList{"admin_get_users"});
        QCOMPARE(w.source_label()->text(), QStringLiteral("认证源: http://recording.test/api"));
        QCOMPARE(w->base_url_text, QStringLiteral("http://second.test/api"));
    }

    // The second user has only id and is_admin: missing texts show empty, a missing balance shows
    // as 0.00, and is_admin 0 maps to 普通用户. Balances are shown with two decimals, for example 12.5
    // as 12.50.
    void users_table_from_the_back_end() {
        RecordingClient client;
        client.reply("admin_get_users",
                     RecordingClient::items({QVariantMap{{"id", 7},
                                                         {"username", "lin"},
                                                         {"email", "l@x"},
                                                         {"balance", 12.5},
                                                         {"is_admin", 1},
                                                         {"created_at", "2024-01-02 03:04:05"}},
                                             QVariantMap{{"id", 8}, {"is_admin", 0}}}));
        auto w = make(&client);
        QCOMPARE(row_count(named<QTableView>(w.users, "users_table")), 2);
        QCOMPARE(row_texts(named<QTableView>(w.users, "users_table"), 0),
                 (QStringList{"7", "lin", "l@x", "12.50", "管理员", "2024-01-02 03:04:05"}));
        QCOMPARE(row_texts(named<QTableView>(w.users, "users_table"), 1),
                 (QStringList{"8", "", "", "0.00", "普通用户", ""}));
    }

    void top_up_user_id_rule_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("id");  // 0: refused
        QTest::newRow("letters") << "12a" << qint64(0);
        QTest::newRow("negative") << "-3" << qint64(0);
        QTest::newRow("fraction") << "1.5" << qint64(0);
        QTest::newRow("empty") << "" << qint64(0);
        QTest::newRow("blanks only") << "   " << qint64(0);
        // Twenty digits exceed the qint64 range, so the id is refused, not truncated.
        QTest::newRow("too large") << "99999999999999999999" << qint64(0);
        QTest::newRow("blanks around") << "  7 " << qint64(7);
        // Full-width digits are read like ASCII ones, for example ０７ as 7 and 1２ as 12; blanks
        // around the digits are trimmed.
        QTest::newRow("full-width") << QStringLiteral("０７") << qint64(7);
        QTest::newRow("mixed widths") << QStringLiteral("1２") << qint64(12);
    }
    // A refused id makes no call and raises a warning; an accepted one sends the top-up with the
    // fixed description, then refetches users and transactions in that order.
    void top_up_user_id_rule() {
        QFETCH(QString, typed);
        QFETCH(qint64, id);
        RecordingClient client;
        auto w = make(&client);
        client.clear();
        named<console_ui::AppleInput>(w.users, "topup_user_id")->setText(typed);
        named<QDoubleSpinBox>(w.users, "topup_amount")->setValue(10);
        QTest::mouseClick(named<QPushButton>(w.users, "topup_button"), Qt::LeftButton);
        if (id == 0) {
            QCOMPARE(client.calls.size(), 0);
            QCOMPARE(dialogs->last().text, QStringLiteral("请输入有效的用户ID"));
            QCOMPARE(dialogs->last().title, QStringLiteral("提示"));
            return;
        }
        QCOMPARE(client.ops(),
                 (QStringList{"admin_topup_user", "admin_get_users", "admin_get_transactions"}));
        QCOMPARE(client.calls.first().args, (QVariantList{id, 10.0, QStringLiteral("管理员手动充值")}));
        QCOMPARE(dialogs->last().kind, QStringLiteral("information"));
        QCOMPARE(dialogs->last().title, QStringLiteral("成功"));
        // The amount is shown with two decimals, so 10 appears as 10.00.
        QCOMPARE(dialogs->last().text, QStringLiteral("已为用户ID %1 充值 10.00 点").arg(id));
        QCOMPARE(named<console_ui::AppleInput>(w.users, "topup_user_id")->text(),
                 typed);  // the fields keep their contents
    }

    // When the top-up is refused, neither table is refetched and only the reason, after the
    // prefix, is shown.
    void refused_top_up_refreshes_nothing() {
        RecordingClient client;
        client.reply("admin_topup_user", RecordingClient::fail("余额服务不可用"));
        auto w = make(&client);
        client.clear();
        named<console_ui::AppleInput>(w.users, "topup_user_id")->setText("7");
        w.users->admin_topup_user();
        QCOMPARE(client.ops(), QStringList{"admin_topup_user"});
        QCOMPARE(dialogs->calls.size(), 1);
        QCOMPARE(dialogs->last().text, QStringLiteral("充值失败：余额服务不可用"));
    }

    // Without a client the top-up is done in the local store. A user with an empty username is
    // named by id in the message, and an unknown id adds no ledger row.
    void top_up_in_the_local_store() {
        const qint64 lin = add_user(*db, "lin", 5);
        exec_sql(*db,
                 "INSERT INTO users (username, email, password_hash, balance) VALUES ('', 'n@x', 'x', 0)");
        const qint64 nameless = scalar(*db, "SELECT id FROM users WHERE email = 'n@x'").toLongLong();
        auto w = make(nullptr);
        QCOMPARE(w.source_label()->text(), QStringLiteral("认证源: 本地模式（未配置线上API）"));
        QCOMPARE(row_count(named<QTableView>(w.users, "users_table")),
                 3);  // with the seeded administrator

        named<console_ui::AppleInput>(w.users, "topup_user_id")->setText(QString::number(lin));
        named<QDoubleSpinBox>(w.users, "topup_amount")->setValue(10);
        w.users->admin_topup_user();
        QCOMPARE(dialogs->last().text, QStringLiteral("已为用户 lin 充值 10.00 点"));
        // 5 + 10 = 15: the top-up adds to the stored balance rather than replacing it.
        QCOMPARE(db->get_user_by_id(lin).value("balance").toDouble(), 15.0);
        const QVariantList ledger = db->get_all_transactions();
        QCOMPARE(ledger.size(), 1);
        QCOMPARE(ledger.first().toMap().value("type").toString(), QStringLiteral("recharge"));
        QCOMPARE(ledger.first().toMap().value("description").toString(), QStringLiteral("管理员手动充值"));
        QCOMPARE(row_count(named<QTableView>(w.transactions, "transactions_table")), 1);
        // Column 3 is the balance, refreshed after the top-up and shown as 15.00.
        QCOMPARE(column_texts(named<QTableView>(w.users, "users_table"), 3).contains("15.00"), true);

        named<console_ui::AppleInput>(w.users, "topup_user_id")->setText(QString::number(nameless));
        w.users->admin_topup_user();
        QCOMPARE(dialogs->last().text, QStringLiteral("已为用户 %1 充值 10.00 点").arg(nameless));

        named<console_ui::AppleInput>(w.users, "topup_user_id")->setText("9999");
        w.users->admin_topup_user();
        QCOMPARE(dialogs->last().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs->last().text, QStringLiteral("用户不存在"));
        // Still two rows: one for each successful top-up, none for the unknown id 9999.
        QCOMPARE(db->get_all_transactions().size(), 2);
    }

    // preconsume is shown as 消费 like consume, an unknown type is shown as stored, positive amounts
    // get a leading +, and a negative amount that rounds to zero shows as +0.00, not -0.00.
    void ledger_rows_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("type_text");
        QTest::addColumn<QString>("amount_text");
        QTest::newRow("recharge") << "recharge" << 5.0 << "充值"
                                  << "+5.00";
        QTest::newRow("consume") << "consume" << -1.2 << "消费"
                                 << "-1.20";
        QTest::newRow("preconsume") << "preconsume" << -3.0 << "消费"
                                    << "-3.00";
        QTest::newRow("refund") << "refund" << 2.0 << "返还"
                                << "+2.00";
        QTest::newRow("unknown type") << "bonus" << 0.0 << "bonus"
                                      << "+0.00";
        QTest::newRow("tiny negative") << "consume" << -0.001 << "消费"
                                       << "+0.00";
    }
    void ledger_rows() {
        QFETCH(QString, type);
        QFETCH(double, amount);
        QFETCH(QString, type_text);
        QFETCH(QString, amount_text);
        RecordingClient client;
        client.reply("admin_get_transactions",
                     RecordingClient::items({QVariantMap{{"id", 31},
                                                         {"created_at", "2024-02-03 04:05:06"},
                                                         {"username", "amy"},
                                                         {"type", type},
                                                         {"amount", amount},
                                                         {"description", "说明"}}}));
        auto w = make(&client);
        // The columns are time, user, type, amount, description, then the id last.
        QCOMPARE(row_texts(named<QTableView>(w.transactions, "transactions_table"), 0),
                 (QStringList{"2024-02-03 04:05:06", "amy", type_text, amount_text, "说明", "31"}));
        client.clear();
        QTest::mouseClick(named<QPushButton>(w.transactions, "refresh_transactions_button"), Qt::LeftButton);
        QCOMPARE(client.ops(), QStringList{"admin_get_transactions"});
    }

    // One failing part does not block the others: the overview and top-IP replies still fill the
    // labels and table. A 4.0 shows as 4 and a cnt of 1.0 as 1.
    void security_board_with_one_failing_part() {
        RecordingClient client;
        client.reply(
            "admin_security_overview",
            RecordingClient::ok({{"data", QVariantMap{{"login_failed", 4.0}, {"redeem_failed", 2}}}}));
        client.reply("admin_security_top_ips",
                     RecordingClient::items({QVariantMap{{"ip", "10.0.0.5"}, {"cnt", 7}},
                                             QVariantMap{{"ip", "10.0.0.9"}, {"cnt", 1.0}}}));
        client.reply("admin_security_events", RecordingClient::fail("事件服务超时"));
        auto w = make(&client);
        QCOMPARE(dialogs->calls.size(), 0);  // muted while building

        QTest::mouseClick(named<QPushButton>(w.security, "refresh_security_button"), Qt::LeftButton);
        // Only the failing events read is reported; the other two parts are silent on success.
        QCOMPARE(dialogs->texts("warning"), QStringList{"获取安全事件失败：事件服务超时"});
        QCOMPARE(named<QLabel>(w.security, "login_failed_label")->text(), QStringLiteral("登录失败(60m): 4"));
        QCOMPARE(named<QLabel>(w.security, "redeem_failed_label")->text(),
                 QStringLiteral("充值失败(60m): 2"));
        QCOMPARE(named<QLabel>(w.security, "top_ip_label")->text(), QStringLiteral("TOP IP: 10.0.0.5 (7)"));
        QCOMPARE(named<QTableWidget>(w.security, "ips_table")->rowCount(), 2);
        QCOMPARE(row_texts(named<QTableWidget>(w.security, "ips_table"), 1), (QStringList{"10.0.0.9", "1"}));
        QCOMPARE(named<QTableWidget>(w.security, "events_table")->rowCount(), 0);

        // Every part down: each named once, in call order; the board falls back to its empty state.
        client.reply("admin_security_overview", RecordingClient::fail("a"));
        client.reply("admin_security_top_ips", RecordingClient::fail("b"));
        // Clears the earlier warning so only this refresh's dialogs are compared.
        dialogs->clear();
        w.security->refresh_security_board();
        QCOMPARE(dialogs->texts("warning"),
                 (QStringList{"获取安全概览失败：a", "获取可疑IP失败：b", "获取安全事件失败：事件服务超时"}));
        QCOMPARE(named<QLabel>(w.security, "login_failed_label")->text(), QStringLiteral("登录失败(60m): 0"));
        QCOMPARE(named<QLabel>(w.security, "top_ip_label")->text(), QStringLiteral("TOP IP: -"));
        QCOMPARE(named<QTableWidget>(w.security, "ips_table")->rowCount(), 0);
    }

    // A top-IP row without an ip shows "-" with its count. Event success 0 maps to 失败 and 1 to 成功;
    // missing fields are left empty.
    void security_events_and_an_address_without_ip() {
        RecordingClient client;
        client.reply("admin_security_top_ips", RecordingClient::items({QVariantMap{{"cnt", 3}}}));
        client.reply("admin_security_events",
                     RecordingClient::items({QVariantMap{{"created_at", "t1"},
                                                         {"source", "login"},
                                                         {"principal", "amy"},
                                                         {"success", 0},
                                                         {"reason", "密码错误"},
                                                         {"ip", "1.2.3.4"}},
                                             QVariantMap{{"source", "redeem"}, {"success", 1}}}));
        auto w = make(&client);
        QCOMPARE(named<QLabel>(w.security, "top_ip_label")->text(), QStringLiteral("TOP IP: - (3)"));
        QCOMPARE(row_texts(named<QTableWidget>(w.security, "events_table"), 0),
                 (QStringList{"t1", "login", "amy", "失败", "密码错误", "1.2.3.4"}));
        QCOMPARE(row_texts(named<QTableWidget>(w.security, "events_table"), 1),
                 (QStringList{"", "redeem", "", "成功", "", ""}));
    }

    // Audits ten minutes old fall inside the 60-minute window and the two-hour-old one does not,
    // so amy's two failed logins count once.
    void security_board_from_the_local_store() {
        // utc_text writes the times as the store expects them, so they compare against the current
        // UTC time.
        const QString recent = utc_text(QDateTime::currentDateTimeUtc().addSecs(-600));
        const QString old = utc_text(QDateTime::currentDateTimeUtc().addSecs(-7200));
        exec_sql(
            *db,
            "INSERT INTO login_audits (username, success, reason, ip, created_at) VALUES "
            "('amy', 0, 'bad', '9.9.9.9', ?), ('amy', 0, 'bad', '9.9.9.9', ?), ('bob', 1, '', '9.9.9.9', ?)",
            {recent, old, recent});
        exec_sql(*db,
                 "INSERT INTO recharge_audits (account_type, account_id, success, reason, ip, created_at) "
                 "VALUES ('supplier', 3, 0, 'used', '9.9.9.9', ?)",
                 {recent});
        auto w = make(nullptr);
        QCOMPARE(named<QLabel>(w.security, "login_failed_label")->text(), QStringLiteral("登录失败(60m): 1"));
        QCOMPARE(named<QLabel>(w.security, "redeem_failed_label")->text(),
                 QStringLiteral("充值失败(60m): 1"));
        QCOMPARE(named<QLabel>(w.security, "top_ip_label")->text(), QStringLiteral("TOP IP: 9.9.9.9 (2)"));
        QCOMPARE(named<QTableWidget>(w.security, "events_table")->rowCount(), 3);
        // A recharge audit's principal is shown as account_type:account_id, here supplier:3.
        QVERIFY(column_texts(named<QTableWidget>(w.security, "events_table"), 2).contains("supplier:3"));
    }

    // Windows gives 42/38 px and Microsoft YaHei; elsewhere 44/40 px and the system UI font at
    // size 13. FORCE_WINDOWS_UI=1 on a non-Windows system changes neither.
    void console_widget_sizes_follow_the_real_platform_data() {
        QTest::addColumn<bool>("windows");
        QTest::addColumn<QString>("force");
        QTest::addColumn<int>("sidebar");
        QTest::addColumn<int>("input");
        QTest::addColumn<QString>("family");
        QTest::newRow("windows") << true << "" << 42 << 38 << "Microsoft YaHei";
        QTest::newRow("linux") << false << "" << 44 << 40 << console_ui::system_ui_font(13).family();
        QTest::newRow("linux, windows look forced")
            << false << "1" << 44 << 40 << console_ui::system_ui_font(13).family();
    }
    void console_widget_sizes_follow_the_real_platform() {
        QFETCH(bool, windows);
        QFETCH(QString, force);
        QFETCH(int, sidebar);
        QFETCH(int, input);
        QFETCH(QString, family);
        // Overrides the detected system for this test only; cleanup resets it to nullopt.
        platform::set_os_for_testing(windows ? platform::Os::Windows : platform::Os::Other);
        qputenv("FORCE_WINDOWS_UI", force.toUtf8());
        console_ui::AppleSidebarButton side("x");
        console_ui::AppleInput line;
        console_ui::AppleComboBox combo;
        console_ui::AppleButton button("x");
        QCOMPARE(side.height(), sidebar);
        QCOMPARE(line.height(), input);
        QCOMPARE(combo.height(), input);
        // A plain button takes the sidebar button's height, not the input height.
        QCOMPARE(button.height(), sidebar);
        QCOMPARE(side.font().family(), family);
        QVERIFY(side.isCheckable());
    }

    // darken_color maps #6750A4 and #34C759 to darker shades and leaves #B3261E unchanged.
    void hover_colours() {
        QCOMPARE(console_ui::darken_color("#6750A4"), QStringLiteral("#4F378B"));
        QCOMPARE(console_ui::darken_color("#34C759"), QStringLiteral("#28A745"));
        QCOMPARE(console_ui::darken_color("#B3261E"), QStringLiteral("#B3261E"));
        // Painted in a window with the console theme: the fill is the button's colour, a colour the theme
        // does not know included.
        QWidget host;
        console_ui::apply_apple_theme(&host);
        for (const char* colour : {"#6750A4", "#34C759", "#B3261E", "#123456"}) {
            auto* button = new console_ui::AppleButton("退出登录", colour, &host);
            button->resize(120, button->height());
            // The sample is taken 12 px in at mid-height, inside the fill. QColor::name gives
            // lower-case hex, hence toUpper before comparing with the upper-case colour.
            const QColor painted = button->grab().toImage().pixelColor(12, button->height() / 2);
            QCOMPARE(painted.name(QColor::HexRgb).toUpper(), QString::fromLatin1(colour));
        }
    }

    // The console theme sets the window, button, bright-text and highlighted-text roles of the
    // window's palette.
    void window_palette() {
        auto w = make(nullptr);
        QCOMPARE(w->palette().color(QPalette::Window), QColor("#F6F1FA"));
        QCOMPARE(w->palette().color(QPalette::Button), QColor("#6750A4"));
        QCOMPARE(w->palette().color(QPalette::BrightText), QColor("#FF3B30"));
        QCOMPARE(w->palette().color(QPalette::HighlightedText), QColor("#FFFBFE"));
    }
};

QOVA_TEST_MAIN(ConsoleAdminTest)
#include "test_console_admin.moc"
