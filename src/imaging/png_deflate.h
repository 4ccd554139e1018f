#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// Deflate of filtered PNG rows a piece at a time, each piece ending on a byte boundary (a sync flush),
// so pieces and runs of pieces deflated on different threads join into one raw deflate stream.
//
// Each piece gets the smallest of: ISA-L level 1 (fast, finds matches), one block of literals alone
// (grain leaves filtered rows few matches worth their cost; zlib level 6 loses 15-20 % against it on
// fitted photographs) and, where matches pay, zlib at the fallback level: on fine grain and repeated
// rows ISA-L's files run 9-28 % larger than zlib level 6's, beyond what the writer allows.
// ISA-L and zlib are tried on every eighth piece: zlib is kept for the pieces after a try it wins;
// after a try literals win by far, ISA-L sits out while the literal blocks stay about as large.
namespace imaging::png {

class PieceDeflate {
  public:
    PieceDeflate();
    ~PieceDeflate();
    PieceDeflate(const PieceDeflate&) = delete;
    PieceDeflate& operator=(const PieceDeflate&) = delete;

    // Starts a run whose data follows `before` (the last 32 KiB of it are what a back reference may
    // reach), with zlib at `zlib_level` as the fallback. False if out of memory.
    bool start(const uint8_t* before, size_t before_size, int zlib_level);
    // Writes the deflated piece to out (room for bound(size) bytes), byte-aligned, no final block.
    // The bytes written; 0 on a failure of a deflater or out of memory.
    size_t add(const uint8_t* piece, size_t size, uint8_t* out);

    // The most one piece of `size` bytes can take.
    static size_t bound(size_t size);
    // Ends a stream after its last piece: an empty final block, byte-aligned.
    static constexpr uint8_t kEnd[2] = {0x03, 0x00};

  private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace imaging::png
