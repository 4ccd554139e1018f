#include "imaging/png_reader.h"

#include "imaging/pixel_memory.h"
#include "imaging/png_format.h"

#include <QColorSpace>
#include <QIODevice>

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#if defined(__SSE2__)
#include <smmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace imaging {
namespace {

using png::kSignature;
using png::paeth_predictor;

constexpr uint32_t kMaxSide = 1000000;       // libpng's default limit on either side
constexpr uint32_t kMaxAncillary = 8000000;  // libpng's default limit on a chunk it keeps in memory
constexpr uint32_t kMaxChunk = 0x7fffffffu;  // the format's limit
constexpr size_t kInputBlock = size_t(256) << 10;
constexpr size_t kRingBytes = size_t(256) << 10;  // inflated rows kept at a time, about
constexpr size_t kPad = 16;                       // the unfilter reads a few bytes past a row

uint32_t be32(const uchar* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

bool is_type(const uchar* type, const char* name) {
    return std::memcmp(type, name, 4) == 0;
}

// Blocks of the device, handed out in place.
class Input {
  public:
    explicit Input(QIODevice* device) : device_(device), block_(kInputBlock) {}

    // Up to `want` bytes at *data, valid until the next call; 0 at the end of the device.
    size_t take(const uchar** data, size_t want) {
        if (at_ == size_) {
            const qint64 got = device_->read(reinterpret_cast<char*>(block_.data()), qint64(block_.size()));
            at_ = 0;
            size_ = got > 0 ? size_t(got) : 0;
            if (size_ == 0)
                return 0;
        }
        const size_t n = std::min(want, size_ - at_);
        *data = block_.data() + at_;
        at_ += n;
        return n;
    }

    bool read(uchar* out, size_t n) {
        while (n > 0) {
            const uchar* p = nullptr;
            const size_t got = take(&p, n);
            if (got == 0)
                return false;
            std::memcpy(out, p, got);
            out += got;
            n -= got;
        }
        return true;
    }

  private:
    QIODevice* device_;
    std::vector<uchar> block_;
    size_t at_ = 0;
    size_t size_ = 0;
};

struct Header {
    uint32_t width = 0;
    uint32_t height = 0;
    int colour_type = 0;
    int bpp = 0;  // bytes per pixel
};

// --- unfiltering, in place over a row whose unfiltered predecessor is `prev`

#if defined(__SSE2__)
inline __m128i load_pixel(const uchar* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), _mm_setzero_si128());
}

template <int BPP>
inline void store_pixel(uchar* p, __m128i v) {
    const uint32_t out = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
    if (BPP == 4) {
        std::memcpy(p, &out, 4);
    } else {
        p[0] = uchar(out);
        p[1] = uchar(out >> 8);
        p[2] = uchar(out >> 16);
    }
}

// Paeth over 3- or 4-byte pixels, one pixel per step with its channels side by side in 16-bit lanes;
// each pixel waits for its left neighbour, so the chain of steps from a to a is what counts; SSE4.1's
// one-step absolute values and blends keep it short (about 4 times faster than the scalar loop). A
// bytewise add gives the sum modulo 256 and leaves each lane's high byte zero. Loads read 4 bytes: a
// 3-byte row needs one readable byte after it.
template <int BPP>
__attribute__((target("sse4.1"))) void unpaeth_sse41(uchar* row, const uchar* prev, size_t len) {
    __m128i a = _mm_setzero_si128();
    __m128i c = _mm_setzero_si128();
    for (size_t i = 0; i < len; i += BPP) {
        const __m128i b = load_pixel(prev + i);
        const __m128i bc = _mm_sub_epi16(b, c);
        const __m128i ac = _mm_sub_epi16(a, c);
        const __m128i pa = _mm_abs_epi16(bc);
        const __m128i pb = _mm_abs_epi16(ac);
        const __m128i pc = _mm_abs_epi16(_mm_add_epi16(bc, ac));
        const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        const __m128i b_or_c = _mm_blendv_epi8(b, c, _mm_cmpgt_epi16(pb, pc));
        a = _mm_add_epi8(load_pixel(row + i), _mm_blendv_epi8(a, b_or_c, not_a));
        c = b;
        store_pixel<BPP>(row + i, a);
    }
}

bool have_sse41() {
    static const bool sse41 = __builtin_cpu_supports("sse4.1");
    return sse41;
}
#endif

template <int BPP>
void unfilter(int filter, uchar* __restrict row, const uchar* __restrict prev, size_t len) {
    const size_t head = std::min<size_t>(BPP, len);
    switch (filter) {
        case 1:
            for (size_t i = BPP; i < len; ++i)
                row[i] = uchar(row[i] + row[i - BPP]);
            break;
        case 2:
            for (size_t i = 0; i < len; ++i)
                row[i] = uchar(row[i] + prev[i]);
            break;
        case 3:
            for (size_t i = 0; i < head; ++i)
                row[i] = uchar(row[i] + (prev[i] >> 1));
            for (size_t i = BPP; i < len; ++i)
                row[i] = uchar(row[i] + ((row[i - BPP] + prev[i]) >> 1));
            break;
        case 4:
#if defined(__SSE2__)
            if constexpr (BPP >= 3) {
                if (have_sse41()) {
                    unpaeth_sse41<BPP>(row, prev, len);
                    break;
                }
            }
#endif
            for (size_t i = 0; i < head; ++i)
                row[i] = uchar(row[i] + prev[i]);
            for (size_t i = BPP; i < len; ++i)
                row[i] = uchar(row[i] + paeth_predictor(row[i - BPP], prev[i], prev[i - BPP]));
            break;
        default:
            break;
    }
}

void unfilter_row(int bpp, int filter, uchar* row, const uchar* prev, size_t len) {
    switch (bpp) {
        case 1:
            unfilter<1>(filter, row, prev, len);
            break;
        case 2:
            unfilter<2>(filter, row, prev, len);
            break;
        case 3:
            unfilter<3>(filter, row, prev, len);
            break;
        default:
            unfilter<4>(filter, row, prev, len);
            break;
    }
}

// One unfiltered row into the image's row, in Qt's layout for the colour type.
void convert_row(int colour_type, const uchar* __restrict in, uchar* __restrict out, uint32_t width) {
    auto* px = reinterpret_cast<uint32_t*>(out);
    switch (colour_type) {
        case 0:
            std::memcpy(out, in, width);
            break;
        case 2:
            for (uint32_t x = 0; x < width; ++x, in += 3)
                px[x] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
            break;
        case 4:
            for (uint32_t x = 0; x < width; ++x, in += 2)
                px[x] = (uint32_t(in[1]) << 24) | (uint32_t(in[0]) * 0x010101u);
            break;
        default:
            for (uint32_t x = 0; x < width; ++x, in += 4)
                px[x] = (uint32_t(in[3]) << 24) | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
            break;
    }
}

// Inflates the image data through a ring of rows and hands each whole row on.
class ImageData {
  public:
    ImageData(const Header& h, QImage* image, const RowsReady& rows_ready)
        : h_(h),
          image_(image),
          rows_ready_(rows_ready),
          row_bytes_(size_t(h.width) * size_t(h.bpp) + 1),
          slots_(std::max<size_t>(3, kRingBytes / row_bytes_)),
          ring_(slots_ * row_bytes_ + kPad),
          zero_(row_bytes_ + kPad) {
        isal_inflate_init(&z_);
        z_.crc_flag = ISAL_ZLIB;
    }

    // False when the data is at fault: a broken stream, a row with an unknown filter, or data past the
    // last row or after the stream's end.
    bool feed(const uchar* data, size_t size) {
        for (size_t i = 0; i < size && header_seen_ < 2; ++i)
            zlib_header_[header_seen_++] = data[i];
        if (header_seen_ == 2) {
            const int method = zlib_header_[0] & 0x0f;
            const int window_bits = (zlib_header_[0] >> 4) + 8;
            // libpng inflates with the full window whatever the header claims, and so does ISA-L.
            if (method != 8 || window_bits > 15 || (zlib_header_[0] * 256 + zlib_header_[1]) % 31 != 0 ||
                (zlib_header_[1] & 0x20) != 0)
                return false;
        }
        if (size > 0 && finished_)
            return false;
        z_.next_in = const_cast<uint8_t*>(data);
        z_.avail_in = uint32_t(size);
        while (z_.avail_in > 0 && !finished_) {
            // Once every row is out only the checksum may follow; anything it would write is too much.
            const bool all_rows = produced_ == uint64_t(row_bytes_) * h_.height;
            uchar surplus[16];
            const size_t room = all_rows ? sizeof surplus : writable();
            if (room == 0)
                return false;
            const uint32_t in_before = z_.avail_in;
            z_.next_out = all_rows ? surplus : ring_.data() + size_t(produced_ % (slots_ * row_bytes_));
            z_.avail_out = uint32_t(room);
            if (isal_inflate(&z_) != ISAL_DECOMP_OK || (all_rows && z_.avail_out != room))
                return false;
            produced_ += room - z_.avail_out;
            finished_ = z_.block_state == ISAL_BLOCK_FINISH;
            if (!convert_ready_rows())
                return false;
            if (z_.avail_out == room && z_.avail_in == in_before && !finished_)
                return false;
        }
        return !finished_ || z_.avail_in == 0;
    }

    bool complete() const { return finished_ && rows_done_ == h_.height; }

    // Hands rows_ready the rows final so far.
    void tell_rows() {
        rows_told_ = rows_done_;
        rows_ready_(
            {image_->constBits(), image_->bytesPerLine(), image_->size(), image_->format(), int(rows_done_)});
    }

  private:
    // Bytes the inflater may write now: up to the end of the ring, never over the last converted row,
    // which the next row needs, nor past the end of the picture (0 only when a row is waiting).
    size_t writable() const {
        const uint64_t ring = uint64_t(slots_) * row_bytes_;
        const uint64_t ring_end = (produced_ / ring + 1) * ring;
        const uint64_t keep_from = rows_done_ == 0 ? 0 : uint64_t(rows_done_ - 1) * row_bytes_;
        const uint64_t limit = std::min({ring_end, keep_from + ring, uint64_t(row_bytes_) * h_.height});
        return limit > produced_ ? size_t(limit - produced_) : 0;
    }

    bool convert_ready_rows() {
        while (uint64_t(rows_done_ + 1) * row_bytes_ <= produced_) {
            uchar* row = ring_.data() + (rows_done_ % slots_) * row_bytes_;
            const uchar* prev =
                rows_done_ == 0 ? zero_.data() : ring_.data() + ((rows_done_ - 1) % slots_) * row_bytes_ + 1;
            if (row[0] > 4)
                return false;
            unfilter_row(h_.bpp, row[0], row + 1, prev, row_bytes_ - 1);
            convert_row(h_.colour_type, row + 1, image_->scanLine(int(rows_done_)), h_.width);
            ++rows_done_;
        }
        if (rows_ready_ &&
            (rows_done_ >= rows_told_ + kRowsTold || (rows_done_ == h_.height && rows_told_ < rows_done_)))
            tell_rows();
        return true;
    }

    // Rows decoded between two calls of rows_ready: few enough for the work that waits on them to keep
    // pace, enough that the calls cost nothing.
    static constexpr size_t kRowsTold = 16;

    Header h_;
    QImage* image_;
    const RowsReady& rows_ready_;
    size_t rows_told_ = 0;
    size_t row_bytes_;
    size_t slots_;
    std::vector<uchar> ring_;
    std::vector<uchar> zero_;
    std::unique_ptr<inflate_state> state_ = std::make_unique<inflate_state>();  // 85 KiB: not on the stack
    inflate_state& z_ = *state_;
    uint64_t produced_ = 0;
    size_t rows_done_ = 0;
    uchar zlib_header_[2] = {};
    int header_seen_ = 0;
    bool finished_ = false;
};

class Reader {
  public:
    Reader(QIODevice* device, qint64 max_pixels, const RowsReady& rows_ready)
        : in_(device), max_pixels_(max_pixels), rows_ready_(rows_ready) {}
    ~Reader() {
        if (announced_ && !read_)
            rows_ready_({nullptr, 0, QSize(), QImage::Format_Invalid, -1});
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    std::optional<QImage> run() {
        uchar signature[8];
        if (!in_.read(signature, 8) || std::memcmp(signature, kSignature, 8) != 0)
            return std::nullopt;
        if (!next_chunk() || !is_type(type_, "IHDR") || length_ != 13 || !read_body() || !read_header())
            return std::nullopt;
        for (;;) {
            if (!next_chunk())
                return std::nullopt;
            if (is_type(type_, "IDAT"))
                break;
            if (!ancillary_before_data())
                return std::nullopt;
        }
        if (!read_image_data())
            return std::nullopt;
        for (;;) {
            if (is_type(type_, "IEND"))
                break;
            if (!ancillary_after_data() || !next_chunk())
                return std::nullopt;
        }
        if (length_ != 0 || !check_crc())
            return std::nullopt;
        finish_metadata();
        read_ = true;
        return image_;
    }

  private:
    bool next_chunk() {
        uchar head[8];
        if (!in_.read(head, 8))
            return false;
        length_ = be32(head);
        std::memcpy(type_, head + 4, 4);
        crc_ = crc32_gzip_refl(0, type_, 4);
        // libpng refuses a chunk type that is not four ASCII letters.
        const auto letter = [](uchar c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
        return length_ <= kMaxChunk && std::all_of(type_, type_ + 4, letter);
    }

    bool check_crc() {
        uchar stored[4];
        return in_.read(stored, 4) && be32(stored) == crc_;
    }

    // The whole chunk into body_, checksum included.
    bool read_body() {
        if (length_ > kMaxAncillary)
            return false;
        body_.resize(length_);
        if (!in_.read(body_.data(), length_))
            return false;
        crc_ = crc32_gzip_refl(crc_, body_.data(), length_);
        return check_crc();
    }

    bool read_header() {
        const uchar* p = body_.data();
        h_.width = be32(p);
        h_.height = be32(p + 4);
        const int depth = p[8];
        h_.colour_type = p[9];
        if (h_.width == 0 || h_.height == 0 || h_.width > kMaxSide || h_.height > kMaxSide || depth != 8 ||
            p[10] != 0 || p[11] != 0 || p[12] != 0)
            return false;
        switch (h_.colour_type) {
            case 0:
                h_.bpp = 1;
                break;
            case 2:
                h_.bpp = 3;
                break;
            case 4:
                h_.bpp = 2;
                break;
            case 6:
                h_.bpp = 4;
                break;
            default:
                return false;  // palette pictures stay with Qt
        }
        return qint64(h_.width) * qint64(h_.height) <= max_pixels_;
    }

    // Chunks libpng reads without Qt passing anything on to the picture are skipped once their
    // checksum holds; those that would change the picture and are not handled here decline.
    bool ignorable() const {
        static const char* const kSkipped[] = {"bKGD", "tIME", "eXIf", "sBIT",
                                               "hIST", "sPLT", "pCAL", "sCAL"};
        for (const char* name : kSkipped)
            if (is_type(type_, name))
                return true;
        static const char* const kKnown[] = {"PLTE", "tRNS", "gAMA", "cHRM", "iCCP", "sRGB", "pHYs",
                                             "oFFs", "tEXt", "zTXt", "iTXt", "IHDR", "IDAT", "IEND"};
        for (const char* name : kKnown)
            if (is_type(type_, name))
                return false;
        return (type_[0] & 0x20) != 0;  // any other ancillary chunk
    }

    bool ancillary_before_data() {
        if (is_type(type_, "pHYs")) {
            if (have_phys_ || length_ != 9 || !read_body())
                return false;
            const uchar* p = body_.data();
            if (be32(p) > 0x7fffffffu || be32(p + 4) > 0x7fffffffu)
                return false;
            have_phys_ = true;
            phys_x_ = int(be32(p));
            phys_y_ = int(be32(p + 4));
            phys_metre_ = p[8] == 1;
            return true;
        }
        if (is_type(type_, "sRGB")) {
            if (have_srgb_ || length_ != 1 || !read_body() || body_[0] > 3)
                return false;
            have_srgb_ = true;
            return true;
        }
        return text_or_skipped();
    }

    bool ancillary_after_data() { return text_or_skipped(); }

    bool text_or_skipped() {
        if (is_type(type_, "tEXt")) {
            if (!read_body())
                return false;
            const auto nul = std::find(body_.begin(), body_.end(), uchar(0));
            const size_t key_length = size_t(nul - body_.begin());
            if (nul == body_.end() || key_length == 0 || key_length > 79 ||
                std::find(nul + 1, body_.end(), uchar(0)) != body_.end())
                return false;
            texts_.push_back(
                QString::fromLatin1(reinterpret_cast<const char*>(body_.data()), int(key_length)));
            texts_.push_back(QString::fromLatin1(reinterpret_cast<const char*>(&*nul) + 1,
                                                 int(body_.size() - key_length - 1)));
            return true;
        }
        return ignorable() && read_body();
    }

    bool read_image_data() {
        const QImage::Format format = h_.colour_type == 0   ? QImage::Format_Grayscale8
                                      : h_.colour_type == 2 ? QImage::Format_RGB32
                                                            : QImage::Format_ARGB32;
        image_ = new_image(QSize(int(h_.width), int(h_.height)), format);
        if (image_.isNull())
            return false;
        ImageData data(h_, &image_, rows_ready_);
        if (rows_ready_) {
            announced_ = true;
            data.tell_rows();
        }
        do {
            for (uint32_t left = length_; left > 0;) {
                const uchar* p = nullptr;
                const size_t got = in_.take(&p, left);
                if (got == 0)
                    return false;
                crc_ = crc32_gzip_refl(crc_, p, got);
                if (!data.feed(p, got))
                    return false;
                left -= uint32_t(got);
            }
            if (!check_crc() || !next_chunk())
                return false;
        } while (is_type(type_, "IDAT"));
        return data.complete();
    }

    void finish_metadata() {
        if (have_phys_ && phys_metre_) {
            image_.setDotsPerMeterX(phys_x_);
            image_.setDotsPerMeterY(phys_y_);
        }
        if (have_srgb_)
            image_.setColorSpace(QColorSpace::SRgb);
        for (int i = 0; i + 1 < texts_.size(); i += 2)
            image_.setText(texts_.at(i), texts_.at(i + 1));
    }

    Input in_;
    qint64 max_pixels_;
    const RowsReady& rows_ready_;
    bool announced_ = false;  // rows_ready has the buffer
    bool read_ = false;
    uint32_t length_ = 0;
    uchar type_[4] = {};
    uint32_t crc_ = 0;
    std::vector<uchar> body_;
    Header h_;
    QImage image_;
    bool have_phys_ = false;
    bool phys_metre_ = false;
    int phys_x_ = 0;
    int phys_y_ = 0;
    bool have_srgb_ = false;
    QStringList texts_;
};

}  // namespace

std::optional<QImage> read_png(QIODevice* device, qint64 max_pixels, const RowsReady& rows_ready) {
    const qint64 start = device->pos();
    std::optional<QImage> image = Reader(device, max_pixels, rows_ready).run();
    if (!image)
        device->seek(start);
    return image;
}

}  // namespace imaging
