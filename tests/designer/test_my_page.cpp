// The designer's own page: account card, counters and history grid from the user folders, the update
// check's answers and the two recharge actions.
#include "core/installation_settings.h"
#include "dialog_recorder.h"
#include "main_window_fixture.h"
#include "named_child.h"
#include "test_main.h"
#include "ui/designer/my_page.h"
#include "waits.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

// Writes count identical 24×16 dark cyan PNGs named p0.png, p1.png and so on into user 7's folder.
// A count of 0 still creates the empty folder.
void fill_folder(const DesignerFixture& fx, const QString& folder, int count) {
    const QString dir = fx.runtime.path(QStringLiteral("user_data/7/") + folder);
    QVERIFY(QDir().mkpath(dir));
    QImage image(24, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    for (int i = 0; i < count; ++i)
        QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("p%1.png").arg(i))));
}

// Reads the number label of each counter in a fixed order: generated, style, fabric.
QStringList counters(MainWindow& w) {
    QStringList out;
    for (const char* name : {"my_generated_counter", "my_style_counter", "my_fabric_counter"})
        out << named<QWidget>(&w, "my_page")
                   ->findChild<QWidget*>(QLatin1String(name))
                   ->findChild<QLabel*>(QStringLiteral("my_counter_number"))
                   ->text();
    return out;
}

}  // namespace

class MyPageTest : public QObject {
    Q_OBJECT

  private slots:
    // The thirty-generated row goes past the history grid's twelve cells, while the counters must
    // still show the full count.
    void counters_and_history_data() {
        QTest::addColumn<int>("generated");
        QTest::addColumn<int>("styles");
        QTest::addColumn<int>("fabrics");
        QTest::newRow("no pictures") << 0 << 0 << 0;
        QTest::newRow("thirty generated") << 30 << 2 << 1;
        QTest::newRow("five generated") << 5 << 0 << 3;
    }
    void counters_and_history() {
        QFETCH(int, generated);
        QFETCH(int, styles);
        QFETCH(int, fabrics);
        DesignerFixture fx;
        fill_folder(fx, "generated_images", generated);
        fill_folder(fx, "style_images", styles);
        fill_folder(fx, "fabric_images", fabrics);
        DialogRecorder dialogs;
        auto w = fx.window();
        QCOMPARE(counters(*w), (QStringList{QString::number(generated), QString::number(styles),
                                            QString::number(fabrics)}));
        auto* heading =
            named<QWidget>(w, "my_page")->findChild<QLabel*>(QStringLiteral("my_history_heading"));
        auto* box = named<QWidget>(w, "my_page")->findChild<QWidget*>(QStringLiteral("my_history_grid"));
        // The heading and grid are hidden exactly when there are no generated images.
        QCOMPARE(heading->isHidden(), generated == 0);
        QCOMPARE(box->isHidden(), generated == 0);
        auto* grid = qobject_cast<QGridLayout*>(box->layout());
        // The grid is capped at 12 cells: 30 generated images give 12 cells, and 5 give 5.
        const int shown = std::min(generated, 12);
        QCOMPARE(grid->count(), shown);
        // Returns the colour at the centre of a cell's preview, or a default QColor when the
        // label's pixmap is null.
        const auto centre_of_picture = [&](int i) {
            const QImage picture = grid->itemAt(i)
                                       ->widget()
                                       ->findChild<QLabel*>(QStringLiteral("recent_picture"))
                                       ->pixmap(Qt::ReturnByValue)
                                       .toImage();
            return picture.isNull() ? QColor() : picture.pixelColor(picture.rect().center());
        };
        for (int i = 0; i < shown; ++i) {
            int row, column, rs, cs;
            grid->getItemPosition(i, &row, &column, &rs, &cs);
            // Cells fill four per row, so cell 5 sits at row 1, column 1.
            QCOMPARE(row, i / 4);
            QCOMPARE(column, i % 4);
            // Nothing is decoded while the page is off screen.
            QCOMPARE(centre_of_picture(i).alpha(), 0);
        }
        // Opening the page brings the previews in.
        w->show();
        // Showing the window and switching to the "my" page is what triggers preview loading; the
        // retrying compare gives each preview time to arrive.
        w->_switch_sidebar(QStringLiteral("my"));
        for (int i = 0; i < shown; ++i)
            QOVA_TRY_COMPARE(centre_of_picture(i), QColor(Qt::darkCyan));
    }

    // A missing role and an unrecognised role both fall back to the ordinary-user tag.
    void account_card_data() {
        QTest::addColumn<QVariant>("role");
        QTest::addColumn<QString>("tag");
        QTest::newRow("supplier") << QVariant("supplier") << "供应商";
        QTest::newRow("admin") << QVariant("admin") << "管理员";
        QTest::newRow("user") << QVariant("user") << "普通用户";
        QTest::newRow("no role") << QVariant() << "普通用户";
        QTest::newRow("unknown role") << QVariant("guest") << "普通用户";
    }
    void account_card() {
        QFETCH(QVariant, role);
        QFETCH(QString, tag);
        DesignerFixture fx;
        QVariantMap user{{"id", 7}, {"username", "lin"}, {"balance", 12.5}};
        if (role.isValid())
            user.insert(QStringLiteral("role"), role);
        auto w = fx.window(user);
        QCOMPARE(named<QWidget>(w, "my_page")->findChild<QLabel*>(QStringLiteral("my_role_tag"))->text(),
                 tag);
        // The avatar shows the first letter of the username in upper case: "lin" becomes "L".
        QCOMPARE(named<QWidget>(w, "my_page")->findChild<QLabel*>(QStringLiteral("my_avatar"))->text(),
                 QStringLiteral("L"));
        QCOMPARE(named<QLabel>(w, "my_balance_label")->text(), QStringLiteral("12.5"));
        // Without a client the transaction list holds its empty text.
        QCOMPARE(named<QVBoxLayout>(w, "my_transactions_list")->count(), 1);
    }

    // The rows cover a missing check function, a failure with and without a reason (the latter
    // reported as "unknown"), an up-to-date answer, and a new version with and without notes and a
    // download address. The notes-less text still ends with its two newlines.
    void update_check_data() {
        QTest::addColumn<bool>("has_fn");
        QTest::addColumn<QVariantMap>("result");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("no check") << false << QVariantMap() << "information"
                                  << "提示"
                                  << "当前版本未接入在线升级检查。";
        QTest::newRow("failed") << true << QVariantMap{{"ok", false}, {"reason", "manifest_not_configured"}}
                                << "warning"
                                << "检查失败"
                                << "更新检查失败：manifest_not_configured";
        QTest::newRow("failed without reason") << true << QVariantMap{{"ok", false}} << "warning"
                                               << "检查失败"
                                               << "更新检查失败：unknown";
        QTest::newRow("up to date") << true
                                    << QVariantMap{{"ok", true},
                                                   {"has_update", false},
                                                   {"current_version", "1.2.0"}}
                                    << "information"
                                    << "已是最新版本"
                                    << "当前版本 1.2.0 已是最新。";
        QTest::newRow("new, no notes, no address")
            << true
            << QVariantMap{{"ok", true}, {"has_update", true}, {"remote_version", "1.3.0"}, {"notes", ""}}
            << "information"
            << "发现新版本"
            << "发现新版本：1.3.0\n\n";
        QTest::newRow("new with notes and address")
            << true
            << QVariantMap{{"ok", true},
                           {"has_update", true},
                           {"remote_version", "1.3.0"},
                           {"notes", "修复问题"},
                           {"download_url", "https://example.com/q.zip"}}
            << "information"
            << "发现新版本"
            << "发现新版本：1.3.0\n\n修复问题\n\n下载地址：\nhttps://example.com/q.zip";
    }
    void update_check() {
        QFETCH(bool, has_fn);
        QFETCH(QVariantMap, result);
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, text);
        DesignerFixture fx;
        int calls = 0;
        // When left empty, the button reports that online checks are not connected and calls
        // nothing.
        MainWindow::UpdateCheckFn fn;
        if (has_fn)
            fn = [&] {
                ++calls;
                return result;
            };
        DialogRecorder dialogs;
        MainWindow w(fx.db.get(), std::make_shared<AIModel>(), {{"id", 7}, {"username", "lin"}},
                     studios::make_pages, fn);
        hold_contact_dialog(w);
        // Dialogs raised while the window was built are dropped, so the single recorded dialog
        // comes from the click.
        dialogs.clear();
        named<QWidget>(&w, "my_page")->findChild<QPushButton*>(QStringLiteral("my_update_btn"))->click();
        // One click runs the check once, when present, and shows exactly one dialog whose kind,
        // title and text come from the row.
        QCOMPARE(calls, has_fn ? 1 : 0);
        QCOMPARE(dialogs.calls.size(), 1);
        QCOMPARE(dialogs.last().kind, kind);
        QCOMPARE(dialogs.last().title, title);
        QCOMPARE(dialogs.last().text, text);
    }

    // The recharge button runs one modal dialog with the recharge title, and the buy-points button
    // opens the installation's shop address through the shell.
    void recharge_actions() {
        DesignerFixture fx;
        installation::override_for_testing({{"shop_url", "https://shop.example.com/cards"}});
        ShellRecorder shell;
        DialogRecorder dialogs;
        auto w = fx.window();
        dialogs.clear();
        named<QWidget>(w, "my_page")->findChild<QPushButton*>(QStringLiteral("my_recharge_btn"))->click();
        QCOMPARE(dialogs.count("run_modal"), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("充值点充值"));
        named<QWidget>(w, "my_page")->findChild<QPushButton*>(QStringLiteral("my_buy_points_btn"))->click();
        // The override is cleared before the final compare, so a failing compare cannot leave it
        // set for later tests.
        installation::override_for_testing({});
        QCOMPARE(shell.urls, QList<QUrl>{QUrl(QStringLiteral("https://shop.example.com/cards"))});
    }
};

QOVA_TEST_MAIN(MyPageTest)
#include "test_my_page.moc"
