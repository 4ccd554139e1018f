#pragma once

#include <QImage>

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
std::optional<QImage> read_png(QIODevice* device, qint64 max_pixels);

}  // namespace imaging
