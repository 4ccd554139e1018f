// The two quality checks on a saved result against a bare decode of the same file, same run, at the
// two result sizes (1080 x 2048 and 2160 x 3840). Target: each check at most 1.5x the bare decode.
//
// Print check: the result is a photograph-like PNG; the style picture it is compared with is a second
// picture of the same size (the dearest case: the designer's upload is usually smaller), and its
// decode counts against the check. Line-art check: the result is a line sheet (white with lines), the
// kind of file it meets in use; such a file decodes faster than a photograph, so the check's own work
// weighs more.

#include "ai/ai_model.h"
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

using bench::median_ms;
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

double bare_decode(const QString& path, int runs) {
    return median_ms(runs, [&] {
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
    const int runs = 7;
    bool all_met = true;

    for (const QSize size : {QSize(1080, 2048), QSize(2160, 3840)}) {
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        const QString result = dir.filePath(tag + QStringLiteral("_result.png"));
        const QString style = dir.filePath(tag + QStringLiteral("_style.png"));
        const QString sheet = dir.filePath(tag + QStringLiteral("_sheet.png"));
        save(photo_like(size.width(), size.height(), 1), result);
        save(photo_like(size.width(), size.height(), 2), style);
        save(line_sheet(size.height(), size.width()), sheet);  // line art is landscape

        const double bare_result = bare_decode(result, runs);
        const double print_check =
            median_ms(runs, [&] { model._print_replace_quality_check(style, result); });
        const QString upload = dir.filePath(tag + QStringLiteral("_upload.jpg"));
        QString error;
        imaging::write_file(upload, imaging::encode_jpeg(photo_like(1200, 2133, 3), 92, &error), &error);
        const double print_upload =
            median_ms(runs, [&] { model._print_replace_quality_check(upload, result); });
        const double bare_sheet = bare_decode(sheet, runs);
        const double lineart_check = median_ms(runs, [&] { model._lineart_quality_check(sheet); });

        const double print_ratio = print_check / bare_result;
        const double lineart_ratio = lineart_check / bare_sheet;
        all_met = all_met && print_ratio <= 1.5 && lineart_ratio <= 1.5;
        std::printf(
            "%s print check (style of the same size): %.1f ms, bare decode of the result %.1f ms, "
            "ratio %.2f (target <= 1.50)\n",
            qPrintable(tag), print_check, bare_result, print_ratio);
        std::printf("  for reference, with a 1200x2133 JPEG upload as the style: %.1f ms, ratio %.2f\n",
                    print_upload, print_upload / bare_result);
        std::printf(
            "%s line-art check (line sheet %dx%d): %.1f ms, bare decode %.1f ms, ratio %.2f (target <= "
            "1.50)\n",
            qPrintable(tag), size.height(), size.width(), lineart_check, bare_sheet, lineart_ratio);
    }
    std::printf("threads: %d; %s\n", cv::getNumThreads(), all_met ? "all targets met" : "TARGET MISSED");
    return all_met ? 0 : 1;
}
