/*
 * Tests the navigation widgets by rendering them off screen and driving them with synthetic mouse,
 * key and hover events. The widgets covered are LineIcon, CompactSidebarButton, FeatureCard,
 * RecentCard and ScreenCaptureOverlay. The overlay tests install a FakeScreen through
 * screen_capture::set_grabber, so the overlay sees known pixels and every rectangle it grabs is
 * logged. The sidebar tests force an operating system through platform::set_os_for_testing.
 * cleanup undoes both after each test so neither setting leaks into the next one.
 */
#include "core/platform.h"
#include "test_main.h"
#include "ui/widgets/compact_sidebar_button.h"
#include "ui/widgets/feature_card.h"
#include "ui/widgets/line_icon.h"
#include "ui/widgets/recent_card.h"
#include "ui/widgets/screen_capture_overlay.h"

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Paints the widget and its children into a transparent image of the widget's own size, so
// untouched pixels keep alpha 0 and drawn ink can be measured by alpha alone.
QImage render(QWidget& w) {
    QImage image(w.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Screen stand-in: a known picture; records every rectangle asked for.
struct FakeScreen {
    QPixmap picture;
    bool present = true;
    QList<QRect> grabs;

    // The lambda captures this, so the FakeScreen must outlive the installed grabber; cleanup
    // clears it before the local goes out of scope. Each call is logged before the presence check,
    // so failed grabs are counted too. A null rectangle returns the whole picture, and any other
    // rectangle returns a copy of that region.
    ScreenGrabber grabber() {
        return [this](const QRect& rect) -> std::optional<QPixmap> {
            grabs << rect;
            if (!present)
                return std::nullopt;
            return rect.isNull() ? picture : picture.copy(rect);
        };
    }
};

}  // namespace

class NavigationWidgetsTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs after every test function, so an OS override or fake grabber set by one test never
    // reaches the next.
    void cleanup() {
        platform::set_os_for_testing(std::nullopt);
        screen_capture::set_grabber({});
    }

    // An unknown key draws a fallback shape. The test expects these two keys to render pixel for
    // pixel the same as that fallback, while "home" has its own drawing.
    void line_icon_fallback_shapes() {
        const QImage fallback = render(*std::make_unique<LineIcon>(QStringLiteral("unknown-key")));
        for (const char* key : {"pattern_extract", "help"}) {
            LineIcon icon{QString::fromLatin1(key)};
            QCOMPARE(render(icon), fallback);
        }
        LineIcon home(QStringLiteral("home"));
        QVERIFY(render(home) != fallback);
    }

    // At icon size 44 the widget is 50 x 50, which is 3 pixels of margin on each side of the
    // 44-pixel drawing area.
    void line_icon_scales_its_grid() {
        LineIcon icon(QStringLiteral("home"), 44);
        QCOMPARE(icon.size(), QSize(50, 50));
        QCOMPARE(icon.stroke_width(), 3.3);
        // The house's left wall is a vertical stroke at grid x 5: its ink across one row is the pen width.
        const QImage image = render(icon);
        // Grid units map to pixels as 3 + unit * 44/24. Row 17 gives int(3 + 31.17) = 34 and wall
        // x 5 gives int(3 + 9.17) = 12, so x runs from 7 to 17.
        const double scale = 44 / 24.0;
        const int row = int(3 + 17 * scale);
        const int wall = int(3 + 5 * scale);
        // Antialiasing spreads the stroke over several pixels, but the summed coverage across the
        // row stays near the 3.3 pen width, hence the 0.35 tolerance.
        double ink = 0;
        for (int x = wall - 5; x <= wall + 5; ++x)
            ink += qAlpha(image.pixel(x, row)) / 255.0;
        QVERIFY2(qAbs(ink - 3.3) < 0.35, qPrintable(QString::number(ink)));
    }

    // setColor after construction must replace the constructor's red entirely: opaque pixels turn
    // blue and no red pixels remain.
    void line_icon_recolours() {
        LineIcon icon(QStringLiteral("library"), 22, Qt::red);
        icon.setColor(Qt::blue);
        const QImage image = render(icon);
        bool blue = false, red = false;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                if (c.alpha() > 200) {
                    blue |= c.blue() > 200 && c.red() < 50;
                    red |= c.red() > 200;
                }
            }
        QVERIFY(blue);
        QVERIFY(!red);
    }

    // The enum is stored as int in the data column and cast back in the test body.
    void sidebar_button_sizes_follow_the_real_platform_data() {
        QTest::addColumn<int>("os");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("text");
        QTest::newRow("windows") << int(platform::Os::Windows) << QSize(164, 100) << 24 << 13;
        QTest::newRow("other") << int(platform::Os::Other) << QSize(72, 68) << 22 << 10;
    }
    void sidebar_button_sizes_follow_the_real_platform() {
        QFETCH(int, os);
        QFETCH(QSize, size);
        QFETCH(int, icon);
        QFETCH(int, text);
        // The override must be in place before the button is built, since the expected defaults
        // depend on the platform.
        platform::set_os_for_testing(platform::Os(os));
        CompactSidebarButton defaults(QStringLiteral("home"), QStringLiteral("工作台"));
        QCOMPARE(defaults.size(), size);
        QCOMPARE(defaults.icon()->icon_size(), icon);
        QCOMPARE(defaults.label()->font().pointSize(), text);
        // Explicit icon size 20 and font size 7 win over the platform defaults on every row.
        CompactSidebarButton given(QStringLiteral("home"), QStringLiteral("工作台"), nullptr, 20, 7);
        QCOMPARE(given.icon()->icon_size(), 20);
        QCOMPARE(given.label()->font().pointSize(), 7);
    }

    // Unchecked, hover adds a background and leave clears it to transparent. Checked, the icon
    // changes colour and the background stays the same through enter and leave.
    void sidebar_button_states() {
        CompactSidebarButton button(QStringLiteral("home"), QStringLiteral("工作台"));
        QSignalSpy clicks(&button, &CompactSidebarButton::clicked);
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);

        QCOMPARE(button.background_color().alpha(), 0);
        QCOMPARE(button.icon()->color(), QColor(0x64, 0x74, 0x8B));
        QCoreApplication::sendEvent(&button, &enter);
        QCOMPARE(button.background_color(), QColor(0xF3, 0xED, 0xF7));
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(button.background_color().alpha(), 0);

        button.setChecked(true);
        QVERIFY(button.isChecked());
        QCOMPARE(button.icon()->color(), QColor(0x4F, 0x46, 0xE5));
        QCoreApplication::sendEvent(&button, &enter);
        QCOMPARE(button.background_color(), QColor(0xEE, 0xF2, 0xFF));
        QCoreApplication::sendEvent(&button, &leave);
        QCOMPARE(button.background_color(), QColor(0xEE, 0xF2, 0xFF));

        // Every left press emits, checked or not; the button never checks or unchecks itself.
        QTest::mousePress(&button, Qt::LeftButton);
        QTest::mousePress(&button, Qt::LeftButton);
        QTest::mousePress(&button, Qt::RightButton);
        QCOMPARE(clicks.count(), 2);
        QVERIFY(button.isChecked());
    }

    // clicked carries the card's first constructor argument, only on a left press. The description
    // wraps, and the card is at least 148 pixels tall.
    void feature_card_emits_its_key() {
        FeatureCard card(QStringLiteral("garment_extract"), QStringLiteral("style_to_lineart"),
                         QStringLiteral("款式图提取服装"),
                         QStringLiteral("按品类提取单品，输出白底正面图。"));
        QSignalSpy spy(&card, &FeatureCard::clicked);
        QTest::mousePress(&card, Qt::LeftButton);
        QTest::mousePress(&card, Qt::RightButton);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.first().first().toString(), QStringLiteral("garment_extract"));
        QCOMPARE(card.title_label()->text(), QStringLiteral("款式图提取服装"));
        QVERIFY(card.description_label()->wordWrap());
        QVERIFY(card.minimumHeight() >= 148);
    }

    // Built with no picture, the card shows the plus label and the placeholder text. Built with a
    // picture, the plus label goes away and the text becomes the default caption unless a caption
    // is passed.
    void recent_card_contents() {
        RecentCard empty;
        QCOMPARE(empty.size(), QSize(160, 180));
        QVERIFY(empty.findChild<QLabel*>(QStringLiteral("recent_plus")));
        QCOMPARE(empty.findChild<QLabel*>(QStringLiteral("recent_label"))->text(),
                 QStringLiteral("暂无记录"));

        // Cover scaling a 400 x 100 picture into 160 x 140 uses factor max(0.4, 1.4) = 1.4, giving
        // 560 x 140 cropped to 160 wide. That is why both bottom pixels are red while the rounded
        // top-left corner is transparent.
        QPixmap wide(400, 100);
        wide.fill(Qt::red);
        RecentCard card(wide);
        QCOMPARE(card.findChild<QLabel*>(QStringLiteral("recent_label"))->text(), QStringLiteral("生成图片"));
        QVERIFY(!card.findChild<QLabel*>(QStringLiteral("recent_plus")));
        // Covered and cropped: the picture fills the whole 160 x 140 area; top corners are cut round.
        const QImage picture =
            card.findChild<QLabel*>(QStringLiteral("recent_picture"))->pixmap(Qt::ReturnByValue).toImage();
        QCOMPARE(picture.size(), QSize(160, 140));
        QCOMPARE(picture.pixelColor(80, 139), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(0, 139), QColor(Qt::red));
        QCOMPARE(picture.pixelColor(0, 0).alpha(), 0);

        RecentCard labelled(wide, QStringLiteral("款式 A"));
        QCOMPARE(labelled.findChild<QLabel*>(QStringLiteral("recent_label"))->text(),
                 QStringLiteral("款式 A"));
    }

    // Both end points lie inside the selection: (10,10) to (17,17) is 8 x 8. Dragging from
    // (100,100) to (50,400) normalises to x 50..100 and y 100..400, so the size is 51 x 301. A
    // side of 7 is rejected while 8 passes.
    void overlay_selection_rectangles_data() {
        QTest::addColumn<QPoint>("start");
        QTest::addColumn<QPoint>("end");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("both corners count")
            << QPoint(10, 10) << QPoint(17, 17) << QRect(10, 10, 8, 8) << true;
        QTest::newRow("dragged up and left")
            << QPoint(100, 100) << QPoint(50, 400) << QRect(50, 100, 51, 301) << true;
        QTest::newRow("no move") << QPoint(30, 30) << QPoint(30, 30) << QRect(30, 30, 1, 1) << false;
        QTest::newRow("too narrow") << QPoint(10, 10) << QPoint(16, 90) << QRect(10, 10, 7, 81) << false;
        QTest::newRow("too low") << QPoint(10, 10) << QPoint(90, 16) << QRect(10, 10, 81, 7) << false;
    }
    // Constructing the overlay grabs the whole screen once, with a null rectangle, as its
    // background. An accepted selection emits captured_rect before captured and grabs exactly the
    // selected rectangle. A rejected one emits nothing and grabs nothing more.
    void overlay_selection_rectangles() {
        QFETCH(QPoint, start);
        QFETCH(QPoint, end);
        QFETCH(QRect, expected);
        QFETCH(bool, accepted);
        FakeScreen screen;
        screen.picture = QPixmap(640, 480);
        screen.picture.fill(Qt::darkCyan);
        screen_capture::set_grabber(screen.grabber());

        ScreenCaptureOverlay overlay;
        QCOMPARE(screen.grabs, QList<QRect>{QRect()});
        QCOMPARE(overlay.background().size(), QSize(640, 480));
        QStringList order;
        QRect got_rect;
        QPixmap got_pixmap;
        connect(&overlay, &ScreenCaptureOverlay::captured_rect, this, [&](const QRect& r) {
            order << QStringLiteral("rect");
            got_rect = r;
        });
        connect(&overlay, &ScreenCaptureOverlay::captured, this, [&](const QPixmap& p) {
            order << QStringLiteral("pixmap");
            got_pixmap = p;
        });

        QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, start);
        QVERIFY(overlay.is_dragging());
        // Built by hand so the move reports the left button as held, which is what makes the
        // overlay treat it as a drag.
        QMouseEvent move(QEvent::MouseMove, end, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&overlay, &move);
        QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, end);
        QCOMPARE(overlay.selection(), expected);

        if (accepted) {
            QCOMPARE(overlay.result(), int(QDialog::Accepted));
            QCOMPARE(order, (QStringList{QStringLiteral("rect"), QStringLiteral("pixmap")}));
            QCOMPARE(got_rect, expected);
            QCOMPARE(screen.grabs.last(), expected);
            QCOMPARE(got_pixmap.size(), expected.size());
        } else {
            QCOMPARE(overlay.result(), int(QDialog::Rejected));
            QVERIFY(order.isEmpty());
            QCOMPARE(screen.grabs.size(), 1);
        }
    }

    // With no screen available the background is null. A press at (5,5) and a release at (60,60),
    // with no move between them, still accepts and emits the rectangle, but no pixmap is sent.
    void overlay_without_screen_emits_only_the_rectangle() {
        FakeScreen screen;
        screen.present = false;
        screen_capture::set_grabber(screen.grabber());
        ScreenCaptureOverlay overlay;
        QVERIFY(overlay.background().isNull());
        QSignalSpy rects(&overlay, &ScreenCaptureOverlay::captured_rect);
        QSignalSpy pixmaps(&overlay, &ScreenCaptureOverlay::captured);
        QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::mouseRelease(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
        QCOMPARE(rects.count(), 1);
        QCOMPARE(pixmaps.count(), 0);
        QCOMPARE(overlay.result(), int(QDialog::Accepted));
    }

    // Escape in the middle of a drag rejects the dialog before any rectangle is emitted.
    void overlay_escape_rejects() {
        FakeScreen screen;
        screen.picture = QPixmap(100, 100);
        screen_capture::set_grabber(screen.grabber());
        ScreenCaptureOverlay overlay;
        QSignalSpy rects(&overlay, &ScreenCaptureOverlay::captured_rect);
        QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::keyClick(&overlay, Qt::Key_Escape);
        QCOMPARE(overlay.result(), int(QDialog::Rejected));
        QCOMPARE(rects.count(), 0);
    }

    // Before any selection the whole background is drawn dimmed, which pulls the 200 grey below
    // 150. During a drag, pixels inside the selection show the original colour and pixels outside
    // keep the same dim.
    void overlay_shows_the_selection_undimmed() {
        FakeScreen screen;
        screen.picture = QPixmap(300, 200);
        screen.picture.fill(QColor(200, 200, 200));
        screen_capture::set_grabber(screen.grabber());
        ScreenCaptureOverlay overlay;
        overlay.resize(300, 200);
        const QColor dimmed = render(overlay).pixelColor(150, 150);
        QVERIFY(dimmed.red() < 150);

        QTest::mousePress(&overlay, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPoint(200, 180), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&overlay, &move);
        const QImage image = render(overlay);
        QCOMPARE(image.pixelColor(150, 150), QColor(200, 200, 200));
        QCOMPARE(image.pixelColor(250, 150), dimmed);
        // The frame sits on the selection's edge.
        const QColor edge = image.pixelColor(100, 150);
        QVERIFY(edge.blue() > edge.red() + 60);
    }
};

// The test class is declared in this source file, so its moc output is included at the end.
QOVA_TEST_MAIN(NavigationWidgetsTest)
#include "test_widgets_navigation.moc"
