// Engine image steps against bare Qt decode + OpenCV resize + Qt encode of the same file, same run:
//   1. _enforce_output_resolution of a 2400 x 4266 PNG at 4K (target: at most 1.3x the bare path);
//   2. image_to_base64 of a 4000 x 3000 JPEG with maximum side 1200 (target: at most 1.3x).

#include "ai/ai_model.h"
#include "imaging/convert.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench_images.h"

using bench::median_ms;
using bench::photo_like;

namespace {


bool save(const QImage& image, const QString& path, const char* format, int quality) {
    QImageWriter writer(path, format);
    writer.setQuality(quality);
    return writer.write(image);
}

QByteArray read_file(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    AIModel model;
    model.log = [](const QString&) {};
    const int runs = 5;

    // 1. Fitting a 4K result.
    const QString png_source = dir.filePath(QStringLiteral("result_source.png"));
    save(photo_like(2400, 4266), png_source, "png", -1);
    const QByteArray png_bytes = read_file(png_source);
    const QString work = dir.filePath(QStringLiteral("result.png"));

    const double bare_fit = median_ms(runs, [&] {
        write_file(work, png_bytes);
        QImageReader reader(work);
        const QImage image = reader.read();
        cv::Mat scaled;
        cv::resize(imaging::view(image), scaled, cv::Size(2160, 3840), 0, 0, cv::INTER_LANCZOS4);
        const QImage out = imaging::to_qimage(scaled, QImage::Format_RGB32);
        QImageWriter writer(work, "png");  // libpng's default: zlib level 6, as the engine writes
        writer.write(out);
    });
    const double engine_fit = median_ms(runs, [&] {
        write_file(work, png_bytes);
        model._enforce_output_resolution(work, QStringLiteral("4k"), QStringLiteral("9:16"));
    });
    const double level9 = median_ms(1, [&] {
        QImageReader reader(work);
        const QImage image = reader.read();
        QImageWriter writer(dir.filePath(QStringLiteral("level9.png")), "png");
        writer.setQuality(0);  // zlib level 9
        writer.write(image);
    });
    std::printf(
        "fit 2400x4266 PNG at 4K: engine %.0f ms, bare decode+resize+encode %.0f ms, ratio %.2f (target <= "
        "1.30)\n",
        engine_fit, bare_fit, engine_fit / bare_fit);
    std::printf("  for reference: decode + PNG at zlib level 9 %.0f ms\n", level9);

    // 2. Encoding a camera-sized input.
    const QString jpeg_path = dir.filePath(QStringLiteral("input.jpg"));
    save(photo_like(4000, 3000), jpeg_path, "jpeg", 92);

    QString bare_b64;
    const double bare_encode = median_ms(runs, [&] {
        QImageReader reader(jpeg_path);
        const QImage image = reader.read();
        cv::Mat scaled;
        cv::resize(imaging::view(image), scaled, cv::Size(1200, 900), 0, 0, cv::INTER_LANCZOS4);
        const QImage out = imaging::to_qimage(scaled, QImage::Format_RGB32);
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.setOptimizedWrite(true);
        writer.write(out);
        bare_b64 = QString::fromLatin1(jpeg.toBase64());
    });
    QString engine_b64;
    const double engine_encode =
        median_ms(runs, [&] { engine_b64 = model.image_to_base64(jpeg_path, 1200, 90); });
    std::printf(
        "image_to_base64 4000x3000 JPEG, max side 1200: engine %.0f ms, bare %.0f ms, ratio %.2f (target <= "
        "1.30)\n",
        engine_encode, bare_encode, engine_encode / bare_encode);
    std::printf("  base64 length: engine %d, bare %d\n", int(engine_b64.size()), int(bare_b64.size()));
    return 0;
}
