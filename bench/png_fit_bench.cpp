// The engine's fit of a result (decode, Lanczos, PNG save) beside the usual tools doing the same work:
// Pillow (compress levels 6 and 1), libvips `thumbnail` (default filter and filter=all) and ImageMagick,
// on a 2400 x 4266 relay result, a 24 MP picture and a 0.5 MP one, under `taskset -c 0`, `0-1`, `0-3` and
// all cores. Every contender runs once in turn, round after round (A B A B ...), and each ratio is taken
// within a round. Pillow runs in one Python process that times itself; libvips and ImageMagick run as
// commands, their start-up (the median of a 1 x 1 run of the same command, at most half a run) taken off
// their times.
// Then, on every core count, the engine's PNG save beside an ideal parallel run of its deflate on the
// same bytes (the writer's pieces deflated on one thread, divided by the threads, and the same pieces
// deflated in parallel beside it), and its PNG decode
// beside Qt's; on all cores only, the deflate choices on the engine's own filtered rows (the IDAT stream
// of its 4K fit, inflated), in stripes on one thread, beside Pillow level 6's file for the same fit: the
// writer's own deflate (png_deflate.h), zlib's levels and ISA-L's.
// Usage: bench_png_fit [--rounds N] [--deflate | --save | --steps]   (default 3 rounds; each option runs
// one part alone: the deflate choices, the save and decode of the relay's fit, the steps of the 0.5 MP fit)

#include "ai/ai_model.h"
#include "imaging/convert.h"
#include "imaging/decode.h"
#include "imaging/encode.h"
#include "imaging/png_deflate.h"
#include "imaging/png_writer.h"
#include "imaging/resample.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>

#include <opencv2/core/utility.hpp>

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench_images.h"

using bench::paired_rounds;
using bench::ratios;
using bench::read_file;
using bench::spread;
using bench::time_ms;
using bench::write_file;

namespace {

struct Picture {
    const char* name;
    QString file;  // the input, as the relay sends it: a PNG with libpng's defaults
    QSize size;
};

const QSize kTarget(2160, 3840);

// The engine's cover-and-crop; a picture smaller than the target is only saved again.
bool cover(QSize source, QSize* scaled, QRect* window) {
    if (source.width() < kTarget.width() || source.height() < kTarget.height())
        return false;
    const double scale =
        std::max(double(kTarget.width()) / source.width(), double(kTarget.height()) / source.height());
    *scaled = QSize(std::max(kTarget.width(), int(std::lround(source.width() * scale))),
                    std::max(kTarget.height(), int(std::lround(source.height() * scale))));
    *window = QRect((scaled->width() - kTarget.width()) / 2, (scaled->height() - kTarget.height()) / 2,
                    kTarget.width(), kTarget.height());
    return true;
}

// What the engine's fit holds: the picture decoded and resampled apart from its writer.
QImage expected_fit(const QString& file) {
    QImage image = imaging::to_rgb_or_rgba(QImageReader(file).read());
    QSize scaled;
    QRect window;
    if (cover(image.size(), &scaled, &window))
        image = imaging::resize_lanczos(image, scaled, window);
    return image;
}

QByteArray rgb_md5(const QImage& image) {
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QCryptographicHash h(QCryptographicHash::Md5);
    for (int y = 0; y < rgb.height(); ++y)
        h.addData(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return h.result().toHex();
}

std::string load_average() {
    const QList<QByteArray> parts = read_file(QStringLiteral("/proc/loadavg")).split(' ');
    return parts.size() >= 3 ? (parts[0] + ' ' + parts[1] + ' ' + parts[2]).toStdString() : std::string("?");
}

// --- peers

// One Python process for all Pillow runs: a line of tab-separated arguments in, its time in ms (or a
// digest) out.
const char* kPillowServer = R"(
import sys, time, hashlib
from PIL import Image, ImageOps
for line in sys.stdin:
    a = line.rstrip('\n').split('\t')
    if a[0] == 'ping':
        print('pong', flush=True)
        continue
    if a[0] == 'digest':
        print(hashlib.md5(Image.open(a[1]).convert('RGB').tobytes()).hexdigest(), flush=True)
        continue
    src, dst, tw, th, level = a[1], a[2], int(a[3]), int(a[4]), int(a[5])
    t0 = time.perf_counter()
    im = ImageOps.exif_transpose(Image.open(src))
    if im.mode not in ('RGB', 'RGBA'):
        im = im.convert('RGB')
    w, h = im.size
    if w >= tw and h >= th:
        s = max(tw / w, th / h)
        sw, sh = max(tw, round(w * s)), max(th, round(h * s))
        l, t = (sw - tw) // 2, (sh - th) // 2
        im = im.resize((sw, sh), Image.LANCZOS).crop((l, t, l + tw, t + th))
    im.save(dst, 'PNG', compress_level=level)
    print((time.perf_counter() - t0) * 1000, flush=True)
)";

class Pillow {
  public:
    bool start() {
        p_.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(kPillowServer)});
        return p_.waitForStarted(20000) && ask({QStringLiteral("ping")}) == "pong";
    }
    QByteArray ask(const QStringList& args) {
        p_.write((args.join(QLatin1Char('\t')) + QLatin1Char('\n')).toUtf8());
        p_.waitForBytesWritten(20000);
        while (!p_.canReadLine())
            if (!p_.waitForReadyRead(600000))
                return {};
        return p_.readLine().trimmed();
    }
    double fit(const QString& src, const QString& dst, int level) {
        const QByteArray out = ask({QStringLiteral("fit"), src, dst, QString::number(kTarget.width()),
                                    QString::number(kTarget.height()), QString::number(level)});
        bool ok = false;
        const double ms = out.toDouble(&ok);
        return ok ? ms : -1;
    }
    ~Pillow() {
        p_.closeWriteChannel();
        p_.waitForFinished(20000);
    }

  private:
    QProcess p_;
};

double run_ms(const QString& program, const QStringList& args) {
    QProcess p;
    QElapsedTimer t;
    t.start();
    p.start(program, args);
    if (!p.waitForFinished(600000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return -1;
    }
    return double(t.nsecsElapsed()) / 1e6;
}

bool have(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    return p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

const QString kVips = QStringLiteral("vips");
const QString kMagick = QStringLiteral("/usr/bin/convert-im6.q16");

QStringList vips_args(const Picture& pic, const QString& dst, bool filter_all) {
    const QString out = dst + (filter_all ? QStringLiteral("[filter=all]") : QString());
    return {QStringLiteral("thumbnail"),
            pic.file,
            out,
            QString::number(kTarget.width()),
            QStringLiteral("--height"),
            QString::number(kTarget.height()),
            QStringLiteral("--crop"),
            QStringLiteral("centre"),
            QStringLiteral("--size"),
            QStringLiteral("down")};
}

QStringList magick_args(const Picture& pic, const QString& dst) {
    QSize scaled;
    QRect window;
    if (!cover(pic.size, &scaled, &window))
        return {pic.file, dst};
    const QString geometry = QStringLiteral("%1x%2").arg(kTarget.width()).arg(kTarget.height());
    return {pic.file,
            QStringLiteral("-filter"),
            QStringLiteral("Lanczos"),
            QStringLiteral("-resize"),
            geometry + QLatin1Char('^'),
            QStringLiteral("-gravity"),
            QStringLiteral("center"),
            QStringLiteral("-extent"),
            geometry,
            dst};
}

// --- the table

struct Row {
    QString peer;
    std::vector<double> ratios;
    qint64 size = 0;
};

void fit_section(const Picture& pic, const QString& dir, int rounds, Pillow* pillow, bool vips, bool magick,
                 const std::string& cores) {
    const QByteArray source = read_file(pic.file);
    const QString engine_file =
        QDir(dir).filePath(QStringLiteral("engine_%1.png").arg(QLatin1String(pic.name)));
    auto out = [&](const char* peer) {
        return QDir(dir).filePath(
            QStringLiteral("%1_%2.png").arg(QLatin1String(peer), QLatin1String(pic.name)));
    };
    AIModel model;
    model.log = [](const QString&) {};

    std::vector<QString> names;
    std::vector<QString> files;
    std::vector<bench::Contender> contenders{[&] {
        write_file(engine_file, source);
        return time_ms([&] { model._enforce_output_resolution(engine_file, QStringLiteral("4k")); });
    }};
    auto add = [&](const char* name, const QString& file, bench::Contender c) {
        names.push_back(QLatin1String(name));
        files.push_back(file);
        contenders.push_back(std::move(c));
    };
    if (pillow) {
        add("Pillow level 6", out("pil6"), [&, f = out("pil6")] { return pillow->fit(pic.file, f, 6); });
        add("Pillow level 1", out("pil1"), [&, f = out("pil1")] { return pillow->fit(pic.file, f, 1); });
    }
    const QString blank_v = QDir(dir).filePath(QStringLiteral("blank.v"));
    const QString blank_png = QDir(dir).filePath(QStringLiteral("blank.png"));
    if (vips) {
        add("libvips thumbnail", out("vips"),
            [&, f = out("vips")] { return run_ms(kVips, vips_args(pic, f, false)); });
        add("libvips filter=all", out("vipsall"),
            [&, f = out("vipsall")] { return run_ms(kVips, vips_args(pic, f, true)); });
        add("(libvips start-up)", {}, [&] {
            return run_ms(kVips,
                          {QStringLiteral("black"), blank_v, QStringLiteral("1"), QStringLiteral("1")});
        });
    }
    if (magick) {
        add("ImageMagick", out("magick"),
            [&, f = out("magick")] { return run_ms(kMagick, magick_args(pic, f)); });
        add("(ImageMagick start-up)", {}, [&] {
            return run_ms(kMagick, {QStringLiteral("-size"), QStringLiteral("1x1"),
                                    QStringLiteral("xc:black"), blank_png});
        });
    }
    const auto t = paired_rounds(rounds, contenders);

    // The median start-up comes off the command's times (one round's start-up alone is as noisy as the
    // machine).
    std::map<QString, std::vector<double>> startup;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].startsWith(QLatin1Char('(')))
            startup[names[i]] = t[i + 1];
    const qint64 engine_size = QFileInfo(engine_file).size();
    qint64 pillow6_size = 0;
    std::printf("\n%s %dx%d, cores %s, %d rounds, load %s; engine %.0f ms median, %lld bytes\n", pic.name,
                pic.size.width(), pic.size.height(), cores.c_str(), rounds, load_average().c_str(),
                spread(t[0]).median, qlonglong(engine_size));
    std::printf("  %-22s %9s %9s   %-26s %10s\n", "peer", "peer ms", "start-up", "engine / peer min/med/max",
                "peer bytes");
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].startsWith(QLatin1Char('(')))
            continue;
        std::vector<double> peer = t[i + 1];
        const char* up = names[i].startsWith(QLatin1String("libvips")) ? "(libvips start-up)"
                         : names[i] == QLatin1String("ImageMagick")    ? "(ImageMagick start-up)"
                                                                       : nullptr;
        double up_ms = 0;
        if (up) {
            up_ms = spread(startup[QLatin1String(up)]).median;
            for (double& ms : peer)
                if (ms > 0)
                    ms = std::max(ms / 2, ms - up_ms);
        }
        const bench::Spread r = spread(ratios(t[0], peer));
        const qint64 size = QFileInfo(files[i]).size();
        if (names[i] == QLatin1String("Pillow level 6"))
            pillow6_size = size;
        std::printf("  %-22s %9.0f %9.0f   %6.2f / %6.2f / %6.2f %12lld\n", qPrintable(names[i]),
                    spread(peer).median, up_ms, r.min, r.median, r.max, qlonglong(size));
    }
    if (pillow6_size > 0)
        std::printf("  engine's file / Pillow level 6's: %.3f\n", double(engine_size) / pillow6_size);

    // The engine's file decodes to the fitted pixels in every reader.
    const QByteArray expected = rgb_md5(expected_fit(pic.file));
    std::printf("  pixels: Qt %s",
                rgb_md5(QImageReader(engine_file).read()) == expected ? "same" : "DIFFERENT");
    if (pillow)
        std::printf(", Pillow %s",
                    pillow->ask({QStringLiteral("digest"), engine_file}) == expected ? "same" : "DIFFERENT");
    if (magick) {
        QProcess p;
        p.start(kMagick,
                {engine_file, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgb:-")});
        p.waitForFinished(120000);
        const QByteArray digest =
            QCryptographicHash::hash(p.readAllStandardOutput(), QCryptographicHash::Md5).toHex();
        std::printf(", libpng (ImageMagick) %s", digest == expected ? "same" : "DIFFERENT");
    }
    std::printf("\n");
}

// --- deflate choices

// The zlib stream of a PNG's IDAT chunks, and the length of its rows.
QByteArray idat_stream(const QByteArray& png, int* row_bytes) {
    QByteArray stream;
    int at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const int length = int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IHDR") {
            const int width = int(uint32_t(p[8]) << 24 | uint32_t(p[9]) << 16 | uint32_t(p[10]) << 8 | p[11]);
            const int channels = p[17] == 6 ? 4 : p[17] == 2 ? 3 : 1;
            *row_bytes = width * channels + 1;
        }
        if (type == "IDAT")
            stream += png.mid(at + 8, length);
        at += 12 + length;
    }
    return stream;
}

// The filtered rows as the writer deflated them.
QByteArray filtered_rows(const QByteArray& png, int* row_bytes) {
    QByteArray stream = idat_stream(png, row_bytes);
    z_stream z{};
    inflateInit(&z);
    QByteArray out;
    out.resize(256 << 20);
    z.next_in = reinterpret_cast<Bytef*>(stream.data());
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    out.resize(int(z.total_out));
    inflateEnd(&z);
    return out;
}

// Stripes as the writer cuts them: each primed with the 32 KiB before it, byte-aligned at its end.
struct Stripes {
    std::vector<std::pair<size_t, size_t>> ranges;
};

Stripes stripes_of(size_t total, size_t row_bytes, size_t stripe_bytes) {
    Stripes s;
    const size_t rows = std::max<size_t>(1, stripe_bytes / row_bytes);
    for (size_t at = 0; at < total; at += rows * row_bytes)
        s.ranges.push_back({at, std::min(total, at + rows * row_bytes)});
    return s;
}

size_t zlib_stripes(const QByteArray& raw, const Stripes& s, int level, std::vector<uchar>* out) {
    size_t written = 0;
    const auto* data = reinterpret_cast<const Bytef*>(raw.constData());
    for (size_t i = 0; i < s.ranges.size(); ++i) {
        const auto [a, b] = s.ranges[i];
        z_stream z{};
        deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_FILTERED);
        if (a > 0) {
            const size_t take = std::min<size_t>(a, 32768);
            deflateSetDictionary(&z, data + a - take, uInt(take));
        }
        out->resize(deflateBound(&z, uLong(b - a)) + 16);
        z.next_in = const_cast<Bytef*>(data + a);
        z.avail_in = uInt(b - a);
        z.next_out = out->data();
        z.avail_out = uInt(out->size());
        deflate(&z, i + 1 == s.ranges.size() ? Z_FINISH : Z_SYNC_FLUSH);
        written += out->size() - z.avail_out;
        deflateEnd(&z);
    }
    return written;
}

size_t isal_stripes(const QByteArray& raw, const Stripes& s, int level, std::vector<uchar>* out) {
    static const uint32_t kLevelBuf[] = {ISAL_DEF_LVL0_DEFAULT, ISAL_DEF_LVL1_DEFAULT, ISAL_DEF_LVL2_DEFAULT,
                                         ISAL_DEF_LVL3_DEFAULT};
    std::vector<uint8_t> level_buf(kLevelBuf[level]);
    size_t written = 0;
    auto* data = reinterpret_cast<uint8_t*>(const_cast<char*>(raw.constData()));
    for (size_t i = 0; i < s.ranges.size(); ++i) {
        const auto [a, b] = s.ranges[i];
        isal_zstream z;
        isal_deflate_init(&z);
        z.level = uint32_t(level);
        z.level_buf = level_buf.empty() ? nullptr : level_buf.data();
        z.level_buf_size = uint32_t(level_buf.size());
        if (a > 0) {
            const size_t take = std::min<size_t>(a, 32768);
            isal_deflate_set_dict(&z, data + a - take, uint32_t(take));
        }
        out->resize((b - a) + (b - a) / 8 + 1024);
        z.next_in = data + a;
        z.avail_in = uint32_t(b - a);
        z.next_out = out->data();
        z.avail_out = uint32_t(out->size());
        z.end_of_stream = i + 1 == s.ranges.size();
        z.flush = z.end_of_stream ? NO_FLUSH : SYNC_FLUSH;
        isal_deflate(&z);
        written += z.total_out;
    }
    return written;
}

// The writer's pieces: 128 KiB of whole rows.
size_t piece_bytes(size_t row_bytes) {
    return std::max<size_t>(1, (size_t(128) << 10) / row_bytes) * row_bytes;
}

// One stripe, data[a, b), as the writer deflates it: primed with the 32 KiB before it, a piece at a time
// into out (room for one piece); with `adler`, each piece's Adler-32 taken before it is deflated, as a
// deflate writing the zlib format does. The bytes written.
size_t deflate_stripe(imaging::png::PieceDeflate* deflater, const uint8_t* data, size_t a, size_t b,
                      size_t piece, uchar* out, uint32_t* adler) {
    const size_t take = std::min<size_t>(a, 32768);
    deflater->start(data + a - take, take, imaging::kPngCompressionLevel);
    size_t written = 0;
    for (size_t at = a; at < b; at += piece) {
        const size_t n = std::min(piece, b - at);
        if (adler)
            *adler = isal_adler32(*adler, data + at, n);
        written += deflater->add(data + at, n, out);
    }
    return written;
}

// The writer's own deflate (png_deflate.h) of every stripe on this thread; with `checksum`, in the zlib
// format.
size_t writer_stripes(const QByteArray& raw, size_t row_bytes, const Stripes& s, std::vector<uchar>* out,
                      bool checksum = false) {
    imaging::png::PieceDeflate deflater;
    const size_t piece = piece_bytes(row_bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(raw.constData());
    size_t written = sizeof imaging::png::PieceDeflate::kEnd;
    uint32_t adler = 1;
    out->resize(imaging::png::PieceDeflate::bound(piece));
    for (const auto& [a, b] : s.ranges)
        written += deflate_stripe(&deflater, data, a, b, piece, out->data(), checksum ? &adler : nullptr);
    return written;
}

// The deflate choices on each picture's filtered rows as the engine writes them. The pick: the fastest
// on the relay result whose stream stays within 1.05 times Pillow level 6's on every picture.
void deflate_section(const std::vector<Picture>& pics, const QString& dir, Pillow* pillow, int rounds) {
    struct Candidate {
        std::string name;
        bool isal;
        int level;  // none: the writer's own
    };
    std::vector<Candidate> candidates{{"writer's", false, -1}};
    for (int level = 1; level <= 6; ++level)
        candidates.push_back({"zlib " + std::to_string(level), false, level});
    for (int level = 0; level <= 3; ++level)
        candidates.push_back({"ISA-L " + std::to_string(level), true, level});
    std::vector<bool> within(candidates.size(), true);
    std::vector<double> relay_ms(candidates.size());
    for (const Picture& pic : pics) {
        const QString engine_file = QDir(dir).filePath(QStringLiteral("deflate_engine.png"));
        write_file(engine_file, read_file(pic.file));
        AIModel model;
        model.log = [](const QString&) {};
        model._enforce_output_resolution(engine_file, QStringLiteral("4k"));
        int row_bytes = 0;
        const QByteArray raw = filtered_rows(read_file(engine_file), &row_bytes);
        qint64 pillow6 = 0;
        if (pillow) {
            const QString f = QDir(dir).filePath(QStringLiteral("deflate_pil6.png"));
            pillow->fit(pic.file, f, 6);
            int ignored = 0;
            pillow6 = idat_stream(read_file(f), &ignored).size();
        }
        std::printf(
            "\ndeflate of the engine's filtered rows for the %s fit (%lld bytes, rows of %d), 1 MiB "
            "stripes on one thread, median of %d; Pillow level 6's zlib stream %lld bytes\n",
            pic.name, qlonglong(raw.size()), row_bytes, rounds, qlonglong(pillow6));
        std::printf("  %-10s %9s %12s %12s\n", "deflate", "ms", "bytes", "/ Pillow 6");
        const Stripes s = stripes_of(size_t(raw.size()), size_t(row_bytes), size_t(1) << 20);
        std::vector<uchar> out;
        std::vector<bench::Contender> contenders;
        std::vector<size_t> sizes(candidates.size());
        for (size_t i = 0; i < candidates.size(); ++i)
            contenders.push_back([&, i] {
                return time_ms([&] {
                    const Candidate& c = candidates[i];
                    sizes[i] = 6 + (c.level < 0 ? writer_stripes(raw, size_t(row_bytes), s, &out)
                                    : c.isal    ? isal_stripes(raw, s, c.level, &out)
                                                : zlib_stripes(raw, s, c.level, &out));
                });
            });
        const auto t = paired_rounds(rounds, contenders);
        for (size_t i = 0; i < candidates.size(); ++i) {
            const double over = pillow6 > 0 ? double(sizes[i]) / double(pillow6) : 0.0;
            within[i] = within[i] && over <= 1.05;
            if (&pic == &pics.front())
                relay_ms[i] = spread(t[i]).median;
            std::printf("  %-10s %9.1f %12zu %12.3f\n", candidates[i].name.c_str(), spread(t[i]).median,
                        sizes[i], over);
        }
    }
    size_t pick = candidates.size();
    for (size_t i = 0; i < candidates.size(); ++i)
        if (within[i] && (pick == candidates.size() || relay_ms[i] < relay_ms[pick]))
            pick = i;
    std::printf("\npick: %s (fastest on the relay within 1.05 x Pillow level 6 on every picture)\n",
                pick < candidates.size() ? candidates[pick].name.c_str() : "none");
}

// The raw size of each IDAT chunk's stripe of filtered rows: every chunk the writer makes ends on a
// byte boundary, so inflating chunk after chunk gives each stripe's end.
std::vector<size_t> stripe_ends(const QByteArray& png) {
    std::vector<size_t> ends;
    z_stream z{};
    inflateInit(&z);
    std::vector<uchar> out(1 << 20);
    int at = 8;
    while (at + 12 <= png.size()) {
        const auto* p = reinterpret_cast<const uchar*>(png.constData() + at);
        const int length = int(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        if (png.mid(at + 4, 4) == "IDAT") {
            z.next_in = const_cast<Bytef*>(p + 8);
            z.avail_in = uInt(length);
            while (z.avail_in > 0) {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                if (inflate(&z, Z_SYNC_FLUSH) < 0)
                    break;
            }
            ends.push_back(size_t(z.total_out));
        }
        at += 12 + length;
    }
    inflateEnd(&z);
    return ends;
}

// The writer's deflate of its own stripes in the zlib format, as the writer runs it (each stripe primed
// with the 32 KiB before it, in pieces of 128 KiB of rows, each piece's checksum taken), one stripe after
// another on this thread.
size_t deflate_as_written(const QByteArray& raw, size_t row_bytes, const std::vector<size_t>& ends,
                          std::vector<uchar>* out) {
    Stripes s;
    size_t from = 0;
    for (size_t end : ends) {
        s.ranges.push_back({from, end});
        from = end;
    }
    return writer_stripes(raw, row_bytes, s, out, true);
}

// The CPU time of the whole process while f runs: every thread's work, whatever the load.
double cpu_ms(const std::function<void()>& f) {
    timespec a{}, b{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &a);
    f();
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &b);
    return double(b.tv_sec - a.tv_sec) * 1e3 + double(b.tv_nsec - a.tv_nsec) / 1e6;
}

// The writer's deflate of its own stripes in the zlib format (each piece's Adler-32 taken before it is
// deflated) run in parallel as the writer shares them out, with nothing else: no filter, chunk CRC or
// file; each thread's pieces go to one buffer it keeps.
void deflate_in_parallel(const QByteArray& raw, size_t row_bytes, const std::vector<size_t>& ends) {
    const size_t piece = piece_bytes(row_bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(raw.constData());
    std::vector<uint32_t> checksums(ends.size(), 1);
    cv::parallel_for_(
        cv::Range(0, int(ends.size())),
        [&](const cv::Range& range) {
            thread_local imaging::png::PieceDeflate deflater;
            thread_local std::vector<uchar> out;
            out.resize(imaging::png::PieceDeflate::bound(piece));
            for (int i = range.start; i < range.end; ++i)
                deflate_stripe(&deflater, data, i == 0 ? 0 : ends[size_t(i) - 1], ends[size_t(i)], piece,
                               out.data(), &checksums[size_t(i)]);
        },
        double(ends.size()));
}

// The engine's save against an ideal parallel run of its deflate: the same pieces of the same filtered
// rows deflated on one thread, divided by the threads the save has; and against the same deflate run in
// parallel beside it, which a busy machine holds up as it holds up the save. Its decode against Qt's.
void save_section(const Picture& relay, const QString& dir, int rounds) {
    const QImage fitted = expected_fit(relay.file);
    const QByteArray png = imaging::write_png(fitted, imaging::kPngCompressionLevel);
    int row_bytes = 0;
    const QByteArray raw = filtered_rows(png, &row_bytes);
    const std::vector<size_t> ends = stripe_ends(png);
    std::vector<uchar> out;
    const int threads = cv::getNumThreads();
    const auto t = paired_rounds(
        rounds,
        {
            [&] { return time_ms([&] { deflate_as_written(raw, size_t(row_bytes), ends, &out); }); },
            [&] { return time_ms([&] { imaging::write_png(fitted, imaging::kPngCompressionLevel); }); },
            [&] { return time_ms([&] { deflate_in_parallel(raw, size_t(row_bytes), ends); }); },
        });
    std::vector<double> ideal = t[0];
    for (double& v : ideal)
        v /= threads;
    const bench::Spread r = spread(ratios(t[1], ideal));
    std::printf(
        "\nPNG save of the relay's 4K fit (%zu stripes) on %d threads, load %s: engine %.1f ms, its deflate "
        "with "
        "checksum alone %.1f ms on one thread, ideal on %d %.1f ms; save / ideal parallel deflate "
        "min/med/max "
        "%.2f / %.2f / %.2f\n",
        ends.size(), threads, load_average().c_str(), spread(t[1]).median, spread(t[0]).median, threads,
        spread(ideal).median, r.min, r.median, r.max);
    const auto cpu = paired_rounds(
        rounds,
        {
            [&] { return cpu_ms([&] { deflate_in_parallel(raw, size_t(row_bytes), ends); }); },
            [&] { return cpu_ms([&] { imaging::write_png(fitted, imaging::kPngCompressionLevel); }); },
        });
    const bench::Spread rc = spread(ratios(cpu[1], cpu[0]));
    std::printf(
        "  CPU time of all threads: save %.1f ms, that deflate in parallel %.1f ms; save / it min/med/max "
        "%.2f / %.2f / %.2f\n",
        spread(cpu[1]).median, spread(cpu[0]).median, rc.min, rc.median, rc.max);
    const bench::Spread rp = spread(ratios(t[1], t[2]));
    std::printf(
        "  that deflate run in parallel beside it %.1f ms; save / it min/med/max %.2f / %.2f / %.2f\n",
        spread(t[2]).median, rp.min, rp.median, rp.max);

    const QString file = QDir(dir).filePath(QStringLiteral("decode.png"));
    write_file(file, png);
    const auto d = paired_rounds(
        rounds, {
                    [&] { return time_ms([&] { QImageReader(file).read(); }); },
                    [&] { return time_ms([&] { imaging::decode_file(file, imaging::Exif::Apply); }); },
                });
    const bench::Spread dr = spread(ratios(d[1], d[0]));
    std::printf("PNG decode of that file: Qt %.1f ms, engine %.1f ms; engine / Qt %.2f / %.2f / %.2f\n",
                spread(d[0]).median, spread(d[1]).median, dr.min, dr.median, dr.max);
}

// Where a small result's time goes: the engine's steps one by one, and the safe write (a synced
// temporary file and a rename) beside a plain one.
void steps_section(const Picture& pic, const QString& dir, int rounds) {
    const QString file = QDir(dir).filePath(QStringLiteral("steps.png"));
    QImage image;
    QByteArray png;
    const auto t = paired_rounds(
        rounds,
        {
            [&] { return time_ms([&] { image = imaging::decode_file(pic.file, imaging::Exif::Apply); }); },
            [&] { return time_ms([&] { image = imaging::to_rgb_or_rgba(image); }); },
            [&] { return time_ms([&] { png = imaging::encode_png(image); }); },
            [&] { return time_ms([&] { imaging::write_file(file, png); }); },
            [&] { return time_ms([&] { write_file(file, png); }); },
        });
    std::printf(
        "\nsteps of the %s fit on %d threads, median ms: decode %.1f, convert %.1f, PNG encode %.1f, "
        "safe write %.1f (plain write %.1f)\n",
        pic.name, cv::getNumThreads(), spread(t[0]).median, spread(t[1]).median, spread(t[2]).median,
        spread(t[3]).median, spread(t[4]).median);
}

std::vector<Picture> pictures(const QString& dir) {
    return {{"relay", QDir(dir).filePath(QStringLiteral("relay.png")), QSize(2400, 4266)},
            {"24MP", QDir(dir).filePath(QStringLiteral("photo24.png")), QSize(4000, 6000)},
            {"0.5MP", QDir(dir).filePath(QStringLiteral("small.png")), QSize(540, 960)}};
}

// A shaded picture with uniform grain of +-12 levels, as the writer's size test has it: the content on
// which the faster deflates lose most.
QImage grainy(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    cv::RNG rng(31);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = rng.uniform(-12, 13);
            row[x] = qRgb(qBound(0, x * 255 / size.width() + n, 255),
                          qBound(0, y * 255 / size.height() + n, 255), qBound(0, 128 + n, 255));
        }
    }
    return image;
}

// The relay's picture is the one the other benchmarks fit (seed 0).
int seed_of(const Picture& pic) {
    return pic.size.width() == 2400 ? 0 : pic.size.width() % 7;
}

int child(const QString& dir, int rounds, const std::string& cores) {
    Pillow pillow_process;
    Pillow* pillow = pillow_process.start() ? &pillow_process : nullptr;
    const bool vips = have(kVips, {QStringLiteral("--version")});
    const bool magick = have(kMagick, {QStringLiteral("-version")});
    std::printf("\n=== cores %s: %d threads; Pillow %s, libvips %s, ImageMagick %s\n", cores.c_str(),
                cv::getNumThreads(), pillow ? "yes" : "no", vips ? "yes" : "no", magick ? "yes" : "no");
    for (const Picture& pic : pictures(dir))
        fit_section(pic, dir, rounds, pillow, vips, magick, cores);
    steps_section(pictures(dir)[2], dir, std::max(rounds, 5));
    if (cores == "all") {
        std::vector<Picture> pics = pictures(dir);
        pics.push_back({"grainy 640x960", QDir(dir).filePath(QStringLiteral("grainy.png")), QSize(640, 960)});
        QImageWriter(pics.back().file, "png").write(grainy(pics.back().size));
        deflate_section(pics, dir, pillow, rounds);
    }
    save_section(pictures(dir)[0], dir, std::max(rounds, 5));
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // the runs under taskset share this output
    int rounds = 3;
    QString dir;
    std::string cores;
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--rounds")
            rounds = std::max(1, QByteArray(argv[i + 1]).toInt());
        else if (a == "--dir")
            dir = QString::fromLocal8Bit(argv[i + 1]);
        else if (a == "--cores")
            cores = argv[i + 1];
    }
    if (!cores.empty())
        return child(dir, rounds, cores);

    QTemporaryDir temp;
    const QStringList args = QCoreApplication::arguments();
    std::vector<Picture> pics = pictures(temp.path());
    if (args.contains(QStringLiteral("--save")))
        pics = {pics[0]};
    else if (args.contains(QStringLiteral("--steps")))
        pics = {pics[2]};
    for (const Picture& pic : pics)
        QImageWriter(pic.file, "png")
            .write(bench::photo_like(pic.size.width(), pic.size.height(), seed_of(pic)));
    if (args.contains(QStringLiteral("--deflate"))) {
        pics.push_back({"grainy 640x960", temp.filePath(QStringLiteral("grainy.png")), QSize(640, 960)});
        QImageWriter(pics.back().file, "png").write(grainy(pics.back().size));
        Pillow pillow;
        deflate_section(pics, temp.path(), pillow.start() ? &pillow : nullptr, rounds);
        return 0;
    }
    if (args.contains(QStringLiteral("--save"))) {
        save_section(pics[0], temp.path(), std::max(rounds, 5));
        return 0;
    }
    if (args.contains(QStringLiteral("--steps"))) {
        steps_section(pics[0], temp.path(), std::max(rounds, 5));
        return 0;
    }
    const unsigned all = std::thread::hardware_concurrency();
    std::printf("bench_png_fit: %u cores; load average now: %s\n", all,
                read_file(QStringLiteral("/proc/loadavg")).trimmed().constData());
    std::vector<std::pair<std::string, std::string>> sets{{"0", "0"}, {"0-1", "0-1"}, {"0-3", "0-3"}};
    sets.push_back({"all", "0-" + std::to_string(all - 1)});
    for (const auto& [label, list] : sets) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral("taskset"),
                {QStringLiteral("-c"), QString::fromStdString(list), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--rounds"), QString::number(rounds), QStringLiteral("--dir"), temp.path(),
                 QStringLiteral("--cores"), QString::fromStdString(label)});
        p.waitForFinished(-1);
    }
    return 0;
}
