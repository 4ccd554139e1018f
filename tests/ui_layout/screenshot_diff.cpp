// Compares two folders of screenshots file by file (the same relative paths) and prints, per picture, the
// share of pixels that differ. --diff writes each differing picture with the changed pixels in red over a
// faded copy, to see where the change lies; --noise names a second shot of the "before" state, and pixels
// that differ between the two before shots (a moving animation, a random folder name) are not counted.
// Usage: screenshot_diff [--diff <folder>] [--noise <folder>] <before> <after>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>

#include <cstdio>

namespace {

QStringList pictures(const QString& root) {
    QStringList out;
    QDirIterator it(root, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption diff_option(QStringLiteral("diff"), QStringLiteral("Marked pictures go here."),
                                         QStringLiteral("folder"));
    const QCommandLineOption noise_option(QStringLiteral("noise"),
                                          QStringLiteral("A second shot of the before state."),
                                          QStringLiteral("folder"));
    parser.addOptions({diff_option, noise_option});
    parser.addPositionalArgument(QStringLiteral("before"), QStringLiteral("The first set."));
    parser.addPositionalArgument(QStringLiteral("after"), QStringLiteral("The second set."));
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);
    const QDir before(parser.positionalArguments().at(0));
    const QDir after(parser.positionalArguments().at(1));
    const QString diff_root = parser.value(diff_option);
    const QString noise_root = parser.value(noise_option);
    QStringList names = pictures(before.path());
    for (const QString& name : pictures(after.path()))
        if (!names.contains(name))
            names << name;
    names.sort();

    int changed = 0;
    for (const QString& name : names) {
        const QImage a = QImage(before.filePath(name)).convertToFormat(QImage::Format_RGB32);
        const QImage b = QImage(after.filePath(name)).convertToFormat(QImage::Format_RGB32);
        if (a.isNull() || b.isNull()) {
            std::printf("%-70s only in %s\n", qPrintable(name), a.isNull() ? "after" : "before");
            ++changed;
            continue;
        }
        if (a.size() != b.size()) {
            std::printf("%-70s size %dx%d -> %dx%d\n", qPrintable(name), a.width(), a.height(), b.width(),
                        b.height());
            ++changed;
            continue;
        }
        QImage noise;
        if (!noise_root.isEmpty()) {
            noise = QImage(QDir(noise_root).filePath(name)).convertToFormat(QImage::Format_RGB32);
            if (noise.size() != a.size())
                noise = QImage();
        }
        qint64 differing = 0;
        QImage marked = diff_root.isEmpty() ? QImage() : b;
        for (int y = 0; y < a.height(); ++y) {
            const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            const auto* pn = noise.isNull() ? nullptr : reinterpret_cast<const QRgb*>(noise.constScanLine(y));
            auto* pm = marked.isNull() ? nullptr : reinterpret_cast<QRgb*>(marked.scanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const bool unsteady = pn && (pa[x] & 0xFFFFFF) != (pn[x] & 0xFFFFFF);
                const bool differs = !unsteady && (pa[x] & 0xFFFFFF) != (pb[x] & 0xFFFFFF);
                differing += differs;
                if (pm) {
                    const int grey = 200 + qGray(pb[x]) / 5;
                    pm[x] = differs ? qRgb(255, 0, 0) : qRgb(grey, grey, grey);
                }
            }
        }
        const double share = 100.0 * double(differing) / double(qint64(a.width()) * a.height());
        std::printf("%-70s %8.4f %%\n", qPrintable(name), share);
        if (differing > 0) {
            ++changed;
            if (!marked.isNull()) {
                const QString path = QDir(diff_root).filePath(name);
                QDir().mkpath(QFileInfo(path).path());
                marked.save(path);
            }
        }
    }
    std::printf("%d of %lld pictures differ\n", changed, static_cast<long long>(names.size()));
    return 0;
}
