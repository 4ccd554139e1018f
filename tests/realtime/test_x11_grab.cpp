// The realtime tick's grab through X shared memory, on an X server of its own: the same pixels as Qt's
// grab of the same rectangle, and a picture still held never written over by a later grab.
#include "realtime/region_capture.h"
#include "realtime/shm_grab.h"
#include "test_main.h"
#include "waits.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <cstdio>
#include <functional>

namespace {

const QRect kWindow(40, 30, 320, 240);
const QRect kRegion(50, 40, 200, 150);

// Every pixel differs from its neighbours, so a grab one pixel off shows.
QImage pattern(bool inverted) {
    QImage image(kWindow.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb c = qRgb(x & 255, y & 255, (x * 7 + y * 13) & 255);
            image.setPixel(x, y, inverted ? (~c | 0xff000000u) : c);
        }
    return image;
}

QImage expected(bool inverted) {
    return pattern(inverted).copy(kRegion.translated(-kWindow.topLeft()));
}

QImage qt_grab(const QRect& r) {
    return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
}

bool opaque(const QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(row[x]) != 255)
                return false;
    }
    return true;
}

int failures = 0;

void check(bool ok, const char* what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what);
        ++failures;
    }
}

// Runs on the X server that xvfb-run started: 0 when every check held, 4 without shared memory.
int x11_child(int argc, char** argv) {
    QApplication app(argc, argv);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return 3;
    auto grab = realtime::SharedMemoryGrab::open();
    if (!grab)
        return 4;
    QLabel window;
    window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setPixmap(QPixmap::fromImage(pattern(false)));
    window.setGeometry(kWindow);
    window.show();
    // Bounded: until the server shows what the window painted.
    const auto shown = [](bool inverted) {
        QElapsedTimer t;
        t.start();
        while (qt_grab(kRegion) != expected(inverted) && t.elapsed() < qova_test::kWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return qt_grab(kRegion) == expected(inverted);
    };
    check(shown(false), "the window reached the screen");

    std::optional<QImage> first = grab->grab(kRegion);
    check(first && *first == expected(false), "the grab holds the rectangle's pixels");
    check(first && first->format() == QImage::Format_RGB32 && opaque(*first), "the grab is opaque RGB32");
    {
        // The server's own root background, whose padding bytes no client wrote.
        const std::optional<QImage> background = grab->grab(QRect(500, 400, 64, 48));
        check(background && opaque(*background) && *background == qt_grab(QRect(500, 400, 64, 48)),
              "a grab of the bare screen is opaque RGB32 too");
    }

    window.setPixmap(QPixmap::fromImage(pattern(true)));
    check(shown(true), "the new picture reached the screen");
    const std::optional<QImage> second = grab->grab(kRegion);
    check(second && *second == expected(true), "a later grab holds the new pixels");
    check(first && *first == expected(false), "a held picture is not written over");
    check(!grab->grab(kRegion), "with both buffers held there is no grab");
    first.reset();
    const std::optional<QImage> third = grab->grab(kRegion);
    check(third && *third == expected(true), "a buffer let go serves again");
    check(!grab->grab(QRect(700, 500, 200, 200)), "a rectangle off the screen is refused");

    // The capture as the page makes it: the real screen taken directly, Qt's grab where that refuses.
    int grabber_calls = 0;
    realtime::ScreenRegionCapture capture(
        [&](const QRect& r) -> std::optional<QPixmap> {
            ++grabber_calls;
            return QGuiApplication::primaryScreen()->grabWindow(0, r.x(), r.y(), r.width(), r.height());
        },
        [] { return true; });
    capture.set_region(kRegion.x(), kRegion.y(), kRegion.width(), kRegion.height());
    const std::optional<QImage> direct = capture.grab_image();
    check(direct && *direct == expected(true) && grabber_calls == 0, "the capture grabs directly");
    capture.set_region(700, 500, 200, 200);
    check(capture.grab_image() && grabber_calls == 1, "off the screen the capture falls back to its grabber");
    return failures == 0 ? 0 : 1;
}

}  // namespace

class X11GrabTest : public QObject {
    Q_OBJECT

  private slots:
    void grabs_through_shared_memory() {
        const QString xvfb_run = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
        if (xvfb_run.isEmpty())
            QSKIP("needs xvfb-run");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // No OpenGL: the grab needs none, and Mesa's GLX driver keeps a buffer past the end that the leak
        // check cannot trace, its library being unloaded by then.
        env.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(xvfb_run, QStringList{QStringLiteral("-a"), QStringLiteral("-s"),
                                          QStringLiteral("-screen 0 800x600x24 -nolisten tcp"),
                                          QCoreApplication::applicationFilePath()} +
                                  qova_test::self_arguments() + QStringList{QStringLiteral("--x11-child")});
        QVERIFY(child.waitForStarted());
        if (!child.waitForFinished(60000)) {
            child.kill();
            child.waitForFinished();
            QFAIL("the X child did not finish");
        }
        const QByteArray output = child.readAll();
        if (child.exitCode() == 4)
            QSKIP("the X server offers no shared memory to this process");
        QVERIFY2(child.exitCode() == 0, output.constData());
    }
};

static int run_x11_grab_tests(int argc, char** argv) {
    if (argc >= 2 && qstrcmp(argv[1], "--x11-child") == 0)
        return x11_child(argc, argv);
    QCoreApplication app(argc, argv);
    X11GrabTest test;
    return QTest::qExec(&test, argc, argv);
}
QOVA_TEST_ENTRY(run_x11_grab_tests)

#include "test_x11_grab.moc"
