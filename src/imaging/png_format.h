#pragma once

#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

// What the PNG reader and writer share of the format itself.
namespace imaging::png {

constexpr uchar kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// The Paeth filter's predictor: of the left, upper and upper-left neighbours, the one nearest to
// left + upper - upper-left, ties going in that order.
inline int paeth_predictor(int a, int b, int c) {
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    return (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
}

}  // namespace imaging::png
