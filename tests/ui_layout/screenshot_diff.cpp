// Compares two folders of screenshots file by file (the same relative paths) and prints, per picture, the
// share of pixels that differ. --diff writes each differing picture with the changed pixels in red over a
// faded copy, to see where the change lies. --noise (any number of times) names further shots of the
// "before" state: pixels that differ between them and the before set (an animation, a random port or folder
// name), and those within --margin pixels of one, are not counted and show blue.
// Usage: screenshot_diff [--diff <folder>] [--noise <folder>]... [--margin <px>] <before> <after>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QImage>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QStringList pictures(const QString& root) {
    QStringList out;
    QDirIterator it(root, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    out.sort();
    return out;
}

// Pixels where any of the noise shots differs from `before`, widened by `margin` on every side.
std::vector<bool> unsteady_pixels(const QImage& before, const QStringList& noise_roots, const QString& name,
                                  int margin) {
    const int w = before.width();
    const int h = before.height();
    std::vector<bool> mask(size_t(w) * h, false);
    for (const QString& root : noise_roots) {
        const QImage n = QImage(QDir(root).filePath(name)).convertToFormat(QImage::Format_RGB32);
        if (n.size() != before.size())
            continue;
        for (int y = 0; y < h; ++y) {
            const auto* pa = reinterpret_cast<const QRgb*>(before.constScanLine(y));
            const auto* pn = reinterpret_cast<const QRgb*>(n.constScanLine(y));
            for (int x = 0; x < w; ++x)
                if ((pa[x] & 0xFFFFFF) != (pn[x] & 0xFFFFFF))
                    mask[size_t(y) * w + x] = true;
        }
    }
    if (margin <= 0)
        return mask;
    // A square widening, one direction after the other.
    std::vector<bool> rows(mask.size(), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (mask[size_t(y) * w + x])
                for (int dx = std::max(0, x - margin); dx <= std::min(w - 1, x + margin); ++dx)
                    rows[size_t(y) * w + dx] = true;
    std::vector<bool> out(mask.size(), false);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (rows[size_t(y) * w + x])
                for (int dy = std::max(0, y - margin); dy <= std::min(h - 1, y + margin); ++dy)
                    out[size_t(dy) * w + x] = true;
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption diff_option(QStringLiteral("diff"), QStringLiteral("Marked pictures go here."),
                                         QStringLiteral("folder"));
    const QCommandLineOption noise_option(QStringLiteral("noise"),
                                          QStringLiteral("Another shot of the before state."),
                                          QStringLiteral("folder"));
    const QCommandLineOption margin_option(QStringLiteral("margin"),
                                           QStringLiteral("Widening of the unsteady pixels."),
                                           QStringLiteral("px"), QStringLiteral("0"));
    parser.addOptions({diff_option, noise_option, margin_option});
    parser.addPositionalArgument(QStringLiteral("before"), QStringLiteral("The first set."));
    parser.addPositionalArgument(QStringLiteral("after"), QStringLiteral("The second set."));
    parser.addHelpOption();
    parser.process(app);
    if (parser.positionalArguments().size() != 2)
        parser.showHelp(2);
    const QDir before(parser.positionalArguments().at(0));
    const QDir after(parser.positionalArguments().at(1));
    const QString diff_root = parser.value(diff_option);
    const QStringList noise_roots = parser.values(noise_option);
    const int margin = parser.value(margin_option).toInt();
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
        const std::vector<bool> unsteady = unsteady_pixels(a, noise_roots, name, margin);
        qint64 differing = 0;
        QImage marked = diff_root.isEmpty() ? QImage() : b;
        for (int y = 0; y < a.height(); ++y) {
            const auto* pa = reinterpret_cast<const QRgb*>(a.constScanLine(y));
            const auto* pb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
            auto* pm = marked.isNull() ? nullptr : reinterpret_cast<QRgb*>(marked.scanLine(y));
            for (int x = 0; x < a.width(); ++x) {
                const bool skipped = unsteady[size_t(y) * a.width() + x];
                const bool differs = !skipped && (pa[x] & 0xFFFFFF) != (pb[x] & 0xFFFFFF);
                differing += differs;
                if (pm) {
                    const int grey = 200 + qGray(pb[x]) / 5;
                    pm[x] = differs   ? qRgb(255, 0, 0)
                            : skipped ? qRgb(grey / 2, grey / 2, 255)
                                      : qRgb(grey, grey, grey);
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
