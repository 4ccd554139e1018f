#pragma once

#include <QImage>
#include <QSize>

#include <string>
#include <vector>

// The relay's pictures: derived from the request's own inputs, so a designer sees a result that
// follows what was sent (the garment recoloured towards the fabric, a variation per prompt).
namespace backend {

// Inputs larger than this many pixels are refused before decoding.
constexpr qint64 kMaxInputPixels = 40LL * 1000 * 1000;

// Decodes standard base64 image data; a null image (with a reason) when it is not a readable picture.
QImage decode_image(const std::string& base64, std::string* error);

// The output size that imageSize ("720x1280", "2K") and aspectRatio ("9:16", "16:9", "1:1") name.
QSize requested_size(const std::string& image_size, const std::string& aspect_ratio);

// The first input covered and cropped to `size`, recoloured towards the second input's mean colour (or
// a colour that the text chooses); the text's hash and the candidate index choose the variation. With no
// input, a woven-looking pattern in the text's colours.
QImage derive_image(const std::vector<QImage>& inputs, quint64 text_hash, int variant, QSize size);

std::string encode_png_base64(const QImage& image);
quint64 text_hash(const std::string& text);

}  // namespace backend
