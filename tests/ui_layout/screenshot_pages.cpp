// Every page of every window at the window's minimum size, in the plain and the Windows profile, as PNG
// files <out>/<profile>/<window>-<nn>-<page>.png. Used by scripts/screenshot-pages.sh under Xvfb.
#include "window_tour.h"

#include <QApplication>
#include <QDir>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString out = QDir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath()).absolutePath();
    bool ok = true;
    for (const bool windows_profile : {false, true}) {
        const QString folder =
            QDir(out).filePath(windows_profile ? QStringLiteral("windows") : QStringLiteral("plain"));
        QDir().mkpath(folder);
        for (const QString& window : window_tour::windows()) {
            window_tour::Tour tour(window, windows_profile);
            tour.resize(tour.minimum_size());
            for (int i = 0; i < tour.pages().size(); ++i) {
                tour.show_page(i);
                const QString path = QDir(folder).filePath(QStringLiteral("%1-%2-%3.png")
                                                               .arg(window)
                                                               .arg(i, 2, 10, QLatin1Char('0'))
                                                               .arg(tour.pages().at(i).name));
                const bool saved = tour.top_level()->grab().save(path);
                ok &= saved;
                std::printf("%s %s\n", saved ? "wrote" : "FAILED", qPrintable(path));
            }
        }
    }
    return ok ? 0 : 1;
}
