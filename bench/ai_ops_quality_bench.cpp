// The two quality checks on a saved result against a bare decode of the same file (Qt's reader), at
// the two result sizes (1080 x 2048 and 2160 x 3840), the check and the decode in turn round after round
// with each ratio taken within its round. Target: each check at most 1.5x the bare decode.
//
// Print check: the result is a photograph-like PNG compared with a style picture of the same size (the
// dearest case: the designer's upload is usually smaller). The operation hands the check the style
// picture its request already decoded, so that is what is timed; the check that decodes the style
// from its file as well is shown for reference. Line-art check: the result is a line sheet (white with
// lines), the kind of file it meets in use; such a file decodes faster than a photograph, so the
// check's own work weighs more. The checks read through the engine's decoder, faster than Qt's on
// PNG; their ratio to that decode is shown as well.

#include "ai/ai_model.h"
#include "imaging/decode.h"
#include "imaging/encode.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_images.h"

using bench::photo_like;

namespace {

// Front and back outlines with seams and pockets, antialiased, on white.
QImage line_sheet(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, std::max(2, w / 600)));
    for (int half = 0; half < 2; ++half) {
        const int x0 = half * w / 2 + w / 10;
        const int cw = w * 3 / 10;
        p.drawRect(x0, h / 6, cw, h * 2 / 3);
        p.drawLine(x0 + cw / 2, h / 6, x0 + cw / 2, h * 5 / 6);
        for (int k = 1; k < 8; ++k)
            p.drawLine(x0, h / 6 + k * h / 12, x0 + cw, h / 6 + k * h / 12 + h / 80);
        p.drawEllipse(QPoint(x0 + cw / 4, h / 2), cw / 10, h / 30);
    }
    return image;
}

void save(const QImage& image, const QString& path) {
    QString error;
    imaging::write_file(path, imaging::encode_png(image, &error), &error);
}

double bare_decode(const QString& path) {
    return bench::time_ms([&] {
        QImageReader reader(path);
        const QImage image = reader.read();
        if (image.isNull())
            std::printf("decode failed\n");
    });
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AIModel model;
    model.log = [](const QString&) {};
    const int rounds = 7;
    bool all_met = true;

    for (const QSize size : {QSize(1080, 2048), QSize(2160, 3840)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        const QString result = dir.filePath(tag + QStringLiteral("_result.png"));
        const QString style = dir.filePath(tag + QStringLiteral("_style.png"));
        const QString sheet = dir.filePath(tag + QStringLiteral("_sheet.png"));
        save(photo_like(size.width(), size.height(), 1), result);
        save(photo_like(size.width(), size.height(), 2), style);
        save(line_sheet(size.height(), size.width()), sheet);  // line art is landscape
        const QString upload = dir.filePath(tag + QStringLiteral("_upload.jpg"));
        QString error;
        imaging::write_file(upload, imaging::encode_jpeg(photo_like(1200, 2133, 3), 92, &error), &error);
        const QImage sent_style = imaging::decode_file(style, imaging::Exif::Ignore);

        const auto t = bench::paired_rounds(
            rounds,
            {
                [&] { return bare_decode(result); },
                [&] {
                    return bench::time_ms([&] { model._print_replace_quality_check(sent_style, result); });
                },
                [&] { return bench::time_ms([&] { model._print_replace_quality_check(style, result); }); },
                [&] { return bench::time_ms([&] { model._print_replace_quality_check(upload, result); }); },
                [&] { return bare_decode(sheet); },
                [&] { return bench::time_ms([&] { model._lineart_quality_check(sheet); }); },
                [&] { return bench::time_ms([&] { imaging::decode_file(result, imaging::Exif::Ignore); }); },
            });
        const auto print_ratio = bench::ratios(t[1], t[0]);
        const auto lineart_ratio = bench::ratios(t[5], t[4]);
        all_met =
            all_met && bench::spread(print_ratio).median <= 1.5 && bench::spread(lineart_ratio).median <= 1.5;
        std::printf("%s, %d paired rounds, min / median / max:\n", qPrintable(tag), rounds);
        bench::print_times("bare decode of the result", t[0]);
        bench::print_times("print check, style as sent", t[1]);
        bench::print_ratio("  / bare decode", print_ratio, "(target: median <= 1.50)");
        bench::print_ratio("  / the engine's own decode", bench::ratios(t[1], t[6]));
        bench::print_ratio("for reference, style read from file", bench::ratios(t[2], t[0]));
        bench::print_ratio("  and from a 1200x2133 JPEG upload", bench::ratios(t[3], t[0]));
        bench::print_times("bare decode of the line sheet", t[4]);
        bench::print_times("line-art check", t[5]);
        bench::print_ratio("  / bare decode", lineart_ratio, "(target: median <= 1.50)");
    }
    std::printf("threads: %d; %s\n", cv::getNumThreads(), all_met ? "all targets met" : "TARGET MISSED");
    return all_met ? 0 : 1;
}
