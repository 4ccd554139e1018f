// Balance and transaction views, the recharge dialog and the password dialog of the designer window,
// with the window's modal dialogs answered by a script and the back end on loopback.
#include "core/api_client.h"
#include "core/installation_settings.h"
#include "loopback_peer.h"
#include "main_window_fixture.h"
#include "named_child.h"
#include "scripted_dialogs.h"
#include "test_main.h"
#include "ui/designer/account_views.h"

#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <SQLiteCpp/SQLiteCpp.h>

#include <functional>

using Reply = LoopbackPeer::Reply;

namespace {

// Loopback peer plus an API client on its /api prefix. Tests script the paths they need with reply
// or reply_sequence before building the window; the client carries a token from the start.
struct AccountBackend {
    AccountBackend() {
        // Any path a test did not script gets a 404 with a detail, so a call the test did not
        // expect comes back as a refusal.
        peer.fallback([](const LoopbackPeer::Request&) {
            return Reply::json(QVariantMap{{"detail", "not found"}}, 404);
        });
        client.set_token(QStringLiteral("tok"));
        // Both timeouts take the peer's answer timeout, so a request that gets no answer fails
        // within the same bound the peer uses.
        client.connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        client.read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
    }
    // Counts recorded requests whose path matches exactly, whatever the method; two POSTs to
    // /api/recharge/redeem give 2.
    size_t count(const std::string& path) const {
        size_t n = 0;
        for (const auto& r : peer.requests())
            n += r.path == path;
        return n;
    }
    LoopbackPeer peer;
    // Must stay declared after peer: members are built in declaration order, so peer.base_url() is
    // only ready for the client because peer comes first.
    APIClient client{peer.base_url() + QStringLiteral("/api")};
};

// Window signed in as user 7 "lin" with balance 12; api may be null for no back end. Tests check
// whether the 12 is replaced or kept.
std::unique_ptr<MainWindow> account_window(DesignerFixture& fx, APIClient* api) {
    return fx.window({{"id", 7}, {"username", "lin"}, {"balance", 12}}, api);
}

}  // namespace

class AccountViewsTest : public QObject {
    Q_OBJECT

  private slots:
    // format_balance rounds to two decimals and drops trailing zeros: 0.256 becomes 0.26, 2.999
    // becomes 3.00 and so "3", 12.50 becomes "12.5". A missing or non-numeric value shows "0".
    void balance_text_data() {
        QTest::addColumn<QVariant>("balance");
        QTest::addColumn<QString>("expected");
        QTest::newRow("whole") << QVariant(30.0) << "30";
        QTest::newRow("trailing zero") << QVariant(12.50) << "12.5";
        QTest::newRow("rounded") << QVariant(0.256) << "0.26";
        QTest::newRow("rounds to whole") << QVariant(2.999) << "3";
        QTest::newRow("negative") << QVariant(-1.5) << "-1.5";
        QTest::newRow("missing") << QVariant() << "0";
        QTest::newRow("not a number") << QVariant("abc") << "0";
    }
    void balance_text() {
        QFETCH(QVariant, balance);
        QFETCH(QString, expected);
        QCOMPARE(account_views::format_balance(balance), expected);
    }

    // Amounts above zero get a "+" sign and the credit colour; zero and negative amounts share the
    // charge colour, and zero is shown without a sign.
    void transaction_amounts_data() {
        QTest::addColumn<QVariant>("amount");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("color");
        QTest::newRow("charge") << QVariant(-1) << "-1 点"
                                << "#B3261E";
        QTest::newRow("zero") << QVariant(0) << "0 点"
                              << "#B3261E";
        QTest::newRow("credit") << QVariant(5) << "+5 点"
                                << "#34C759";
    }
    void transaction_amounts() {
        QFETCH(QVariant, amount);
        QFETCH(QString, text);
        QFETCH(QString, color);
        const account_views::AmountText a = account_views::transaction_amount(amount);
        QCOMPARE(a.text, text);
        // theme::name turns the colour into its hex name so it can be compared as text.
        QCOMPARE(theme::name(a.color), color);
    }

    // The window reads the balance from /api/auth/me and the rows from /api/transactions/my; the
    // 20.5 in the reply must replace the 12 from the signed-in account.
    void balance_and_transactions_from_the_back_end() {
        DesignerFixture fx;
        AccountBackend b;
        b.peer.reply(
            "GET", "/api/auth/me",
            Reply::json(QVariantMap{
                {"type", "user"}, {"data", QVariantMap{{"id", 7}, {"username", "lin"}, {"balance", 20.5}}}}));
        b.peer.reply(
            "GET", "/api/transactions/my",
            Reply::json(QVariantMap{
                {"items",
                 QVariantList{QVariantMap{{"amount", 5}, {"description", "充值"}, {"created_at", "t1"}},
                              QVariantMap{{"amount", -1}, {"description", ""}, {"created_at", "t2"}}}}}));
        // Records any modal box the window raises; the check at the end expects none on this
        // successful path.
        DialogRecorder dialogs;
        auto w = account_window(fx, &b.client);
        // Checked before any refresh call, so building the window already reads /auth/me.
        QCOMPARE(named<QLabel>(w, "balance_label")->text(), QStringLiteral("20.5"));

        // The designer's own page's list and balance.
        auto* list = named<QVBoxLayout>(w, "my_transactions_list");
        w->refresh_account_views();
        // Calling the fill twice must still leave two rows, so each fill clears the layout before
        // adding.
        w->refresh_transaction_history();  // a second fill replaces the rows
        QCOMPARE(named<QLabel>(w, "my_balance_label")->text(), QStringLiteral("20.5"));
        QCOMPARE(list->count(), 2);
        // Each row is a widget in the layout whose labels are found by object name.
        auto label_at = [&](int i, const char* name) {
            return list->itemAt(i)->widget()->findChild<QLabel*>(QLatin1String(name))->text();
        };
        QCOMPARE(label_at(0, "transaction_amount"), QStringLiteral("+5 点"));
        QCOMPARE(label_at(1, "transaction_amount"), QStringLiteral("-1 点"));
        // The empty description of the second row is shown as a default text rather than left
        // blank.
        QCOMPARE(label_at(1, "transaction_description"), QStringLiteral("交易记录"));
        QCOMPARE(label_at(1, "transaction_time"), QStringLiteral("t2"));
        QCOMPARE(dialogs.calls.size(), 0);
    }

    // No client: the history holds a single placeholder label instead of rows.
    void no_transactions_without_a_client() {
        DesignerFixture fx;
        auto w = fx.window();
        auto* list = named<QVBoxLayout>(w, "my_transactions_list");
        w->refresh_transaction_history();
        QCOMPARE(list->count(), 1);
        QCOMPARE(qobject_cast<QLabel*>(list->itemAt(0)->widget())->text(), QStringLiteral("暂无交易记录"));
    }

    void expired_login_is_reported_once() {
        DesignerFixture fx;
        AccountBackend b;
        // Every /auth/me answers 401, both the one made while the window is built and the explicit
        // refresh below.
        b.peer.reply("GET", "/api/auth/me", Reply::json(QVariantMap{{"detail", "expired"}}, 401));
        DialogRecorder dialogs;
        auto w = account_window(fx, &b.client);
        w->refresh_balance_display();
        // Two 401s but exactly one warning: a later expired reply stays silent once the window has
        // warned.
        QCOMPARE(dialogs.texts(QStringLiteral("warning")), QStringList{"登录状态已过期，请重新登录。"});
        // A refused refresh leaves the balance from the signed-in account in place.
        QCOMPARE(named<QLabel>(w, "balance_label")->text(), QStringLiteral("12"));
    }

    void recharge_data() {
        QTest::addColumn<bool>("with_client");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QVariant>("reply");
        // An empty title means the recharge dialog is the only modal; an empty text is then not
        // checked.
        QTest::addColumn<QString>("title");  // empty: no box at all
        QTest::addColumn<QString>("text");
        // Three spaces trim to nothing, so no request is made and no box follows the dialog.
        QTest::newRow("blank code") << true << "   " << 200 << QVariant() << ""
                                    << "";
        QTest::newRow("no client") << false << "C1" << 200 << QVariant() << "充值失败"
                                   << "当前为纯线上模式，未连接服务端。";
        // An empty detail from the back end is replaced by a default message.
        QTest::newRow("refused without message")
            << true << "C1" << 400 << QVariant(QVariantMap{{"detail", ""}}) << "充值失败"
            << "卡号不正确";
        QTest::newRow("refused with message")
            << true << "C1" << 400 << QVariant(QVariantMap{{"detail", "卡号已使用"}}) << "充值失败"
            << "卡号已使用";
        // The code " C1 " is sent trimmed, and the credited amount 10 is shown with two decimals.
        QTest::newRow("credited") << true << " C1 " << 200 << QVariant(QVariantMap{{"amount", 10}})
                                  << "充值成功"
                                  << "充值成功，到账 10.00 点。";
    }
    void recharge() {
        QFETCH(bool, with_client);
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QVariant, reply);
        QFETCH(QString, title);
        QFETCH(QString, text);
        DesignerFixture fx;
        AccountBackend b;
        b.peer.reply("POST", "/api/recharge/redeem", Reply::json(reply, status));
        ScriptedDialogs dialogs;
        auto w = account_window(fx, with_client ? &b.client : nullptr);
        // Drops what was recorded while the window was built, so calls[0] is the recharge dialog
        // itself.
        dialogs.clear();
        dialogs.on_modal = redeem(code);
        w->open_recharge_dialog();

        // One recorded call for the recharge dialog, plus one for the result box when a title is
        // expected.
        QCOMPARE(dialogs.calls.size(), title.isEmpty() ? 1 : 2);
        QCOMPARE(dialogs.calls[0].title, QStringLiteral("充值点充值"));
        if (!title.isEmpty()) {
            QCOMPARE(dialogs.last().title, title);
            QCOMPARE(dialogs.last().text, text);
        }
        const auto sent = [&] {
            std::vector<LoopbackPeer::Request> out;
            for (const auto& r : b.peer.requests())
                if (r.path == "/api/recharge/redeem")
                    out.push_back(r);
            return out;
        }();
        // A request is expected only with a client and a code that is not blank after trimming.
        const bool called = with_client && !code.trimmed().isEmpty();
        QCOMPARE(sent.size(), size_t(called ? 1 : 0));
        if (called)
            QCOMPARE(sent[0].json().toMap().value("card_code").toString(), code.trimmed());
    }

    // The real dialog, typed into from the keyboard: a refused code leaves it open with the code selected,
    // so typing replaces it; the corrected code is redeemed and the dialog closes.
    void a_refused_code_can_be_typed_again() {
        DesignerFixture fx;
        AccountBackend b;
        // The first redeem gets a 400 with a detail, the second a credit of 50, in that order.
        b.peer.reply_sequence("POST", "/api/recharge/redeem",
                              {Reply::json(QVariantMap{{"detail", "卡密无效或不可用"}}, 400),
                               Reply::json(QVariantMap{{"amount", 50}})});
        // Records the call and then runs the real modal loop through the base provider, keeping
        // its result so the test can see how the dialog closed.
        struct RealRecharge : DialogRecorder {
            int result = -1;
            int run_modal(QDialog* dialog) override {
                DialogRecorder::run_modal(dialog);
                result = dialogs::Provider::run_modal(dialog);
                return result;
            }
        } dialogs;
        auto w = account_window(fx, &b.client);
        w->show();
        dialogs.clear();
        // Filled inside the timer, while the dialog still exists; after open_recharge_dialog
        // returns it is gone.
        struct Seen {
            bool open = false, selected = false, focused = false;
            QStringList warnings;
        } seen;
        // A zero timer fires once the event loop runs again, which happens inside the modal loop
        // of the recharge dialog, so the lambda can type into it while open_recharge_dialog is
        // still blocked.
        QTimer::singleShot(0, w.get(), [&] {
            auto* d = w->findChild<QDialog*>(QStringLiteral("recharge_dialog"));
            // Without a dialog, seen keeps its defaults and the checks below fail.
            if (!d)
                return;
            auto* input = d->findChild<QLineEdit*>(QStringLiteral("recharge_code_input"));
            QTest::keyClicks(input, QStringLiteral("ABCD-1234"));
            // Return submits the code; the refusal's warning is already recorded when keyClick
            // returns, so it is read right away.
            QTest::keyClick(input, Qt::Key_Return);
            seen.warnings = dialogs.texts(QStringLiteral("warning"));
            // result 0 is QDialog::Rejected: the dialog is still shown and has not been accepted
            // after the refusal.
            seen.open = d->isVisible() && d->result() == 0;
            // With the whole refused code selected, the next keystrokes replace it instead of
            // appending to it.
            seen.selected = input->selectedText() == QLatin1String("ABCD-1234");
            seen.focused = d->focusWidget() == input;
            // Typed over the selection, so the second request carries only GOOD-5678.
            QTest::keyClicks(input, QStringLiteral("GOOD-5678"));
            QTest::keyClick(input, Qt::Key_Return);
            // If the second code did not close the dialog, rejecting it lets the modal loop end so
            // the checks below can run and fail.
            if (d->isVisible())
                d->reject();
        });
        w->open_recharge_dialog();

        QCOMPARE(seen.warnings, QStringList{"卡密无效或不可用"});
        // calls[0] is the recharge dialog; calls[1] is the failure box raised by the first code.
        QCOMPARE(dialogs.calls.at(1).title, QStringLiteral("充值失败"));
        QVERIFY(seen.open);
        QVERIFY(seen.selected);
        QVERIFY(seen.focused);
        QCOMPARE(dialogs.result, int(QDialog::Accepted));
        QCOMPARE(dialogs.last().kind, QStringLiteral("information"));
        QCOMPARE(dialogs.last().text, QStringLiteral("充值成功，到账 50.00 点。"));
        QStringList codes;
        for (const auto& r : b.peer.requests())
            if (r.path == "/api/recharge/redeem")
                codes << r.json().toMap().value("card_code").toString();
        // Both codes reached the back end, in the order typed.
        QCOMPARE(codes, (QStringList{"ABCD-1234", "GOOD-5678"}));
    }

    void cancelled_recharge_does_nothing() {
        DesignerFixture fx;
        AccountBackend b;
        ScriptedDialogs dialogs;
        auto w = account_window(fx, &b.client);
        dialogs.clear();
        // Types a code and then presses cancel, so the dialog closes without accepting.
        dialogs.on_modal = [](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("recharge_code_input"))->setText(QStringLiteral("C1"));
            d->findChild<QPushButton*>(QStringLiteral("recharge_cancel_btn"))->click();
            return d->result();
        };
        w->open_recharge_dialog();
        // Only the dialog itself is recorded and no redeem request is sent.
        QCOMPARE(dialogs.calls.size(), 1);
        QCOMPARE(b.count("/api/recharge/redeem"), size_t(0));
    }

    // The expected texts show the order of the checks: incomplete fields, then a mismatch, then
    // the strength rule, then reuse of the current password. "abc" against "abd" reports the
    // mismatch before the rule, and a weak password equal to the current one reports the rule
    // first.
    void password_rules_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("fresh");
        QTest::addColumn<QString>("confirm");
        QTest::addColumn<QString>("problem");
        QTest::newRow("empty confirmation") << "Old12345"
                                            << "Abcdefg1"
                                            << ""
                                            << "请填写完整信息";
        QTest::newRow("mismatch before rule") << "Old12345"
                                              << "abc"
                                              << "abd"
                                              << "两次密码不一致";
        QTest::newRow("no upper case") << "Old12345"
                                       << "abcdefg1"
                                       << "abcdefg1"
                                       << "密码必须包含大写字母+小写字母+数字，至少8位";
        QTest::newRow("too short") << "Old12345"
                                   << "Abcdef1"
                                   << "Abcdef1"
                                   << "密码必须包含大写字母+小写字母+数字，至少8位";
        QTest::newRow("no digit") << "Old12345"
                                  << "Abcdefgh"
                                  << "Abcdefgh"
                                  << "密码必须包含大写字母+小写字母+数字，至少8位";
        // Only ASCII letters count toward the rule, so an upper-case Ä does not satisfy the
        // upper-case requirement.
        QTest::newRow("non-ASCII letters do not count") << "Old12345"
                                                        << "Äbcdefg1"
                                                        << "Äbcdefg1"
                                                        << "密码必须包含大写字母+小写字母+数字，至少8位";
        QTest::newRow("weak and equal: rule first") << "abcdefg1"
                                                    << "abcdefg1"
                                                    << "abcdefg1"
                                                    << "密码必须包含大写字母+小写字母+数字，至少8位";
        QTest::newRow("same as current") << "Abcdefg1"
                                         << "Abcdefg1"
                                         << "Abcdefg1"
                                         << "新密码不能与当前密码相同";
        // An empty problem means the passwords are accepted.
        QTest::newRow("passes") << "Old12345"
                                << "Abcdefg1"
                                << "Abcdefg1"
                                << "";
        // Input is not trimmed: a trailing space makes the two entries differ.
        QTest::newRow("not trimmed") << "Old12345"
                                     << "Abcdefg1 "
                                     << "Abcdefg1"
                                     << "两次密码不一致";
    }
    void password_rules() {
        QFETCH(QString, current);
        QFETCH(QString, fresh);
        QFETCH(QString, confirm);
        QFETCH(QString, problem);
        QCOMPARE(account_views::password_problem(current, fresh, confirm), problem);
    }

    // No client is passed, so the current password is checked against the local users row and the
    // new hash is written there.
    void local_password_change() {
        DesignerFixture fx;
        {
            auto conn = fx.db->get_connection();
            SQLite::Statement q(*conn,
                                "INSERT INTO users (id, username, email, password_hash) VALUES (7, 'lin', "
                                "'lin@example.com', ?)");
            // The stored hash comes from the same Database helper the window checks against.
            q.bind(1, Database::hash_password(QStringLiteral("Old12345")).toStdString());
            q.exec();
        }
        ScriptedDialogs dialogs;
        auto w = fx.window();
        dialogs.clear();
        // Captured by reference, so changing it before the second run changes what the script
        // types as the current password.
        QString typed_current = QStringLiteral("Wrong123");
        dialogs.on_modal = [&](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("current_password_input"))->setText(typed_current);
            d->findChild<QLineEdit*>(QStringLiteral("new_password_input"))
                ->setText(QStringLiteral("Abcdefg1"));
            d->findChild<QLineEdit*>(QStringLiteral("confirm_password_input"))
                ->setText(QStringLiteral("Abcdefg1"));
            d->findChild<QPushButton*>(QStringLiteral("password_confirm_btn"))->click();
            return d->result();
        };
        w->change_password();
        // A wrong current password gives a warning and leaves the stored hash alone.
        QCOMPARE(dialogs.texts(QStringLiteral("warning")), QStringList{"当前密码不正确"});

        dialogs.clear();
        typed_current = QStringLiteral("Old12345");
        w->change_password();
        QCOMPARE(dialogs.texts(QStringLiteral("information")), QStringList{"密码修改成功！"});
        const QString hash = fx.db->get_user_by_id(7).value("password_hash").toString();
        // The new hash must verify against the new password.
        QVERIFY(Database::verify_password(QStringLiteral("Abcdefg1"), hash));
        // The session's user map is refreshed without the hash and keeps the username.
        QVERIFY(!w->session().user.contains(QStringLiteral("password_hash")));
        QCOMPARE(w->session().user.value("username").toString(), QStringLiteral("lin"));
    }

    // The local row is used only when its id and username both match the signed-in account; the
    // same id under another username, or no row at all, leaves the account map as the source.
    void profile_source_data() {
        QTest::addColumn<QVariantMap>("row");
        QTest::addColumn<bool>("local");
        QTest::newRow("own row") << QVariantMap{{"id", 7}, {"username", "lin"}, {"company_name", "L"}}
                                 << true;
        QTest::newRow("another account's row")
            << QVariantMap{{"id", 7}, {"username", "admin"}, {"company_name", "L"}} << false;
        QTest::newRow("no row") << QVariantMap() << false;
    }
    void profile_source() {
        QFETCH(QVariantMap, row);
        QFETCH(bool, local);
        const QVariantMap account{{"id", 7}, {"username", "lin"}, {"company_name", "A"}};
        QCOMPARE(account_views::profile_source(row, account, 7), local ? row : account);
    }

    // Signed in as "lin" while the local row with id 7 belongs to "ann"; the company written into
    // that row must not appear in the dialog.
    void profile_is_saved_on_the_back_end() {
        DesignerFixture fx;
        {
            // A local row of another account under the same id must not show up in the dialog.
            auto conn = fx.db->get_connection();
            // A SQLite exception becomes a test failure with its message instead of escaping the
            // slot.
            try {
                conn->exec(
                    "INSERT INTO users (id, username, email, password_hash) VALUES (7, 'ann', "
                    "'ann@example.com', 'x')");
            } catch (const std::exception& e) {
                QFAIL(e.what());
            }
        }
        // Puts a company value in the foreign row, so showing it in the dialog would be visible to
        // the check at the end.
        fx.db->update_user_profile(7, QStringLiteral("Other Co"));
        AccountBackend b;
        b.peer.reply("POST", "/api/auth/profile/user", Reply::json(QVariantMap{{"ok", true}}));
        ScriptedDialogs dialogs;
        auto w = account_window(fx, &b.client);
        // The dialog takes its company from the session's user map, set here after the window is
        // built.
        w->session().user.insert(QStringLiteral("company_name"), QStringLiteral("Lin Co"));
        dialogs.clear();
        QString shown_company;
        dialogs.on_modal = [&](QDialog* d) {
            if (d->objectName() != QLatin1String("profile_dialog"))
                return int(QDialog::Rejected);
            auto* company = d->findChild<QLineEdit*>(QStringLiteral("company_name_input"));
            shown_company = company->text();
            // The spaces check that the saved values are trimmed before sending.
            company->setText(QStringLiteral("  New Co "));
            d->findChild<QLineEdit*>(QStringLiteral("position_input"))->setText(QStringLiteral(" 设计师 "));
            d->findChild<QPushButton*>(QStringLiteral("profile_save_btn"))->click();
            return d->result();
        };
        try {
            w->show_profile();
        } catch (const std::exception& e) {
            QFAIL(e.what());
        }
        QCOMPARE(shown_company, QStringLiteral("Lin Co"));
        QCOMPARE(dialogs.last().title, QStringLiteral("完成"));
        QCOMPARE(dialogs.last().text, QStringLiteral("资料已保存"));
        std::vector<LoopbackPeer::Request> sent;
        for (const auto& r : b.peer.requests())
            if (r.path == "/api/auth/profile/user")
                sent.push_back(r);
        // With a client the profile goes to the back end once, with trimmed values.
        QCOMPARE(sent.size(), size_t(1));
        QCOMPARE(sent[0].json().toMap().value("company_name").toString(), QStringLiteral("New Co"));
        QCOMPARE(sent[0].json().toMap().value("position").toString(), QStringLiteral("设计师"));
    }

    void profile_save_data() {
        QTest::addColumn<bool>("supplier");
        QTest::addColumn<bool>("with_client");
        // Only used when with_client is set; without a client nothing is sent.
        QTest::addColumn<int>("status");  // of the back end's profile reply
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("designer, local store") << false << false << 200 << "完成"
                                               << "资料已保存";
        QTest::newRow("supplier, local store") << true << false << 200 << "完成"
                                               << "资料已保存";
        QTest::newRow("supplier, back end") << true << true << 200 << "完成"
                                            << "资料已保存";
        QTest::newRow("supplier, refused") << true << true << 400 << "保存失败"
                                           << "资料不合规";
    }
    void profile_save() {
        QFETCH(bool, supplier);
        QFETCH(bool, with_client);
        QFETCH(int, status);
        QFETCH(QString, title);
        QFETCH(QString, text);
        DesignerFixture fx;
        {
            // The signed-in account's own local row: its values fill the dialog.
            auto conn = fx.db->get_connection();
            // The row for the role's own table: suppliers for a supplier account, users otherwise,
            // both under id 7 and username lin, so the dialog fills from it.
            conn->exec(supplier ? "INSERT INTO suppliers (id, username, email, password_hash, company_name,"
                                  " contact_info) VALUES (7, 'lin', 'lin@test', 'x', 'Old Co', '123')"
                                : "INSERT INTO users (id, username, email, password_hash, company_name,"
                                  " contact_info) VALUES (7, 'lin', 'lin@test', 'x', 'Old Co', '123')");
        }
        AccountBackend b;
        const char* path = supplier ? "/api/auth/profile/supplier" : "/api/auth/profile/user";
        b.peer.reply("POST", path,
                     status == 200 ? Reply::json(QVariantMap{{"ok", true}})
                                   : Reply::json(QVariantMap{{"detail", "资料不合规"}}, status));
        ScriptedDialogs dialogs;
        QVariantMap account{{"id", 7}, {"username", "lin"}, {"balance", 12}};
        if (supplier)
            account.insert(QStringLiteral("role"), QStringLiteral("supplier"));
        // Built directly rather than through the fixture so the role and the client can both be
        // chosen per row.
        MainWindow w(fx.db.get(), std::make_shared<AIModel>(), account, studios::make_pages,
                     MainWindow::UpdateCheckFn(), with_client ? &b.client : nullptr);
        hold_contact_dialog(w);
        dialogs.clear();
        QString shown_company, shown_contact;
        bool accepted = false;
        dialogs.on_modal = [&](QDialog* d) {
            if (d->objectName() != QLatin1String("profile_dialog"))
                return int(QDialog::Rejected);
            auto* company = d->findChild<QLineEdit*>(QStringLiteral("company_name_input"));
            auto* contact = d->findChild<QLineEdit*>(QStringLiteral("contact_info_input"));
            shown_company = company->text();
            shown_contact = contact->text();
            company->setText(QStringLiteral(" New Co "));
            contact->setText(QStringLiteral(" 456 "));
            // The third field depends on the role: qualification for a supplier, position for a
            // designer.
            auto* second = d->findChild<QLineEdit*>(supplier ? QStringLiteral("qualification_input")
                                                             : QStringLiteral("position_input"));
            second->setText(QStringLiteral(" Q1 "));
            d->findChild<QPushButton*>(QStringLiteral("profile_save_btn"))->click();
            // Accepted only when the save succeeds; a refused save keeps the dialog from being
            // accepted.
            accepted = d->result() == QDialog::Accepted;
            return d->result();
        };
        w.show_profile();
        QCOMPARE(shown_company, QStringLiteral("Old Co"));
        QCOMPARE(shown_contact, QStringLiteral("123"));
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
        QCOMPARE(accepted, status == 200);

        // Read back after the dialog to see whether the local row was changed.
        const QVariantMap row = supplier ? fx.db->get_supplier_by_id(7) : fx.db->get_user_by_id(7);
        QVariantMap sent;
        for (const auto& r : b.peer.requests())
            if (r.path == path)
                sent = r.json().toMap();
        // With a client the local row keeps its old values even on success.
        if (with_client) {
            // Saved on the back end only, trimmed; the local row is left alone.
            QCOMPARE(b.count(path), size_t(1));
            QCOMPARE(sent.value("company_name").toString(), QStringLiteral("New Co"));
            QCOMPARE(sent.value("contact_info").toString(), QStringLiteral("456"));
            QCOMPARE(sent.value(supplier ? "qualification" : "position").toString(), QStringLiteral("Q1"));
            QCOMPARE(row.value("company_name").toString(), QStringLiteral("Old Co"));
        } else {
            // Without a client the local row is updated with the trimmed values.
            QCOMPARE(row.value("company_name").toString(), QStringLiteral("New Co"));
            QCOMPARE(row.value("contact_info").toString(), QStringLiteral("456"));
            QCOMPARE(row.value(supplier ? "qualification" : "position").toString(), QStringLiteral("Q1"));
        }
    }

    void supplier_needs_a_company_name() {
        DesignerFixture fx;
        ScriptedDialogs dialogs;
        auto w = fx.window({{"id", 7}, {"username", "sup"}, {"role", "supplier"}});
        dialogs.clear();
        bool still_open = false;
        bool supplier_fields = false;
        dialogs.on_modal = [&](QDialog* d) {
            // A supplier's dialog has a qualification field and no position field.
            supplier_fields = !d->findChild<QLineEdit*>(QStringLiteral("position_input")) &&
                              d->findChild<QLineEdit*>(QStringLiteral("qualification_input"));
            // A company of spaces only counts as empty after trimming.
            d->findChild<QLineEdit*>(QStringLiteral("company_name_input"))->setText(QStringLiteral("  "));
            d->findChild<QPushButton*>(QStringLiteral("profile_save_btn"))->click();
            still_open = d->result() != QDialog::Accepted;
            return d->result();
        };
        w->show_profile();
        QVERIFY(supplier_fields);
        // The save is refused, so the dialog is not accepted and a warning explains why.
        QVERIFY(still_open);
        QCOMPARE(dialogs.texts(QStringLiteral("warning")), QStringList{"供应商必须填写公司名称"});
    }

    void contact_dialog_data() {
        QTest::addColumn<bool>("with_qr");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("line");
        // Without a picture the label shows a text and the line points to where the picture is
        // looked for.
        QTest::newRow("no picture") << false << "未找到微信二维码图片"
                                    << "请将二维码放到 assets/wechat_qr.png 或 website/wechat_qr.png";
        // With the picture present the label shows no text, and the line includes the contact id
        // from the installation settings.
        QTest::newRow("picture in the runtime folder") << true << ""
                                                       << "微信扫码联系（微信号：qova_test）";
    }
    void contact_dialog() {
        QFETCH(bool, with_qr);
        QFETCH(QString, picture);
        QFETCH(QString, line);
        DesignerFixture fx;
        // Reset at the end of the test so later tests see the default installation settings.
        installation::override_for_testing({{"contact_id", "qova_test"}});
        if (with_qr) {
            // A 20×20 black PNG is saved where the dialog looks for it in the runtime folder.
            QVERIFY(QDir().mkpath(fx.runtime.path("assets")));
            QImage qr(20, 20, QImage::Format_RGB32);
            qr.fill(Qt::black);
            QVERIFY(qr.save(fx.runtime.path("assets/wechat_qr.png")));
        }
        ScriptedDialogs dialogs;
        auto w = fx.window();
        QString shown_picture, shown_line;
        bool has_pixmap = false;
        dialogs.on_modal = [&](QDialog* d) {
            auto* pic = d->findChild<QLabel*>(QStringLiteral("qr_picture"));
            shown_picture = pic->text();
            // The pixmap is set only when the picture was found and loaded.
            has_pixmap = !pic->pixmap(Qt::ReturnByValue).isNull();
            shown_line = d->findChild<QLabel*>(QStringLiteral("qr_line"))->text();
            return int(QDialog::Accepted);
        };
        w->_maybe_show_feedback_on_login();
        // Called twice, but only one modal is recorded: the dialog is shown at most once per
        // window.
        w->_maybe_show_feedback_on_login();
        installation::override_for_testing({});
        QCOMPARE(dialogs.count(QStringLiteral("run_modal")), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("反馈建议"));
        QCOMPARE(shown_picture, picture);
        QCOMPARE(has_pixmap, with_qr);
        QCOMPARE(shown_line, line);
    }
};

QOVA_TEST_MAIN(AccountViewsTest)
#include "test_account_views.moc"
