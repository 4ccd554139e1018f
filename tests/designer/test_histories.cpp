// Per-user folders, the five image histories (loading, previews, alignment, deletes), the loading
// slots and rows, opening and revealing files, and the hover preview.
#include "dialog_recorder.h"
#include "temp_runtime.h"
#include "waits.h"

#include "core/platform.h"
#include "imaging/decode.h"
#include "test_main.h"
#include "ui/common/desktop_shell.h"
#include "ui/services/hover_preview.h"
#include "ui/services/image_histories.h"
#include "ui/services/image_locations.h"
#include "ui/services/loading_indicators.h"
#include "ui/services/user_folders.h"
#include "ui/widgets/spinner_widget.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

namespace {

// Makes the parent folders first, because the tests write into per-user folders that may not exist
// yet. A null format lets QImage::save choose the format from the file suffix. QVERIFY only
// returns from this helper, so a failed save is recorded but the calling test keeps running.
void write_image(const QString& path, const QSize& size, const QColor& color, const char* format = nullptr) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QVERIFY2(image.save(path, format), qPrintable(path));
}

// Writes arbitrary bytes under any name, which lets a test make files that carry an image suffix
// but hold no valid image.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sets the modification time in whole seconds since the epoch. The loader orders entries by it, so
// tests pin each file's time to fix the expected order. setFileTime needs an open file, hence the
// ReadWrite open.
void set_mtime(const QString& path, qint64 secs) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::fromSecsSinceEpoch(secs), QFileDevice::FileModificationTime));
}

// Bitwise CRC-32 over the data, starting from all ones and inverted at the end; it matches the
// checksum PNG stores after each chunk, so an edited header still passes the check.
quint32 crc32(const QByteArray& data) {
    quint32 c = 0xFFFFFFFFu;
    for (char ch : data) {
        c ^= quint8(ch);
        // (0u - (c & 1u)) is all ones when the low bit is set and zero otherwise, so the constant
        // is XORed in only for odd values, with no branch.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// A PNG whose header claims a size above the decoding limit.
QByteArray png_claiming(quint32 width, quint32 height) {
    // Starts from a real 1x1 PNG, so every chunk other than the patched header fields stays valid.
    QImage tiny(1, 1, QImage::Format_RGB32);
    tiny.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tiny.save(&buffer, "PNG");
    // Writes v big-endian at byte offset at, the byte order PNG uses for its integers.
    auto put32 = [&](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    // The header chunk's data starts at offset 16: an 8-byte signature, a 4-byte length and a
    // 4-byte chunk type. Width comes first, then height at 20.
    put32(16, width);
    put32(20, height);
    // The header checksum sits at 29 and covers 17 bytes from offset 12: the 4-byte type plus 13
    // bytes of header data. Without it the file would fail as corrupt rather than as too large.
    put32(29, crc32(bytes.mid(12, 17)));
    return bytes;
}

// Returns null for an empty cell, so a test can check that a cell was left empty without first
// checking that an item exists.
QWidget* at(QGridLayout* grid, int row, int column) {
    QLayoutItem* item = grid->itemAtPosition(row, column);
    return item ? item->widget() : nullptr;
}

// False both when the loading widget has no spinner and when its spinner has stopped.
bool spinning(QWidget* loading_widget) {
    auto* spinner = qobject_cast<SpinnerWidget*>(designer::loading_spinner_of(loading_widget));
    return spinner && spinner->is_running();
}

// Objects released with deleteLater go away only when DeferredDelete events are processed. This
// forces that, so a QPointer to a removed loading widget reads null afterwards.
void flush_deletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Installs itself as the global shell for its lifetime and removes itself on destruction, so it
// must live on the test's stack. It records each URL and command instead of acting, and answers
// with result.
class FakeShell : public desktop_shell::Shell {
  public:
    FakeShell() { desktop_shell::set_shell(this); }
    ~FakeShell() override { desktop_shell::set_shell(nullptr); }
    bool open_url(const QUrl& url) override {
        urls << url;
        return result;
    }
    bool start_detached(const QString& program, const QStringList& arguments) override {
        programs << (QStringList{program} + arguments);
        return result;
    }
    bool result = true;
    QList<QUrl> urls;
    QList<QStringList> programs;
};

// Checks both that the path list matches and that the image list holds the same paths in the same
// order, since a history keeps the two lists side by side.
void check_aligned(const ImageHistory& h, const QStringList& expected) {
    QCOMPARE(h.paths(), expected);
    QCOMPARE(h.images().size(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        QCOMPARE(h.images().at(i).path(), expected.at(i));
}

}  // namespace

class HistoriesTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after every test function. It drops the forced OS set by reveal_image_file, so no row's
    // platform leaks into later tests.
    void cleanup() { platform::set_os_for_testing(std::nullopt); }

    // Only a whole number is accepted, given either as a number or as digits with surrounding
    // spaces trimmed. Fractions, NaN, booleans, lists, empty or absent values, and text with any
    // other character give 0. For example, 42.0 gives 42, while 4.5 and "5/6" give 0.
    void parse_user_id_data() {
        QTest::addColumn<QVariant>("id");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("int") << QVariant(42) << qint64(42);
        QTest::newRow("json double") << QVariant(42.0) << qint64(42);
        QTest::newRow("fraction") << QVariant(4.5) << qint64(0);
        QTest::newRow("text") << QVariant(" 17 ") << qint64(17);
        QTest::newRow("path text") << QVariant("../../etc") << qint64(0);
        QTest::newRow("digits then text") << QVariant("5a") << qint64(0);
        QTest::newRow("separator inside") << QVariant("5/6") << qint64(0);
        QTest::newRow("empty") << QVariant("") << qint64(0);
        QTest::newRow("absent") << QVariant() << qint64(0);
        QTest::newRow("bool") << QVariant(true) << qint64(0);
        QTest::newRow("list") << QVariant(QVariantList{1}) << qint64(0);
        QTest::newRow("nan") << QVariant(qQNaN()) << qint64(0);
    }
    void parse_user_id() {
        QFETCH(QVariant, id);
        QFETCH(qint64, expected);
        QCOMPARE(UserFolders::parse_user_id(id), expected);
    }

    // The folder paths are relative, so they resolve inside the TempRuntime folder. The test
    // deletes one history folder, loads (which must quietly give an empty history) and checks that
    // create() makes the folder again.
    void folders_are_made_and_made_again() {
        TempRuntime rt;
        const UserFolders f(5);
        QCOMPARE(f.user_data_dir, QStringLiteral("user_data/5"));
        QCOMPARE(f.lineart_images_dir, QStringLiteral("user_data/5/lineart_images"));
        QVERIFY(f.create());
        for (const QString& d : {f.style_images_dir, f.fabric_images_dir, f.generated_images_dir,
                                 f.pattern_extract_dir, f.lineart_images_dir})
            QVERIFY2(QFileInfo(rt.path(d)).isDir(), qPrintable(d));
        write_image(rt.path(f.lineart_images_dir + "/a.png"), QSize(8, 8), Qt::red);
        QVERIFY(QDir(rt.path(f.lineart_images_dir)).removeRecursively());
        ImageHistories h;
        h.load_history_images(f);
        QVERIFY(h.lineart_history.isEmpty());
        QVERIFY(f.create());
        QVERIFY(QFileInfo(rt.path(f.lineart_images_dir)).isDir());
    }

    // The files cover each skip case: plain text, a .png full of garbage, a PNG whose header
    // claims too large a size, and a folder named like a picture. The upper-case .PNG suffix must
    // still be accepted.
    void loader_orders_newest_first_and_skips_what_is_not_a_picture() {
        TempRuntime rt;
        const UserFolders f(3);
        QVERIFY(f.create());
        const QString dir = f.style_images_dir;
        write_image(dir + "/A.PNG", QSize(40, 30), Qt::red, "PNG");
        write_image(dir + "/b.jpeg", QSize(30, 40), Qt::blue, "JPEG");
        write_bytes(dir + "/notes.txt", "not an image");
        write_bytes(dir + "/c.png", "garbage, not a png");
        write_bytes(dir + "/huge.png", png_claiming(20000, 20000));
        QVERIFY(QDir().mkpath(dir + "/folder.gif"));
        // The header really reads 20000x20000, so huge.png is dropped for its claimed size even
        // though it is the newest file and otherwise readable.
        QCOMPARE(imaging::header_size(dir + "/huge.png", imaging::Exif::Ignore), QSize(20000, 20000));
        set_mtime(dir + "/A.PNG", 1000);
        set_mtime(dir + "/b.jpeg", 2000);
        set_mtime(dir + "/c.png", 3000);
        set_mtime(dir + "/huge.png", 4000);

        ImageHistories h;
        // Loaded quietly: the window loads once its pages are built, and they fill when first shown.
        QSignalSpy style_changes(&h.style_history, &ImageHistory::changed);
        // Giving the cache before loading must still not decode or announce anything while
        // loading.
        h.set_cache(std::make_shared<PreviewCache>(QStringLiteral("cache")));
        h.load_history_images(f);
        QCOMPARE(style_changes.count(), 0);
        // Newest first by modification time: b.jpeg (2000) comes before A.PNG (1000). c.png (3000)
        // and huge.png (4000) are newer but skipped.
        check_aligned(h.style_history, {dir + "/b.jpeg", dir + "/A.PNG"});
        // The size comes from the file's header: 40x30 as written, with nothing decoded.
        QCOMPARE(h.style_history.images().at(1).size(), QSize(40, 30));
        // Skipped files stay on disk.
        QVERIFY(QFile::exists(dir + "/c.png"));
        QVERIFY(h.fabric_history.isEmpty());
    }

    // Ties in modification time must keep the order the folder listing gives, not an order by name
    // or a reordered one.
    void loader_keeps_folder_order_for_equal_times() {
        TempRuntime rt;
        const QString dir = QStringLiteral("pics");
        // Enough files that an unstable sort would show.
        for (int i = 0; i < 40; ++i) {
            // Because 17 and 40 share no factor, i*17 % 40 names each of f0 to f39 exactly once,
            // written out of name order.
            const QString name = dir + QStringLiteral("/f%1.png").arg((i * 17) % 40);
            write_image(name, QSize(4, 4), Qt::green);
            set_mtime(name, 5000);
        }
        write_image(dir + "/new.png", QSize(4, 4), Qt::green);
        set_mtime(dir + "/new.png", 6000);
        QStringList expected{dir + "/new.png"};
        // The expected tie order is the order an unsorted directory listing returns, after
        // new.png, which is newer at 6000.
        for (const QString& name : QDir(dir).entryList(QDir::Files, QDir::Unsorted))
            if (name != QLatin1String("new.png"))
                expected << dir + "/" + name;
        QStringList got;
        for (const HistoryImage& image : ImageHistories::load_folder(dir))
            got << image.path();
        QCOMPARE(got, expected);
        // A folder that does not exist gives an empty list rather than an error.
        QVERIFY(ImageHistories::load_folder(QStringLiteral("missing")).isEmpty());
    }

    void each_history_loads_its_own_folder() {
        TempRuntime rt;
        const UserFolders f(9);
        QVERIFY(f.create());
        const QStringList dirs{f.style_images_dir, f.fabric_images_dir, f.generated_images_dir,
                               f.pattern_extract_dir, f.lineart_images_dir};
        for (const QString& d : dirs)
            write_image(d + "/x.png", QSize(6, 6), Qt::gray);
        ImageHistories h;
        h.load_history_images(f);
        // This array follows the same order as dirs, so index i pairs each history with its own
        // folder.
        const ImageHistory* histories[] = {&h.style_history, &h.fabric_history, &h.generated_history,
                                           &h.pe_history, &h.lineart_history};
        for (int i = 0; i < 5; ++i)
            check_aligned(*histories[i], {dirs[i] + "/x.png"});
    }

    // Loading reads only headers. Decoding happens on the first call for a preview, and only that
    // decode writes a file into the preview cache.
    void previews_are_decoded_when_first_needed() {
        TempRuntime rt;
        const UserFolders f(1);
        QVERIFY(f.create());
        write_image(f.generated_images_dir + "/tall.png", QSize(640, 1280), Qt::blue);
        write_image(f.generated_images_dir + "/small.png", QSize(100, 50), Qt::red);
        // Makes small.png the older file, so tall.png sits at index 0.
        set_mtime(f.generated_images_dir + "/small.png", 1000);
        auto cache = std::make_shared<PreviewCache>(f.preview_cache_dir());
        ImageHistories h(cache);
        h.load_history_images(f);
        QCOMPARE(h.generated_history.size(), 2);
        // Building read headers only: nothing decoded, nothing cached yet.
        QVERIFY(QDir(f.preview_cache_dir()).entryList(QDir::Files).isEmpty());
        const HistoryImage tall = h.generated_history.images().at(0);
        QCOMPARE(tall.size(), QSize(640, 1280));
        // The preview fits a 320-pixel box with the aspect kept: 640x1280 scales by a quarter to
        // 160x320.
        QCOMPARE(tall.preview().size(), QSize(160, 320));
        QCOMPARE(tall.preview().pixelColor(80, 160), QColor(Qt::blue));
        // The thumbnail is scaled from the preview to fit 72x72: 160x320 halves twice to 36x72.
        QCOMPARE(tall.thumbnail(QSize(72, 72), nullptr).size(), QSize(36, 72));
        QCOMPARE(tall.full().size(), QSize(640, 1280));
        // Exactly one entry: only tall.png's preview has been asked for so far.
        QCOMPARE(QDir(f.preview_cache_dir()).entryList(QDir::Files).size(), 1);
        // A picture already inside the box is not enlarged: 100x50 stays as it is.
        QCOMPARE(h.generated_history.images().at(1).preview().size(), QSize(100, 50));
    }

    // The cache entry for a file is named from its path, size and modification time. A changed
    // file therefore maps to a new entry and is decoded again.
    void disk_previews_are_keyed_by_path_size_and_time() {
        TempRuntime rt;
        const QString path = QStringLiteral("user_data/1/style_images/p.png");
        write_image(path, QSize(800, 400), Qt::blue);
        set_mtime(path, 1000);
        auto cache = std::make_shared<PreviewCache>(QStringLiteral("user_data/1/.preview_cache"));
        // 800x400 fits the 320 box as 320x160, and that decode writes the cache entry.
        QCOMPARE(HistoryImage::from_file(path, cache).preview().size(), QSize(320, 160));
        const QString kept = cache->entry_path(path);
        QVERIFY(QFile::exists(kept));
        // The kept preview is what a later session shows: make it tell itself apart.
        write_image(kept, QSize(320, 160), Qt::red, "PNG");
        QCOMPARE(HistoryImage::from_file(path, cache).preview().pixelColor(10, 10), QColor(Qt::red));
        // A changed file is decoded again.
        set_mtime(path, 2000);
        QVERIFY(cache->entry_path(path) != kept);
        QCOMPARE(HistoryImage::from_file(path, cache).preview().pixelColor(10, 10), QColor(Qt::blue));
        // A preview cache that cannot be written only costs the decode.
        write_bytes(QStringLiteral("blocked"), "a file where the folder would be");
        auto blocked = std::make_shared<PreviewCache>(QStringLiteral("blocked/cache"));
        QCOMPARE(HistoryImage::from_file(path, blocked).preview().size(), QSize(320, 160));
    }

    // Each step applies the same change to the history and to a plain QStringList model. It then
    // checks that both lists match and that changed fired once exactly when the model differs. The
    // model runs a to [b,a] to [b,c,a] to [b,c,a,d] to [gone,b,c,a,d], then after the removals and
    // moves to [gone,b,a] and finally to [a].
    void inserts_and_removals_keep_the_lists_aligned() {
        TempRuntime rt;
        for (const char* n : {"a", "b", "c", "d"})
            write_image(QStringLiteral("%1.png").arg(QLatin1String(n)), QSize(4, 4), Qt::red);
        ImageHistory h;
        QStringList model;
        // Every change of the entries or their order is announced once; a step that changes nothing is not.
        QSignalSpy changes(&h, &ImageHistory::changed);
        auto step = [&](auto op, auto model_op) {
            const QStringList before = model;
            const int announced = changes.count();
            op();
            model_op();
            check_aligned(h, model);
            QCOMPARE(changes.count() - announced, model != before ? 1 : 0);
        };
        step([&] { h.insert(0, QStringLiteral("a.png")); }, [&] { model.insert(0, "a.png"); });
        step([&] { h.insert(0, QStringLiteral("b.png")); }, [&] { model.insert(0, "b.png"); });
        // An insert may come with its own picture in place of a file to read.
        step([&] { h.insert(1, QStringLiteral("c.png"), QImage(QSize(8, 8), QImage::Format_RGB32)); },
             [&] { model.insert(1, "c.png"); });
        // Indexes out of range are clamped: 99 appends and -5 inserts at the front.
        step([&] { h.insert(99, QStringLiteral("d.png")); }, [&] { model.append("d.png"); });
        step([&] { h.insert(-5, QStringLiteral("gone.png")); }, [&] { model.insert(0, "gone.png"); });
        QVERIFY(h.images().at(0).isNull());  // the page's entry stays, without a picture
        step([&] { QVERIFY(h.remove_at(2)); }, [&] { model.removeAt(2); });
        step([&] { QVERIFY(!h.remove_at(7)); }, [] {});
        step([&] { QVERIFY(!h.remove_at(-1)); }, [] {});
        // Moving index 3 to the front turns [gone,b,a,d] into [d,gone,b,a].
        step([&] { QVERIFY(h.move_to_front(3)); }, [&] { model.move(3, 0); });
        // Index 4 equals the size, so the move is refused.
        step([&] { QVERIFY(!h.move_to_front(4)); }, [] {});
        // Moving the front entry reports success but changes nothing, so nothing is announced.
        step([&] { QVERIFY(h.move_to_front(0)); }, [] {});
        step([&] { QVERIFY(h.remove_at(0)); }, [&] { model.removeAt(0); });
        QCOMPARE(h.index_of(QStringLiteral("a.png")), model.indexOf("a.png"));
        step([&] { h.clear(); }, [&] { model.clear(); });
        // Clearing an empty history is not announced.
        step([&] { h.clear(); }, [] {});
        step([&] { h.assign({HistoryImage::from_file(QStringLiteral("a.png"))}); },
             [&] { model = QStringList{"a.png"}; });
    }

    // Entries are inserted in this order: a file inside the folder, an absolute path outside it, a
    // path that climbs out with "..", a link inside that points outside, and a file that never
    // existed. Each delete takes the entry at index 0, so the five are deleted in that order.
    void deletes_stay_inside_the_user_folder() {
        TempRuntime rt;
        const UserFolders f(4);
        QVERIFY(f.create());
        const QString inside = f.generated_images_dir + "/in.png";
        const QString outside = rt.home() + "/outside.png";
        const QString escaping = f.generated_images_dir + "/../../../esc.png";
        const QString link = f.generated_images_dir + "/link.png";
        write_image(inside, QSize(4, 4), Qt::red);
        write_image(outside, QSize(4, 4), Qt::red);
        write_image(rt.path("esc.png"), QSize(4, 4), Qt::red);
        QVERIFY(QFile::link(outside, link));
        auto cache = std::make_shared<PreviewCache>(f.preview_cache_dir());
        ImageHistory h(cache);
        for (const QString& p : {inside, outside, escaping, link, QStringLiteral("never_there.png")})
            h.insert(h.size(), p);
        // Asking for the preview writes its cache entry, so the first delete can be shown to
        // remove that entry too.
        h.images().at(0).preview();
        QVERIFY(QFile::exists(cache->entry_path(inside)));
        const QString kept_preview = cache->entry_path(inside);

        QVERIFY(ImageHistories::delete_entry(h, 0, f));
        QVERIFY(!QFile::exists(inside));
        QVERIFY(!QFile::exists(kept_preview));
        // The entry leaves the history and the call succeeds, but a file outside the user folder
        // stays on disk.
        QVERIFY(ImageHistories::delete_entry(h, 0, f));
        QVERIFY(QFile::exists(outside));
        // The ".." path resolves outside the user folder, so its file is kept as well.
        QVERIFY(ImageHistories::delete_entry(h, 0, f));
        QVERIFY(QFile::exists(rt.path("esc.png")));
        // The link itself lies in the folder; what it points at is left alone.
        QVERIFY(ImageHistories::delete_entry(h, 0, f));
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists(outside));
        // Only one entry is left, so index 5 is out of range and nothing is removed.
        QVERIFY(!ImageHistories::delete_entry(h, 5, f));
        // An entry whose file never existed can still be removed from the history.
        QVERIFY(ImageHistories::delete_entry(h, 0, f));
        check_aligned(h, {});
    }

    // Three results sit in a 2-column grid at (0,0), (0,1) and (1,0). Showing the loading slot
    // puts it in the first cell and moves each result one cell forward in reading order. A second
    // show call adds no second slot.
    void grid_loading_slot() {
        QWidget page;
        auto* grid = new QGridLayout(&page);
        QList<QPointer<QLabel>> results;
        for (int i = 0; i < 3; ++i) {
            results << new QLabel(QString::number(i));
            grid->addWidget(results.last(), i / 2, i % 2);
        }
        designer::_show_grid_loading(grid, 3);
        designer::_show_grid_loading(grid, 4);
        QCOMPARE(grid->count(), 4);
        QPointer<QWidget> slot = at(grid, 0, 0);
        QVERIFY(designer::is_loading_widget(slot));
        QVERIFY(slot->minimumHeight() >= 220);
        QVERIFY(spinning(slot));
        QCOMPARE(slot->findChild<QLabel*>()->text(), QStringLiteral("正在生成..."));
        QCOMPARE(at(grid, 0, 1), results[0].data());
        QCOMPARE(at(grid, 1, 0), results[1].data());
        QCOMPARE(at(grid, 1, 1), results[2].data());

        // Stops the slot's spinner but leaves the slot in its cell.
        designer::_cleanup_layout_spinners(grid);
        QVERIFY(!spinning(slot));
        QCOMPARE(at(grid, 0, 0), slot.data());

        // The results go back to the cells they had: a failed run leaves no hole and nothing shifted.
        designer::_clear_grid_loading(grid);
        QCOMPARE(grid->count(), 3);
        QCOMPARE(at(grid, 0, 0), results[0].data());
        QCOMPARE(at(grid, 0, 1), results[1].data());
        QCOMPARE(at(grid, 1, 0), results[2].data());
        QVERIFY(!at(grid, 1, 1));
        flush_deletes();
        QVERIFY(slot.isNull());
        for (const auto& r : results)
            QVERIFY(!r.isNull());

        // A second clear and null layouts do nothing, and the grid stays as it was restored.
        designer::_clear_grid_loading(grid);
        designer::_clear_grid_loading(nullptr);
        designer::_show_grid_loading(nullptr, 1);
        QCOMPARE(grid->count(), 3);
        QCOMPARE(at(grid, 0, 0), results[0].data());
    }

    // The loading row goes at the top, cannot be selected and has a 260x120 size hint. A second
    // show call adds no further row, yet the label carries the text of the latest call.
    void list_loading_row() {
        QListWidget list;
        list.addItem(QStringLiteral("r1"));
        list.addItem(QStringLiteral("r2"));
        designer::_show_list_loading(&list);
        designer::_show_list_loading(&list, QStringLiteral("正在试穿生成..."));
        QCOMPARE(list.count(), 3);
        QListWidgetItem* row = list.item(0);
        QCOMPARE(row->flags(), Qt::NoItemFlags);
        QCOMPARE(row->sizeHint(), QSize(260, 120));
        QPointer<QWidget> frame = list.itemWidget(row);
        QVERIFY(designer::is_loading_widget(frame));
        QCOMPARE(frame->findChild<QLabel*>()->text(), QStringLiteral("正在试穿生成..."));
        QCOMPARE(designer::loading_spinner_of(frame)->width(), 34);
        QVERIFY(spinning(frame));
        QPointer<SpinnerWidget> spinner = qobject_cast<SpinnerWidget*>(designer::loading_spinner_of(frame));

        // Clearing stops the spinner before the frame is released, and the spinner still exists
        // until deferred deletes run. The rows it had before come back in order.
        designer::_clear_list_loading(&list);
        QVERIFY(!spinner.isNull() && !spinner->is_running());
        QCOMPARE(list.count(), 2);
        QCOMPARE(list.item(0)->text(), QStringLiteral("r1"));
        QCOMPARE(list.item(1)->text(), QStringLiteral("r2"));
        flush_deletes();
        QVERIFY(frame.isNull());
        // Repeated clears, null lists and a show on a null list leave the two rows untouched.
        designer::_clear_list_loading(&list);
        designer::_clear_list_loading(nullptr);
        designer::_show_list_loading(nullptr);
        QCOMPARE(list.count(), 2);
    }

    // Each row lists the path, what the fake shell answers, the expected result and the warning
    // text. An empty warning means no dialog at all, and {dir} stands for the folder's absolute
    // path.
    void open_image_folder_data() {
        QTest::addColumn<QString>("path");  // "@" stands for an existing file
        QTest::addColumn<bool>("shell_ok");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("warning");
        QTest::newRow("empty") << "  " << true << false << "未找到图片文件路径。";
        QTest::newRow("deleted file") << "gone.png" << true << false << "图片文件不存在，无法打开所在位置。";
        QTest::newRow("opens") << "@" << true << true << "";
        QTest::newRow("desktop refuses") << "@" << false << false << "打开目录失败：\n{dir}";
    }
    void open_image_folder() {
        QFETCH(QString, path);
        QFETCH(bool, shell_ok);
        QFETCH(bool, result);
        QFETCH(QString, warning);
        TempRuntime rt;
        write_image(QStringLiteral("user_data/1/generated_images/r.png"), QSize(4, 4), Qt::red);
        const QString dir = QFileInfo(QStringLiteral("user_data/1/generated_images")).absoluteFilePath();
        // The path is padded with spaces, so the helper must trim it before it checks that the
        // file exists.
        if (path == QLatin1String("@"))
            path = QStringLiteral(" user_data/1/generated_images/r.png ");
        FakeShell shell;
        shell.result = shell_ok;
        DialogRecorder dialogs;
        QCOMPARE(designer::_open_image_folder(nullptr, path), result);
        if (warning.isEmpty()) {
            QCOMPARE(dialogs.calls.size(), 0);
        } else {
            QCOMPARE(dialogs.calls.size(), 1);
            QCOMPARE(dialogs.last().title, QStringLiteral("提示"));
            QCOMPARE(dialogs.last().text, QString(warning).replace(QStringLiteral("{dir}"), dir));
        }
        // Only a path that reaches an existing file is passed to the shell. The shell then opens
        // the file's folder as a local URL, never the file itself.
        if (path.trimmed().endsWith(QLatin1String("r.png")))
            QCOMPARE(shell.urls, QList<QUrl>{QUrl::fromLocalFile(dir)});
        else
            QVERIFY(shell.urls.isEmpty());
        // Opening a folder goes through open_url only, never through starting a program.
        QVERIFY(shell.programs.isEmpty());
    }

    // macOS and Windows start a program that selects the file. Other systems open the containing
    // folder instead. A refused start on macOS warns, while a refused folder open on other systems
    // fails with no warning.
    void reveal_image_file_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("shell_ok");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("warning");
        const int mac = int(platform::Os::MacOS), win = int(platform::Os::Windows),
                  other = int(platform::Os::Other);
        QTest::newRow("macOS") << mac << true << true << true << "";
        QTest::newRow("Windows") << win << true << true << true << "";
        QTest::newRow("elsewhere") << other << true << true << true << "";
        QTest::newRow("cannot start open")
            << mac << true << false << false << "定位文件失败：\n无法启动 open";
        QTest::newRow("elsewhere, refused") << other << true << false << false << "";
        QTest::newRow("missing") << mac << false << true << false << "图片文件不存在，无法定位文件。";
    }
    void reveal_image_file() {
        QFETCH(int, os);
        QFETCH(bool, exists);
        QFETCH(bool, shell_ok);
        QFETCH(bool, result);
        QFETCH(QString, warning);
        TempRuntime rt;
        // A name with spaces and shell characters reaches the program as one argument.
        const QString path = QStringLiteral("user_data/1/style_images/a b;$(x).png");
        if (exists)
            write_image(path, QSize(4, 4), Qt::red, "PNG");
        const QString abs = QFileInfo(path).absoluteFilePath();
        // Forces the platform branch for this row; cleanup() resets it.
        platform::set_os_for_testing(platform::Os(os));
        FakeShell shell;
        shell.result = shell_ok;
        DialogRecorder dialogs;
        QCOMPARE(designer::_reveal_image_file(nullptr, path), result);
        QCOMPARE(dialogs.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
        if (!exists) {
            QVERIFY(shell.programs.isEmpty() && shell.urls.isEmpty());
        } else if (os == int(platform::Os::MacOS)) {
            const QList<QStringList> expected{{"open", "-R", abs}};
            QCOMPARE(shell.programs, expected);
        } else if (os == int(platform::Os::Windows)) {
            // Explorer takes the switch and the native path joined as one argument, with no space
            // after the comma.
            const QList<QStringList> expected{{"explorer", "/select," + QDir::toNativeSeparators(abs)}};
            QCOMPARE(shell.programs, expected);
        } else {
            // The folder holding the file is opened, not the file itself.
            QCOMPARE(shell.urls, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(abs).absolutePath())});
        }
    }

    // thumb is bound to a real file, missing to a file deleted before hovering, and unbound to an
    // empty path. Only bound labels get mouse tracking, so moves reach the preview without a
    // button held.
    void hover_preview_follows_the_pointer() {
        TempRuntime rt;
        write_image(QStringLiteral("t.png"), QSize(640, 1280), Qt::blue);
        write_image(QStringLiteral("gone.png"), QSize(64, 64), Qt::red);
        QWidget window;
        QLabel thumb(&window), missing(&window), unbound(&window);
        HoverPreview preview;
        preview._bind_history_hover_preview(&thumb, QStringLiteral("t.png"), &window);
        preview._bind_history_hover_preview(&missing, QStringLiteral("gone.png"), &window);
        preview._bind_history_hover_preview(&unbound, QString(), &window);
        QVERIFY(thumb.hasMouseTracking());
        QVERIFY(!unbound.hasMouseTracking());
        QVERIFY(QFile::remove(QStringLiteral("gone.png")));

        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(&missing, &enter);
        QCoreApplication::sendEvent(&unbound, &enter);
        // Neither the missing file nor the unbound label creates a preview widget.
        QVERIFY(preview._history_hover_preview.isNull());

        QCoreApplication::sendEvent(&thumb, &enter);
        // Decoded off the GUI thread: it shows once the picture is there.
        QVERIFY(preview._history_hover_preview.isNull());
        QOVA_TRY_VERIFY(preview._history_hover_preview && preview._history_hover_preview->isVisible());
        QLabel* shown = preview._history_hover_preview;
        QCOMPARE(shown->parentWidget(), &window);
        QCOMPARE(shown->windowType(), Qt::ToolTip);
        QCOMPARE(shown->pixmap(Qt::ReturnByValue).size(), QSize(160, 320));
        // The shown label is the 160x320 picture plus 4 pixels on every side: 168x328.
        QCOMPARE(shown->size(), QSize(168, 328));

        QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), QPointF(500, 400), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&thumb, &move);
        // The preview sits 16 pixels right of and below the global pointer position: (500,400)
        // becomes (516,416).
        QCOMPARE(shown->pos(), QPoint(516, 416));

        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&thumb, &leave);
        QVERIFY(!shown->isVisible());
        // Shown again at once: the picture is kept.
        QCoreApplication::sendEvent(&thumb, &enter);
        QVERIFY(shown->isVisible());
        QCoreApplication::sendEvent(&thumb, &leave);
        // Leaving and entering again reuse the same label rather than creating one per hover.
        QCOMPARE(preview._history_hover_preview.data(), shown);  // one preview per window
    }

    // A picture that arrives after the pointer has left its thumbnail is kept, not shown.
    void hover_preview_arriving_late_stays_hidden() {
        TempRuntime rt;
        write_image(QStringLiteral("big.png"), QSize(1600, 1200), Qt::darkGreen);
        QWidget window;
        QLabel thumb(&window);
        HoverPreview preview;
        preview._bind_history_hover_preview(&thumb, QStringLiteral("big.png"), &window);
        QEvent enter(QEvent::Enter);
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(&thumb, &enter);
        QCoreApplication::sendEvent(&thumb, &leave);
        const auto visible = [&] {
            return preview._history_hover_preview && preview._history_hover_preview->isVisible();
        };
        // Each round: was anything shown while the pointer was away, and does a new visit show at once?
        bool shown_while_away = false;
        QOVA_TRY_VERIFY([&] {
            shown_while_away = shown_while_away || visible();
            QCoreApplication::sendEvent(&thumb, &enter);
            const bool at_once = visible();
            QCoreApplication::sendEvent(&thumb, &leave);
            return at_once;
        }());
        QVERIFY(!shown_while_away);
        // 1600x1200 fits the 320 box as 320x240.
        QCOMPARE(preview._history_hover_preview->pixmap(Qt::ReturnByValue).size(), QSize(320, 240));
    }

    // A preview made elsewhere (a fresh result's) is what the cache gives for the file, with no decode.
    void stored_preview_is_looked_up_first() {
        TempRuntime rt;
        const QString path = QStringLiteral("user_data/1/generated_images/fresh.png");
        write_image(path, QSize(900, 1600), Qt::blue);
        auto cache = std::make_shared<PreviewCache>(QStringLiteral("user_data/1/.preview_cache"));
        QImage made(QSize(180, 320), QImage::Format_RGB32);
        made.fill(Qt::yellow);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(made.save(&buffer, "PNG"));
        QVERIFY(cache->store(path, png));
        QCOMPARE(cache->load(path).pixelColor(5, 5), QColor(Qt::yellow));
        // Kept for this very file: a changed one is decoded again.
        set_mtime(path, 5000);
        QCOMPARE(cache->load(path).pixelColor(5, 5), QColor(Qt::blue));
        // Nothing is stored for a file that does not exist, and a default-constructed cache stores
        // nothing either.
        QVERIFY(!cache->store(QStringLiteral("user_data/1/generated_images/missing.png"), png));
        QVERIFY(!PreviewCache().store(path, png));
    }
};

QOVA_TEST_MAIN(HistoriesTest)
#include "test_histories.moc"
