// A paid run against the real local back end through a link that fails at each step: no hold stays
// pending once the link is back and the next call is made, nothing is charged twice, and the designer
// is told what became of the points.
#include "backend_process.h"
#include "core/api_client.h"
#include "cutting_proxy.h"
#include "dialog_recorder.h"
#include "store/database.h"
#include "test_main.h"
#include "ui/services/generation_billing.h"
#include "ui/services/session.h"

#include <QTemporaryDir>
#include <QTest>

#include <SQLiteCpp/SQLiteCpp.h>

using Cut = CuttingProxy::Cut;

namespace {

const QByteArray kPrecharge = "/api/billing/precharge";
const QByteArray kFinalize = "/api/billing/finalize";

// The back end's holds as its own store has them.
QStringList hold_states(const BackendProcess& backend) {
    SQLite::Database db((backend.data_dir() + QStringLiteral("/backend.db")).toStdString(),
                        SQLite::OPEN_READONLY);
    SQLite::Statement q(db, "SELECT status FROM billing_holds ORDER BY id");
    QStringList out;
    while (q.executeStep())
        out << QString::fromStdString(q.getColumn(0).getString());
    return out;
}

double balance(APIClient& api) {
    return api.get_me()
        .map()
        .value(QStringLiteral("data"))
        .toMap()
        .value(QStringLiteral("balance"))
        .toDouble();
}

}  // namespace

class BillingLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void link_cut_at_each_step_data() {
        QTest::addColumn<QByteArray>("path");  // where the link fails
        QTest::addColumn<int>("cut");
        QTest::addColumn<int>("times");          // how many calls in a row it fails, -1: until it is back
        QTest::addColumn<bool>("generated");     // whether the run brought a picture
        QTest::addColumn<bool>("held");          // whether the run got its hold
        QTest::addColumn<QString>("told");       // the title of the box that says what became of the points
        QTest::addColumn<QStringList>("holds");  // the back end's holds in the end
        QTest::addColumn<double>("charged");
        const QStringList none;
        QTest::newRow("before the hold") << kPrecharge << int(Cut::request) << -1 << true << false
                                         << "扣费失败" << QStringList{"refunded"} << 0.0;
        QTest::newRow("the hold's answer lost once")
            << kPrecharge << int(Cut::reply) << 1 << true << true << "" << QStringList{"settled"} << 1.0;
        QTest::newRow("the hold's answer lost for good")
            << kPrecharge << int(Cut::reply) << -1 << true << false << "扣费失败" << QStringList{"refunded"}
            << 0.0;
        QTest::newRow("during the run, then the refund")
            << kFinalize << int(Cut::request) << -1 << false << true << "退款未完成"
            << QStringList{"refunded"} << 0.0;
        QTest::newRow("before the settle") << kFinalize << int(Cut::request) << -1 << true << true
                                           << "结算未完成" << QStringList{"settled"} << 1.0;
        QTest::newRow("after the settle") << kFinalize << int(Cut::reply) << -1 << true << true
                                          << "结算未完成" << QStringList{"settled"} << 1.0;
    }

    void link_cut_at_each_step() {
        QFETCH(QByteArray, path);
        QFETCH(int, cut);
        QFETCH(int, times);
        QFETCH(bool, generated);
        QFETCH(bool, held);
        QFETCH(QString, told);
        QFETCH(QStringList, holds);
        QFETCH(double, charged);

        BackendProcess backend;
        QVERIFY2(backend.started(), qPrintable(backend.output()));
        CuttingProxy proxy(quint16(backend.port()));
        APIClient api(proxy.origin() + QStringLiteral("/api"));
        const ApiResult login =
            api.login_password(QStringLiteral("designer"), BackendProcess::kDesignerPassword);
        QVERIFY2(login.ok, qPrintable(login.message()));
        const QVariantMap account = login.map().value(QStringLiteral("data")).toMap();

        QTemporaryDir dir;
        Database db(dir.filePath(QStringLiteral("app_data.db")));
        QWidget host;
        DialogRecorder dialogs;
        Session session(&host, &db, std::make_shared<AIModel>(), account);
        session.api = &api;
        GenerationBilling billing(session);

        int failures = 0;
        bool link_up = false;
        proxy.rule = [&](const QByteArray&, const QByteArray& p) {
            if (link_up || p != path || (times >= 0 && failures >= times))
                return Cut::none;
            ++failures;
            return Cut(cut);
        };

        // The run: the hold, the engine, then the settle or the refund.
        const std::optional<double> cost = billing._ensure_generation_balance(1, QStringLiteral("2k"));
        QVERIFY(cost);
        std::optional<ticket> t = billing._precharge_generation_balance(*cost, QStringLiteral("面料替换"));
        QCOMPARE(bool(t), held);
        if (t)
            billing._finalize_generation_balance(&*t, generated);
        QStringList titles;
        for (const DialogRecorder::Call& c : dialogs.calls)
            titles << c.title;
        QCOMPARE(titles, told.isEmpty() ? QStringList() : QStringList{told});
        if (times < 0)
            QVERIFY2(!db.open_billing(session.user_id).isEmpty(), "nothing kept for when the link is back");

        // The link is back; the next paid click's first calls finish what was left.
        link_up = true;
        dialogs.calls.clear();
        QVERIFY(billing._ensure_generation_balance(1, QStringLiteral("2k")));
        QCOMPARE(hold_states(backend), holds);
        QCOMPARE(balance(api), BackendProcess::kDesignerPoints - charged);
        QVERIFY(db.open_billing(session.user_id).isEmpty());
        QVERIFY(dialogs.calls.isEmpty());
    }

    // A step kept at one start is sent at the next, once the window is up.
    void kept_step_goes_out_at_the_next_start() {
        BackendProcess backend;
        QVERIFY2(backend.started(), qPrintable(backend.output()));
        APIClient api(backend.api_url());
        const ApiResult login =
            api.login_password(QStringLiteral("designer"), BackendProcess::kDesignerPassword);
        QVERIFY(login.ok);
        const QVariantMap account = login.map().value(QStringLiteral("data")).toMap();
        const ApiResult hold = api.billing_precharge(QStringLiteral("面料替换"), 1.0);
        QVERIFY(hold.ok);
        const qint64 id = hold.map().value(QStringLiteral("billing_id")).toLongLong();

        QTemporaryDir dir;
        Database db(dir.filePath(QStringLiteral("app_data.db")));
        QWidget host;
        DialogRecorder dialogs;
        Session session(&host, &db, std::make_shared<AIModel>(), account);
        QVERIFY(session.user_id > 0);
        db.keep_open_billing({id, session.user_id, QStringLiteral("面料替换"), 1.0, QStringLiteral("settle"),
                              QStringLiteral("生成成功")});
        session.api = &api;
        GenerationBilling billing(session);
        QTRY_VERIFY(db.open_billing(session.user_id).isEmpty());
        QCOMPARE(hold_states(backend), QStringList{"settled"});
    }
};

QOVA_TEST_MAIN(BillingLinkTest)
#include "test_billing_link.moc"
