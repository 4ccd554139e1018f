// Supplier window: fabric list and upload with the picture copy, card redemption, contact box, shop page.
#include "console_fixture.h"
#include "core/installation_settings.h"
#include "core/platform.h"
#include "named_child.h"
#include "store_fixture.h"
#include "temp_runtime.h"
#include "test_main.h"
#include "ui/common/desktop_shell.h"
#include "ui/console/console_widgets.h"
#include "ui/console/supplier_window.h"
#include "waits.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QUuid>

namespace {

// Stands in for the desktop shell for the whole test case. Every URL passed to open_url is kept in
// urls and reported as opened, and detached starts succeed without running anything. init clears
// the list, so each test sees only the URLs it caused.
class RecordingShell : public desktop_shell::Shell {
  public:
    QList<QUrl> urls;
    bool open_url(const QUrl& url) override {
        urls << url;
        return true;
    }
    bool start_detached(const QString&, const QStringList&) override { return true; }
};

// Lists the picture copies the window has made, hidden files included, relative to the working
// directory. init empties and recreates the folder before each test, so the count belongs to one
// test only.
QStringList fabric_files() {
    return QDir(QStringLiteral("fabrics")).entryList(QDir::Files | QDir::Hidden);
}

}  // namespace

// Drives the supplier window and its pages against either a recording back-end client or the local
// store (client null). Dialogs go to a recorder instead of being shown, so tests read their kind,
// title and text afterwards.
class ConsoleSupplierTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempRuntime> runtime;
    // Keeps the store template; init asks it for a fresh database per test, so rows written by one
    // test never reach another.
    std::unique_ptr<StoreFixture> stores;
    std::unique_ptr<Database> db;
    std::unique_ptr<DialogRecorder> dialogs;
    // Holds the generated source pictures apart from the fabrics folder, so a copy can be compared
    // with its original and never counted as one.
    QTemporaryDir pictures;
    RecordingShell shell;

    // Default signed-in supplier; balance 12.5 is shown as 12.50, with two decimals.
    const QVariantMap account{{"id", 3}, {"username", "布艺坊"}, {"balance", 12.5}};

    // Builds and shows the window; an empty record means the default account. Building it already
    // asks the client for the fabric list, which is why tests call client.clear() before the
    // action they check.
    SupplierUnderTest make(APIClient* client, const QVariantMap& record = {}) {
        SupplierUnderTest w(db.get(), record.isEmpty() ? account : record, client);
        w->feedback_timer->stop();  // the contact box has tests of its own
        w->show();
        return w;
    }

    // Writes a solid PNG of the given size into the pictures folder and returns its absolute path.
    // The size matters only for the contact-box scaling test.
    QString picture(const QString& name, const QSize& size = QSize(8, 8)) {
        const QString path = pictures.filePath(name);
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        image.save(path, "PNG");
        return path;
    }

    // Fills the five required upload fields with valid text. The number carries spaces so tests
    // can check that it is trimmed when sent and kept untrimmed in the form after a failure.
    static void fill_required(SupplierUnderTest& w, const QString& image) {
        named<console_ui::AppleInput>(w.upload, "fabric_no_input")->setText(" FL-1 ");
        named<console_ui::AppleInput>(w.upload, "image_path_input")->setText(image);
        named<console_ui::AppleInput>(w.upload, "composition_input")->setText("100%棉");
        named<console_ui::AppleInput>(w.upload, "weight_input")->setText("200");
        named<console_ui::AppleInput>(w.upload, "width_input")->setText("150");
    }

  private slots:
    void initTestCase() {
        runtime = std::make_unique<TempRuntime>();
        stores = std::make_unique<StoreFixture>();
        // The contact id and shop address set here reappear in the contact box text and in the
        // shop click test.
        installation::override_for_testing({{"admin_initial_password", StoreFixture::kAdminPassword},
                                            {"contact_id", "qova-contact"},
                                            {"shop_url", "https://shop.test/cards"}});
        desktop_shell::set_shell(&shell);
    }
    // Unhooks the recording shell before the test object that owns it is destroyed.
    void cleanupTestCase() { desktop_shell::set_shell(nullptr); }
    void init() {
        db = stores->fresh();
        dialogs = std::make_unique<DialogRecorder>();
        // Removing and recreating the folder gives each test an empty set of copies.
        QDir(QStringLiteral("fabrics")).removeRecursively();
        QDir().mkpath(QStringLiteral("fabrics"));
        shell.urls.clear();
    }
    void cleanup() {
        dialogs.reset();
        // Restores the real platform after window_frame forces Windows.
        platform::set_os_for_testing(std::nullopt);
    }

    void window_frame() {
        RecordingClient client;
        auto w = make(&client);
        // Opening the window makes exactly one call, the fabric list fetch.
        QCOMPARE(client.ops(), QStringList{"supplier_get_my_fabrics"});
        QCOMPARE(w->windowTitle(), QStringLiteral("岚梭 - 供应商 布艺坊"));
        QCOMPARE(w->minimumSize(), QSize(1000, 700));
        QCOMPARE(w.balance_label()->text(), QStringLiteral("余额：12.50 点"));
        QCOMPARE(w->palette().color(QPalette::Window), QColor("#F6F1FA"));
        // The order 2, 0, 1 reaches each page from a different one; after each click only the
        // clicked menu button is checked.
        for (int i : {2, 0, 1}) {
            QTest::mouseClick(w.menu_button(i), Qt::LeftButton);
            QCOMPARE(w.stack()->currentIndex(), i);
            for (int b = 0; b < 3; ++b)
                QCOMPARE(w.menu_button(b)->isChecked(), b == i);
        }
        QCOMPARE(client.calls.size(), 1);  // nothing is fetched again on switching

        QSignalSpy spy(w.get(), &SupplierWindow::logout);
        QTest::mouseClick(w->findChild<QPushButton*>("logout_button"), Qt::LeftButton);
        QCOMPARE(spy.count(), 1);

        platform::set_os_for_testing(platform::Os::Windows);
        // With no client and no balance in the record, the label falls back to 0.00; on Windows
        // the minimum size is larger.
        auto windows = make(nullptr, QVariantMap{{"id", 3}});
        QCOMPARE(windows->minimumSize(), QSize(1220, 780));
        QCOMPARE(windows.balance_label()->text(), QStringLiteral("余额：0.00 点"));
    }

    // Each row checks how one fabric record becomes a list line. Name and number are trimmed, a
    // blank name falls back to the number, and a record with neither uses the id. is_approved
    // given as 1 or true yields the approved status, while 0 or an absent value yields the pending
    // one.
    void fabric_lines_data() {
        QTest::addColumn<QVariantMap>("fabric");
        QTest::addColumn<QString>("line");
        QTest::newRow("name and number") << QVariantMap{{"id", 1},
                                                        {"name", " 精梳棉双面布 "},
                                                        {"fabric_no", "FL-2024-001"},
                                                        {"is_approved", 1}}
                                         << "精梳棉双面布（编号：FL-2024-001） - 已通过";
        QTest::newRow("number only") << QVariantMap{{"id", 2},
                                                    {"name", "  "},
                                                    {"fabric_no", " FL-7 "},
                                                    {"is_approved", 0}}
                                     << "FL-7（编号：FL-7） - 审核中";
        QTest::newRow("neither") << QVariantMap{{"id", 12}} << "面料#12 - 审核中";
        // Without a number, the bracketed number part is left out entirely.
        QTest::newRow("name without number")
            << QVariantMap{{"id", 5}, {"name", "丝绸"}, {"is_approved", true}} << "丝绸 - 已通过";
    }
    void fabric_lines() {
        QFETCH(QVariantMap, fabric);
        QFETCH(QString, line);
        RecordingClient client;
        client.reply("supplier_get_my_fabrics", RecordingClient::items({fabric}));
        auto w = make(&client);
        QCOMPARE(named<QListWidget>(w.upload, "fabric_list")->count(), 1);
        QCOMPARE(named<QListWidget>(w.upload, "fabric_list")->item(0)->text(), line);
    }

    // A fetch failure during construction is not shown at once. The warning appears only after
    // posted events are processed, that is, once the event loop turns. A later explicit refresh
    // reports the failure immediately.
    void a_failing_fabric_list_is_reported_once_the_window_runs() {
        RecordingClient client;
        client.reply("supplier_get_my_fabrics", RecordingClient::fail("拒绝"));
        auto w = make(&client);
        QCOMPARE(dialogs->calls.size(), 0);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(dialogs->texts("warning"), QStringList{"获取面料列表失败：拒绝"});
        QCOMPARE(named<QListWidget>(w.upload, "fabric_list")->count(), 0);
        dialogs->clear();
        w.upload->refresh_fabrics();
        QCOMPARE(dialogs->texts("warning"), QStringList{"获取面料列表失败：拒绝"});
    }

    // Fields are checked in a fixed order: number, picture, composition, weight, width, and only
    // the first gap is reported. Focus moves to the missing input, except for the picture, where
    // it stays on the name field focused before the call.
    void required_fields_in_their_order_data() {
        QTest::addColumn<QStringList>("filled");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("focus");
        QTest::newRow("nothing") << QStringList{} << "请填写面料编号（必填）"
                                 << "fabric_no_input";
        // A whitespace-only number counts as empty even when everything else is filled.
        QTest::newRow("blank number") << QStringList{"blank_no", "picture", "composition", "weight", "width"}
                                      << "请填写面料编号（必填）"
                                      << "fabric_no_input";
        QTest::newRow("no picture") << QStringList{"number", "composition", "weight", "width"}
                                    << "请选择面料图片（必填）"
                                    << "";
        // With both composition and weight empty, composition is reported because it is checked
        // first.
        QTest::newRow("weight and composition missing")
            << QStringList{"number", "picture", "width"} << "请填写面料成分（必填）"
            << "composition_input";
        QTest::newRow("weight missing")
            << QStringList{"number", "picture", "composition", "width"} << "请填写面料克重（必填）"
            << "weight_input";
        QTest::newRow("width missing")
            << QStringList{"number", "picture", "composition", "weight"} << "请填写面料幅宽（必填）"
            << "width_input";
    }
    void required_fields_in_their_order() {
        QFETCH(QStringList, filled);
        QFETCH(QString, warning);
        QFETCH(QString, focus);
        RecordingClient client;
        auto w = make(&client);
        // Gives a known starting focus, so the no-picture row can show that focus did not move.
        named<console_ui::AppleInput>(w.upload, "name_input")->setFocus();
        client.clear();
        if (filled.contains("number"))
            named<console_ui::AppleInput>(w.upload, "fabric_no_input")->setText("FL-1");
        if (filled.contains("blank_no"))
            named<console_ui::AppleInput>(w.upload, "fabric_no_input")->setText("   ");
        if (filled.contains("picture"))
            named<console_ui::AppleInput>(w.upload, "image_path_input")
                ->setText("/no/such/picture.png");  // existence is not checked here
        if (filled.contains("composition"))
            named<console_ui::AppleInput>(w.upload, "composition_input")->setText("棉");
        if (filled.contains("weight"))
            named<console_ui::AppleInput>(w.upload, "weight_input")->setText("重");  // free text
        if (filled.contains("width"))
            named<console_ui::AppleInput>(w.upload, "width_input")->setText("150");
        w.upload->upload_fabric();  // not a click: the pressed button would take the focus
        // Exactly one dialog appears, because validation stops at the first failure.
        QCOMPARE(dialogs->texts(), QStringList{warning});
        QCOMPARE(dialogs->last().title, QStringLiteral("提示"));
        QCOMPARE(w->focusWidget()->objectName(), focus.isEmpty() ? QStringLiteral("name_input") : focus);
        // A failed check makes no client call and no copy.
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(fabric_files(), QStringList{});
    }

    // A copy name is a random UUID followed by the source's last suffix, with its case kept. A
    // name with a leading dot, or a dot only in a folder name, gives no suffix. For example,
    // /p/roll.tar.gz gives 36 UUID characters and then .gz.
    void copy_names_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("extension");
        QTest::newRow("upper-case extension") << "/p/photo.PNG"
                                              << ".PNG";
        QTest::newRow("no extension") << "/p/photo"
                                      << "";
        QTest::newRow("hidden file") << "/p/.hidden"
                                     << "";
        QTest::newRow("two dots") << "/p/roll.tar.gz"
                                  << ".gz";
        QTest::newRow("dotted folder") << "/p/v1.2/photo"
                                       << "";
    }
    void copy_names() {
        QFETCH(QString, source);
        QFETCH(QString, extension);
        const QString name = SupplierUploadPage::copy_name_for(source);
        // The UUID text without braces is 36 characters long, so everything after it is the
        // suffix.
        QCOMPARE(name.mid(36), extension);
        const QUuid id(name.left(36));
        QVERIFY(!id.isNull());
        // The prefix must be a random (version 4) UUID and must match its own standard text form
        // exactly.
        QCOMPARE(id.version(), QUuid::Random);
        QCOMPARE(name.left(36), id.toString(QUuid::WithoutBraces));
    }

    void upload_through_the_back_end() {
        RecordingClient client;
        auto w = make(&client);
        const QString source = picture("布料.PNG");
        // Three days back, so a copy stamped with the current time would differ from the original
        // by far more than the one-second grain of the comparison.
        const QDateTime old_time = QDateTime::currentDateTime().addDays(-3);
        {
            QFile f(source);
            // The file is opened without truncating the PNG, because setting a file time needs an
            // open file.
            QVERIFY(f.open(QIODevice::ReadWrite | QIODevice::Append));
            QVERIFY(f.setFileTime(old_time, QFileDevice::FileModificationTime));
        }
        fill_required(w, source);
        named<console_ui::AppleInput>(w.upload, "name_input")->setText(" 双面布 ");
        named<console_ui::AppleInput>(w.upload, "size_width_input")->setText("150");
        named<console_ui::AppleInput>(w.upload, "size_height_input")->setText(" 100 ");
        client.clear();
        QTest::mouseClick(named<QPushButton>(w.upload, "upload_button"), Qt::LeftButton);

        // A successful add is followed by a fresh fetch of the list.
        QCOMPARE(client.ops(), (QStringList{"supplier_add_fabric", "supplier_get_my_fabrics"}));
        const QVariantList args = client.calls.first().args;
        const QStringList files = fabric_files();
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().endsWith(".PNG"));
        // The path sent to the back end is relative and is built with the native separator.
        const QString relative = QStringLiteral("fabrics") + QDir::separator() + files.first();
        // Argument order: trimmed name, trimmed number, relative copy path, composition, weight,
        // width, then the size as width x height with both parts trimmed. For example, "150" and "
        // 100 " give 150x100.
        QCOMPARE(args, (QVariantList{"双面布", "FL-1", relative, "100%棉", "200", "150", "150x100"}));
        QFile copy(relative), original(source);
        QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), original.readAll());
        // The copy keeps the source's modification time, compared in whole seconds.
        QCOMPARE(QFileInfo(relative).lastModified().toSecsSinceEpoch(), old_time.toSecsSinceEpoch());
        QCOMPARE(dialogs->texts(), QStringList{"面料上传成功，已自动通过审核。"});
        QCOMPARE(dialogs->last().title, QStringLiteral("成功"));
        // After success, every input of the form is emptied.
        for (QLineEdit* e : w->findChildren<QLineEdit*>())
            if (e->parent() && e->objectName().endsWith("_input"))
                QVERIFY2(e->text().isEmpty(), qPrintable(e->objectName()));

        // The same picture again with one size field: a second copy, an empty size.
        fill_required(w, source);
        // Only the width is filled, so the size argument is empty rather than half a pair. The
        // same source produces a second copy because names are random.
        named<console_ui::AppleInput>(w.upload, "size_width_input")->setText("150");
        client.clear();
        w.upload->upload_fabric();
        QCOMPARE(fabric_files().size(), 2);
        QCOMPARE(client.calls.first().args.at(6).toString(), QString());
    }

    // A back-end refusal message is shown as it is; an empty one falls back to a default text.
    void a_refused_upload_removes_the_copy_and_keeps_the_form_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("with a message") << "编号重复"
                                        << "编号重复";
        QTest::newRow("without a message") << ""
                                           << "上传失败";
    }
    // On a refusal, the copy made before the call is deleted. Every field, including the untrimmed
    // number, stays as typed so the user can retry.
    void a_refused_upload_removes_the_copy_and_keeps_the_form() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        RecordingClient client;
        client.reply("supplier_add_fabric", RecordingClient::fail(message));
        auto w = make(&client);
        const QString source = picture("p.jpg");
        fill_required(w, source);
        named<console_ui::AppleInput>(w.upload, "name_input")->setText("名");
        client.clear();
        w.upload->upload_fabric();
        // No list refresh follows a refused add.
        QCOMPARE(client.ops(), QStringList{"supplier_add_fabric"});
        QCOMPARE(dialogs->last().title, QStringLiteral("上传失败"));
        QCOMPARE(dialogs->last().text, shown);
        QCOMPARE(fabric_files(), QStringList{});
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "fabric_no_input")->text(),
                 QStringLiteral(" FL-1 "));
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "image_path_input")->text(), source);
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "name_input")->text(), QStringLiteral("名"));
    }

    // Both ways of failing the copy are run against both the back end and the local store.
    void a_failed_copy_makes_no_call_and_no_row_data() {
        QTest::addColumn<bool>("with_client");
        QTest::addColumn<bool>("folder_blocked");
        QTest::newRow("back end, picture gone") << true << false;
        QTest::newRow("store, picture gone") << false << false;
        QTest::newRow("back end, folder not creatable") << true << true;
        QTest::newRow("store, folder not creatable") << false << true;
    }
    void a_failed_copy_makes_no_call_and_no_row() {
        QFETCH(bool, with_client);
        QFETCH(bool, folder_blocked);
        RecordingClient client;
        // A real supplier row is needed because the local-store check queries fabrics by this id.
        const qint64 supplier = add_supplier(*db, "s", "公司");
        auto w = make(with_client ? &client : nullptr, QVariantMap{{"id", supplier}, {"username", "s"}});
        QString source = picture("gone.png");
        // A plain file named fabrics keeps the folder from being created. Otherwise, the source
        // itself is deleted after being written.
        if (folder_blocked) {
            QDir(QStringLiteral("fabrics")).removeRecursively();
            QFile blocker(QStringLiteral("fabrics"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(source);
        }
        fill_required(w, source);
        client.clear();
        w.upload->upload_fabric();
        // The copy is attempted before any call or insert, so neither happens when it fails.
        QCOMPARE(dialogs->last().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs->last().title, QStringLiteral("上传失败"));
        QCOMPARE(client.calls.size(), 0);
        QCOMPARE(db->get_supplier_fabrics(supplier).size(), 0);
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "fabric_no_input")->text(),
                 QStringLiteral(" FL-1 "));
        // Removing the blocker file lets the next test's init recreate the folder.
        if (folder_blocked)
            QFile::remove(QStringLiteral("fabrics"));
    }

    // Without a client, the window writes to the local store, which approves the fabric at once.
    void upload_into_the_local_store() {
        const qint64 supplier = add_supplier(*db, "s", "公司");
        auto w = make(nullptr, QVariantMap{{"id", supplier}, {"username", "s"}});
        const QString source = picture("noext");
        fill_required(w, source);
        w.upload->upload_fabric();
        QCOMPARE(dialogs->texts(), QStringList{"面料上传成功，已自动通过审核。"});
        const QVariantList rows = db->get_supplier_fabrics(supplier);
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first().toMap();
        QCOMPARE(row.value("fabric_no").toString(), QStringLiteral("FL-1"));
        QCOMPARE(row.value("is_approved").toInt(), 1);
        QCOMPARE(row.value("size").toString(), QString());
        const QString stored = row.value("image_path").toString();
        // A source with no suffix gives a stored path of the folder prefix plus the 36-character
        // UUID only.
        QCOMPARE(stored.size(), QStringLiteral("fabrics/").size() + 36);
        QVERIFY(QFile::exists(stored));
        QCOMPARE(named<QListWidget>(w.upload, "fabric_list")->count(), 1);
        QCOMPARE(named<QListWidget>(w.upload, "fabric_list")->item(0)->text(),
                 QStringLiteral("FL-1（编号：FL-1） - 已通过"));

        // The store keeps one number per supplier: refused, reported, the copy removed, the form kept.
        dialogs->clear();
        fill_required(w, source);
        w.upload->upload_fabric();
        QCOMPARE(dialogs->last().title, QStringLiteral("上传失败"));
        QCOMPARE(dialogs->last().text, QStringLiteral("面料编号已存在：FL-1"));
        // The rejected second copy was removed, leaving only the first.
        QCOMPARE(fabric_files().size(), 1);
        QCOMPARE(db->get_supplier_fabrics(supplier).size(), 1);
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "fabric_no_input")->text(),
                 QStringLiteral(" FL-1 "));
    }

    // Checks the picture dialog's start folder and filter, and that a cancelled choice leaves the
    // path as it was.
    void picture_choice() {
        auto w = make(nullptr);
        dialogs.reset();  // a recorder that also keeps the dialog's folder and filter
        auto* files = new FileDialogRecorder;
        dialogs.reset(files);
        files->file_answers << "/picked/a.png";
        w.upload->select_fabric_image();
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "image_path_input")->text(),
                 QStringLiteral("/picked/a.png"));
        QCOMPARE(files->last().title, QStringLiteral("选择图片"));
        QCOMPARE(files->last_dir, QDir::currentPath());
        QCOMPARE(files->last_filter, QStringLiteral("图片文件 (*.png *.jpg *.jpeg *.bmp)"));
        w.upload->select_fabric_image();  // cancelled
        QCOMPARE(named<console_ui::AppleInput>(w.upload, "image_path_input")->text(),
                 QStringLiteral("/picked/a.png"));
    }

    // Each row scripts the text dialog answer and the two back-end replies, then lists the
    // expected calls, the final dialog and the balance label.
    void redemption_through_the_back_end_data() {
        QTest::addColumn<QVariant>("typed");  // invalid: cancelled
        QTest::addColumn<QString>("redeem");  // "ok", or the refusal message
        QTest::addColumn<QString>("me");      // "supplier", "user" or "fail"
        QTest::addColumn<QStringList>("ops");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("balance");
        const QStringList both{"redeem_card", "get_me"};
        QTest::newRow("cancelled") << QVariant() << "ok"
                                   << "supplier" << QStringList{} << ""
                                   << ""
                                   << ""
                                   << "余额：12.50 点";
        QTest::newRow("blank code") << QVariant("   ") << "ok"
                                    << "supplier" << QStringList{} << "warning"
                                    << "提示"
                                    << "请输入有效卡号"
                                    << "余额：12.50 点";
        // The code is trimmed before being sent. The credited amount reaches the label only
        // through the get_me refresh, here 62.50.
        QTest::newRow("credited") << QVariant(" QOVA-500-ABC ") << "ok"
                                  << "supplier" << both << "information"
                                  << "充值成功"
                                  << "已到账 50.00 点"
                                  << "余额：62.50 点";
        // The credit is still reported when the refresh fails, but the label keeps the old
        // balance.
        QTest::newRow("refresh failed") << QVariant("c") << "ok"
                                        << "fail" << both << "information"
                                        << "充值成功"
                                        << "已到账 50.00 点"
                                        << "余额：12.50 点";
        // A refresh answer whose type is not supplier is ignored, so the label stays at 12.50.
        QTest::newRow("refresh of another type") << QVariant("c") << "ok"
                                                 << "user" << both << "information"
                                                 << "充值成功"
                                                 << "已到账 50.00 点"
                                                 << "余额：12.50 点";
        QTest::newRow("refused") << QVariant("c") << "卡密已被使用"
                                 << "supplier" << QStringList{"redeem_card"} << "warning"
                                 << "充值失败"
                                 << "卡密已被使用"
                                 << "余额：12.50 点";
        // An empty refusal message is replaced by the default text.
        QTest::newRow("refused without message") << QVariant("c") << ""
                                                 << "supplier" << QStringList{"redeem_card"} << "warning"
                                                 << "充值失败"
                                                 << "卡号不正确"
                                                 << "余额：12.50 点";
    }
    void redemption_through_the_back_end() {
        QFETCH(QVariant, typed);
        QFETCH(QString, redeem);
        QFETCH(QString, me);
        QFETCH(QStringList, ops);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        QFETCH(QString, balance);
        RecordingClient client;
        // fresh holds the balance the refresh would bring, 62.5. It reaches the label only when
        // get_me succeeds with type supplier.
        client.reply("redeem_card",
                     redeem == "ok" ? RecordingClient::ok({{"amount", 50}}) : RecordingClient::fail(redeem));
        const QVariantMap fresh{{"id", 3}, {"username", "布艺坊"}, {"balance", 62.5}};
        client.reply("get_me", me == "fail" ? RecordingClient::fail("x")
                                            : RecordingClient::ok({{"type", me}, {"data", fresh}}));
        auto w = make(&client);
        client.clear();
        // An invalid QVariant queues nullopt, which stands for the user cancelling the text input.
        dialogs->text_answers << (typed.isValid() ? std::optional<QString>(typed.toString()) : std::nullopt);
        QTest::mouseClick(w->findChild<QPushButton*>("redeem_button"), Qt::LeftButton);
        QCOMPARE(dialogs->calls.first().kind, QStringLiteral("text_input"));
        QCOMPARE(dialogs->calls.first().title, QStringLiteral("充值点充值"));
        QCOMPARE(dialogs->calls.first().text,
                 QStringLiteral("请先点击“购买充值点”获取充值卡号\n\n请输入充值卡号："));
        QCOMPARE(client.ops(), ops);
        if (!ops.isEmpty())
            QCOMPARE(client.calls.first().args, QVariantList{typed.toString().trimmed()});
        // The input prompt always comes first; rows with a kind expect one result dialog after it.
        QCOMPARE(dialogs->calls.size(), kind.isEmpty() ? 1 : 2);
        if (!kind.isEmpty()) {
            QCOMPARE(dialogs->last().kind, kind);
            QCOMPARE(dialogs->last().title, title);
            QCOMPARE(dialogs->last().text, text);
        }
        QCOMPARE(w.balance_label()->text(), balance);
    }

    // Local-store redemption: the code lookup ignores case and surrounding spaces, and a card can
    // be used only once.
    void redemption_in_the_local_store() {
        // The supplier starts with 20 points; a card of 50 brings the balance to 70.
        const qint64 supplier = add_supplier(*db, "s", "公司", true, 20);
        db->batch_create_recharge_cards(50.0, 1);
        const QString code =
            db->get_recharge_cards_by_amount(50.0).first().toMap().value("card_code").toString();
        auto w = make(nullptr, QVariantMap{{"id", supplier}, {"username", "s"}, {"balance", 20}});
        // The first answer is lowercased and padded, the second is the exact code. Success on the
        // first shows the match is normalized, and refusal on the second shows the card is spent.
        dialogs->text_answers << (" " + code.toLower() + " ") << code;
        w->redeem_card();
        QCOMPARE(dialogs->last().text, QStringLiteral("已到账 50.00 点"));
        QCOMPARE(w.balance_label()->text(), QStringLiteral("余额：70.00 点"));
        // Both the window's copy of the record and the store row end at 70.
        QCOMPARE(w->supplier.value("balance").toDouble(), 70.0);
        w->redeem_card();
        QCOMPARE(dialogs->last().kind, QStringLiteral("warning"));
        QCOMPARE(dialogs->last().title, QStringLiteral("充值失败"));
        QCOMPARE(dialogs->last().text, QStringLiteral("卡密无效或不可用"));
        QCOMPARE(db->get_supplier_by_id(supplier).value("balance").toDouble(), 70.0);
    }

    // The contact box is scheduled by a 400 ms single-shot timer started in the constructor. Once
    // a window has shown it, that window does not show it again, but each new window does.
    void contact_box_opens_once() {
        auto w = std::make_unique<SupplierWindow>(db.get(), account);
        QVERIFY(w->feedback_timer->isActive());
        QVERIFY(w->feedback_timer->isSingleShot());
        QCOMPARE(w->feedback_timer->interval(), 400);
        QCOMPARE(dialogs->calls.size(), 0);
        // Changing the interval of an active timer restarts it with the new value, so the timer
        // fires on an event-loop turn that QOVA_TRY_COMPARE waits through.
        w->feedback_timer->setInterval(0);  // fire now instead of waiting
        QOVA_TRY_COMPARE(dialogs->count("run_modal"), 1);
        QCOMPARE(dialogs->last().title, QStringLiteral("反馈建议"));
        QCOMPARE(dialogs->last().text, QStringLiteral("Qova AI 目前处于内测优化阶段"));
        QCOMPARE(dialogs->last().parent, w.get());
        QVERIFY(w->feedback_dialog_shown);
        w->_maybe_show_feedback_on_login();
        QCOMPARE(dialogs->count("run_modal"), 1);
        // A new window (the next sign-in) shows it again.
        SupplierWindow next(db.get(), account);
        next._maybe_show_feedback_on_login();
        QCOMPARE(dialogs->count("run_modal"), 2);
    }

    void contact_box_contents_data() {
        // The QR path may point to a real picture, a non-image with an image suffix, a missing
        // file, or nothing; only the real picture gives a pixmap.
        QTest::addColumn<QString>("qr");  // "wide", "text file", "missing" or ""
        QTest::addColumn<QSize>("pixmap");
        // A 360x180 picture is shown at 180x90, halved with its ratio kept.
        QTest::newRow("wide picture") << "wide" << QSize(180, 90);
        QTest::newRow("not a picture") << "text file" << QSize();
        QTest::newRow("missing file") << "missing" << QSize();
        QTest::newRow("no path") << "" << QSize();
    }
    void contact_box_contents() {
        QFETCH(QString, qr);
        QFETCH(QSize, pixmap);
        QString path;
        if (qr == "wide")
            path = picture("qr.png", QSize(360, 180));
        if (qr == "text file") {
            path = pictures.filePath("qr.txt.png");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not an image");
        }
        if (qr == "missing")
            path = pictures.filePath("none.png");
        SupplierFeedbackContactDialog box(nullptr, path);
        QCOMPARE(box.windowTitle(), QStringLiteral("反馈建议"));
        QCOMPARE(box.icon(), QMessageBox::NoIcon);
        // An unreadable or absent picture leaves the icon pixmap null, while the icon stays
        // NoIcon.
        QCOMPARE(box.iconPixmap().isNull(), !pixmap.isValid());
        if (pixmap.isValid())
            QCOMPARE(box.iconPixmap().size(), pixmap);
        QCOMPARE(box.buttons().size(), 1);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("我知道了"));
        QCOMPARE(box.text(), QStringLiteral("Qova AI 目前处于内测优化阶段"));
        // The contact id from initTestCase ends the informative text.
        QCOMPARE(box.informativeText(),
                 QStringLiteral(
                     "我们正在持续打磨产品体验。如果你有功能诉求、使用建议或行业场景需求，欢迎扫码联系，"
                     "我们会优先评估并快速迭代。\n\n微信号：qova-contact"));
    }

    // The lookup uses relative paths, so it depends on the working directory. When both files
    // exist, the assets one wins over the website one.
    void qr_picture_lookup() {
        SupplierWindow w(db.get(), account);
        w.feedback_timer->stop();
        // With neither file present, the lookup returns an empty string.
        QCOMPARE(w._resolve_contact_qr_path(), QString());
        QDir().mkpath("website");
        picture("site.png");
        QFile::copy(pictures.filePath("site.png"), "website/wechat_qr.png");
        QCOMPARE(w._resolve_contact_qr_path(), QStringLiteral("website/wechat_qr.png"));
        QDir().mkpath("assets");
        QFile::copy(pictures.filePath("site.png"), "assets/wechat_qr.png");
        QCOMPARE(w._resolve_contact_qr_path(), QStringLiteral("assets/wechat_qr.png"));
        // Removing both folders keeps later lookups from finding these files.
        QDir("website").removeRecursively();
        QDir("assets").removeRecursively();
    }

    // The shop button opens the configured address through the shell without any dialog. Three
    // placeholder buttons, found by their text, each show one information notice.
    void shop_page_and_notices() {
        auto w = make(nullptr);
        QTest::mouseClick(w->findChild<QPushButton*>("shop_button"), Qt::LeftButton);
        QCOMPARE(shell.urls, QList<QUrl>{QUrl("https://shop.test/cards")});
        QCOMPARE(dialogs->calls.size(), 0);

        const QMap<QString, QString> notices{
            {"供应商面料", "供应商端可直接上传面料图，系统面料选择可按需接入。"},
            {"开始生成", "已对齐设计师布局，下一步接入同源生成逻辑。"},
            {"生成款式效果图", "已进入「面料生成款式」流程入口，下一步将接入正式生成。"}};
        // Buttons are matched by their text, so any button whose text is not listed is skipped.
        for (QPushButton* b : w->findChildren<QPushButton*>()) {
            if (!notices.contains(b->text()))
                continue;
            dialogs->clear();
            b->click();
            QCOMPARE(dialogs->texts("information"), QStringList{notices.value(b->text())});
        }
    }
};

QOVA_TEST_MAIN(ConsoleSupplierTest)
#include "test_console_supplier.moc"
