// The message boxes of the dialog seam, shown for real: the theme's dialog sheet (its ground, its default
// button), the theme's line icon of each kind in its role's colour, made of the screen's device pixels
// (CTest runs this at a scale of 1 and of 2), and no button with the platform's glyph, while title, text,
// buttons, default button and the answer stay as asked.
#include "window_tour.h"

#include "test_main.h"
#include "ui/common/dialogs.h"
#include "ui/common/theme.h"
#include "ui/common/theme_icons.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>

namespace {

// What a shown box holds and paints.
struct Seen {
    bool shown = false;
    QString title, text;
    int icon = 0;
    int buttons = 0;
    QString default_button;
    QImage default_picture;
    QStringList sheets;
    QImage picture;
    QStringList glyphs;  // buttons with an icon
    QPixmap icon_picture;
    int icon_side = 0;
    QImage painted;  // the box's picture where the icon label is, in device pixels
    int text_format = -1;
    QRect frame;        // the box on screen
    QRect button_area;  // its buttons, in screen coordinates
};

// Runs `open` with the real boxes and pictures the first box that shows, once it is exposed and painted;
// then presses its Yes, or else its first button.
Seen shown_box(const std::function<void()>& open) {
    Seen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || seen.shown)
            return;
        seen.shown = true;
        if (QTest::qWaitForWindowExposed(box)) {
            window_tour::settle();
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.text_format = box->textFormat();
            seen.frame = box->frameGeometry();
            for (QAbstractButton* b : box->buttons())
                seen.button_area |= QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
            seen.buttons = int(box->standardButtons());
            seen.sheets = box->property(theme::kInstalledProperty).toStringList();
            seen.picture = box->grab().toImage();
            for (QAbstractButton* b : box->buttons()) {
                if (!b->icon().isNull())
                    seen.glyphs << b->text();
                auto* push = qobject_cast<QPushButton*>(b);
                if (push && push->isDefault()) {
                    seen.default_button = push->text();
                    seen.default_picture = push->grab().toImage();
                }
            }
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgboxex_icon_label"))) {
                if (label->pixmap())
                    seen.icon_picture = *label->pixmap();
                seen.icon_side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
                seen.painted = box->grab(label->geometry()).toImage().convertToFormat(QImage::Format_RGB32);
            }
        }
        QAbstractButton* yes = box->button(QMessageBox::Yes);
        (yes ? yes : box->buttons().first())->click();
    });
    poll.start(20);
    open();
    return seen;
}

// How far `c` lies from the line between the ground and the ink (antialiased edges of a stroke in the ink
// lie on it).
int off_the_blend(QColor c, const QColor& ground, const QColor& ink) {
    int best = 255;
    for (int t = 0; t <= 32; ++t) {
        const auto mix = [t](int a, int b) { return a + (b - a) * t / 32; };
        const int d = std::max({std::abs(c.red() - mix(ground.red(), ink.red())),
                                std::abs(c.green() - mix(ground.green(), ink.green())),
                                std::abs(c.blue() - mix(ground.blue(), ink.blue()))});
        best = std::min(best, d);
    }
    return best;
}

// The desktops that put a glyph on every standard button (Qt's generic Unix theme does), for the run.
struct GlyphsOnButtons {
    GlyphsOnButtons() {
        qApp->setStyleSheet(QStringLiteral("QDialogButtonBox { dialogbuttonbox-buttons-have-icons: 1; }"));
    }
    ~GlyphsOnButtons() { qApp->setStyleSheet(QString()); }
};

}  // namespace

class BoxIconsTest : public QObject {
    Q_OBJECT

  private slots:
    // Server texts end up in boxes: markup stays text, and a long one is cut so the box and its
    // button fit the screen.
    void peer_texts_show_as_plain_text_that_fits_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("markup") << QStringLiteral(
            "<h1>错误</h1><a href='x'>点此</a><img src='file:///etc/x.png'>");
        QTest::newRow("20000 characters") << QString(20000, QChar(0x9519));
        QTest::newRow("2000 lines") << QStringLiteral("行\n").repeated(2000);
    }
    void peer_texts_show_as_plain_text_that_fits() {
        QFETCH(QString, text);
        dialogs::set_provider(nullptr);
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const Seen seen = shown_box([&] { dialogs::warning(&window, QStringLiteral("登录失败"), text); });
        QVERIFY(seen.shown);
        QCOMPARE(seen.text_format, int(Qt::PlainText));
        if (text.size() > 1000)
            QVERIFY(seen.text.endsWith(QStringLiteral("…")) &&
                    seen.text.size() <= dialogs::box_text(text).size());
        else
            QCOMPARE(seen.text, text);
        const QRect screen = window.screen()->availableGeometry();
        QVERIFY2(seen.frame.height() <= screen.height(), qPrintable(QString::number(seen.frame.height())));
        QVERIFY(screen.contains(seen.button_area));
    }

    void each_kind_draws_the_theme_icon_data() {
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("role");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("default_button");
        QTest::newRow("information") << int(QMessageBox::Information) << int(theme::Role::accent)
                                     << int(QMessageBox::Ok) << "";
        QTest::newRow("warning") << int(QMessageBox::Warning) << int(theme::Role::orange)
                                 << int(QMessageBox::Ok) << "";
        QTest::newRow("critical") << int(QMessageBox::Critical) << int(theme::Role::error)
                                  << int(QMessageBox::Ok) << "";
        QTest::newRow("question") << int(QMessageBox::Question) << int(theme::Role::accent)
                                  << int(QMessageBox::Yes | QMessageBox::No) << "No";
    }
    void each_kind_draws_the_theme_icon() {
        QFETCH(int, icon);
        QFETCH(int, role);
        QFETCH(int, buttons);
        QFETCH(QString, default_button);
        dialogs::set_provider(nullptr);
        const GlyphsOnButtons glyphs;
        QWidget window;
        theme::install(&window, {QStringLiteral("studios")});
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString title = QStringLiteral("提示");
        const QString text = QStringLiteral("请填写所有信息");
        const auto kind = QMessageBox::Icon(icon);
        QMessageBox::StandardButton answer = QMessageBox::NoButton;
        const Seen seen = shown_box([&] {
            switch (kind) {
                case QMessageBox::Information:
                    dialogs::information(&window, title, text);
                    break;
                case QMessageBox::Warning:
                    dialogs::warning(&window, title, text);
                    break;
                case QMessageBox::Critical:
                    dialogs::critical(&window, title, text);
                    break;
                default:
                    answer = dialogs::question(&window, title, text, QMessageBox::Yes | QMessageBox::No,
                                               QMessageBox::No);
            }
        });
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.text, text);
        QCOMPARE(seen.icon, icon);
        QCOMPARE(seen.buttons, buttons);
        if (kind == QMessageBox::Question)
            QCOMPARE(answer, QMessageBox::Yes);
        QVERIFY2(seen.glyphs.isEmpty(), qPrintable(seen.glyphs.join(QLatin1Char(','))));
        // The theme's ground, and its default button in the accent, not the platform's grey.
        QVERIFY(seen.sheets.contains(QStringLiteral("dialog")));
        QCOMPARE(QColor(seen.picture.pixel(4, 4)), theme::color(theme::Role::surface));
        const QImage& b = seen.default_picture;
        QVERIFY2(!b.isNull(), "no default button");
        QCOMPARE(QColor(b.pixel(b.width() / 2, 3)).name(), theme::name(theme::Role::accent).toLower());
        if (!default_button.isEmpty()) {
            QMessageBox names;
            QCOMPARE(seen.default_button, names.addButton(QMessageBox::No)->text());
        } else {
            QVERIFY(!seen.default_button.isEmpty());
        }

        // The theme's drawing, made for this screen.
        const qreal ratio = qApp->devicePixelRatio();
        QCOMPARE(seen.icon_picture.devicePixelRatio(), ratio);
        const QImage drawn = theme::message_icon(kind, seen.icon_side, ratio).toImage();
        QCOMPARE(seen.icon_picture.toImage(), drawn);

        // What the box shows there is that drawing one device pixel to one, on the box's ground, in the
        // role's colour alone.
        const QColor ground = theme::color(theme::Role::surface);
        const QColor ink = theme::color(theme::Role(role));
        QImage composed(drawn.size(), QImage::Format_RGB32);
        composed.fill(ground);
        {
            // Pixel for pixel: the painter would draw a picture of ratio 2 at half its size.
            QImage pixels = drawn;
            pixels.setDevicePixelRatio(1);
            QPainter p(&composed);
            p.drawImage(0, 0, pixels);
        }
        QCOMPARE(seen.painted.size(), composed.size());
        int inked = 0;
        int stray = 0;
        int unlike = 0;
        for (int y = 0; y < composed.height(); ++y)
            for (int x = 0; x < composed.width(); ++x) {
                const QColor c(seen.painted.pixel(x, y));
                const QColor want(composed.pixel(x, y));
                inked += std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                             std::abs(c.blue() - ink.blue()) <
                         24;
                stray += off_the_blend(c, ground, ink) > 24;
                unlike += std::abs(c.red() - want.red()) > 24 || std::abs(c.green() - want.green()) > 24 ||
                          std::abs(c.blue() - want.blue()) > 24;
            }
        QVERIFY2(inked > composed.width(), qPrintable(QString::number(inked)));
        QCOMPARE(stray, 0);
        QCOMPARE(unlike, 0);
    }

    // A box a window builds itself, with the kind's icon and no buttons: the theme's icon, and the OK that
    // the box adds as it shows carries no glyph either.
    void a_window_s_own_box_draws_the_theme_icon() {
        dialogs::set_provider(nullptr);
        const GlyphsOnButtons glyphs;
        QWidget window;
        theme::install(&window, {QStringLiteral("console")});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QMessageBox box(&window);
        box.setIcon(QMessageBox::Warning);
        box.setWindowTitle(QStringLiteral("提示"));
        box.setText(QStringLiteral("请先选择面料"));
        const Seen seen = shown_box([&] { dialogs::run_modal(&box); });
        QVERIFY(seen.shown);
        QCOMPARE(seen.buttons, int(QMessageBox::Ok));
        QVERIFY(seen.glyphs.isEmpty());
        QCOMPARE(
            seen.icon_picture.toImage(),
            theme::message_icon(QMessageBox::Warning, seen.icon_side, qApp->devicePixelRatio()).toImage());
    }
};

QOVA_TEST_MAIN(BoxIconsTest)
#include "test_box_icons.moc"
