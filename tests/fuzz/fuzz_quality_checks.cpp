// The local quality checks over saved results: print replacement against its style picture, line art
// and try-on naturalness. Input: a check byte, a two-byte length of the first picture, the first
// picture, then the second.
#include "fuzz_support.h"

#include "ai/ai_model.h"

#include <QImageReader>

#include <cmath>

namespace {

// The checks scan every pixel; a picture this large only slows the search down.
constexpr qint64 kLargestPicture = 512LL * 512;

bool too_large(const QString& path) {
    const QSize size = QImageReader(path).size();
    return size.isValid() && qint64(size.width()) * size.height() > kLargestPicture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t check = in.byte() % 3;
    const int first_size = in.byte() << 8 | in.byte();
    const QByteArray rest = in.rest();
    const QString first = fuzz::write_scratch(QStringLiteral("first"), rest.left(first_size));
    const QString second = fuzz::write_scratch(QStringLiteral("second"), rest.mid(first_size));
    if (too_large(first) || too_large(second))
        return 0;

    static const AIModel model;
    if (check == 0) {
        const auto [ok, reasons] = model._print_replace_quality_check(first, second);
        if (!ok && reasons.isEmpty())
            fuzz::fail("a failed check without a reason");
    } else if (check == 1) {
        const auto [ok, reasons] = model._lineart_quality_check(first);
        if (!ok && reasons.isEmpty())
            fuzz::fail("a failed check without a reason");
    } else {
        const double score = model._score_tryon_naturalness(first);
        if (!std::isfinite(score) || score < 0 || score > 100)
            fuzz::fail("a naturalness score outside 0 to 100");
    }
    return 0;
}
