// Building the five image histories over a user folder of 4K results, against one full decode of one
// of those results measured in the same run. Targets: 500 results in under 3 s and under 600 MB
// resident. The 50-result run shows how the cost grows.
#include "imaging/decode.h"
#include "ui/designer/image_histories.h"
#include "ui/designer/user_folders.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>

namespace {

const QSize kResult(2160, 3840);

// VmRSS or VmHWM of this process in MB.
double status_mb(const char* field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field)) + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// One solid-colour PNG encoded once, then copied: writing hundreds of 4K files stays quick.
bool fill_folder(const UserFolders& folders, int count, const QString& source) {
    if (!folders.create())
        return false;
    for (int i = 0; i < count; ++i) {
        const QString path =
            QDir(folders.generated_images_dir)
                .filePath(QStringLiteral("20240101_%1_result.png").arg(i, 6, 10, QLatin1Char('0')));
        if (!QFile::copy(source, path))
            return false;
        QFile f(path);
        if (!f.open(QIODevice::ReadWrite) ||
            !f.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + i), QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

struct Build {
    double ms = 0;
    double rss_growth_mb = 0;
    int entries = 0;
};

Build build(const UserFolders& folders) {
    const double before = status_mb("VmRSS:");
    QElapsedTimer t;
    t.start();
    auto histories =
        std::make_unique<ImageHistories>(std::make_shared<PreviewCache>(folders.preview_cache_dir()));
    histories->load_history_images(folders);
    Build b;
    b.ms = t.nsecsElapsed() / 1e6;
    b.rss_growth_mb = status_mb("VmRSS:") - before;
    b.entries = histories->generated_history.size();
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out << "cannot make a temporary folder\n";
        return 1;
    }
    const QString source = dir.filePath(QStringLiteral("source.png"));
    {
        QImage image(kResult, QImage::Format_RGB32);
        image.fill(QColor(120, 90, 160));
        if (!image.save(source, "PNG")) {
            out << "cannot write the source picture\n";
            return 1;
        }
    }
    const UserFolders big(500, dir.path());
    const UserFolders small(50, dir.path());
    if (!fill_folder(big, 500, source) || !fill_folder(small, 50, source)) {
        out << "cannot write the user folders\n";
        return 1;
    }

    const Build b50 = build(small);
    const Build b500 = build(big);
    const double peak_mb = status_mb("VmHWM:");

    // Baseline: one full decode of one result.
    QElapsedTimer t;
    t.start();
    const QImage full = imaging::decode_file(source, imaging::Exif::Ignore);
    const double decode_ms = t.nsecsElapsed() / 1e6;

    // What the first screen of a grid costs later: ten previews decoded, then the same ten from the
    // disk cache in a new session.
    auto cache = std::make_shared<PreviewCache>(big.preview_cache_dir());
    const QList<HistoryImage> entries = ImageHistories::load_folder(big.generated_images_dir, cache);
    t.restart();
    for (int i = 0; i < 10; ++i)
        entries.at(i).preview();
    const double cold_ms = t.nsecsElapsed() / 1e6 / 10;
    const QList<HistoryImage> again = ImageHistories::load_folder(big.generated_images_dir, cache);
    t.restart();
    for (int i = 0; i < 10; ++i)
        again.at(i).preview();
    const double cached_ms = t.nsecsElapsed() / 1e6 / 10;

    out << QStringLiteral("baseline: one full decode of a %1x%2 PNG: %3 ms (%4)\n")
               .arg(kResult.width())
               .arg(kResult.height())
               .arg(decode_ms, 0, 'f', 1)
               .arg(full.isNull() ? QStringLiteral("failed") : QStringLiteral("ok"));
    for (const auto& [name, b] : {std::pair<const char*, Build>{"50", b50}, {"500", b500}})
        out << QStringLiteral(
                   "build five histories, %1 results: %2 entries, %3 ms = %4x the baseline, resident +%5 "
                   "MB\n")
                   .arg(QLatin1String(name))
                   .arg(b.entries)
                   .arg(b.ms, 0, 'f', 1)
                   .arg(b.ms / decode_ms, 0, 'f', 2)
                   .arg(b.rss_growth_mb, 0, 'f', 1);
    out << QStringLiteral("growth 50 -> 500 results: %1x the time\n").arg(b500.ms / b50.ms, 0, 'f', 2);
    out << QStringLiteral("peak resident up to the 500-result build: %1 MB (target < 600)\n")
               .arg(peak_mb, 0, 'f', 1);
    out << QStringLiteral(
               "first preview of a result: %1 ms = %2x the baseline; from the disk cache: %3 ms = %4x\n")
               .arg(cold_ms, 0, 'f', 1)
               .arg(cold_ms / decode_ms, 0, 'f', 2)
               .arg(cached_ms, 0, 'f', 2)
               .arg(cached_ms / decode_ms, 0, 'f', 3);
    const bool ok = b500.entries == 500 && b50.entries == 50 && b500.ms < 3000 && peak_mb < 600;
    out << (ok ? "targets met\n" : "TARGETS MISSED\n");
    return ok ? 0 : 1;
}
