#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

#include <functional>
#include <string>

// The relay's input pictures: only the formats the application sends, sized from the frame its decoder
// will read, before anything is decoded.
namespace backend {

// The pixels one relay request may decode, summed over its input pictures as their frame headers state
// them before any is decoded (one 6000 x 4000 photograph; the application sends at most four of
// 1920 px). So no picture allocates more than four bytes for each of these.
constexpr qint64 kMaxRequestPixels = 24LL * 1000 * 1000;
// Scans of a progressive JPEG: each is a pass over the whole picture. The application's encoder writes
// one; a common progressive file has about ten.
constexpr int kMaxJpegScans = 64;

// An input picture as it arrived: its bytes, its format ("png" or "jpeg") and the size of the frame
// its decoder reads (PNG's IHDR, JPEG's SOF), which is what decoding allocates.
struct InputPicture {
    QByteArray bytes;
    QByteArray format;
    QSize size;
};

// A picture the relay does not take: the status (400 unreadable, 413 too costly to decode, 415 a format
// it does not read) and a reason for the designer.
struct PictureRefusal {
    int status = 0;
    std::string reason;
};

// Decodes standard base64 and reads the picture's frame header; on a refusal a null size and *refusal set.
InputPicture read_input_picture(const std::string& base64, PictureRefusal* refusal);
// Decodes a picture read above with its own format's decoder only, as Format_RGB32; a null image (with a
// reason) when its data does not decode to the size its header stated. A PNG is decoded row by row into
// four bytes a pixel whatever its depth, its ancillary chunks skipped unread, and `check` is called
// after every row (it may throw to end the decode); a JPEG is checked once decoded.
QImage decode_picture(const InputPicture& picture, std::string* error,
                      const std::function<void()>& check = {});

}  // namespace backend
