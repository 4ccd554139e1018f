// The relay's intake of input pictures: the format known by its bytes, the frame size and the scans of
// a JPEG read before any decoding. Input: the picture's bytes. A picture taken must decode to the size
// that was checked or be refused with a reason; one refused must say why.
#include "fuzz_support.h"

#include "input_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const QByteArray bytes = in.rest();
    backend::PictureRefusal refusal;
    const backend::InputPicture picture =
        backend::read_input_picture(bytes.toBase64().toStdString(), &refusal);
    if (picture.size.isEmpty()) {
        if (refusal.status == 0 || refusal.reason.empty())
            fuzz::fail("a refused picture without a status and a reason");
        return 0;
    }
    if (picture.format != "png" && picture.format != "jpeg")
        fuzz::fail("a picture taken in a format the relay does not read");
    if (static_cast<qint64>(picture.size.width()) * picture.size.height() > backend::kMaxRequestPixels)
        return 0;  // the relay's sum over a request refuses it before decoding
    std::string error;
    const QImage img = backend::decode_picture(picture, &error);
    if (img.isNull() ? error.empty()
                     : static_cast<qint64>(img.width()) * img.height() !=
                           static_cast<qint64>(picture.size.width()) * picture.size.height())
        fuzz::fail("a decoded picture of another size than its header stated, or a failure without a reason");
    return 0;
}
