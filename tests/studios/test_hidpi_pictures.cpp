// On a screen of device pixel ratio 2 (CTest runs this with QT_SCALE_FACTOR=2) the pictures the pages show
// are made of device pixels: a result thumbnail, an upload area's picture, a history tile and a card cover
// carry the ratio and hold the source resampled to their size on the screen, not a picture at half that
// size that the painter doubles.
#include "named_child.h"
#include "studio_fixture.h"
#include "test_main.h"
#include "ui/services/generations.h"
#include "ui/services/hover_preview.h"
#include "ui/studios/generate_worker.h"
#include "ui/studios/kit/history_strip.h"
#include "ui/studios/kit/result_grid.h"
#include "ui/widgets/device_pixmap.h"
#include "ui/widgets/drag_drop_upload_area.h"
#include "ui/widgets/recent_card.h"
#include "waits.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QTest>

#include <atomic>
#include <cmath>
#include <memory>

namespace {

// Detail that a picture at half the size cannot hold: a check of 8 x 10 pixel blocks over a gradient.
QImage detailed(const QSize& size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool ink = ((x / 8) + (y / 10)) % 2 == 0;
            const int g = 255 * x / size.width();
            image.setPixel(x, y, ink ? qRgb(20, g / 2, 60) : qRgb(250, 240, g));
        }
    return image;
}

// The mean difference per channel of two pictures of one size.
double mean_difference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 255;
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j);
            const QRgb q = y.pixel(i, j);
            sum +=
                std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

// The picture is `source` (what the widget draws from: the file, or a history's preview) resampled to
// its device size, not `source` made at the logical size and doubled.
void expect_sharp(const QPixmap& shown, const QImage& source) {
    QCOMPARE(shown.devicePixelRatio(), 2.0);
    const QSize device = shown.size();
    const QImage resampled = source.scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage doubled = source.scaled(device / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .scaled(device, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double to_resampled = mean_difference(shown.toImage(), resampled);
    const double to_doubled = mean_difference(shown.toImage(), doubled);
    QVERIFY2(to_resampled < 2 && to_doubled > 8,
             qPrintable(QStringLiteral("%1 from the resampled source, %2 from a doubled half")
                            .arg(to_resampled)
                            .arg(to_doubled)));
}

}  // namespace

class HidpiPicturesTest : public QObject {
    Q_OBJECT

  private slots:
    void the_screen_is_at_ratio_two() { QCOMPARE(qApp->devicePixelRatio(), 2.0); }

    // A result thumbnail: 300 logical pixels wide, 600 device pixels, from a 900 x 600 result.
    void result_thumbnail() {
        StudioFixture f;
        const QImage source = detailed(QSize(900, 600));
        const QString path = f.runtime.path(QStringLiteral("result.png"));
        QVERIFY(source.save(path));
        ImageHistory history(f.ws().library.preview_cache);
        history.insert(0, path);
        auto* content = new QWidget(f.stack);
        f.stack->addWidget(content);
        f.stack->setCurrentWidget(content);
        QGridLayout* grid = result_grid::make_grid(content);
        f.host->show();
        const QList<ResultSlot*> made = result_grid::rebuild(grid, history);
        QCOMPARE(made.size(), 1);
        ResultSlot* slot = made.first();
        QVERIFY(QTest::qWaitFor([slot] { return !slot->current_pixmap.isNull(); }, qova_test::kWaitMs));
        QTest::qWait(0);
        // The kept preview has the pixels for a 320 pixel box at ratio 2.
        const QImage preview = slot->image.preview();
        QCOMPARE(preview.size(), QSize(640, 426));
        const QPixmap shown = named<QLabel>(slot, "result_slot_image")->pixmap(Qt::ReturnByValue);
        const QSize logical = preview.size().scaled(QSize(300, 300), Qt::KeepAspectRatio);
        QCOMPARE(device_pixmap::logical_size(shown), logical);
        QCOMPARE(shown.size(), logical * 2);
        expect_sharp(shown, preview);
        // And so the file's own pixels resampled to the device size, through the preview, far closer than
        // a picture at the logical size doubled.
        const QImage direct = source.scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const QImage doubled = source.scaled(logical, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                   .scaled(shown.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        QVERIFY(mean_difference(shown.toImage(), direct) * 2 < mean_difference(shown.toImage(), doubled));
        QCOMPARE(named<QLabel>(slot, "result_slot_image")->height(), logical.height());
    }

    // A run asks the engine for previews at the side this screen's thumbnails are kept at, so the
    // copies can take them instead of decoding each result again.
    void a_run_asks_for_previews_at_the_screens_side() {
        StudioFixture f;
        QPointer<GenerationThread> worker;
        auto asked = std::make_shared<std::atomic<int>>(0);
        GenerationOrder order;
        order.engine_call = [&]() -> GenerationThread* {
            worker = new PageWorker(f.ws().session.ai_model, [](AIModel&) { return GenerationResult(); });
            // Read as the run starts on its thread, after the flow has set it.
            connect(
                worker, &QThread::started, worker, [w = worker.data(), asked] { *asked = w->preview_side; },
                Qt::DirectConnection);
            return worker;
        };
        QVERIFY(f.ws().billing.generations.start(f.host.get(), std::move(order)));
        QVERIFY(wait_idle(f.ws()));
        const int side = *asked;
        QCOMPARE(side, 640);
        QCOMPARE(side, PreviewCache::preview_side());
    }

    // A fresh result whose preview was made for a ratio of 1 is not shown from it.
    void a_small_preview_is_not_kept() {
        StudioFixture f;
        const QImage source = detailed(QSize(900, 600));
        const QString path = f.runtime.path(QStringLiteral("fresh.png"));
        QVERIFY(source.save(path));
        const QImage small = source.scaled(QSize(320, 320), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        const HistoryImage image = HistoryImage::from_preview(path, source.size(), small);
        QCOMPARE(image.preview().size(), QSize(640, 426));
        expect_sharp(image.thumbnail(QSize(300, 300), f.host.get()), image.preview());
    }

    void upload_area_and_tile() {
        StudioFixture f;
        const QImage source = detailed(QSize(1200, 900));
        const QString path = f.runtime.path(QStringLiteral("style.png"));
        QVERIFY(source.save(path));
        auto* area = new DragDropUploadArea(QStringLiteral("点击上传"), f.host.get());
        area->resize(400, 300);
        f.host->show();
        area->show_image(QPixmap(path), path, true, true);
        auto* label = area->findChild<QLabel*>(QStringLiteral("upload_image"));
        QVERIFY(label);
        const QPixmap uploaded = label->pixmap(Qt::ReturnByValue);
        QCOMPARE(device_pixmap::logical_size(uploaded), QSize(400, 300));
        expect_sharp(uploaded, source);

        auto* tile = new HistoryTile(HistoryImage::from_file(path, f.ws().library.preview_cache), path,
                                     QSize(120, 120), theme::Role::accent, f.host.get(), 100);
        QVERIFY(QTest::qWaitFor([tile] { return !tile->current_pixmap.isNull(); }, qova_test::kWaitMs));
        QCOMPARE(device_pixmap::logical_size(tile->current_pixmap), QSize(100, 75));
        expect_sharp(tile->current_pixmap, tile->image.preview());

        const QPixmap cover = RecentCard::cover_picture(QPixmap(path), QSize(200, 100), 12, f.host.get());
        QCOMPARE(cover.devicePixelRatio(), 2.0);
        QCOMPARE(cover.size(), QSize(400, 200));
    }
};

QOVA_TEST_MAIN(HidpiPicturesTest)
#include "test_hidpi_pictures.moc"
