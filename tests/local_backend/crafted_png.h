#pragma once

#include <QByteArray>

#include <png.h>
#include <zlib.h>

#include <vector>

// PNG files that cost far more to decode than their bytes suggest, written a row at a time so that the
// test itself never holds the pictures they stand for.
namespace crafted {

namespace detail {
inline void append_png(png_structp png, png_bytep data, png_size_t n) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), static_cast<int>(n));
}
inline void flush_png(png_structp) {}

inline void append_be32(QByteArray& out, quint32 v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((v >> shift) & 0xff);
}

// A zlib stream of `bytes` zeros, deflated a megabyte at a time.
inline QByteArray deflated_zeros(size_t bytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::vector<unsigned char> in(1024 * 1024, 0), out(64 * 1024);
    QByteArray stream;
    size_t left = bytes;
    int flush = Z_NO_FLUSH;
    do {
        const size_t n = std::min(left, in.size());
        left -= n;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, flush);
            stream.append(reinterpret_cast<const char*>(out.data()),
                          static_cast<int>(out.size() - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return stream;
}
}  // namespace detail

// A plain picture of w x h, 16 bits a channel with alpha (eight bytes a pixel decoded as it is stored).
inline QByteArray png16(int w, int h, bool interlaced = false) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, detail::append_png, detail::flush_png);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 16, PNG_COLOR_TYPE_RGBA,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(w) * 8, 0x7f);
    const int passes = interlaced ? png_set_interlace_handling(png) : 1;
    for (int pass = 0; pass < passes; ++pass)
        for (int y = 0; y < h; ++y)
            png_write_row(png, row.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// The picture with `count` compressed text chunks (zTXt or iTXt) after its header, each inflating to
// `inflated` bytes.
inline QByteArray with_text_chunks(const QByteArray& png, const char type[5], size_t inflated, int count) {
    const bool international = QByteArray(type) == "iTXt";
    QByteArray data("Comment", 8);  // keyword and its terminator
    if (international)
        data.append("\x01\x00\x00\x00", 4);  // compressed, deflate, no language, no translated keyword
    else
        data.append('\0');  // deflate
    data += detail::deflated_zeros(inflated);
    QByteArray chunk;
    detail::append_be32(chunk, static_cast<quint32>(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk += body;
    detail::append_be32(chunk, static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                                          static_cast<uInt>(body.size()))));
    QByteArray out = png.left(33);  // signature and IHDR
    for (int i = 0; i < count; ++i)
        out += chunk;
    return out + png.mid(33);
}

}  // namespace crafted
