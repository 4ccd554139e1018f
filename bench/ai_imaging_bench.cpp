// Engine image steps against a bare path over the same files with the same libraries (Qt's reader and
// writer, a plainly written Lanczos with the kernel widened when shrinking, as the engine's), and against
// Pillow doing the same when python3 has it. Contenders run in turn round after round (A B A B ...) and
// every ratio is taken within a round, so a change in the machine's load does not become a ratio.
//   1. fitting a relay result to 4K (_enforce_output_resolution of a 2400 x 4266 PNG, a noisy
//      photographic picture and a smooth one): Pillow / engine at least 2, files within +5 % of Pillow's,
//      and the file reads back to the fitted pixels through libpng, Pillow and ImageMagick;
//   2. reading a relay result: the engine's decode against Qt's reader;
//   3. image_to_base64 of a 4000 x 3000 JPEG with maximum side 1200;
//   4. for reference, the PNG writer at zlib level 9 against the level it writes at.
// Usage: bench_ai_imaging [--rounds N]   (default 5)

#include "ai/ai_model.h"
#include "imaging/convert.h"
#include "imaging/decode.h"
#include "imaging/encode.h"
#include "imaging/png_writer.h"
#include "imaging/resample.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench_images.h"

using bench::paired_rounds;
using bench::print_ratio;
using bench::print_times;
using bench::ratios;
using bench::read_file;
using bench::time_ms;
using bench::write_file;

namespace {

// --- the bare path

// Lanczos-3 with the kernel widened by the shrink factor, written the plain way: float weights, one
// pass along the rows and one down the columns, rows shared out by OpenCV's pool as cv::resize does.
struct Axis {
    // For each output sample, the input index its first weight applies to; weight k of that sample
    // multiplies input first + k.
    std::vector<int> first;
    std::vector<std::vector<float>> weights;
};

// Builds the weights for one axis: output sample o is centred at (o + 0.5) * scale in input
// coordinates, takes every input inside ±3 * widen of that centre, and has its weights normalised
// to sum to 1. Example, 2400 to 2160: scale 1.111, support 3.33; sample 0 has centre 0.556, so lo
// 0 and hi ceil(3.89) = 4, giving four taps clipped at the left edge.
Axis lanczos_axis(int in, int out) {
    const double scale = double(in) / out;
    // Enlarging keeps the kernel three input pixels wide; shrinking stretches it by the factor so
    // that every input pixel contributes to some output.
    const double widen = std::max(scale, 1.0);
    const double support = 3.0 * widen;
    Axis a;
    for (int o = 0; o < out; ++o) {
        const double centre = (o + 0.5) * scale;
        // Taps form the half-open range [lo, hi), clipped to the image, so edge samples have fewer
        // taps than middle ones.
        const int lo = std::max(0, int(std::floor(centre - support)));
        const int hi = std::min(in, int(std::ceil(centre + support)));
        std::vector<float> w;
        double sum = 0;
        for (int i = lo; i < hi; ++i) {
            // Distance from the input pixel's centre, brought back into kernel units by dividing
            // by the widening.
            const double x = std::fabs((i + 0.5 - centre) / widen);
            // The first branch avoids 0 / 0 at the centre, the second zeroes taps outside the
            // three lobes; otherwise the value is sinc(x) * sinc(x / 3).
            const double v = x < 1e-9 ? 1.0
                             : x >= 3
                                 ? 0.0
                                 : 3 * std::sin(M_PI * x) * std::sin(M_PI * x / 3) / (M_PI * M_PI * x * x);
            w.push_back(float(v));
            sum += v;
        }
        // Normalising keeps a flat area flat, including edge samples whose clipped windows sum to
        // something other than 1.
        for (float& v : w)
            v = float(v / sum);
        a.first.push_back(lo);
        a.weights.push_back(std::move(w));
    }
    return a;
}

// Resamples in two passes: along the rows into a float image of src.rows x to.width, then down its
// columns into 8 bits. acc holds at most four values, so src must have at most four interleaved
// 8-bit channels.
cv::Mat bare_lanczos(const cv::Mat& src, cv::Size to) {
    const int ch = src.channels();
    const Axis ax = lanczos_axis(src.cols, to.width);
    const Axis ay = lanczos_axis(src.rows, to.height);
    // The horizontal sums stay in float, neither rounded nor clamped, since the negative lobes can
    // take them outside 0..255 until the vertical pass.
    cv::Mat across(src.rows, to.width, CV_32FC(ch));
    // OpenCV shares the rows out among its threads; each row writes only its own row of across, so
    // no locking is needed.
    cv::parallel_for_(cv::Range(0, src.rows), [&](const cv::Range& r) {
        for (int y = r.start; y < r.end; ++y) {
            const uchar* in = src.ptr<uchar>(y);
            float* out = across.ptr<float>(y);
            for (int x = 0; x < to.width; ++x) {
                float acc[4] = {0, 0, 0, 0};
                const std::vector<float>& w = ax.weights[size_t(x)];
                // Points at the first tap's pixel; it advances one pixel, ch bytes, per tap.
                const uchar* p = in + ax.first[size_t(x)] * ch;
                for (size_t k = 0; k < w.size(); ++k, p += ch)
                    for (int c = 0; c < ch; ++c)
                        acc[c] += w[k] * p[c];
                for (int c = 0; c < ch; ++c)
                    out[x * ch + c] = acc[c];
            }
        }
    });
    cv::Mat out(to.height, to.width, CV_8UC(ch));
    cv::parallel_for_(cv::Range(0, to.height), [&](const cv::Range& r) {
        // Each range of rows gets its own accumulator for a whole output row across all channels,
        // cleared and reused for each row.
        std::vector<float> acc(size_t(to.width) * size_t(ch));
        for (int y = r.start; y < r.end; ++y) {
            std::fill(acc.begin(), acc.end(), 0.f);
            const std::vector<float>& w = ay.weights[size_t(y)];
            for (size_t k = 0; k < w.size(); ++k) {
                // The row index stays within the image, because lanczos_axis clipped hi to the
                // input height.
                const float* in = across.ptr<float>(ay.first[size_t(y)] + int(k));
                for (size_t i = 0; i < acc.size(); ++i)
                    acc[i] += w[k] * in[i];
            }
            uchar* o = out.ptr<uchar>(y);
            // saturate_cast rounds and clamps to 0..255, absorbing the overshoot from the negative
            // lobes.
            for (size_t i = 0; i < acc.size(); ++i)
                o[i] = cv::saturate_cast<uchar>(acc[i]);
        }
    });
    return out;
}

// The engine's cover-and-crop arithmetic.
void cover(QSize source, QSize target, QSize* scaled, QRect* window) {
    // The larger of the two ratios makes the scaled image cover the target in both directions; the
    // max with the target size keeps rounding from falling one pixel short. Example, 2400 x 4266
    // to 2160 x 3840: scale 0.90014 gives 2160 x 3840 and a window at (0, 0); any excess is
    // cropped evenly from both sides.
    const double scale =
        std::max(double(target.width()) / source.width(), double(target.height()) / source.height());
    *scaled = QSize(std::max(target.width(), int(std::lround(source.width() * scale))),
                    std::max(target.height(), int(std::lround(source.height() * scale))));
    *window = QRect((scaled->width() - target.width()) / 2, (scaled->height() - target.height()) / 2,
                    target.width(), target.height());
}

// Converting to 32-bit ARGB or RGB gives the resampler a fixed four bytes per pixel, whatever the
// file held.
QImage bare_read(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    return image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_ARGB32)
                                   : image.convertToFormat(QImage::Format_RGB32);
}

// Rewrites the file at path in place: decode, scale to the covering size, crop the centred window,
// write as PNG.
void bare_fit(const QString& path, QSize target) {
    const QImage image = bare_read(path);
    QSize scaled;
    QRect window;
    cover(image.size(), target, &scaled, &window);
    const cv::Mat full = bare_lanczos(imaging::view(image), cv::Size(scaled.width(), scaled.height()));
    // clone copies the window into its own buffer, since an OpenCV sub-rectangle is a view into
    // full.
    const cv::Mat kept = full(cv::Rect(window.x(), window.y(), window.width(), window.height())).clone();
    QImageWriter writer(path, "png");  // libpng's defaults: zlib level 6, adaptive filters
    // The written image keeps the decoded image's 32-bit format.
    writer.write(imaging::to_qimage(kept, image.format()));
}

// --- Pillow and ImageMagick, when they are there

QString python_with_pillow() {
    // A candidate counts only if importing PIL exits with status 0 within 20 s; an empty string
    // means Pillow was not found.
    for (const QString& candidate : {QStringLiteral("python3"), QStringLiteral("/usr/bin/python3")}) {
        QProcess p;
        p.start(candidate, {QStringLiteral("-c"), QStringLiteral("import PIL")});
        if (p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0)
            return candidate;
    }
    return {};
}

// A command is accepted only when its -version output names ImageMagick, so that another program
// answering to the same name is not taken.
QString imagemagick() {
    for (const QString& candidate : {QStringLiteral("magick"), QStringLiteral("convert")}) {
        QProcess p;
        p.start(candidate, {QStringLiteral("-version")});
        if (p.waitForFinished(20000) && p.readAllStandardOutput().contains("ImageMagick"))
            return candidate;
    }
    return {};
}

// Runs a Python snippet that prints its own time in ms on the first line (what follows: its result).
QList<QByteArray> run_python(const QString& python, const char* script, const QStringList& args) {
    QProcess p;
    p.start(python, QStringList{QStringLiteral("-c"), QString::fromLatin1(script)} + args);
    // A run that outlives ten minutes or exits non-zero prints its stderr and yields an empty
    // list, which callers treat as a failed run.
    if (!p.waitForFinished(600000) || p.exitCode() != 0) {
        std::fprintf(stderr, "python: %s\n", p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput().trimmed().split('\n');
}

// Mirrors cover(): the same scale, the same max against the target and the same centred crop. Its
// time is taken inside Python, so interpreter start-up and module import are left out.
const char* kPillowFit = R"(
import sys, time
from PIL import Image, ImageOps
src, dst, tw, th = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
t0 = time.perf_counter()
im = ImageOps.exif_transpose(Image.open(src))
if im.mode not in ('RGB', 'RGBA'):
    im = im.convert('RGB')
w, h = im.size
s = max(tw / w, th / h)
sw, sh = max(tw, round(w * s)), max(th, round(h * s))
l, t = (sw - tw) // 2, (sh - th) // 2
im.resize((sw, sh), Image.LANCZOS).crop((l, t, l + tw, t + th)).save(dst, 'PNG')
print((time.perf_counter() - t0) * 1000)
)";

// Shrinks only when the longer side exceeds side, truncating the new size, then prints its time
// and the base64 text's length.
const char* kPillowEncode = R"(
import sys, time, io, base64
from PIL import Image
src, side, quality = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
t0 = time.perf_counter()
im = Image.open(src)
im.load()
w, h = im.size
f = side / max(w, h)
if f < 1:
    im = im.resize((max(1, int(w * f)), max(1, int(h * f))), Image.LANCZOS)
im = im.convert('RGB')
out = io.BytesIO()
im.save(out, 'JPEG', quality=quality, optimize=True)
text = base64.b64encode(out.getvalue())
print((time.perf_counter() - t0) * 1000)
print(len(text))
)";

// Prints 0 in place of a time so the digest lands on the second line, as run_python's callers
// expect.
const char* kPillowDigest = R"(
import sys, hashlib
from PIL import Image
print(0)
print(hashlib.md5(Image.open(sys.argv[1]).convert('RGB').tobytes()).hexdigest())
)";

// Copies width * 3 bytes per scan line, dropping Qt's row padding, so the bytes match Pillow's
// tobytes and ImageMagick's raw rgb output for an md5 comparison.
QByteArray rgb_bytes(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray out;
    for (int y = 0; y < rgb.height(); ++y)
        out.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return out;
}

QByteArray md5(const QByteArray& data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex();
}

const char* verdict(bool same) {
    return same ? "same pixels" : "DIFFERENT PIXELS";
}

// --- the sections

struct Tools {
    // An empty path means the tool was not found; the sections then leave out its contender and
    // checks.
    QString python;
    QString magick;
};

// Returns whether every fitting target was met. The contenders' order fixes the indices of t: 0
// bare, 1 engine, 2 Pillow.
bool fit_section(const char* name, const QImage& picture, const Tools& tools, const QTemporaryDir& dir,
                 int rounds) {
    const QString source = dir.filePath(QStringLiteral("relay_%1.png").arg(QLatin1String(name)));
    // Written once; the bare and engine contenders overwrite their files in place, so each copies
    // these bytes back before its run, outside the timed part.
    QImageWriter(source, "png").write(picture);  // as the relay sends it: libpng's defaults
    const QByteArray source_bytes = read_file(source);
    const QString engine_file = dir.filePath(QStringLiteral("engine.png"));
    const QString bare_file = dir.filePath(QStringLiteral("bare.png"));
    const QString pillow_file = dir.filePath(QStringLiteral("pillow.png"));
    // The bare and Pillow fits are given this size; the engine is given only "4k".
    const QSize target(2160, 3840);
    AIModel model;
    model.log = [](const QString&) {};

    std::vector<bench::Contender> contenders{
        [&] {
            write_file(bare_file, source_bytes);
            return time_ms([&] { bare_fit(bare_file, target); });
        },
        [&] {
            write_file(engine_file, source_bytes);
            return time_ms([&] { model._enforce_output_resolution(engine_file, QStringLiteral("4k")); });
        },
    };
    if (!tools.python.isEmpty())
        contenders.push_back([&] {
            const QList<QByteArray> out =
                run_python(tools.python, kPillowFit,
                           {source, pillow_file, QStringLiteral("2160"), QStringLiteral("3840")});
            // A failed Pillow run reports -1 ms in place of a time.
            return out.isEmpty() ? -1.0 : out.first().toDouble();
        });
    const auto t = paired_rounds(rounds, contenders);

    std::printf("\nfit a %dx%d %s relay PNG (%lld bytes) to 4K, %d paired rounds, min / median / max:\n",
                picture.width(), picture.height(), name, qlonglong(source_bytes.size()), rounds);
    print_times("bare: Qt read, Lanczos, Qt write", t[0]);
    print_times("engine", t[1]);
    print_ratio("engine / bare", ratios(t[1], t[0]));
    bool met = true;
    const qint64 engine_size = QFileInfo(engine_file).size();
    if (!tools.python.isEmpty()) {
        print_times("Pillow: open, LANCZOS, save PNG", t[2]);
        // Pillow's time over the engine's, so a larger value means a faster engine; the target
        // asks for a median of at least 2.
        const auto speedup = ratios(t[2], t[1]);
        print_ratio("Pillow / engine", speedup, "(target: median >= 2)");
        const qint64 pillow_size = QFileInfo(pillow_file).size();
        // How much larger the engine's file is, in percent: 10.5 MB against Pillow's 10 MB gives
        // +5.00.
        const double over = 100.0 * (double(engine_size) / pillow_size - 1);
        std::printf("  Pillow's file %lld bytes: engine %+.2f %% (target <= +5 %%)\n", qlonglong(pillow_size),
                    over);
        met = met && bench::spread(speedup).median >= 2 && over <= 5;
    }

    // The pixels the engine fitted, computed apart from its writer, against its file read back.
    const QImage decoded = imaging::to_rgb_or_rgba(bare_read(source));
    QSize scaled;
    QRect window;
    cover(decoded.size(), target, &scaled, &window);
    const QImage fitted = imaging::resize_lanczos(decoded, scaled, window);
    const QByteArray expected = rgb_bytes(fitted);
    QByteArray qt_file;
    QBuffer qt_buffer(&qt_file);
    qt_buffer.open(QIODevice::WriteOnly);
    // Qt's writer encodes the same pixels in memory, giving a second size to hold the engine's
    // file against.
    QImageWriter(&qt_buffer, "png").write(fitted);
    std::printf("  Qt's writer on the same pixels %lld bytes: engine %+.2f %% (target <= +5 %%)\n",
                qlonglong(qt_file.size()), 100.0 * (double(engine_size) / qt_file.size() - 1));
    met = met && engine_size <= qt_file.size() * 1.05;
    const bool qt_same = rgb_bytes(QImageReader(engine_file).read()) == expected;
    const bool engine_reader_same =
        rgb_bytes(imaging::decode_file(engine_file, imaging::Exif::Apply)) == expected;
    std::printf("  round trip: libpng (Qt's reader) %s, engine reader %s", verdict(qt_same),
                verdict(engine_reader_same));
    met = met && qt_same && engine_reader_same;
    if (!tools.python.isEmpty()) {
        const QList<QByteArray> out = run_python(tools.python, kPillowDigest, {engine_file});
        const bool same = out.size() == 2 && out[1] == md5(expected);
        std::printf(", Pillow %s", verdict(same));
        met = met && same;
    }
    if (!tools.magick.isEmpty()) {
        QProcess p;
        // ImageMagick writes 8-bit raw RGB to stdout, the same layout as rgb_bytes; its exit is
        // not checked, so a failed run yields output whose md5 differs.
        p.start(tools.magick,
                {engine_file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
        p.waitForFinished(120000);
        const bool same = md5(p.readAllStandardOutput()) == md5(expected);
        std::printf(", ImageMagick %s", verdict(same));
        met = met && same;
    }
    std::printf("\n");
    return met;
}

// Times Qt's reader against the engine's decode_file on one PNG written beforehand; the pixels are
// not compared.
void decode_section(const char* name, const QImage& picture, const QTemporaryDir& dir, int rounds) {
    const QString source = dir.filePath(QStringLiteral("read_%1.png").arg(QLatin1String(name)));
    QImageWriter(source, "png").write(picture);
    const auto t = paired_rounds(
        rounds, {
                    [&] { return time_ms([&] { QImageReader(source).read(); }); },
                    [&] { return time_ms([&] { imaging::decode_file(source, imaging::Exif::Apply); }); },
                });
    std::printf("\nread a %dx%d %s relay PNG, %d paired rounds, min / median / max:\n", picture.width(),
                picture.height(), name, rounds);
    print_times("Qt's reader", t[0]);
    print_times("engine (decode_file)", t[1]);
    print_ratio("engine / Qt", ratios(t[1], t[0]));
}

void encode_section(const Tools& tools, const QTemporaryDir& dir, int rounds) {
    const QString jpeg_path = dir.filePath(QStringLiteral("input.jpg"));
    QImageWriter writer(jpeg_path, "jpeg");
    writer.setQuality(92);
    // A 4000 x 3000 JPEG at quality 92; a longest side of 1200 brings it to 1200 x 900, the size
    // the bare path resizes to.
    writer.write(bench::photo_like(4000, 3000, 4));
    AIModel model;
    model.log = [](const QString&) {};
    int bare_length = 0;
    int engine_length = 0;
    // Kept as the text Pillow printed, not parsed, and shown as "-" when no Pillow run succeeded.
    QByteArray pillow_length;
    std::vector<bench::Contender> contenders{
        [&] {
            return time_ms([&] {
                const QImage image = bare_read(jpeg_path);
                const QImage out = imaging::to_qimage(bare_lanczos(imaging::view(image), cv::Size(1200, 900)),
                                                      QImage::Format_RGB32);
                QByteArray jpeg;
                QBuffer buffer(&jpeg);
                buffer.open(QIODevice::WriteOnly);
                QImageWriter w(&buffer, "jpeg");
                // Quality 90 with optimised coding, the settings passed to the engine and to
                // Pillow, so the three base64 lengths are comparable.
                w.setQuality(90);
                w.setOptimizedWrite(true);
                w.write(out);
                bare_length = int(jpeg.toBase64().size());
            });
        },
        [&] { return time_ms([&] { engine_length = model.image_to_base64(jpeg_path, 1200, 90).size(); }); },
    };
    if (!tools.python.isEmpty())
        contenders.push_back([&] {
            const QList<QByteArray> out = run_python(
                tools.python, kPillowEncode, {jpeg_path, QStringLiteral("1200"), QStringLiteral("90")});
            if (out.size() != 2)
                return -1.0;
            pillow_length = out[1];
            return out[0].toDouble();
        });
    const auto t = paired_rounds(rounds, contenders);
    std::printf(
        "\nimage_to_base64 of a 4000x3000 JPEG, maximum side 1200, %d paired rounds, min / median / max:\n",
        rounds);
    print_times("bare: Qt read, Lanczos, Qt JPEG", t[0]);
    print_times("engine", t[1]);
    print_ratio("engine / bare", ratios(t[1], t[0]), "(target <= 1.30)");
    if (!tools.python.isEmpty()) {
        print_times("Pillow", t[2]);
        print_ratio("Pillow / engine", ratios(t[2], t[1]));
    }
    std::printf("  base64 length: engine %d, bare %d, Pillow %s\n", engine_length, bare_length,
                pillow_length.isEmpty() ? "-" : pillow_length.constData());
}

void level_section(const char* name, const QImage& picture, int rounds) {
    QSize scaled;
    QRect window;
    cover(picture.size(), QSize(2160, 3840), &scaled, &window);
    // Fitting is done once, before timing, so only the PNG writer is timed.
    const QImage fitted = imaging::resize_lanczos(picture, scaled, window);
    int written = 0;
    int size9 = 0;
    const auto t = paired_rounds(
        rounds, {
                    [&] {
                        return time_ms([&] {
                            written = imaging::write_png(fitted, imaging::kPngCompressionLevel).size();
                        });
                    },
                    [&] { return time_ms([&] { size9 = imaging::write_png(fitted, 9).size(); }); },
                });
    std::printf("\nfor reference, writing the fitted %s picture at zlib level 9, %d paired rounds:\n", name,
                rounds);
    print_times("level written", t[0]);
    print_times("level 9", t[1]);
    print_ratio("level 9 / level written", ratios(t[1], t[0]));
    // A negative percentage means level 9 wrote a smaller file.
    std::printf("  sizes: level written %d, level 9 %d (%+.1f %%)\n", written, size9,
                100.0 * (double(size9) / written - 1));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 5;
    // i + 1 < argc makes sure a value follows the flag; the last --rounds wins, and a value that
    // is not a number becomes 0 and then 1.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--rounds")
            rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
    QTemporaryDir dir;
    // Both tools are probed once, before any timing.
    Tools tools{python_with_pillow(), imagemagick()};
    std::printf("threads: %d; Pillow: %s; ImageMagick: %s\n", cv::getNumThreads(),
                tools.python.isEmpty() ? "not installed" : qPrintable(tools.python),
                tools.magick.isEmpty() ? "not installed" : qPrintable(tools.magick));

    const QImage noisy = bench::photo_like(2400, 4266, 0);
    const QImage smooth = bench::smooth_like(2400, 4266, 0);
    bool met = fit_section("noisy", noisy, tools, dir, rounds);
    // met is on the right so that the smooth section still runs after the noisy one misses a
    // target.
    met = fit_section("smooth", smooth, tools, dir, rounds) && met;
    decode_section("noisy", noisy, dir, rounds);
    decode_section("smooth", smooth, dir, rounds);
    encode_section(tools, dir, rounds);
    // The level comparison runs half as many rounds, but at least one.
    level_section("noisy", noisy, std::max(1, rounds / 2));
    level_section("smooth", smooth, std::max(1, rounds / 2));
    std::printf("\n%s\n", met ? "fitting targets met" : "FITTING TARGET MISSED");
    // Only the fitting targets decide the exit status; the decode, encode and level sections are
    // printed for reference.
    return met ? 0 : 1;
}
