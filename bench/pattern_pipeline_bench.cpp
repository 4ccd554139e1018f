// Times run_pipeline for all six sizes on a 2000 x 2000 PNG garment picture and prints it as a ratio to
// one bare decode of the same file, both measured in this run (median of several rounds).
#include "pattern/pipeline.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// A T-shirt with a woven-looking texture on an off-white, slightly noisy background, so the PNG
// compresses like a photo-like picture rather than flat colour.
QImage garment_picture() {
    QImage image(2000, 2000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Background noise comes from a hash of x and y in unsigned arithmetic, which wraps
            // rather than overflows. Its bits from 7 up, taken mod 9, give n in 0..8, and each
            // channel takes n modulo a different base. For example, n = 8 gives (247, 249, 245).
            const unsigned h = (x * 73856093u) ^ (y * 19349663u);
            const int n = static_cast<int>((h >> 7) % 9);
            line[x] = qRgb(246 + n % 7, 247 + n % 6, 245 + n % 8);
        }
    }
    // The outline runs from the neckline curve out to both sleeves and down to y = 1800. As the
    // clip path, it keeps the stripes inside the shirt only.
    QPainterPath shirt;
    shirt.moveTo(760, 240);
    shirt.quadTo(1000, 360, 1240, 240);
    shirt.lineTo(1640, 420);
    shirt.lineTo(1520, 760);
    shirt.lineTo(1380, 700);
    shirt.lineTo(1400, 1800);
    shirt.lineTo(600, 1800);
    shirt.lineTo(620, 700);
    shirt.lineTo(480, 760);
    shirt.lineTo(360, 420);
    shirt.closeSubpath();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setClipPath(shirt);
    for (int y = 0; y < 2000; y += 2) {
        // Each two-row stripe's colour cycles at different periods: red every 60 rows, green every
        // 120 and blue every 160.
        painter.fillRect(0, y, 2000, 2, QColor(40 + (y / 2) % 30, 70 + (y / 6) % 20, 130 + (y / 4) % 40));
    }
    painter.end();
    // Every third row, pixels with red below 200 get a grain d in -10..10 from a hash of x, added
    // to red and green with blue left as is. The background's red is at least 246, so only the
    // shirt qualifies. qBound keeps each channel in 0..255.
    for (int y = 0; y < image.height(); y += 3) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (qRed(p) < 200) {
                const int d = static_cast<int>(((x * 2654435761u) >> 13) % 21) - 10;
                line[x] = qRgb(qBound(0, qRed(p) + d, 255), qBound(0, qGreen(p) + d, 255), qBlue(p));
            }
        }
    }
    return image;
}

// The vector is taken by value, so the caller's order is left alone. The result is the element at
// size / 2, which is index 3 for the 7 rounds here.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString picture = dir.filePath("garment.png");
    // The picture is saved once, so every decode and pipeline run reads the same bytes from disk.
    if (!garment_picture().save(picture, "PNG")) {
        std::fprintf(stderr, "cannot write the test picture\n");
        return 1;
    }
    pattern::BodySpec body;
    body.bust_cm = 88;
    body.waist_cm = 70;
    body.hip_cm = 94;
    body.shoulder_cm = 38;
    body.height_cm = 165;
    const QString outdir = dir.filePath("out");

    const auto decode = [&picture]() {
        QImageReader reader(picture);
        // With auto-transform off, the decode stays bare and applies no orientation step.
        reader.setAutoTransform(false);
        return reader.read();
    };
    // Warm caches and plugins before timing.
    decode();
    // One untimed pipeline run keeps first-use costs out of round one.
    pattern::run_pipeline(picture, body, outdir, 180.0, 1.0, pattern::SIZE_ORDER);

    constexpr int rounds = 7;
    std::vector<double> decode_ms;
    std::vector<double> pipeline_ms;
    QElapsedTimer timer;
    // Each round times a decode and then a pipeline run back to back, so both see much the same
    // machine state.
    for (int i = 0; i < rounds; ++i) {
        timer.start();
        const QImage image = decode();
        decode_ms.push_back(timer.nsecsElapsed() / 1e6);
        // Decode failure is checked after the timer is read, so the check stays out of the
        // measurement.
        if (image.isNull()) {
            std::fprintf(stderr, "decode failed\n");
            return 1;
        }
        timer.start();
        pattern::run_pipeline(picture, body, outdir, 180.0, 1.0, pattern::SIZE_ORDER);
        pipeline_ms.push_back(timer.nsecsElapsed() / 1e6);
    }

    const double d = median(decode_ms);
    const double p = median(pipeline_ms);
    std::printf("bare decode of a 2000 x 2000 PNG:   %8.1f ms (median of %d)\n", d, rounds);
    std::printf("pipeline, six sizes, same picture:  %8.1f ms (median of %d)\n", p, rounds);
    // The ratio is of the two medians, not a median of ratios. For example, 120 ms / 100 ms prints
    // 1.20.
    std::printf("pipeline / decode:                  %8.2f x (target at most 1.50)\n", p / d);
    return 0;
}
