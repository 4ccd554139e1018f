#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

// Reading the image relay's reply: the non-empty inlineData / inline_data data of the candidates,
// decoded, in reply order, at most `wanted`. False with *error when the reply is no JSON, has the wrong
// shape or holds data that does not decode.
namespace relay_reply {

bool extract_images(const QByteArray& body, size_t wanted, std::vector<QByteArray>* images, QString* error);

// The same through Qt's JSON document, which every reply could take; the reading above falls back to
// it for what it does not read itself, and for the wording of errors.
bool extract_images_by_document(const QByteArray& body, size_t wanted, std::vector<QByteArray>* images,
                                QString* error);

// Standard base64 with padding, whitespace ignored, any other stray character an error.
bool decode_base64(const char* begin, const char* end, QByteArray* out);

}  // namespace relay_reply
