#include "image_variation.h"

#include <QBuffer>
#include <QByteArray>
#include <QColor>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace backend {

namespace {

constexpr int kMaxSide = 4096;

quint64 mix(quint64 x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

int clamp_byte(double v) {
    return static_cast<int>(std::clamp(v, 0.0, 255.0) + 0.5);
}

double luminance(int r, int g, int b) {
    return 0.299 * r + 0.587 * g + 0.114 * b;
}

// Cut to the output's aspect first, then scaled: scaling a long strip up to cover the output before
// cutting it would make a picture many times the output's size. The cut is a view of the source's
// pixels, not a copy, in Format_RGB32, which scaling reads without a converted copy.
QImage cover(const QImage& decoded, QSize size) {
    const QImage src =
        decoded.format() == QImage::Format_RGB32 ? decoded : decoded.convertToFormat(QImage::Format_RGB32);
    if (src.isNull())
        return {};
    const double scale = std::max(static_cast<double>(size.width()) / src.width(),
                                  static_cast<double>(size.height()) / src.height());
    const int w = std::clamp(static_cast<int>(std::lround(size.width() / scale)), 1, src.width());
    const int h = std::clamp(static_cast<int>(std::lround(size.height() / scale)), 1, src.height());
    const int x = (src.width() - w) / 2;
    const int y = (src.height() - h) / 2;
    const QImage cut(src.constScanLine(y) + static_cast<qsizetype>(x) * 4, w, h, src.bytesPerLine(),
                     QImage::Format_RGB32);
    return cut.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_RGB32);
}

QColor mean_colour(const QImage& img) {
    const QImage small = img.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    double r = 0, g = 0, b = 0;
    for (int y = 0; y < small.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            r += qRed(line[x]);
            g += qGreen(line[x]);
            b += qBlue(line[x]);
        }
    }
    const double n = static_cast<double>(small.width()) * small.height();
    return QColor(clamp_byte(r / n), clamp_byte(g / n), clamp_byte(b / n));
}

// A two-colour twill: a vertical gradient crossed by diagonal stripes, spacing from the hash.
QImage woven_pattern(QSize size, quint64 h) {
    const QColor a = QColor::fromHsv(static_cast<int>(h % 360), 90, 235);
    const QColor b = QColor::fromHsv(static_cast<int>((h >> 12) % 360), 160, 150);
    const int period = 24 + static_cast<int>((h >> 24) % 40);
    QImage out(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        const double t = size.height() > 1 ? static_cast<double>(y) / (size.height() - 1) : 0.0;
        for (int x = 0; x < size.width(); ++x) {
            const bool stripe = ((x + y) % period) < period / 3;
            const double k = stripe ? 0.82 : 1.0;
            line[x] = qRgb(clamp_byte((a.red() * (1 - t) + b.red() * t) * k),
                           clamp_byte((a.green() * (1 - t) + b.green() * t) * k),
                           clamp_byte((a.blue() * (1 - t) + b.blue() * t) * k));
        }
    }
    return out;
}

}  // namespace

void DerivationInputs::add(const QImage& decoded, QSize size) {
    if (count == 0)
        first = cover(decoded, size);
    else if (count == 1)
        tint = mean_colour(decoded);
    ++count;
}

namespace {

bool is_one_of(char c, const char* any) {
    return c != '\0' && std::strchr(any, c) != nullptr;
}

// Reads a request's size texts from left to right, in one pass whatever their length.
class SizeText {
  public:
    explicit SizeText(const std::string& text) : text_(text) {}
    void skip_spaces() {
        while (at_ < text_.size() && is_one_of(text_[at_], " \t\n\v\f\r"))
            ++at_;
    }
    // A number of one to `most` digits, spaces around it skipped; nullopt when there is none or more.
    std::optional<int> number(size_t most) {
        skip_spaces();
        size_t n = 0;
        int value = 0;
        while (at_ + n < text_.size() && text_[at_ + n] >= '0' && text_[at_ + n] <= '9') {
            if (++n > most)
                return std::nullopt;
            value = value * 10 + (text_[at_ + n - 1] - '0');
        }
        if (n == 0)
            return std::nullopt;
        at_ += n;
        skip_spaces();
        return value;
    }
    // The next character when it is one of `any`.
    bool one_of(const char* any) {
        if (at_ < text_.size() && is_one_of(text_[at_], any)) {
            ++at_;
            return true;
        }
        return false;
    }
    bool ended() const { return at_ == text_.size(); }

  private:
    const std::string& text_;
    size_t at_ = 0;
};

// "W:H" with up to three digits each, spaces allowed around each part.
std::optional<std::pair<int, int>> ratio_of(const std::string& text) {
    SizeText t(text);
    const auto a = t.number(3);
    if (!a || !t.one_of(":"))
        return std::nullopt;
    const auto b = t.number(3);
    if (!b || !t.ended())
        return std::nullopt;
    return std::make_pair(*a, *b);
}

// "WxH" (or "W*H") with up to five digits each.
std::optional<std::pair<int, int>> dimensions_of(const std::string& text) {
    SizeText t(text);
    const auto w = t.number(5);
    if (!w || !t.one_of("xX*"))
        return std::nullopt;
    const auto h = t.number(5);
    if (!h || !t.ended())
        return std::nullopt;
    return std::make_pair(*w, *h);
}

// "1K", "2K" or "4K": its multiple of 1024.
std::optional<int> named_size_of(const std::string& text) {
    SizeText t(text);
    t.skip_spaces();
    int k = 0;
    if (t.one_of("1"))
        k = 1;
    else if (t.one_of("2"))
        k = 2;
    else if (t.one_of("4"))
        k = 4;
    if (k == 0 || !t.one_of("kK"))
        return std::nullopt;
    t.skip_spaces();
    return t.ended() ? std::optional<int>(k) : std::nullopt;
}

}  // namespace

QSize requested_size(const std::string& image_size, const std::string& aspect_ratio) {
    int ra = 9, rb = 16;
    if (const auto r = ratio_of(aspect_ratio); r && r->first > 0 && r->second > 0) {
        ra = r->first;
        rb = r->second;
    }
    int w = 0, h = 0;
    if (const auto d = dimensions_of(image_size)) {
        w = d->first;
        h = d->second;
        // The client names one size for every ratio; the ratio decides the orientation.
        if ((ra > rb && w < h) || (ra < rb && w > h))
            std::swap(w, h);
        if (ra == rb)
            w = h = std::min(w, h);
    } else {
        const int long_side = 1024 * named_size_of(image_size).value_or(1);
        if (ra >= rb) {
            w = long_side;
            h = static_cast<int>(std::lround(static_cast<double>(long_side) * rb / ra));
        } else {
            h = long_side;
            w = static_cast<int>(std::lround(static_cast<double>(long_side) * ra / rb));
        }
    }
    return {std::clamp(w, 16, kMaxSide), std::clamp(h, 16, kMaxSide)};
}

QImage derive_image(QImage base, std::optional<QColor> second_colour, quint64 text_hash_value, int variant,
                    QSize size) {
    const quint64 h = mix(text_hash_value ^ mix(static_cast<quint64>(variant) + 1));
    QImage out = base.isNull() ? woven_pattern(size, h) : std::move(base);
    const QColor tint =
        second_colour ? *second_colour : QColor::fromHsv(static_cast<int>((h >> 32) % 360), 150, 210);
    const double strength = 0.35 + static_cast<double>((h >> 16) % 31) / 100.0;
    const double brightness = 0.95 + static_cast<double>((h >> 40) % 11) / 100.0;
    const double tint_lum = std::max(1.0, luminance(tint.red(), tint.green(), tint.blue()));
    for (int y = 0; y < out.height(); ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const int r = qRed(line[x]), g = qGreen(line[x]), b = qBlue(line[x]);
            // The tint takes the pixel's lightness, so folds and shadows survive the new colour.
            const double k = luminance(r, g, b) / tint_lum;
            line[x] = qRgb(
                clamp_byte((r * (1 - strength) + std::min(255.0, tint.red() * k) * strength) * brightness),
                clamp_byte((g * (1 - strength) + std::min(255.0, tint.green() * k) * strength) * brightness),
                clamp_byte((b * (1 - strength) + std::min(255.0, tint.blue() * k) * strength) * brightness));
        }
    }
    return out;
}

std::string encode_png_base64(const QImage& image) {
    QByteArray bytes;
    // Room for the whole file at once: growing step by step would hold two copies while it moves.
    bytes.reserve(static_cast<int>(std::min<qint64>(
        static_cast<qint64>(image.width()) * image.height() * 3 + 65536, std::numeric_limits<int>::max())));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Light compression: these pictures are large and made on every request.
    image.save(&buffer, "PNG", 70);
    buffer.close();
    // Straight into the reply's text, without a second encoded copy on the way.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const size_t n = static_cast<size_t>(bytes.size());
    std::string out;
    out.reserve((n + 2) / 3 * 4);
    for (size_t i = 0; i < n; i += 3) {
        const quint32 v = (quint32(in[i]) << 16) | (i + 1 < n ? quint32(in[i + 1]) << 8 : 0) |
                          (i + 2 < n ? quint32(in[i + 2]) : 0);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < n ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < n ? alphabet[v & 63] : '=';
    }
    return out;
}

quint64 text_hash(const std::string& text) {
    quint64 h = 0xCBF29CE484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ULL;
    }
    return h;
}

}  // namespace backend
