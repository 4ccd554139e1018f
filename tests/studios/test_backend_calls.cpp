// The back-end calls of one generate click on a designer window, written down call by call: a call added,
// lost or moved is a decision to make here, never an accident.
#include "ai/ai_model.h"
#include "dialog_recorder.h"
#include "engine_harness.h"
#include "named_child.h"
#include "recording_client.h"
#include "store/database.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/designer/main_window.h"
#include "ui/studios/make_pages.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QImage>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// The calls as text, one line each: the operation and its arguments.
QStringList lines(const RecordingClient& client) {
    QStringList out;
    for (const RecordingClient::Call& call : client.calls) {
        QStringList args;
        for (const QVariant& arg : call.args)
            args << arg.toString();
        out << call.op + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return out;
}

// Where a paid click reads its prompt templates, balance and prices.
const QStringList kTemplateReads{
    "auth_get_setting(fabric_replace_prompt)",
    "auth_get_setting(print_replace_prompt)",
    "auth_get_setting(text_to_style_prompt)",
    "auth_get_setting(extract_pattern_prompt)",
};
const QStringList kBalanceAndPrices{
    "get_me()",
    "auth_get_setting(generation_cost)",
    "auth_get_setting(generation_cost_2k)",
};
// The account views rebuilt after a hold, a settle or a refund.
const QStringList kViewRefreshes{"get_me()", "get_my_transactions(10)"};

// A relay reply carrying one picture, as the transport receives it.
http::Response relay_picture() {
    const LoopbackPeer::Reply served = relay_replies::one_image(QSize(90, 160));
    http::Response reply;
    reply.status = served.status;
    reply.content_type = QByteArray::fromStdString(served.content_type);
    reply.body = QByteArray::fromStdString(served.body);
    return reply;
}

// A designer window on the recording client, its fabric replace page open with both pictures uploaded.
struct ClickFixture {
    TempRuntime runtime;
    DialogRecorder dialogs;
    RecordingClient client;
    std::unique_ptr<Database> db;
    std::unique_ptr<MainWindow> window;
    // Held by the relay while a test keeps a run going.
    std::shared_ptr<QSemaphore> relay_gate;

    // `relay`: the engine has a relay key and the relay answers with a picture; otherwise the engine has
    // no key and answers with placeholders.
    ClickFixture(double balance, bool relay, bool gated = false) {
        db = std::make_unique<Database>(runtime.path(QStringLiteral("app_data.db")));
        db->init_db();
        const QVariantMap account{{"id", 7}, {"username", "lin"}, {"balance", balance}};
        client.reply("get_me", RecordingClient::ok({{"type", "user"}, {"data", account}}));
        client.reply("billing_precharge", RecordingClient::ok({{"ok", true}, {"billing_id", 41}}));
        auto engine = relay ? std::make_shared<AIModel>(QStringLiteral("k"), QStringLiteral("yunwu"),
                                                        QVariantMap(), QStringLiteral("k"))
                            : std::make_shared<AIModel>();
        engine->relay_base_url = QStringLiteral("http://relay.test");
        engine->log = [](const QString&) {};
        engine->sleep = [](double) {};
        if (gated)
            relay_gate = std::make_shared<QSemaphore>(0);
        engine->send = [gate = relay_gate](const http::Request&) {
            if (gate)
                gate->acquire();
            return relay_picture();
        };
        window = std::make_unique<MainWindow>(db.get(), engine, account, studios::make_pages,
                                              MainWindow::UpdateCheckFn(), &client);
        named<QTimer>(window, "contact_dialog_timer")->stop();
        named<QTimer>(window, "contact_dialog_timer")->stop();
        window->on_feature_clicked(QStringLiteral("fabric_replace"));
        upload("fabric_style_area", "in/style.png");
        upload("fabric_fabric_area", "in/fabric.png");
        client.clear();
        dialogs.clear();
    }

    void upload(const char* area_name, const QString& file) {
        const QString path = runtime.path(file);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(60, 90, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(path));
        auto* area = window->findChild<DragDropUploadArea*>(QLatin1String(area_name));
        QVERIFY(area);
        area->show_image(QPixmap(path), path);
    }

    void click() {
        auto* button = window->findChild<QPushButton*>(QStringLiteral("fabric_generate_btn"));
        QVERIFY(button);
        button->click();
    }

    // The run's box is its handler's last step before the slot empties.
    bool wait_for_box() {
        return QTest::qWaitFor([this] { return !dialogs.calls.isEmpty(); }, 60000);
    }
};

}  // namespace

class BackendCallsTest : public QObject {
    Q_OBJECT

  private slots:
    void paid_click_data();
    void paid_click();
    void refused_click_data();
    void refused_click();
};

void BackendCallsTest::paid_click_data() {
    QTest::addColumn<bool>("relay");
    QTest::addColumn<QStringList>("after");  // after the worker has started
    QTest::addColumn<QString>("box");
    QTest::newRow("settled") << true << (QStringList{"billing_finalize(41, true, 生成成功)"} + kViewRefreshes)
                             << "成功";
    QTest::newRow("refunded, placeholders only")
        << false << (QStringList{"billing_finalize(41, false, 面料替换未生成真实图片)"} + kViewRefreshes)
        << "AI 未返回真实图片";
}

void BackendCallsTest::paid_click() {
    QFETCH(bool, relay);
    QFETCH(QStringList, after);
    QFETCH(QString, box);
    ClickFixture f(12, relay);
    f.click();
    // Everything before the worker starts happens inside the click.
    const QStringList before =
        kTemplateReads + kBalanceAndPrices + QStringList{"billing_precharge(面料替换, 1)"} + kViewRefreshes;
    QCOMPARE(lines(f.client), before);
    f.client.clear();
    QVERIFY(f.wait_for_box());
    QCOMPARE(f.dialogs.last().title, box);
    QCOMPARE(lines(f.client), after);
}

void BackendCallsTest::refused_click_data() {
    QTest::addColumn<double>("balance");
    QTest::addColumn<bool>("busy");  // another run holds the slot
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("title");
    // The balance display is rebuilt from a fresh account record after the box.
    QTest::newRow("too few points") << 0.5 << false
                                    << (kTemplateReads + kBalanceAndPrices + QStringList{"get_me()"})
                                    << "余额不足";
    QTest::newRow("a run under way") << 12.0 << true << kTemplateReads << "提示";
}

void BackendCallsTest::refused_click() {
    QFETCH(double, balance);
    QFETCH(bool, busy);
    QFETCH(QStringList, calls);
    QFETCH(QString, title);
    ClickFixture f(balance, true, busy);
    if (busy) {
        f.click();
        QVERIFY(f.dialogs.calls.isEmpty());
        f.client.clear();
    }
    f.click();
    QCOMPARE(lines(f.client), calls);
    QCOMPARE(f.dialogs.count("warning"), 1);
    QCOMPARE(f.dialogs.last().title, title);
    if (busy) {
        f.relay_gate->release();
        f.dialogs.clear();
        QVERIFY(f.wait_for_box());
        QCOMPARE(f.dialogs.last().title, QStringLiteral("成功"));
    }
}

QOVA_TEST_MAIN(BackendCallsTest)
#include "test_backend_calls.moc"
