// Views of entries as a studio's archive grows: what a view holds and decodes stays with what is on
// screen, previews are kept once within a budget, and a run's results land at the head in place.
#include "entry_views.h"
#include "named_child.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/services/entry_view.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/preview_store.h"
#include "ui/studios/fabric_replace/fabric_replace_page.h"
#include "ui/studios/kit/history_strip.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Entries of files that are not there: each still costs its view a decode attempt when it is seen, so
// the count of attempts measures what the view asked for without writing thousands of pictures.
QVector<ViewEntry> missing_entries(int n, const QString& dir) {
    QVector<ViewEntry> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        ViewEntry entry;
        entry.path = dir + QStringLiteral("/result_%1.png").arg(i);
        entry.full_size = QSize(300, 420);
        out.append(entry);
    }
    return out;
}

bool settled(const PreviewStore& store) {
    return QTest::qWaitFor([&store] { return store.waiting() == 0 && store.decodes_started() > 0; },
                           qova_test::kWaitMs) &&
           QTest::qWaitFor(
               [&store] {
                   QTest::qWait(20);
                   return store.waiting() == 0;
               },
               qova_test::kWaitMs);
}

QImage square(int side, QColor colour) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

}  // namespace

class EntryViewsTest : public QObject {
    Q_OBJECT

  private slots:
    void a_view_costs_what_is_on_screen_data();
    void a_view_costs_what_is_on_screen();
    void the_store_keeps_one_preview_per_file_within_its_budget();
    void a_strip_paints_cells_not_widgets();
    void a_run_lands_at_the_head_in_place();
};

void EntryViewsTest::a_view_costs_what_is_on_screen_data() {
    QTest::addColumn<int>("entries");
    QTest::newRow("100") << 100;
    QTest::newRow("1,000") << 1000;
    QTest::newRow("10,000") << 10000;
}

// The same widgets and about the same decodes for a hundred entries as for ten thousand; scrolling to
// the end asks for the cells there, not for those scrolled past.
void EntryViewsTest::a_view_costs_what_is_on_screen() {
    QFETCH(int, entries);
    QTemporaryDir dir;
    PreviewStore store;
    QWidget host;
    host.resize(700, 900);
    auto* layout = new QVBoxLayout(&host);
    auto* view = new EntryView(EntryLook::result_slot(), &host, &store);
    layout->addWidget(view);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    const int widgets_empty = view->findChildren<QWidget*>().size();

    view->entries()->reset(missing_entries(entries, dir.path()));
    QVERIFY(settled(store));
    // Rows of cells 302 high (12 apart) within the viewport and the margin above and below it, two a row.
    const int row = 302 + 12;
    const int bound = 2 * ((view->viewport()->height() + 2 * EntryView::kPreviewMargin) / row + 2);
    QVERIFY2(
        store.decodes_started() <= bound,
        qPrintable(QStringLiteral("%1 decodes for %2 entries").arg(store.decodes_started()).arg(entries)));
    QCOMPARE(view->findChildren<QWidget*>().size(), widgets_empty);
    const int at_top = store.decodes_started();

    // Every entry is reachable: the last one once the batches of the layout are in.
    QVERIFY(QTest::qWaitFor([view, entries] { return view->entry_rect(entries - 1).isValid(); },
                            qova_test::kWaitMs));
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    QVERIFY(QTest::qWaitFor([view] { return view->wished_rows().first > 0; }, qova_test::kWaitMs) ||
            entries <= bound);
    QVERIFY(settled(store));
    QVERIFY(view->viewport()->rect().intersects(view->entry_rect(entries - 1)));
    QVERIFY2(store.decodes_started() - at_top <= bound,
             qPrintable(QStringLiteral("%1 more decodes at the end").arg(store.decodes_started() - at_top)));
    QCOMPARE(view->findChildren<QWidget*>().size(), widgets_empty);
    QVERIFY(view->wished_rows().second - view->wished_rows().first < bound);
}

void EntryViewsTest::the_store_keeps_one_preview_per_file_within_its_budget() {
    // Three previews of 100 x 100 fit (40,000 bytes each); a fourth drops the least recently shown.
    PreviewStore store(3 * 40000);
    store.put(QStringLiteral("a"), square(100, Qt::red));
    store.put(QStringLiteral("b"), square(100, Qt::green));
    store.put(QStringLiteral("c"), square(100, Qt::blue));
    QVERIFY(!store.find(QStringLiteral("a")).isNull());  // a is now the most recent
    store.put(QStringLiteral("d"), square(100, Qt::black));
    QCOMPARE(store.held(), 3);
    QVERIFY(store.used_bytes() <= store.budget());
    QVERIFY(store.find(QStringLiteral("b")).isNull());
    QVERIFY(!store.find(QStringLiteral("a")).isNull());
    store.forget(QStringLiteral("a"));
    QVERIFY(store.find(QStringLiteral("a")).isNull());
    QCOMPARE(store.used_bytes(), 2 * 40000);

    // Two viewers wanting one file cost one decode; a damaged file is tried once, then known.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("p.png"));
    QVERIFY(square(64, Qt::cyan).save(picture));
    const QString damaged = dir.filePath(QStringLiteral("d.png"));
    QFile file(damaged);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a picture") > 0);
    file.close();
    PreviewStore shared;
    QObject first, second;
    QSignalSpy arrived(&shared, &PreviewStore::arrived);
    shared.want(&first, {{picture, {}}, {damaged, {}}});
    shared.want(&second, {{picture, {}}});
    QVERIFY(QTest::qWaitFor([&arrived] { return arrived.size() == 2; }, qova_test::kWaitMs));
    QCOMPARE(shared.decodes_started(), 2);
    QCOMPARE(shared.find(picture).size(), QSize(64, 64));
    QVERIFY(shared.failed(damaged));
    shared.want(&second, {{picture, {}}, {damaged, {}}});
    QCOMPARE(shared.decodes_started(), 2);
}

// The fabric page's strips list every entry of a long history through one view each.
void EntryViewsTest::a_strip_paints_cells_not_widgets() {
    StudioFixture f;
    FabricReplacePage* page = f.page<FabricReplacePage>();
    auto* strip = named<TileStrip>(page, "fabric_style_strip");
    f.host->show();
    const int widgets = strip->findChildren<QWidget*>().size();
    ImageHistory& history = f.ws().library.histories.style_history;
    {
        const ImageHistory::Batch batch(history);
        for (int i = 0; i < 2000; ++i)
            history.insert(
                0, HistoryImage::from_image(QStringLiteral("/nowhere/s%1.png").arg(i), square(8, Qt::gray)));
    }
    page->shown();
    QCOMPARE(strip->thumbnail_count(), 2000);
    QCOMPARE(strip->thumbnail_path(0), QStringLiteral("/nowhere/s1999.png"));
    QCOMPARE(strip->findChildren<QWidget*>().size(), widgets);
    // Tiles 128 wide, 8 apart, in one row.
    QCOMPARE(laid_out_rect(strip, 1).left() - laid_out_rect(strip, 0).left(), 136);
    QCOMPARE(laid_out_rect(strip, 1).top(), laid_out_rect(strip, 0).top());
}

// A run's results reach the grid as rows at its head: nothing is rebuilt, earlier entries keep their
// place after them, and the loading cell goes.
void EntryViewsTest::a_run_lands_at_the_head_in_place() {
    StudioFixture f;
    FabricReplacePage* page = f.page<FabricReplacePage>();
    ImageHistory& history = f.ws().library.histories.generated_history;
    for (int i = 0; i < 2000; ++i)
        history.insert(
            0, HistoryImage::from_image(QStringLiteral("/nowhere/g%1.png").arg(i), square(8, Qt::gray)));
    page->shown();
    auto* results = named<EntryView>(page, "fabric_replace_page_results");
    QCOMPARE(results->entries()->entry_count(), 2000);
    QSignalSpy resets(results->entries(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(results->entries(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&history, &ImageHistory::changed);

    results->show_loading(designer::_create_result_loading_slot());
    QVERIFY(designer::is_loading_widget(results->loading_widget()));
    {
        // As the run's copies are added: one change told for the run, each entry inserted.
        const ImageHistory::Batch batch(history);
        history.insert(0, HistoryImage::from_image(QStringLiteral("/nowhere/new_a.png"), square(8, Qt::red)));
        history.insert(0, HistoryImage::from_image(QStringLiteral("/nowhere/new_b.png"), square(8, Qt::red)));
    }
    results->clear_loading();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(resets.size(), 0);
    QCOMPARE(inserted.size(), 3);  // the loading cell and the two results
    QCOMPARE(results->entries()->rowCount(), 2002);
    QCOMPARE(view_paths(results).mid(0, 3),
             (QStringList{QStringLiteral("/nowhere/new_b.png"), QStringLiteral("/nowhere/new_a.png"),
                          QStringLiteral("/nowhere/g1999.png")}));
    QVERIFY(!results->entries()->loading());
}

QOVA_TEST_MAIN(EntryViewsTest)
#include "test_entry_views.moc"
