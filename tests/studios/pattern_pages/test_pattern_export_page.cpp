// The pattern export page on a designer window: checks, the engine's arguments, the file list and fit
// label after real exports, thumbnails and opening files.
#include "named_child.h"
#include "pattern_fixtures.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/common/desktop_shell.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/pattern_pages/page_preview.h"
#include "ui/studios/pattern_pages/pattern_export_page.h"
#include "ui/widgets/drag_drop_upload_area.h"

#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {

struct FakeShell : desktop_shell::Shell {
    FakeShell() { desktop_shell::set_shell(this); }
    ~FakeShell() override { desktop_shell::set_shell(nullptr); }
    bool open_url(const QUrl& url) override {
        opened << url;
        return answer;
    }
    bool start_detached(const QString&, const QStringList&) override { return answer; }
    QList<QUrl> opened;
    bool answer = true;
};

// The text colour the window's sheet gives a label.
QColor text_colour(QLabel* label) {
    label->ensurePolished();
    return label->palette().color(QPalette::WindowText);
}

struct ExportFixture {
    ExportFixture() : f(100.0) {
        page = f.page<PatternExportPage>();
        if (!page)
            qFatal("the pattern export page is not registered");
    }
    StudioFixture f;
    PatternExportPage* page = nullptr;

    // A plain garment-like silhouette on white, as the engine reads pictures.
    QString garment(const QString& name) const {
        QImage image(240, 300, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.fillRect(60, 40, 120, 220, QColor(40, 60, 120));
        p.fillRect(20, 40, 200, 60, QColor(40, 60, 120));
        p.end();
        const QString path = f.runtime.path(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        image.save(path);
        return path;
    }
    void choose_picture(const QString& path) {
        named<DragDropUploadArea>(page, "pattern_export_style_area")
            ->show_image(QPixmap(path), path, true, true);
    }
    // Waits for the export thread to hand back; nothing sleeps.
    void wait_export() { QTRY_VERIFY_WITH_TIMEOUT(!page->exporting(), 60000); }
};

struct Call {
    QString image_path, output_dir;
    pattern::BodySpec body;
    double weight = 0, seam = 0, fit = 0;
    QStringList sizes;
};

}  // namespace

class PatternExportPageTest : public QObject {
    Q_OBJECT

  private slots:
    void refused_before_the_engine_data();
    void refused_before_the_engine();
    void engine_receives_the_inputs_data();
    void engine_receives_the_inputs();
    void real_exports_accumulate_files();
    void engine_error_keeps_the_views_data();
    void engine_error_keeps_the_views();
    void unreadable_summary_and_kept_label();
    void open_selected_file();
    void thumbnail_moves_to_front();
};

void PatternExportPageTest::refused_before_the_engine_data() {
    // Each row breaks one input, or leaves out the picture, and names the single box the click
    // must raise; number problems raise a critical box, while the size problem and the missing
    // picture raise a warning.
    QTest::addColumn<bool>("picture");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");
    QTest::newRow("no picture") << false << ""
                                << ""
                                << "warning"
                                << "提示"
                                << "请先上传款式图";
    // A decimal comma is refused as not a number rather than read as 88.5.
    QTest::newRow("bust decimal comma") << true << "pex_bust_input"
                                        << "88,5"
                                        << "critical"
                                        << "导出失败"
                                        << "胸围 必须是数字";
    QTest::newRow("waist letters") << true << "pex_waist_input"
                                   << "abc"
                                   << "critical"
                                   << "导出失败"
                                   << "腰围 必须是数字";
    QTest::newRow("bust negative") << true << "pex_bust_input"
                                   << "-88"
                                   << "critical"
                                   << "导出失败"
                                   << "胸围 必须是大于 0 的数字";
    QTest::newRow("height zero") << true << "pex_height_input"
                                 << "0"
                                 << "critical"
                                 << "导出失败"
                                 << "身高 必须是大于 0 的数字";
    // "inf" is refused as not a number, so an infinite seam never gets to the sign check.
    QTest::newRow("seam inf") << true << "pex_seam_input"
                              << "inf"
                              << "critical"
                              << "导出失败"
                              << "缝份 必须是数字";
    // XXL is refused even though 2XL is accepted; the box lists only the unknown sizes, followed
    // by the supported list in its fixed order.
    QTest::newRow("unsupported size") << true << "pex_sizes_input"
                                      << "M,XXL"
                                      << "warning"
                                      << "尺码错误"
                                      << "不支持尺码: XXL\n支持: XS, S, M, L, XL, 2XL";
}

void PatternExportPageTest::refused_before_the_engine() {
    QFETCH(bool, picture);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, message);
    ExportFixture x;
    int calls = 0;
    // The generic lambda accepts whatever arguments the page passes and only counts calls, so any
    // call at all fails the test.
    x.page->run_pipeline = [&calls](auto&&...) {
        ++calls;
        return pattern::PipelineResult{};
    };
    // The "no picture" row skips this step, so the missing picture must be caught before any field
    // is read.
    if (picture)
        x.choose_picture(x.f.picture("in/style.png"));
    if (!field.isEmpty())
        x.page->findChild<QLineEdit*>(field)->setText(text);
    // Clearing here means only boxes raised by the export click are counted, not any raised while
    // the picture was chosen.
    x.f.dialogs.clear();
    named<QPushButton>(x.page, "pattern_export_btn")->click();
    QVERIFY(!x.page->exporting());
    QCOMPARE(calls, 0);
    QCOMPARE(x.f.dialogs.calls.size(), 1);
    QCOMPARE(x.f.dialogs.last().kind, kind);
    QCOMPARE(x.f.dialogs.last().title, title);
    QCOMPARE(x.f.dialogs.last().text, message);
    // A refused export must not create the output folder, so all checks have to run before the
    // page makes its folder.
    QVERIFY(!QFileInfo::exists(x.page->output_dir()));
}

void PatternExportPageTest::engine_receives_the_inputs_data() {
    QTest::addColumn<QString>("sizes");
    QTest::addColumn<QString>("fit");
    QTest::addColumn<QStringList>("expected_sizes");
    QTest::addColumn<double>("expected_fit");
    // Sizes are trimmed and upper-cased, and the fit strength is clamped into 0..1: 1.5 becomes
    // 1.0 and -2 becomes 0.0.
    QTest::newRow("lower case, spaces, fit above 1") << "s , m"
                                                     << "1.5" << QStringList{"S", "M"} << 1.0;
    // Empty size text falls back to the single size M.
    QTest::newRow("empty sizes, fit below 0") << ""
                                              << "-2" << QStringList{"M"} << 0.0;
    // Repeated sizes reach the engine unchanged, "2xl" becomes "2XL", and the spaces around " 0.3
    // " are trimmed.
    QTest::newRow("repeats, 2xl") << "M,M,2xl"
                                  << " 0.3 " << QStringList{"M", "M", "2XL"} << 0.3;
}

void PatternExportPageTest::engine_receives_the_inputs() {
    QFETCH(QString, sizes);
    QFETCH(QString, fit);
    QFETCH(QStringList, expected_sizes);
    QFETCH(double, expected_fit);
    ExportFixture x;
    // The call record is shared so that the lambda, which may run on the export thread, fills the
    // same record the test reads after waiting.
    auto call = std::make_shared<Call>();
    x.page->run_pipeline = [call](const QString& image, const pattern::BodySpec& body, const QString& out,
                                  double weight, double seam, const QStringList& s, double fit_strength) {
        *call = Call{image, out, body, weight, seam, fit_strength, s};
        // The fake makes the output folder, so the page's file refresh after the export finds a
        // folder, even if it is empty.
        QDir().mkpath(out);
        return pattern::PipelineResult{QString(), QString()};  // no outdir: the page uses its own folder
    };
    const QString style = x.f.picture("in/style.png");
    x.choose_picture(style);
    // Only hip and weight are typed. The other body values checked below (bust 88, waist 68,
    // shoulder 38, height 168, seam 1) must therefore be the page's own default texts.
    named<QLineEdit>(x.page, "pex_hip_input")->setText(" 96.5 ");
    named<QLineEdit>(x.page, "pex_weight_input")->setText("220");
    named<QLineEdit>(x.page, "pex_sizes_input")->setText(sizes);
    named<QLineEdit>(x.page, "pex_fit_input")->setText(fit);
    named<QPushButton>(x.page, "pattern_export_btn")->click();
    QVERIFY(!named<QPushButton>(x.page, "pattern_export_btn")->isEnabled());  // one export at a time
    x.wait_export();
    QVERIFY(named<QPushButton>(x.page, "pattern_export_btn")->isEnabled());
    QCOMPARE(call->image_path, style);
    // The path is compared as given, so the page passes its relative per-user export folder
    // unchanged to the engine.
    QCOMPARE(call->output_dir, QStringLiteral("user_data/7/pattern_exports"));
    QCOMPARE(call->body.bust_cm, 88.0);
    QCOMPARE(call->body.waist_cm, 68.0);
    QCOMPARE(call->body.hip_cm, 96.5);
    QCOMPARE(call->body.shoulder_cm, 38.0);
    QCOMPARE(call->body.height_cm, 168.0);
    QCOMPARE(call->weight, 220.0);
    QCOMPARE(call->seam, 1.0);
    QCOMPARE(call->sizes, expected_sizes);
    QCOMPARE(call->fit, expected_fit);
    // When the engine returns no folder, the page records its own output_dir as the last export
    // folder.
    QCOMPARE(x.page->pattern_export_last_outdir.value_or(QString()), x.page->output_dir());
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("完成"));
    QCOMPARE(x.f.dialogs.last().text, QStringLiteral("工业版图导出完成，可在右侧打开文件。"));
}

// This runs the real engine twice into the same folder with different sizes, so the file list must
// show the files of both runs together.
void PatternExportPageTest::real_exports_accumulate_files() {
    ExportFixture x;
    // Before any export: the empty state.
    x.f.open<PatternExportPage>();
    // Before any export, the fit label and the file list show the empty state.
    QCOMPARE(named<QLabel>(x.page, "pattern_export_fit_label")->text(), QStringLiteral("拟合报告：暂无"));
    QCOMPARE(named<QListWidget>(x.page, "pattern_export_files")->count(), 0);

    x.choose_picture(x.garment("in/tee.png"));
    named<QLineEdit>(x.page, "pex_sizes_input")->setText("XS,XL");
    named<QPushButton>(x.page, "pattern_export_btn")->click();
    x.wait_export();
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("完成"));
    named<QLineEdit>(x.page, "pex_sizes_input")->setText("S,M");
    named<QPushButton>(x.page, "pattern_export_btn")->click();
    x.wait_export();
    QCOMPARE(x.f.dialogs.count("critical"), 0);

    QStringList names;
    for (int i = 0; i < named<QListWidget>(x.page, "pattern_export_files")->count(); ++i)
        names << named<QListWidget>(x.page, "pattern_export_files")->item(i)->text();
    // The list is sorted by name: XS,XL then S,M leave DXF and SVG files for all four sizes, plus
    // one JSON summary, one CSV and one diff report, 11 entries in total.
    QCOMPARE(names, (QStringList{"inferred_params_and_grading.json", "pattern_M.dxf", "pattern_M.svg",
                                 "pattern_S.dxf", "pattern_S.svg", "pattern_XL.dxf", "pattern_XL.svg",
                                 "pattern_XS.dxf", "pattern_XS.svg", "reviewer_size_check.csv",
                                 "size_diff_report.json"}));
    const QString out = *x.page->pattern_export_last_outdir;
    // Each list item shows only the file name as its text and carries the full path under
    // Qt::UserRole.
    QCOMPARE(named<QListWidget>(x.page, "pattern_export_files")->item(0)->data(Qt::UserRole).toString(),
             QDir(out).filePath("inferred_params_and_grading.json"));
    QCOMPARE(named<QLabel>(x.page, "pattern_export_status")->text(),
             QStringLiteral("导出完成：") + out + QStringLiteral("\n已生成 DXF/SVG/JSON/CSV。"));
    // The fit label is that of the second export's summary.
    QFile summary(QDir(out).filePath("inferred_params_and_grading.json"));
    QVERIFY(summary.open(QIODevice::ReadOnly));
    // The expected label is worked out from the summary the engine actually wrote, so the test
    // does not depend on the engine's error numbers. It only requires that the verdict is not
    // unreadable.
    const pattern_export::FitLabel expected = pattern_export::fit_label_from_summary(summary.readAll());
    QVERIFY(expected.state == pattern_export::FitLabel::State::pass ||
            expected.state == pattern_export::FitLabel::State::review);
    QCOMPARE(named<QLabel>(x.page, "pattern_export_fit_label")->text(), expected.text);
}

void PatternExportPageTest::engine_error_keeps_the_views_data() {
    // An empty value means the row uses the drawn garment picture instead of raw bytes.
    QTest::addColumn<QByteArray>("picture");  // empty: a good garment picture
    QTest::addColumn<QString>("bust");
    QTest::addColumn<QString>("reason");
    const QImage tshirt = pattern_fixtures::tshirt_image();
    // Each row either feeds the engine bytes it cannot use or, in the last row, a good picture
    // with a bust of 1e308. The box text must contain the row's reason.
    QTest::newRow("not a picture") << QByteArray("not a picture") << "88"
                                   << "无法读取图片";
    QTest::newRow("jpeg cut short") << pattern_fixtures::cut_short(tshirt, "jpeg") << "88"
                                    << "图片文件不完整";
    QTest::newRow("png cut short") << pattern_fixtures::cut_short(tshirt, "png") << "88"
                                   << "无法读取图片";
    QTest::newRow("drawing overflows") << QByteArray() << "1e308"
                                       << "版片坐标超出范围";
}

// The real engine refuses: the failure box, no pattern file, and the views keep their state.
void PatternExportPageTest::engine_error_keeps_the_views() {
    QFETCH(QByteArray, picture);
    QFETCH(QString, bust);
    QFETCH(QString, reason);
    ExportFixture x;
    QString path = x.garment("in/tee.png");
    // The raw bytes go to a file with a non-image suffix and replace the garment picture as the
    // chosen style.
    if (!picture.isEmpty()) {
        path = x.f.runtime.path("in/broken.img");
        pattern_fixtures::write_raw(path, picture);
    }
    x.choose_picture(path);
    named<QLineEdit>(x.page, "pex_bust_input")->setText(bust);
    named<QPushButton>(x.page, "pattern_export_btn")->click();
    x.wait_export();
    QCOMPARE(x.f.dialogs.last().kind, QStringLiteral("critical"));
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("导出失败"));
    QVERIFY2(x.f.dialogs.last().text.contains(reason), qPrintable(x.f.dialogs.last().text));
    // An empty list also passes when the folder was never made. Either way, no file may be left
    // behind by a failed run.
    QCOMPARE(QDir(x.page->output_dir()).entryList(QDir::Files), QStringList());
    // After a failure, the status, the fit label and the last folder keep their state from before
    // the click.
    QCOMPARE(named<QLabel>(x.page, "pattern_export_status")->text(),
             QStringLiteral("尚未生成，请先填写参数并点击导出。"));
    QCOMPARE(named<QLabel>(x.page, "pattern_export_fit_label")->text(), QStringLiteral("拟合报告：暂无"));
    QVERIFY(!x.page->pattern_export_last_outdir);
}

// The summary is written by hand and the refresh is called directly, with no engine involved, to
// check how the label reacts to each state of the summary.
void PatternExportPageTest::unreadable_summary_and_kept_label() {
    ExportFixture x;
    const QString out = x.page->output_dir();
    QVERIFY(QDir().mkpath(out));
    // The refresh reads from the recorded last export folder, so it is set before the first
    // refresh.
    x.page->pattern_export_last_outdir = out;
    QFile good(QDir(out).filePath("inferred_params_and_grading.json"));
    QVERIFY(good.open(QIODevice::WriteOnly));
    // The MAE values are written as 2 before and 1 after, and no structure values are given. As
    // the values test shows, missing values count as 0, so both errors pass and the label takes
    // the pass heading.
    good.write(R"({"fit_report":{"before_mae":2,"after_mae":1,"improvement":1}})");
    good.close();
    x.page->_refresh_pattern_export_preview();
    QVERIFY(named<QLabel>(x.page, "pattern_export_fit_label")
                ->text()
                .startsWith(QStringLiteral("拟合效果：合格\n")));

    // Without the summary the label keeps its text; the list still fills.
    QVERIFY(QFile::rename(good.fileName(), QDir(out).filePath("old.json")));
    // With the summary gone, the label keeps its last text while the list is rebuilt from the
    // folder, which now holds only old.json.
    x.page->_refresh_pattern_export_preview();
    QVERIFY(named<QLabel>(x.page, "pattern_export_fit_label")
                ->text()
                .startsWith(QStringLiteral("拟合效果：合格\n")));
    QCOMPARE(named<QListWidget>(x.page, "pattern_export_files")->count(), 1);

    QFile bad(QDir(out).filePath("inferred_params_and_grading.json"));
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("{");
    bad.close();
    // A summary that is not valid JSON switches the label to the read-failure text and the warning
    // colour. The list still counts both JSON files.
    x.page->_refresh_pattern_export_preview();
    QCOMPARE(named<QLabel>(x.page, "pattern_export_fit_label")->text(),
             QStringLiteral("拟合报告读取失败，请检查导出 JSON"));
    QCOMPARE(text_colour(named<QLabel>(x.page, "pattern_export_fit_label")), QColor("#9A3412"));
    QCOMPARE(named<QListWidget>(x.page, "pattern_export_files")->count(), 2);

    // The folder went away: the empty state again.
    QVERIFY(QDir(out).removeRecursively());
    // With the folder removed, both views return to the empty state and the label goes back to its
    // normal colour.
    x.page->_refresh_pattern_export_preview();
    QCOMPARE(named<QLabel>(x.page, "pattern_export_fit_label")->text(), QStringLiteral("拟合报告：暂无"));
    QCOMPARE(text_colour(named<QLabel>(x.page, "pattern_export_fit_label")), QColor("#14532D"));
    QCOMPARE(named<QListWidget>(x.page, "pattern_export_files")->count(), 0);
}

void PatternExportPageTest::open_selected_file() {
    ExportFixture x;
    // The fake shell catches every open request and replaces itself as the global shell only for
    // this test's scope.
    FakeShell shell;
    const QString out = x.page->output_dir();
    QVERIFY(QDir().mkpath(out));
    for (const char* name : {"pattern_M.dxf", "pattern_M.svg"}) {
        // Opening a file for writing creates it empty, which is enough for it to show up in the
        // list.
        QFile f(QDir(out).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    x.page->pattern_export_last_outdir = out;
    x.page->_refresh_pattern_export_preview();
    QCOMPARE(named<QListWidget>(x.page, "pattern_export_files")->count(), 2);

    // With nothing selected, the page answers with an information box and does not contact the
    // shell.
    named<QPushButton>(x.page, "pattern_export_open_btn")->click();
    QCOMPARE(x.f.dialogs.last().kind, QStringLiteral("information"));
    QCOMPARE(x.f.dialogs.last().text, QStringLiteral("请先选择文件"));

    // Row 1 is pattern_M.svg because the list is sorted by name and .dxf sorts before .svg.
    named<QListWidget>(x.page, "pattern_export_files")->setCurrentRow(1);
    named<QPushButton>(x.page, "pattern_export_open_btn")->click();
    QCOMPARE(shell.opened.size(), 1);
    // The page opens the absolute path as a local file URL, even though the output folder path is
    // relative.
    QCOMPARE(shell.opened.at(0),
             QUrl::fromLocalFile(QFileInfo(QDir(out).filePath("pattern_M.svg")).absoluteFilePath()));

    // The shell now reports failure. The URL is still recorded, so this click raises the count of
    // opened URLs to 2.
    shell.answer = false;
    named<QPushButton>(x.page, "pattern_export_open_btn")->click();
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("打开失败"));

    // For a file that is gone, the page checks for it before calling the shell. The count staying
    // at 2 proves the shell was not contacted.
    QVERIFY(QFile::remove(QDir(out).filePath("pattern_M.svg")));
    named<QPushButton>(x.page, "pattern_export_open_btn")->click();
    QCOMPARE(x.f.dialogs.last().title, QStringLiteral("提示"));
    QCOMPARE(x.f.dialogs.last().text, QStringLiteral("文件不存在"));
    QCOMPARE(shell.opened.size(), 2);
}

void PatternExportPageTest::thumbnail_moves_to_front() {
    ExportFixture x;
    Services& w = x.f.ws();
    // There are 14 generated pictures, two more than the strip shows.
    QStringList files;
    for (int i = 0; i < 14; ++i)
        files << x.f.picture(QStringLiteral("user_data/7/generated_images/g%1.png").arg(i));
    // Inserting from g13 down to g0 at index 0 leaves the history in order g0 to g13, so g0 is the
    // newest.
    for (int i = 13; i >= 0; --i)
        w.library.histories.generated_history.insert(0, files.at(i));
    w.library.histories.lineart_history.insert(0, x.f.picture("user_data/7/lineart_images/l.png"));
    // The entry with an empty path is skipped, so the line-art strip shows only the one real
    // picture.
    w.library.histories.lineart_history.insert(1, QString());  // no path: skipped
    x.f.open<PatternExportPage>();
    HistoryStrip* strip = named<HistoryStrip>(x.page, "pattern_export_style_strip");
    // With 14 entries, the style strip shows 12 thumbnails.
    QCOMPARE(strip->thumbnail_count(), 12);
    QCOMPARE(named<HistoryStrip>(x.page, "pattern_export_lineart_strip")->thumbnail_count(), 1);

    // The fifth thumbnail, at index 4, belongs to the fifth history entry, g4.
    auto* fifth = qobject_cast<ThumbButton*>(strip->thumbnail(4));
    QCOMPARE(fifth->image_path, files.at(4));
    // Clicking loads g4 into the style area and moves it to the front of the history: g4 comes
    // first, g0 second, and the size stays 14.
    fifth->click();
    QCOMPARE(named<DragDropUploadArea>(x.page, "pattern_export_style_area")->current_image_path, files.at(4));
    QVERIFY(!named<DragDropUploadArea>(x.page, "pattern_export_style_area")->current_pixmap.isNull());
    QCOMPARE(w.library.histories.generated_history.paths().at(0), files.at(4));
    QCOMPARE(w.library.histories.generated_history.paths().at(1), files.at(0));
    QCOMPARE(w.library.histories.generated_history.images().at(0).path(),
             files.at(4));  // picture and path moved together
    QCOMPARE(w.library.histories.generated_history.size(), 14);
    QCOMPARE(w.library.histories.style_history.size(), 0);  // no copy
    // The strip is rebuilt after the move, so its first thumbnail is now g4.
    QCOMPARE(qobject_cast<ThumbButton*>(strip->thumbnail(0))->image_path, files.at(4));
}

QOVA_TEST_MAIN(PatternExportPageTest)
#include "test_pattern_export_page.moc"
