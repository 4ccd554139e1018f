// The finish and error handlers' billing step against a scripted back end: settle when a real image
// came back, refund with the scene's reason otherwise.
#include "ai/ai_model.h"
#include "core/api_client.h"
#include "image_fixtures.h"
#include "loopback_peer.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/services/generation_billing.h"
#include "ui/services/generation_outcome.h"
#include "ui/services/session.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using Reply = LoopbackPeer::Reply;

namespace {

const std::string kFinalize = "/api/billing/finalize";

// A small real picture; a "huge" name gets a PNG whose header says 12000 x 9000 (108 MP).
void write_png(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QImage image(6, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    // Only the file name's prefix picks the oversized header, so any file called huge-something
    // gets a header that claims 108 MP and carries no pixel data.
    const QByteArray bytes = QFileInfo(path).fileName().startsWith(QLatin1String("huge"))
                                 ? fixtures::png_header_only(12000, 9000)
                                 : fixtures::png(image);
    // Stops the whole run, because a row with a missing or half-written fixture would test a
    // different case than its name says.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("fixture not written");
}

}  // namespace

// Each row builds its own loopback peer, client, session and billing around one shared database.
// It runs one billing step on a ticket, then reads back the finalize requests the peer received.
class BillingOutcomeTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    std::unique_ptr<Database> db_;

  private slots:
    // The database is opened once for all rows, inside a temporary directory that lives as long as
    // the test object.
    void initTestCase() { db_ = std::make_unique<Database>(dir_.filePath(QStringLiteral("app_data.db"))); }

    void settle_or_refund_data() {
        QTest::addColumn<QStringList>("names");  // empty: the worker failed
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("reason");
        QTest::newRow("one real, one placeholder")
            << QStringList{"mock_a.png", "real.png"} << true << "生成成功";
        QTest::newRow("only placeholders")
            << QStringList{"mock_a.png", "mock_b.png"} << false << "面料替换未生成真实图片";
        QTest::newRow("empty list") << QStringList{} << false << "面料替换未生成真实图片";
        QTest::newRow("picture over 100 MP") << QStringList{"huge.png"} << false << "面料替换未生成真实图片";
        QTest::newRow("files gone") << QStringList{"gone.png"} << false << "面料替换未生成真实图片";
        QTest::newRow("worker failed") << QStringList{"!"} << false << "面料替换失败：连接中断";
    }
    void settle_or_refund() {
        QFETCH(QStringList, names);
        QFETCH(bool, success);
        QFETCH(QString, reason);
        TempRuntime runtime;
        LoopbackPeer peer;
        // Finalize always answers ok here, so only the request body the billing step sends decides
        // whether a row passes.
        peer.reply("POST", kFinalize, Reply::json(QVariantMap{{"ok", true}}));
        QWidget parent;
        APIClient client(peer.base_url() + QStringLiteral("/api"));
        client.set_token(QStringLiteral("tok"));
        // Both client timeouts use the peer's answer timeout, so a peer that never replies fails
        // the row instead of hanging it.
        client.connect_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        client.read_timeout_ms = LoopbackPeer::kAnswerTimeoutMs;
        Session session(&parent, db_.get(), std::make_shared<AIModel>(),
                        QVariantMap{{QStringLiteral("username"), QStringLiteral("ann")}}, &client);
        GenerationBilling billing(session);

        // Billing id 77 is what every finalize body must carry. Settled starts false, so the check
        // after the step shows that the step itself set it.
        ticket t{QStringLiteral("面料替换"), 4.0, 77, false};
        // The "!" row writes no files and refunds as a failed worker; the expected reason is the
        // scene joined with the error text.
        if (names == QStringList{"!"}) {
            billing.refund_failed_hold(&t, t.scene, QStringLiteral("连接中断"));
        } else {
            QStringList paths;
            for (const QString& name : names) {
                const QString path = runtime.path("generated_images/" + name);
                // A "gone" name is listed but never written, so evaluation is handed a path with
                // no file behind it.
                if (!name.startsWith("gone"))
                    write_png(path);
                paths << path;
            }
            billing.finalize_hold(&t, GenerationOutcome::evaluate(paths, true), t.scene);
        }
        // Both branches, settle and refund, must leave the ticket marked settled.
        QVERIFY(t.settled);
        int finalize_calls = 0;
        // Requests on other paths are skipped, so only finalize bodies are checked.
        for (const auto& r : peer.requests()) {
            if (r.path != kFinalize)
                continue;
            ++finalize_calls;
            const QVariantMap body = r.json().toMap();
            QCOMPARE(body.value("billing_id").toLongLong(), qint64(77));
            QCOMPARE(body.value("success").toBool(), success);
            QCOMPARE(body.value("reason").toString(), reason);
        }
        // Exactly one finalize per step: a missing call or a repeated call fails the row.
        QCOMPARE(finalize_calls, 1);
    }
};

QOVA_TEST_MAIN(BillingOutcomeTest)
#include "test_billing_outcome.moc"
