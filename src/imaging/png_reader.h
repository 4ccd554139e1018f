#pragma once

#include <QImage>

#include <functional>
#include <optional>

class QIODevice;

// A PNG reader for the pictures the relay sends and the engine writes (8-bit grey, grey with alpha,
// RGB and RGBA, not interlaced), several times faster than Qt's: ISA-L's inflater streams the image
// data through a few rows of buffer, and the rows are unfiltered and converted in one pass.
namespace imaging {

// The picture as Qt's reader gives it (same pixels, format, resolution, text and sRGB colour space),
// or no value: for every other kind of PNG, for anything not a PNG, and for every file it finds at
// fault (a bad checksum, a chunk out of place, missing or extra image data, no end chunk), so that
// Qt's reader decides those as it always has. It declines pictures above max_pixels before allocating
// any pixels. The device is left at the start again when it declines.
//
// `rows_ready`, where given, hears on the reading thread how far the decode has got: once with 0 rows
// when the picture's buffer exists, then each time more rows are final, and last with all of them. The
// buffer's final rows stay as they are. Where the reader declines the file after the first call, a last
// call with -1 rows comes before the buffer goes: whatever reads it must stop then.
struct RowsSoFar {
    const uchar* bits;
    qsizetype bytes_per_line;
    QSize size;
    QImage::Format format;
    int rows;  // the first rows that are final
};
using RowsReady = std::function<void(const RowsSoFar&)>;
std::optional<QImage> read_png(QIODevice* device, qint64 max_pixels, const RowsReady& rows_ready = {});

}  // namespace imaging
