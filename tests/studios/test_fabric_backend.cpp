// The fabric replace page end to end: the real engine against the real local back end (its image relay,
// text model and billing), for a designer signed in through the client as the application does it.
#include "backend_process.h"
#include "core/api_client.h"
#include "dialog_recorder.h"
#include "entry_views.h"
#include "named_child.h"
#include "store/database.h"
#include "studio_fixture.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/designer/main_window.h"
#include "ui/services/generation_billing.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/make_pages.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// The unit price the back end is seeded with, so the drop in the balance is not the built-in fallback.
constexpr double kUnitPrice = 2.5;

QString setting_on_server(APIClient& client, const QString& key) {
    const ApiResult r = client.auth_get_setting(key);
    return r.ok ? r.map().value(QStringLiteral("value")).toString() : QString();
}

// A garment on a light ground and a striped fabric: inputs with colour, so the relay's derived image is
// a picture, not a flat fill.
QString draw_style(const QString& path) {
    QImage image(600, 900, QImage::Format_RGB32);
    image.fill(QColor(240, 238, 232));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 110, 170));
    p.drawPolygon(QPolygon(
        {{180, 150}, {420, 150}, {520, 300}, {450, 340}, {430, 760}, {170, 760}, {150, 340}, {80, 300}}));
    p.end();
    return image.save(path) ? path : QString();
}

QString draw_fabric(const QString& path) {
    QImage image(400, 400, QImage::Format_RGB32);
    QPainter p(&image);
    for (int x = 0; x < 400; x += 20)
        p.fillRect(x, 0, 20, 400, (x / 20) % 2 ? QColor(190, 60, 50) : QColor(235, 200, 120));
    p.end();
    return image.save(path) ? path : QString();
}

QByteArray bytes_of(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Records the boxes, and runs a check as the success box comes up: still inside the finish handler,
// before the event loop has run anything the handler started.
class RecorderWithCheck : public DialogRecorder {
  public:
    std::function<void()> on_information;
    void information(QWidget* parent, const QString& title, const QString& text) override {
        DialogRecorder::information(parent, title, text);
        if (on_information)
            on_information();
    }
};

}  // namespace

class FabricBackendTest : public QObject {
    Q_OBJECT

  private slots:
    void two_images_settled_copied_and_shown();
};

void FabricBackendTest::two_images_settled_copied_and_shown() {
    TempRuntime runtime;
    QVariantMap seed = BackendProcess::default_seed();
    QVariantMap settings = seed.value(QStringLiteral("settings")).toMap();
    settings.insert(QStringLiteral("generation_cost_2k"), QString::number(kUnitPrice));
    seed.insert(QStringLiteral("settings"), settings);
    BackendProcess backend(seed);
    QVERIFY2(backend.started(), qPrintable(backend.output()));
    RecorderWithCheck dialogs;

    Database db(runtime.path(QStringLiteral("app_data.db")));
    db.init_db();
    APIClient client(backend.api_url());
    const ApiResult login = client.login_password(QStringLiteral("designer"),
                                                  QString::fromLatin1(BackendProcess::kDesignerPassword));
    QVERIFY2(login.ok, qPrintable(login.message()));
    const QVariantMap account = login.map().value(QStringLiteral("data")).toMap();
    const qint64 user_id = account.value(QStringLiteral("id")).toLongLong();
    QVERIFY(user_id > 0);

    // The engine as the controller builds it at a designer sign-in, with the peers on the local back end.
    const QString relay_key = setting_on_server(client, QStringLiteral("yunwu_api_key"));
    const QString text_key = setting_on_server(client, QStringLiteral("bailian_api_key"));
    QCOMPARE(relay_key, QString::fromLatin1(BackendProcess::kRelayKey));
    auto engine =
        std::make_shared<AIModel>(relay_key, QStringLiteral("yunwu"), QVariantMap(), relay_key, text_key);
    engine->relay_base_url = backend.origin();
    engine->text_model_base_url = backend.origin();
    // Lines and waits are kept for the failure message; the worker thread writes them, the test reads
    // them only after the slot has emptied.
    auto engine_lines = std::make_shared<QStringList>();
    auto relay_calls = std::make_shared<std::atomic<int>>(0);
    engine->log = [engine_lines](const QString& line) { *engine_lines << line; };
    engine->sleep = [](double) {};
    engine->send = [relay_calls](const http::Request& request) {
        if (request.url.path().endsWith(QLatin1String(":generateContent")))
            ++*relay_calls;
        return http::send(request);
    };

    MainWindow window(&db, engine, account, studios::make_pages, MainWindow::UpdateCheckFn(), &client);
    named<QTimer>(&window, "contact_dialog_timer")->stop();
    const double start_balance = BackendProcess::kDesignerPoints;
    QCOMPARE(named<QLabel>(&window, "balance_label")->text(),
             GenerationBilling::format_balance(start_balance));
    window.on_feature_clicked(QStringLiteral("fabric_replace"));
    auto* page = qobject_cast<FabricReplacePage*>(named<QWidget>(&window, "fabric_replace_page"));
    QVERIFY(page);

    // Two uploads as the designer makes them: each area copies its file into the user's folder.
    QDir().mkpath(runtime.path(QStringLiteral("picked")));
    const QString style = draw_style(runtime.path(QStringLiteral("picked/style.png")));
    const QString fabric = draw_fabric(runtime.path(QStringLiteral("picked/fabric.png")));
    QVERIFY(!style.isEmpty() && !fabric.isEmpty());
    named<DragDropUploadArea>(page, "fabric_style_area")->show_image(QPixmap(style), style);
    named<DragDropUploadArea>(page, "fabric_fabric_area")->show_image(QPixmap(fabric), fabric);
    named<QLineEdit>(page, "fabric_desc_edit")->setText(QStringLiteral("条纹府绸"));
    named<QLineEdit>(page, "fabric_composition_edit")->setText(QStringLiteral("100%棉"));
    named<QLineEdit>(page, "fabric_weight_edit")->setText(QStringLiteral("120"));
    named<QButtonGroup>(page, "count_group")->button(2)->click();
    dialogs.clear();

    // The copies come with the previews the engine made as it fitted them: shown without a decode, and
    // kept for the next sign-in.
    int previews_at_hand = 0;
    dialogs.on_information = [&] {
        for (int i = 0; i < window.library().histories.generated_history.size(); ++i)
            previews_at_hand += window.library().histories.generated_history.images().at(i).preview_ready() &&
                                QFile::exists(window.library().preview_cache->entry_path(
                                    window.library().histories.generated_history.paths().at(i)));
    };
    named<QPushButton>(page, "fabric_generate_btn")->click();
    QVERIFY2(window.billing().generations.busy(), qPrintable(dialogs.texts().join('\n')));
    QTRY_VERIFY_WITH_TIMEOUT(!window.billing().generations.busy(), 120000);
    const QString engine_log = engine_lines->join('\n');

    // One relay request per wanted image, and a plain success box.
    QCOMPARE(relay_calls->load(), 2);
    QCOMPARE(dialogs.count("critical"), 0);
    QCOMPARE(dialogs.count("warning"), 0);
    QCOMPARE(dialogs.last().title, QStringLiteral("成功"));
    QCOMPARE(dialogs.last().text, QStringLiteral("成功生成 2 张图片！"));
    QCOMPARE(previews_at_hand, 2);

    // The hold was settled on the back end: its ledger row became the charge for two images.
    const double price = 2 * kUnitPrice;
    const ApiResult me = client.get_me();
    QVERIFY(me.ok);
    QCOMPARE(me.map().value(QStringLiteral("data")).toMap().value(QStringLiteral("balance")).toDouble(),
             start_balance - price);
    const ApiResult ledger = client.get_my_transactions();
    QVERIFY(ledger.ok);
    // Newest first: the charge above the seed's opening balance, with no pending hold or refund left.
    const QVariantList items = ledger.items();
    QCOMPARE(items.size(), 2);
    QCOMPARE(items.at(1).toMap().value(QStringLiteral("description")).toString(), QStringLiteral("初始点数"));
    const QVariantMap charge = items.first().toMap();
    QCOMPARE(charge.value(QStringLiteral("type")).toString(), QStringLiteral("consume"));
    QCOMPARE(charge.value(QStringLiteral("amount")).toDouble(), -price);
    QCOMPARE(charge.value(QStringLiteral("description")).toString(), QStringLiteral("消费：面料替换"));
    QCOMPARE(named<QLabel>(&window, "balance_label")->text(),
             GenerationBilling::format_balance(start_balance - price));

    // Two copies at the head of the generated history, inside the user's folder, real pictures with the
    // engine's own bytes.
    QCOMPARE(window.library().histories.generated_history.size(), 2);
    const QString own_folder =
        QFileInfo(runtime.path(QStringLiteral("user_data/%1/generated_images").arg(user_id)))
            .canonicalFilePath();
    QSet<QByteArray> engine_files;
    const QFileInfoList outputs = QDir(runtime.path(QStringLiteral("generated_images")))
                                      .entryInfoList({QStringLiteral("*.png")}, QDir::Files);
    for (const QFileInfo& out : outputs) {
        QVERIFY2(!out.fileName().startsWith(QLatin1String("mock_")), qPrintable(engine_log));
        engine_files.insert(bytes_of(out.filePath()));
    }
    // Two engine files holding two different pictures.
    QCOMPARE(outputs.size(), 2);
    QCOMPARE(engine_files.size(), 2);
    for (const QString& path : window.library().histories.generated_history.paths()) {
        const QFileInfo info(path);
        QCOMPARE(info.absoluteDir().canonicalPath(), own_folder);
        QVERIFY2(!info.fileName().startsWith(QLatin1String("mock_")), qPrintable(path));
        QImageReader reader(path);
        QVERIFY2(reader.size().isValid() && reader.size().height() > reader.size().width(), qPrintable(path));
        QVERIFY(engine_files.contains(bytes_of(path)));
    }
    QVERIFY(window.library().histories.generated_history.paths().at(0) !=
            window.library().histories.generated_history.paths().at(1));

    // The view shows exactly those two, newest first, drawn from the previews they came with.
    auto* results = named<EntryView>(page, "fabric_replace_page_results");
    QCOMPARE(view_paths(results), window.library().histories.generated_history.paths());
    for (int i = 0; i < 2; ++i)
        QVERIFY(!results->delegate()->picture(results->entries()->entry(i), results).isNull());
}

QOVA_TEST_MAIN(FabricBackendTest)
#include "test_fabric_backend.moc"
