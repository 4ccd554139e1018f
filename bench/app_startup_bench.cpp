// Start-up: process start to the first painted frame of the stacked window, against a bare
// QApplication showing an empty window, both measured here in the same run.
#include "app/app_controller.h"
#include "app/runtime_dir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStackedWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Quits the program at the first paint of the watched widget.
class FirstFrame : public QObject {
  public:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            std::puts("frame");
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
        return false;
    }
};

int child(const QString& mode, int argc, char** argv) {
    FirstFrame watcher;
    if (mode == QLatin1String("bare")) {
        QApplication app(argc, argv);
        QWidget w;
        w.installEventFilter(&watcher);
        w.show();
        return app.exec();
    }
    const QString dir = runtime::_resolve_runtime_dir();
    runtime::prepare_runtime_dir(dir);
    QDir().mkpath(QStringLiteral("generated_images"));
    QDir().mkpath(QStringLiteral("fabrics"));
    // The diagnostics go to the parent, which ignores everything before "frame".
    AppController c(argc, argv);
    c.stack->installEventFilter(&watcher);
    c.stack->update();
    return c.exec();
}

double median_ms(const QString& self, const QString& mode, const QString& home, int runs) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        QElapsedTimer t;
        t.start();
        p.start(self, {QStringLiteral("--child"), mode});
        QByteArray out;
        while (!out.contains("frame") && p.waitForReadyRead(10000))
            out += p.readAllStandardOutput();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        p.waitForFinished(10000);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLatin1(argv[2]), argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    const QString self = QCoreApplication::applicationFilePath();
    const int runs = 7;
    // A first start creates and seeds the store; the figure is for later starts.
    median_ms(self, QStringLiteral("app"), home.path(), 1);
    const double bare = median_ms(self, QStringLiteral("bare"), home.path(), runs);
    const double full = median_ms(self, QStringLiteral("app"), home.path(), runs);
    std::printf("startup: bare window %.1f ms, application %.1f ms, ratio %.2fx (target <= 3x)\n", bare, full,
                full / bare);
    return 0;
}
