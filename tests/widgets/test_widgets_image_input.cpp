/*
 * Exercises the picture input widgets: an upload area that takes a picture from a file dialog, a
 * drop or show_image() and copies it into a save folder under a fresh UUID name; _attach_drag,
 * which turns a press and move on any widget carrying a "current_image_path" property into a file
 * drag; a spinner; and a zoomable viewer. init() gives each test its own temporary directory, so
 * copies() sees only that test's files. File dialogs are answered from DialogRecorder's queued
 * file_answers. Each drag goes to a callable installed with drag_runner::set, which records it and
 * returns an action; cleanup() removes that callable again. The helpers above the class write
 * files, send synthetic drag-and-drop or mouse-move events and build slot frames.
 */
#include "dialog_recorder.h"
#include "image_fixtures.h"
#include "test_main.h"
#include "ui/widgets/attach_drag.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/image_viewer_dialog.h"
#include "ui/widgets/spinner_widget.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Accepts a lowercase version-4 UUID (the fixed "4" and the 8, 9, a or b variant digit) followed
// by a dot and an extension, which is captured as group 1. For example, a copy named "<uuid>.jpg"
// yields "jpg".
const QRegularExpression kUuidName(
    QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.(\\w+)$"));

// A 1 x 1 GIF: Qt reads GIFs but cannot write them.
QByteArray tiny_gif() {
    return QByteArray::fromHex("47494638396101000100800000000000ffffff2c00000000010001000002024401003b");
}

// QVERIFY here returns from this helper only. A failed open skips the write, and the failure is
// still recorded against the running test, which carries on to its own checks.
void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sends a drag entry and then a drop carrying `urls` to `target`. When `accepted` is given, it
// reports whether the drop itself was taken: false when the entry was refused, otherwise what the
// drop handler decided.
void drop(QWidget* target, const QList<QUrl>& urls, bool* accepted = nullptr) {
    QMimeData mime;
    mime.setUrls(urls);
    // Qt delivers a drop to the widget that accepted the drag's entry.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // A QEvent starts out accepted, so clearing the flag first makes isAccepted() reflect only the
    // widget's own decision.
    enter.setAccepted(false);
    QCoreApplication::sendEvent(target, &enter);
    // Cleared before the early return, so a caller that starts with true, as the ignored-drop test
    // does, sees the refusal.
    if (accepted)
        *accepted = false;
    // No drop is sent after a refused entry, matching how Qt routes drops.
    if (!enter.isAccepted())
        return;
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    event.setAccepted(false);
    QCoreApplication::sendEvent(target, &event);
    if (accepted)
        *accepted = event.isAccepted();
}

// A move event has no triggering button but lists the buttons held down, here only the left one,
// as during a left-button drag.
void move_with_left(QWidget* w, const QPoint& pos) {
    QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

// Same as move_with_left, but with any set of held buttons, so the right-button case can move
// without looking like a left drag.
void move_with(QWidget* w, const QPoint& pos, Qt::MouseButtons buttons) {
    QMouseEvent move(QEvent::MouseMove, pos, Qt::NoButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &move);
}

// A result slot as the pages build them: a frame carrying the two properties.
QWidget* make_slot(const QString& path, const QPixmap& pixmap = QPixmap()) {
    // 120 x 120 is large enough for the 80- and 90-pixel moves used by the drag tests to stay
    // inside the frame.
    auto* slot = new QFrame;
    slot->resize(120, 120);
    slot->setProperty("current_image_path", path);
    slot->setProperty("current_pixmap", pixmap);
    return slot;
}

// A slot whose own press handler records the buttons it saw.
class PressRecordingSlot : public QFrame {
  public:
    // Buttons seen by this widget's own press handler, in order of arrival.
    QList<Qt::MouseButton> presses;

  protected:
    // The base handler is not called, so the recorded list is the only effect of a press.
    void mousePressEvent(QMouseEvent* event) override { presses << event->button(); }
};

}  // namespace

// Holds one temporary directory per test. `copies` is its "copies" subfolder, which the upload
// area is given as its save folder.
class ImageInputTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    QString path(const QString& name) const { return dir->filePath(name); }
    QString save_dir() const { return dir->filePath(QStringLiteral("copies")); }
    // Lists only plain files. The result is empty when the area never created the folder.
    QStringList copies() const { return QDir(save_dir()).entryList(QDir::Files); }

    // Writes a solid red JPEG, 40 x 20 unless told otherwise. The sizes chosen by the tests tell
    // which of several files an area ended up showing.
    QString make_jpeg(const QString& name, QSize size = QSize(40, 20)) {
        const QString p = path(name);
        write_file(p, fixtures::jpeg(fixtures::solid(size, Qt::red)));
        return p;
    }

  private slots:
    void init() { dir = std::make_unique<QTemporaryDir>(); }
    // The drag callables capture the test's locals by reference, so they are removed before those
    // locals go out of scope.
    void cleanup() { drag_runner::set({}); }

    // Expected path, traced: the press opens a dialog titled "选择图片", the recorder answers with
    // style.jpg, and exactly one copy appears in the save folder. Its name is a UUID with the
    // "jpg" extension kept, it is still JPEG data, current_image_path names it, the pixmap is 40 x
    // 20, and image_changed fires once.
    void picked_jpeg_becomes_a_uuid_copy() {
        DialogRecorder dialogs;
        const QString picked = make_jpeg(QStringLiteral("style.jpg"));
        dialogs.file_answers << picked;
        DragDropUploadArea area(QStringLiteral("上传款式图"), nullptr, save_dir());
        QSignalSpy changed(&area, &DragDropUploadArea::image_changed);
        // A press alone, with no release, is enough to start the pick.
        QTest::mousePress(&area, Qt::LeftButton);

        QCOMPARE(dialogs.count(QStringLiteral("open_file")), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("选择图片"));
        QCOMPARE(copies().size(), 1);
        const QString copy = copies().first();
        const auto match = kUuidName.match(copy);
        QVERIFY2(match.hasMatch(), qPrintable(copy));
        QCOMPARE(match.captured(1), QStringLiteral("jpg"));
        QCOMPARE(area.current_image_path, QDir(save_dir()).filePath(copy));
        QCOMPARE(QImageReader(area.current_image_path).format(), QByteArray("jpeg"));
        QCOMPARE(area.current_pixmap.size(), QSize(40, 20));
        QCOMPARE(changed.count(), 1);
    }

    // Both rows must be re-encoded: the GIF because Qt can read that format but not write it, and
    // the extensionless file because it has no extension to keep. Each should come back as a PNG
    // copy.
    void copies_fall_back_to_png_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("gif cannot be written back") << QStringLiteral("anim.gif") << tiny_gif();
        QTest::newRow("no extension")
            << QStringLiteral("picture") << fixtures::png(fixtures::solid(QSize(4, 4), Qt::blue));
    }
    void copies_fall_back_to_png() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        DialogRecorder dialogs;
        const QString picked = path(name);
        write_file(picked, bytes);
        dialogs.file_answers << picked;
        DragDropUploadArea area(QStringLiteral("上传"), nullptr, save_dir());
        QTest::mousePress(&area, Qt::LeftButton);
        QCOMPARE(copies().size(), 1);
        QVERIFY(copies().first().endsWith(QStringLiteral(".png")));
        // The area points at its copy, never at the picked file.
        QVERIFY(area.current_image_path != picked);
        QCOMPARE(QImageReader(area.current_image_path).format(), QByteArray("png"));
    }

    // With no save folder given, nothing is copied and the area keeps the picked file's own path.
    void area_without_save_dir_keeps_the_picked_path() {
        DialogRecorder dialogs;
        const QString picked = make_jpeg(QStringLiteral("a.jpg"));
        dialogs.file_answers << picked;
        DragDropUploadArea area(QStringLiteral("上传"));
        QTest::mousePress(&area, Qt::LeftButton);
        QCOMPARE(area.current_image_path, picked);
        QVERIFY(!area.current_pixmap.isNull());
    }

    // Two kinds of unreadable file: bytes that are not an image, and a PNG header that announces
    // 20000 x 20000, which the area must refuse instead of decoding.
    void unreadable_picks_change_nothing_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not an image") << QByteArray("hello");
        QTest::newRow("above the decoding limit") << fixtures::png_header_only(20000, 20000);
    }
    // A failed pick is silent: no pixmap, no path, no signal, no copy and no warning dialog, and
    // the hint label stays in place.
    void unreadable_picks_change_nothing() {
        QFETCH(QByteArray, bytes);
        DialogRecorder dialogs;
        const QString picked = path(QStringLiteral("bad.png"));
        write_file(picked, bytes);
        dialogs.file_answers << picked;
        DragDropUploadArea area(QStringLiteral("上传"), nullptr, save_dir());
        QSignalSpy changed(&area, &DragDropUploadArea::image_changed);
        QTest::mousePress(&area, Qt::LeftButton);
        QVERIFY(area.current_pixmap.isNull());
        QVERIFY(area.current_image_path.isEmpty());
        QCOMPARE(changed.count(), 0);
        QVERIFY(copies().isEmpty());
        QCOMPARE(dialogs.count(QStringLiteral("warning")), 0);
        QVERIFY(area.findChild<QLabel*>(QStringLiteral("upload_hint")));
    }

    void exif_orientation_is_applied() {
        DialogRecorder dialogs;
        const QString picked = path(QStringLiteral("rotated.jpg"));
        // Stored 40 x 20, tagged "rotate 90 degrees clockwise".
        write_file(picked,
                   fixtures::jpeg_with_orientation(fixtures::halves(QSize(40, 20), Qt::red, Qt::blue), 6));
        dialogs.file_answers << picked;
        DragDropUploadArea area(QStringLiteral("上传"), nullptr, save_dir());
        QTest::mousePress(&area, Qt::LeftButton);
        // Orientation 6 swaps width and height, so the stored 40 x 20 picture is shown as 20 x 40.
        QCOMPARE(area.current_pixmap.size(), QSize(20, 40));
        // The copy holds the upright picture too.
        QImageReader copy(area.current_image_path);
        // With auto-transform on, 20 x 40 comes back whether the copy holds rotated pixels or
        // keeps the orientation tag, so either way the copy reads upright.
        copy.setAutoTransform(true);
        QCOMPARE(copy.read().size(), QSize(20, 40));
    }

    // Expected outcomes, row by row: a copy is written only when there is a source path and
    // skip_save is false. current_image_path is that copy when one exists, otherwise the source as
    // given, which is empty for "no path". image_changed fires unless skip_signal is set.
    void show_image_flags_data() {
        QTest::addColumn<bool>("with_path");
        QTest::addColumn<bool>("skip_save");
        QTest::addColumn<bool>("skip_signal");
        QTest::addColumn<bool>("copy_written");
        QTest::newRow("plain") << true << false << false << true;
        QTest::newRow("skip save") << true << true << false << false;
        QTest::newRow("skip both") << true << true << true << false;
        QTest::newRow("skip signal only") << true << false << true << true;
        QTest::newRow("no path") << false << false << false << false;
    }
    void show_image_flags() {
        QFETCH(bool, with_path);
        QFETCH(bool, skip_save);
        QFETCH(bool, skip_signal);
        QFETCH(bool, copy_written);
        const QString source = with_path ? make_jpeg(QStringLiteral("s.jpg")) : QString();
        QPixmap px(10, 10);
        px.fill(Qt::green);
        DragDropUploadArea area(QStringLiteral("上传"), nullptr, save_dir());
        QSignalSpy changed(&area, &DragDropUploadArea::image_changed);
        // The area is called as show_image(pixmap, source path, skip saving, skip the signal).
        area.show_image(px, source, skip_save, skip_signal);
        QCOMPARE(copies().size(), copy_written ? 1 : 0);
        QCOMPARE(area.current_image_path,
                 copy_written ? QDir(save_dir()).filePath(copies().first()) : source);
        QCOMPARE(changed.count(), skip_signal ? 0 : 1);
        // The same cache key means the area keeps the pixmap it was handed instead of reloading
        // the picture from the source file.
        QCOMPARE(area.current_pixmap.cacheKey(), px.cacheKey());
        QVERIFY(area.findChild<QLabel*>(QStringLiteral("upload_image")));
        // Showing a picture replaces the hint label with the image label.
        QVERIFY(!area.findChild<QLabel*>(QStringLiteral("upload_hint")));
    }

    void failed_copy_keeps_the_source_path() {
        // The save "folder" is a file, so neither the folder nor the copy can be made.
        const QString blocker = path(QStringLiteral("blocker"));
        write_file(blocker, "x");
        const QString source = make_jpeg(QStringLiteral("s.jpg"));
        // The save folder lies beneath a plain file, so both creating the folder and writing the
        // copy fail.
        DragDropUploadArea area(QStringLiteral("上传"), nullptr, blocker + QStringLiteral("/sub"));
        QPixmap px(10, 10);
        px.fill(Qt::green);
        area.show_image(px, source);
        // After a failed copy, the area still shows the picture and points at the original file.
        QCOMPARE(area.current_image_path, source);
    }

    // Three local files are dropped. Only the first (30 x 10) is shown and copied, and
    // image_changed fires once.
    void drop_takes_the_first_local_file_only() {
        const QString first = make_jpeg(QStringLiteral("first.jpg"), QSize(30, 10));
        const QString second = make_jpeg(QStringLiteral("second.jpg"), QSize(10, 30));
        const QString third = make_jpeg(QStringLiteral("third.jpg"), QSize(12, 12));
        DragDropUploadArea area(QStringLiteral("上传"), nullptr, save_dir());
        QSignalSpy changed(&area, &DragDropUploadArea::image_changed);
        bool accepted = false;
        drop(&area, {QUrl::fromLocalFile(first), QUrl::fromLocalFile(second), QUrl::fromLocalFile(third)},
             &accepted);
        QCOMPARE(changed.count(), 1);
        QVERIFY(accepted);
        QCOMPARE(area.current_pixmap.size(), QSize(30, 10));
        QCOMPARE(copies().size(), 1);
    }

    // Each row must be refused at the drop: a remote address, a local path that does not exist,
    // and an empty URL list.
    void drops_without_a_local_picture_are_ignored_data() {
        QTest::addColumn<QList<QUrl>>("urls");
        QTest::newRow("web address first") << QList<QUrl>{QUrl(QStringLiteral("https://example.com/a.png"))};
        QTest::newRow("missing file")
            << QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/nonexistent/x.png"))};
        QTest::newRow("no urls") << QList<QUrl>{};
    }
    void drops_without_a_local_picture_are_ignored() {
        QFETCH(QList<QUrl>, urls);
        DragDropUploadArea area(QStringLiteral("上传"), nullptr, save_dir());
        QSignalSpy changed(&area, &DragDropUploadArea::image_changed);
        // Starts as true so the check proves that drop() cleared it.
        bool accepted = true;
        drop(&area, urls, &accepted);
        QVERIFY(!accepted);
        QCOMPARE(changed.count(), 0);
        QVERIFY(area.current_pixmap.isNull());
    }

    // The hint font starts at 21 points, and hint_size_adjust is added to it. +3 gives 24, while
    // -40 would give -19 and is held at 6 points instead.
    void hint_size_follows_the_adjustment() {
        DragDropUploadArea area(QStringLiteral("点击上传"));
        QCOMPARE(area.findChild<QLabel*>(QStringLiteral("upload_hint"))->font().pointSize(), 21);
        area.hint_size_adjust = 3;
        // Each change to the adjustment is followed by show_hint(), which rebuilds the hint label
        // looked up below.
        area.show_hint();
        QCOMPARE(area.findChild<QLabel*>(QStringLiteral("upload_hint"))->font().pointSize(), 24);
        area.hint_size_adjust = -40;
        area.show_hint();
        QCOMPARE(area.findChild<QLabel*>(QStringLiteral("upload_hint"))->font().pointSize(), 6);
    }

    // --- _attach_drag

    void short_move_is_a_click_on_release() {
        // The press alone reports nothing. A move one pixel short of
        // QApplication::startDragDistance() is still a click, reported on release with the left
        // button. The drag callable is never reached.
        const QString file = make_jpeg(QStringLiteral("r.jpg"));
        std::unique_ptr<QWidget> slot(make_slot(file));
        QList<Qt::MouseButton> clicks;
        int drags = 0;
        drag_runner::set([&](QDrag*) {
            ++drags;
            return Qt::CopyAction;
        });
        // _attach_drag takes the widget and a handler that receives the release event as the
        // click.
        _attach_drag(slot.get(), [&](QMouseEvent* e) { clicks << e->button(); });

        QTest::mousePress(slot.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(clicks.isEmpty());  // nothing on press
        const int d = QApplication::startDragDistance();
        move_with_left(slot.get(), QPoint(10 + d - 1, 10));
        QTest::mouseRelease(slot.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10 + d - 1, 10));
        QCOMPARE(clicks, QList<Qt::MouseButton>{Qt::LeftButton});
        QCOMPARE(drags, 0);

        // Right button: a move never drags, the release is the click and sees the right button.
        QTest::mousePress(slot.get(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
        move_with(slot.get(), QPoint(80, 80), Qt::RightButton);
        QTest::mouseRelease(slot.get(), Qt::RightButton, Qt::NoModifier, QPoint(80, 80));
        QCOMPARE(clicks, (QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton}));
        QCOMPARE(drags, 0);
    }

    // A move of exactly startDragDistance() starts the drag, which carries the slot's file as a
    // local URL. The 200 x 100 pixmap is shown at 80 x 40, with the hot spot at its centre (40,
    // 20). Neither the later move nor the release adds a click.
    void long_move_drags_the_file() {
        const QString file = make_jpeg(QStringLiteral("r.jpg"));
        QPixmap px(200, 100);
        px.fill(Qt::red);
        std::unique_ptr<QWidget> slot(make_slot(file, px));
        int clicks = 0;
        QList<QUrl> dragged;
        QSize drag_pixmap;
        QPoint hot_spot;
        drag_runner::set([&](QDrag* drag) {
            dragged = drag->mimeData()->urls();
            drag_pixmap = drag->pixmap().size();
            hot_spot = drag->hotSpot();
            return Qt::CopyAction;
        });
        _attach_drag(slot.get(), [&](QMouseEvent*) { ++clicks; });

        QTest::mousePress(slot.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        move_with_left(slot.get(), QPoint(10 + QApplication::startDragDistance(), 10));
        move_with_left(slot.get(), QPoint(60, 60));  // one drag per press
        QTest::mouseRelease(slot.get(), Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        QCOMPARE(dragged, QList<QUrl>{QUrl::fromLocalFile(file)});
        QCOMPARE(drag_pixmap, QSize(80, 40));
        QCOMPARE(hot_spot, QPoint(40, 20));
        QCOMPARE(clicks, 0);

        // The next press starts afresh: a plain click works again.
        QTest::mouseClick(slot.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QCOMPARE(clicks, 1);
    }

    // The slot points at a file that was never written. A 80-pixel move then starts no drag, and
    // the release still counts as a click.
    void missing_file_offers_no_drag() {
        std::unique_ptr<QWidget> slot(make_slot(path(QStringLiteral("gone.png"))));
        int clicks = 0, drags = 0;
        drag_runner::set([&](QDrag*) {
            ++drags;
            return Qt::CopyAction;
        });
        _attach_drag(slot.get(), [&](QMouseEvent*) { ++clicks; });
        QTest::mousePress(slot.get(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        move_with_left(slot.get(), QPoint(90, 90));
        QTest::mouseRelease(slot.get(), Qt::LeftButton, Qt::NoModifier, QPoint(90, 90));
        QCOMPARE(drags, 0);
        QCOMPARE(clicks, 1);
    }

    // The handler deletes the slot during its own release. QPointer turns null, and the test only
    // checks that nothing touches the widget afterwards.
    void click_handler_may_delete_its_slot() {
        QPointer<QWidget> slot(make_slot(QString()));
        _attach_drag(slot, [&](QMouseEvent*) { delete slot.data(); });
        QTest::mousePress(slot, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QTest::mouseRelease(slot, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        QVERIFY(slot.isNull());
    }

    // With no handler given, the slot's own press handler is held back on press and called on
    // release, with the left button.
    void without_handler_the_slots_own_press_handling_runs_on_release() {
        PressRecordingSlot slot;
        slot.setProperty("current_image_path", QString());
        _attach_drag(&slot);
        QTest::mousePress(&slot, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QVERIFY(slot.presses.isEmpty());
        QTest::mouseRelease(&slot, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QCOMPARE(slot.presses, QList<Qt::MouseButton>{Qt::LeftButton});
    }

    // The upload area has no save folder, so show_image() keeps the file's own path. A long move
    // from the area then drags that file and reports no click.
    void upload_area_is_draggable_too() {
        const QString file = make_jpeg(QStringLiteral("u.jpg"));
        DragDropUploadArea area(QStringLiteral("上传"));
        area.resize(200, 200);
        area.show_image(image_files_probe(file), file);
        QList<QUrl> dragged;
        drag_runner::set([&](QDrag* drag) {
            dragged = drag->mimeData()->urls();
            return Qt::CopyAction;
        });
        int clicks = 0;
        _attach_drag(&area, [&](QMouseEvent*) { ++clicks; });
        QTest::mousePress(&area, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
        move_with_left(&area, QPoint(100, 100));
        QTest::mouseRelease(&area, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QCOMPARE(dragged, QList<QUrl>{QUrl::fromLocalFile(file)});
        QCOMPARE(clicks, 0);
    }

    // --- spinner and viewer

    void spinner_turns_and_stops() {
        // A 46-pixel spinner is square at 46 x 46, uses a 5-pixel pen and a 4-pixel margin, and
        // runs from construction until stop().
        SpinnerWidget spinner(nullptr, 46);
        QCOMPARE(spinner.size(), QSize(46, 46));
        QCOMPARE(spinner.pen_width(), 5);
        QCOMPARE(spinner.margin(), 4);
        QVERIFY(spinner.is_running());
        // After 61 calls to advance(), the angle must read 6.
        for (int i = 0; i < 61; ++i)
            spinner.advance();
        QCOMPARE(spinner.angle(), 6);
        spinner.stop();
        QVERIFY(!spinner.is_running());
        // A larger spinner gets a wider pen and margin: 12 and 8 at 120 pixels.
        SpinnerWidget large(nullptr, 120);
        QCOMPARE(large.pen_width(), 12);
        QCOMPARE(large.margin(), 8);
    }

    // The viewer opens at "fit window". Two wheel-up notches reach 144%, and a zero-delta wheel
    // event steps back to 115%. "100%" restores the identity transform, and "fit" brings back the
    // fit label with zoom_factor() at 1.0.
    void viewer_zoom_texts() {
        QPixmap px(400, 300);
        px.fill(Qt::gray);
        ImageViewerDialog viewer(px);
        QCOMPARE(viewer.windowTitle(), QStringLiteral("查看图片"));
        QCOMPARE(viewer.zoom_label()->text(), QStringLiteral("缩放：适应窗口"));
        for (int i = 0; i < 2; ++i) {
            // An angle delta of (0, 120) is one standard wheel notch upward. The event goes to the
            // view's viewport, where wheel events land.
            QWheelEvent up(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(viewer.view()->viewport(), &up);
        }
        QCOMPARE(viewer.zoom_label()->text(), QStringLiteral("缩放：144%"));
        QWheelEvent none(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 0), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(viewer.view()->viewport(), &none);  // zero delta zooms out
        QCOMPARE(viewer.zoom_label()->text(), QStringLiteral("缩放：115%"));
        QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("viewer_100_btn")), Qt::LeftButton);
        QCOMPARE(viewer.zoom_label()->text(), QStringLiteral("缩放：100%"));
        QCOMPARE(viewer.view()->transform(), QTransform());
        QTest::mouseClick(viewer.findChild<QPushButton*>(QStringLiteral("viewer_fit_btn")), Qt::LeftButton);
        QCOMPARE(viewer.zoom_label()->text(), QStringLiteral("缩放：适应窗口"));
        QCOMPARE(viewer.zoom_factor(), 1.0);
    }

    // The wheel's zoom steps by keys, for whoever has no wheel.
    void viewer_zooms_from_the_keys() {
        // Ctrl+Plus and Ctrl+Minus must land on the same percentages as the wheel: 144% after two
        // steps in, 115% after one step out.
        QPixmap px(400, 300);
        px.fill(Qt::gray);
        ImageViewerDialog viewer(px);
        viewer.show();
        // The viewer is shown and made active before any key is sent, so the key events reach it.
        QApplication::setActiveWindow(&viewer);
        QVERIFY(QTest::qWaitForWindowActive(&viewer));
        QTest::keyClick(&viewer, Qt::Key_Plus, Qt::ControlModifier);
        QTest::keyClick(&viewer, Qt::Key_Plus, Qt::ControlModifier);
        QCOMPARE(viewer.zoom_label()->text(), QStringLiteral("缩放：144%"));
        QTest::keyClick(&viewer, Qt::Key_Minus, Qt::ControlModifier);
        QCOMPARE(viewer.zoom_label()->text(), QStringLiteral("缩放：115%"));
    }

    // Which picture the viewer shows: an existing file wins over a given pixmap (40 x 20 against 7
    // x 7), the pixmap is used when the file is missing, and an empty 0 x 0 picture is shown when
    // neither is available.
    void viewer_prefers_the_file_data() {
        QTest::addColumn<bool>("file_exists");
        QTest::addColumn<bool>("with_pixmap");
        QTest::addColumn<QSize>("shown");
        QTest::newRow("file wins") << true << true << QSize(40, 20);
        QTest::newRow("missing file, pixmap") << false << true << QSize(7, 7);
        QTest::newRow("nothing") << false << false << QSize(0, 0);
    }
    void viewer_prefers_the_file() {
        QFETCH(bool, file_exists);
        QFETCH(bool, with_pixmap);
        QFETCH(QSize, shown);
        const QString file =
            file_exists ? make_jpeg(QStringLiteral("v.jpg")) : path(QStringLiteral("none.jpg"));
        QPixmap px;
        if (with_pixmap) {
            px = QPixmap(7, 7);
            px.fill(Qt::blue);
        }
        // The constructor takes the pixmap, a parent and a file path, in that order.
        ImageViewerDialog viewer(px, nullptr, file);
        QCOMPARE(viewer.image_item()->pixmap().size(), shown);
    }

  private:
    // Reads the file straight into a QPixmap, for passing to show_image() along with its path.
    static QPixmap image_files_probe(const QString& file) { return QPixmap(file); }
};

QOVA_TEST_MAIN(ImageInputTest)
#include "test_widgets_image_input.moc"
