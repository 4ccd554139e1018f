// The designer window against the real local back end: a card the administrator issues, redeemed in the
// recharge dialog, raises the balance in the top bar and on the designer's own page, and shows up as the
// newest transaction.
#include "backend_client.h"
#include "backend_process.h"
#include "main_window_fixture.h"
#include "named_child.h"
#include "scripted_dialogs.h"
#include "test_main.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

class DesignerLocalBackendTest : public QObject {
    Q_OBJECT

  private slots:
    // Two clients talk to the same back end. The administrator's client issues a single 50-point
    // card. The designer's client is the one handed to the window, so every balance the window
    // shows has gone through the back end.
    void redeemed_card_raises_the_balance() {
        BackendProcess backend;
        QVERIFY2(backend.started(), qPrintable(backend.output()));
        auto admin = signed_in(backend, QStringLiteral("admin"), BackendProcess::kAdminPassword);
        QVERIFY(admin->admin_generate_cards(50.0, 1).ok);
        // Cards are listed by value, so exactly one is expected only while no other 50-point card
        // exists on this back end. Its code is what the recharge dialog is given.
        const QVariantList cards = admin->admin_get_cards(50.0).items();
        QCOMPARE(cards.size(), 1);
        const QString code = cards[0].toMap().value(QStringLiteral("card_code")).toString();

        APIClient client(backend.api_url());
        const ApiResult login =
            client.login_password(QStringLiteral("designer"), BackendProcess::kDesignerPassword);
        QVERIFY2(login.ok, qPrintable(login.message()));
        // The window is built from the data map of the login reply, so its starting balance should
        // match kDesignerPoints.
        const QVariantMap account = login.map().value(QStringLiteral("data")).toMap();

        DesignerFixture fx;
        ScriptedDialogs dialogs;
        MainWindow w(fx.db.get(), std::make_shared<AIModel>(), account, studios::make_pages,
                     MainWindow::UpdateCheckFn(), &client);
        hold_contact_dialog(w);
        const QString before = account_text(BackendProcess::kDesignerPoints);
        QCOMPARE(named<QLabel>(&w, "balance_label")->text(), before);
        QCOMPARE(named<QLabel>(&w, "my_balance_label")->text(), before);

        dialogs.clear();
        // The script is set before the dialog opens, so it runs against the modal recharge dialog
        // and enters the card code there.
        dialogs.on_modal = redeem(code);
        w.open_recharge_dialog();
        QCOMPARE(dialogs.last().title, QStringLiteral("充值成功"));
        QCOMPARE(dialogs.last().text, QStringLiteral("充值成功，到账 50.00 点。"));
        const QString after = account_text(BackendProcess::kDesignerPoints + 50.0);
        QCOMPARE(named<QLabel>(&w, "balance_label")->text(), after);
        QCOMPARE(named<QLabel>(&w, "my_balance_label")->text(), after);
        // Asks the back end directly, so the labels are checked against the stored balance and not
        // only against each other.
        QCOMPARE(balance_of(client), BackendProcess::kDesignerPoints + 50.0);
        // Row 0 of the transactions layout is taken to be the newest entry.
        auto* newest = named<QVBoxLayout>(&w, "my_transactions_list")->itemAt(0)->widget();
        QCOMPARE(newest->findChild<QLabel*>(QStringLiteral("transaction_amount"))->text(),
                 QStringLiteral("+50 点"));

        // The same card a second time is refused with the back end's reason; nothing changes.
        dialogs.clear();
        w.open_recharge_dialog();
        QCOMPARE(dialogs.last().title, QStringLiteral("充值失败"));
        QVERIFY(!dialogs.last().text.isEmpty());
        QCOMPARE(named<QLabel>(&w, "balance_label")->text(), after);
    }

  private:
    // Whole points with no decimals, which is how both balance labels show them: 120.0 gives
    // "120".
    static QString account_text(double points) { return QString::number(points, 'f', 0); }
};

QOVA_TEST_MAIN(DesignerLocalBackendTest)
#include "test_designer_local_backend.moc"
