#include "input_picture.h"

#include <QBuffer>
#include <QImageReader>

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>

namespace backend {

namespace {

quint32 big_endian(const uchar* p, int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | p[i];
    return v;
}

bool starts_with(const QByteArray& bytes, const char* magic, size_t n) {
    return static_cast<size_t>(bytes.size()) >= n && std::memcmp(bytes.constData(), magic, n) == 0;
}

// The size IHDR states, which must be the first chunk.
QSize png_frame(const QByteArray& bytes, PictureRefusal* refusal) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 33 || big_endian(p + 8, 4) != 13 || std::memcmp(p + 12, "IHDR", 4) != 0) {
        *refusal = {400, "PNG 图片结构无效"};
        return {};
    }
    const quint32 w = big_endian(p + 16, 4), h = big_endian(p + 20, 4);
    if (w == 0 || h == 0 || w > 0x7fffffffU || h > 0x7fffffffU) {
        *refusal = {400, "PNG 图片尺寸无效"};
        return {};
    }
    return QSize(static_cast<int>(w), static_cast<int>(h));
}

// Walks the markers up to the end of the image: the one frame header gives the size, and every scan
// is counted, before the decoder sees a byte.
QSize jpeg_frame(const QByteArray& bytes, PictureRefusal* refusal) {
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    const size_t n = static_cast<size_t>(bytes.size());
    const auto broken = [refusal] {
        *refusal = {400, "JPEG 图片结构无效"};
        return QSize();
    };
    QSize frame;
    int scans = 0;
    size_t i = 2;
    while (i < n) {
        if (p[i] != 0xFF)
            return broken();
        while (i < n && p[i] == 0xFF)  // fill bytes
            ++i;
        if (i >= n)
            break;
        const uchar marker = p[i++];
        if (marker == 0xD9)  // end of image
            break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))  // no length
            continue;
        if (i + 2 > n)
            return broken();
        const size_t length = big_endian(p + i, 2);
        if (length < 2 || i + length > n)
            return broken();
        const bool is_frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (is_frame) {
            if (frame.isValid() || length < 8)
                return broken();
            // Baseline, extended and progressive with Huffman codes: what encoders write and the decoder
            // reads in one frame.
            if (marker != 0xC0 && marker != 0xC1 && marker != 0xC2) {
                *refusal = {415, "不支持的 JPEG 编码方式（仅支持基线和渐进式 JPEG）"};
                return {};
            }
            const int h = static_cast<int>(big_endian(p + i + 3, 2)),
                      w = static_cast<int>(big_endian(p + i + 5, 2));
            if (w == 0 || h == 0)
                return broken();
            frame = QSize(w, h);
        }
        i += length;
        if (marker != 0xDA)
            continue;
        if (!frame.isValid())
            return broken();
        if (++scans > kMaxJpegScans) {
            *refusal = {413, "JPEG 图片的扫描次数过多（最多 " + std::to_string(kMaxJpegScans) + " 次）"};
            return {};
        }
        // The scan's coded data runs up to the next marker: a 0xFF not stuffed (0x00) nor a restart.
        for (;;) {
            const void* ff = std::memchr(p + i, 0xFF, n - i);
            if (!ff) {
                i = n;
                break;
            }
            i = static_cast<size_t>(static_cast<const uchar*>(ff) - p);
            if (i + 1 >= n) {
                i = n;
                break;
            }
            const uchar next = p[i + 1];
            if (next != 0x00 && !(next >= 0xD0 && next <= 0xD7))
                break;
            i += 2;
        }
    }
    // Cut short after a scan the decoder still reads (the rest comes out grey); without one, nothing.
    if (!frame.isValid() || scans == 0)
        return broken();
    return frame;
}

// What libpng keeps in memory for any one chunk it reads whole, and how many it may keep: only the
// header, palette and transparency are read at all, none of them near this.
constexpr png_alloc_size_t kPngChunkBytes = 1024 * 1024;
constexpr png_uint_32 kPngChunkCount = 32;
// Every ancillary chunk libpng knows, besides those it reads anyway: skipped unread (compressed text and
// profiles are not inflated), as every chunk it does not know is.
const png_byte kSkippedChunks[] =
    "bKGD\0cHRM\0eXIf\0gAMA\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0"
    "sPLT\0sRGB\0tEXt\0tIME\0tRNS\0zTXt";

struct PngSource {
    const uchar* data;
    size_t size;
    size_t at = 0;
};

void read_png_bytes(png_structp png, png_bytep out, png_size_t n) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (n > source->size - source->at)
        png_error(png, "truncated");
    std::memcpy(out, source->data + source->at, n);
    source->at += n;
}

void png_failed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void png_warned(png_structp, png_const_charp) {}

// The decode's state outside the frame that setjmp returns to, so nothing it holds is undefined after
// a longjmp.
struct PngDecode {
    png_structp png = nullptr;
    png_infop info = nullptr;
    QImage image;
    ~PngDecode() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Rows of eight bytes a pixel or more (16 bits a channel), interlaced or not, come out as four.
bool decode_png(const InputPicture& picture, PngDecode& d, const std::function<void()>& check) {
    PngSource source{reinterpret_cast<const uchar*>(picture.bytes.constData()),
                     static_cast<size_t>(picture.bytes.size())};
    d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_failed, png_warned);
    if (!d.png)
        return false;
    d.info = png_create_info_struct(d.png);
    if (!d.info)
        return false;
    if (setjmp(png_jmpbuf(d.png)))
        return false;
    png_set_read_fn(d.png, &source, read_png_bytes);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, kSkippedChunks,
                                static_cast<int>(sizeof kSkippedChunks / 5));
    png_set_chunk_malloc_max(d.png, kPngChunkBytes);
    png_set_chunk_cache_max(d.png, kPngChunkCount);
    png_set_user_limits(d.png, static_cast<png_uint_32>(picture.size.width()),
                        static_cast<png_uint_32>(picture.size.height()));
    png_read_info(d.png, d.info);
    if (png_get_image_width(d.png, d.info) != static_cast<png_uint_32>(picture.size.width()) ||
        png_get_image_height(d.png, d.info) != static_cast<png_uint_32>(picture.size.height()))
        return false;
    png_set_expand(d.png);
    png_set_strip_16(d.png);
    png_set_gray_to_rgb(d.png);
    png_set_strip_alpha(d.png);
    png_set_bgr(d.png);
    png_set_filler(d.png, 0xff, PNG_FILLER_AFTER);  // B, G, R, 255: Format_RGB32 in memory
    const int passes = png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
    const int w = picture.size.width(), h = picture.size.height();
    if (png_get_rowbytes(d.png, d.info) != static_cast<png_size_t>(w) * 4)
        return false;
    d.image = QImage(w, h, QImage::Format_RGB32);
    if (d.image.isNull() || d.image.bytesPerLine() != w * 4)
        return false;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y) {
            png_read_row(d.png, d.image.scanLine(y), nullptr);
            if (check)
                check();
        }
    return true;
}

}  // namespace

InputPicture read_input_picture(const std::string& base64, PictureRefusal* refusal) {
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray::fromRawData(base64.data(), static_cast<int>(base64.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        *refusal = {400, "图片数据不是有效的 base64"};
        return {};
    }
    InputPicture picture{decoded.decoded, QByteArray(), QSize()};
    // By content, not by the declared type: what the bytes are is what a decoder would read.
    if (starts_with(picture.bytes, "\x89PNG\r\n\x1a\n", 8)) {
        picture.format = "png";
        picture.size = png_frame(picture.bytes, refusal);
    } else if (starts_with(picture.bytes, "\xFF\xD8\xFF", 3)) {
        picture.format = "jpeg";
        picture.size = jpeg_frame(picture.bytes, refusal);
    } else {
        // Named by the plugins' look at the first bytes only; none of them decodes anything here.
        QBuffer buffer(&picture.bytes);
        buffer.open(QIODevice::ReadOnly);
        const QByteArray other = QImageReader::imageFormat(&buffer);
        if (other.isEmpty())
            *refusal = {400, "无法识别图片"};
        else
            *refusal = {415, "不支持的图片格式：" + other.toStdString() + "（仅支持 PNG 和 JPEG）"};
    }
    if (!picture.size.isValid())
        return {};
    return picture;
}

QImage decode_picture(const InputPicture& picture, std::string* error, const std::function<void()>& check) {
    if (picture.format == "png") {
        auto d = std::make_unique<PngDecode>();
        if (!decode_png(picture, *d, check)) {
            *error = "图片无法解码";
            return {};
        }
        return std::move(d->image);
    }
    QByteArray bytes = picture.bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, picture.format);
    // That format's decoder or none: no other plugin gets to read these bytes.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    // A turn by the EXIF orientation swaps the sides; any other size is not the frame that was checked.
    if (img.isNull() || static_cast<qint64>(img.width()) * img.height() !=
                            static_cast<qint64>(picture.size.width()) * picture.size.height()) {
        *error = "图片无法解码";
        return {};
    }
    // In place where the depth allows: scaling would otherwise make a converted copy of the whole.
    img.convertTo(QImage::Format_RGB32);
    return img;
}

}  // namespace backend
