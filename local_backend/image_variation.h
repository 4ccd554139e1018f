#pragma once

#include <QColor>
#include <QImage>
#include <QSize>

#include <optional>
#include <string>

// The relay's pictures: derived from the request's own inputs, so a designer sees a result that
// follows what was sent (the garment recoloured towards the fabric, a variation per prompt).
namespace backend {

// The pixels one relay request may draw, over all its candidates (one 4096 x 4096 picture; the
// application asks for one picture at a time).
constexpr qint64 kMaxDrawnPixels = 4096LL * 4096;

// What the derived pictures take from the inputs, gathered one decoded input at a time so that no more
// than one full input picture is held: the first input covered and cropped to the output size, and the
// mean colour of the second.
struct DerivationInputs {
    QImage first;
    std::optional<QColor> tint;
    int count = 0;
    void add(const QImage& decoded, QSize size);
};

// The output size that imageSize ("720x1280", "2K") and aspectRatio ("9:16", "16:9", "1:1") name.
QSize requested_size(const std::string& image_size, const std::string& aspect_ratio);

// The covered first input (`base`, recoloured in place when it is not shared) recoloured towards the
// second input's mean colour (or a colour that the text chooses); the text's hash and the candidate
// index choose the variation. With no input, a woven-looking pattern in the text's colours.
QImage derive_image(QImage base, std::optional<QColor> second_colour, quint64 text_hash, int variant,
                    QSize size);

std::string encode_png_base64(const QImage& image);
quint64 text_hash(const std::string& text);

}  // namespace backend
