#include "imaging/png_deflate.h"

#include <isa-l/igzip_lib.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace imaging::png {
namespace {

constexpr size_t kWindow = 32768;
// zlib is tried on every this many pieces, and where it wins kept until the next try.
constexpr unsigned kTryZlibEvery = 8;
// zlib takes a piece only for this much less than the fast choice: it costs 10-40 times their time.
constexpr double kZlibGain = 0.97;
// Where literals alone beat ISA-L by this much on a try, ISA-L is left out until the next try, as long
// as the pieces' literal blocks stay within kSameContent of the size they had then.
constexpr double kLiteralsGain = 0.95;
constexpr double kSameContent = 0.03;
constexpr int kLiterals = 257;  // the bytes and the end of block

// Huffman code lengths for `n` symbols, none longer than `limit`; at least two symbols get a code, as
// inflaters refuse an incomplete code.
void huffman_lengths(const uint32_t* counts, int n, int limit, uint8_t* lengths) {
    std::vector<uint32_t> freq(counts, counts + n);
    int used = int(std::count_if(freq.begin(), freq.end(), [](uint32_t f) { return f > 0; }));
    for (int i = 0; used < 2 && i < n; ++i)
        if (freq[size_t(i)] == 0) {
            freq[size_t(i)] = 1;
            ++used;
        }
    std::vector<std::pair<uint32_t, int>> leaves;
    std::vector<uint64_t> weight;
    std::vector<int> parent, depth;
    for (;;) {
        leaves.clear();
        for (int i = 0; i < n; ++i)
            if (freq[size_t(i)] > 0)
                leaves.push_back({freq[size_t(i)], i});
        std::sort(leaves.begin(), leaves.end());
        const int m = int(leaves.size());
        weight.assign(size_t(2 * m - 1), 0);
        parent.assign(size_t(2 * m - 1), 0);
        depth.assign(size_t(2 * m - 1), 0);
        for (int i = 0; i < m; ++i)
            weight[size_t(i)] = leaves[size_t(i)].first;
        // Two queues: the sorted leaves and the nodes, which are made in order of weight.
        int leaf = 0, node = m;
        auto smallest = [&](int made) {
            if (leaf < m && (node >= made || weight[size_t(leaf)] <= weight[size_t(node)]))
                return leaf++;
            return node++;
        };
        for (int k = m; k < 2 * m - 1; ++k) {
            const int a = smallest(k);
            const int b = smallest(k);
            parent[size_t(a)] = parent[size_t(b)] = k;
            weight[size_t(k)] = weight[size_t(a)] + weight[size_t(b)];
        }
        int longest = 0;
        for (int k = 2 * m - 3; k >= 0; --k) {
            depth[size_t(k)] = depth[size_t(parent[size_t(k)])] + 1;
            longest = std::max(longest, depth[size_t(k)]);
        }
        if (longest <= limit) {
            std::fill(lengths, lengths + n, uint8_t(0));
            for (int i = 0; i < m; ++i)
                lengths[leaves[size_t(i)].second] = uint8_t(depth[size_t(i)]);
            return;
        }
        for (uint32_t& f : freq)  // flatten the counts until the tree is shallow enough
            if (f > 0)
                f = (f >> 1) | 1;
    }
}

// Canonical codes for the lengths, bit-reversed as deflate sends them.
void canonical_codes(const uint8_t* lengths, int n, uint16_t* codes) {
    int count[16] = {};
    for (int i = 0; i < n; ++i)
        ++count[lengths[i]];
    count[0] = 0;
    int next[16] = {};
    for (int bits = 1, code = 0; bits < 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    for (int i = 0; i < n; ++i) {
        const int len = lengths[i];
        if (len == 0)
            continue;
        int code = next[len]++, reversed = 0;
        for (int b = 0; b < len; ++b, code >>= 1)
            reversed = (reversed << 1) | (code & 1);
        codes[i] = uint16_t(reversed);
    }
}

// Bits in deflate's order. Whole bytes go out eight at a time, so the buffer's room must reach 8 bytes
// past the last bit.
class Bits {
  public:
    explicit Bits(uint8_t* out) : p_(out) {}
    // Up to 56 bits since the last drain.
    void add(uint32_t value, int count) {
        buf_ |= uint64_t(value) << n_;
        n_ += count;
    }
    void drain() {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        std::memcpy(p_, &buf_, 8);
#else
        for (int i = 0; i < 8; ++i)
            p_[i] = uint8_t(buf_ >> (8 * i));
#endif
        p_ += n_ >> 3;
        buf_ >>= n_ & ~7;  // n_ is below 64
        n_ &= 7;
    }
    void put(uint32_t value, int count) {
        add(value, count);
        drain();
    }
    uint8_t* align() {
        drain();
        if (n_ > 0)
            *p_++ = uint8_t(buf_);
        buf_ = 0;
        n_ = 0;
        return p_;
    }

  private:
    uint8_t* p_;
    uint64_t buf_ = 0;
    int n_ = 0;
};

// One dynamic block of literals alone: its code, planned from the piece's counts before it is written.
class LiteralBlock {
  public:
    // The bytes the block and the sync flush after it take.
    size_t plan(const uint8_t* data, size_t size) {
        uint32_t counts[4][256] = {};
        size_t i = 0;
        for (; i + 4 <= size; i += 4) {
            ++counts[0][data[i]];
            ++counts[1][data[i + 1]];
            ++counts[2][data[i + 2]];
            ++counts[3][data[i + 3]];
        }
        for (; i < size; ++i)
            ++counts[0][data[i]];
        uint32_t freq[kLiterals];
        for (int b = 0; b < 256; ++b)
            freq[b] = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
        freq[256] = 1;
        huffman_lengths(freq, kLiterals, 15, lengths_);
        canonical_codes(lengths_, kLiterals, codes_);

        // The literal lengths and two unused one-bit distance codes, run-length coded.
        uint8_t all[kLiterals + 2];
        std::memcpy(all, lengths_, kLiterals);
        all[kLiterals] = all[kLiterals + 1] = 1;
        runs_.clear();
        const int total = kLiterals + 2;
        for (int at = 0; at < total;) {
            const uint8_t len = all[at];
            int run = 1;
            while (at + run < total && all[at + run] == len)
                ++run;
            at += run;
            if (len == 0) {
                for (; run >= 11; run -= std::min(run, 138))
                    runs_.push_back({18, uint8_t(std::min(run, 138) - 11)});
                if (run >= 3) {
                    runs_.push_back({17, uint8_t(run - 3)});
                    run = 0;
                }
            } else {
                runs_.push_back({len, 0});
                --run;
                for (; run >= 3; run -= std::min(run, 6))
                    runs_.push_back({16, uint8_t(std::min(run, 6) - 3)});
            }
            for (; run > 0; --run)
                runs_.push_back({len, 0});
        }
        uint32_t cl_freq[19] = {};
        for (const Run& r : runs_)
            ++cl_freq[r.symbol];
        huffman_lengths(cl_freq, 19, 7, cl_lengths_);
        canonical_codes(cl_lengths_, 19, cl_codes_);
        hclen_ = 19;
        while (hclen_ > 4 && cl_lengths_[kOrder[hclen_ - 1]] == 0)
            --hclen_;

        uint64_t bits = 3 + 5 + 5 + 4 + 3 * uint64_t(hclen_);
        for (const Run& r : runs_)
            bits += cl_lengths_[r.symbol] + extra_bits(r.symbol);
        for (int s = 0; s < kLiterals; ++s)
            bits += uint64_t(freq[s]) * lengths_[s];
        bits += 3;  // the sync flush's empty stored block, then its length
        return size_t((bits + 7) / 8) + 4;
    }

    uint8_t* write(const uint8_t* data, size_t size, uint8_t* out) const {
        Bits b(out);
        b.put(0, 1);  // not the last block
        b.put(2, 2);  // dynamic codes
        b.put(0, 5);  // 257 literal and length codes
        b.put(1, 5);  // 2 distance codes
        b.put(uint32_t(hclen_ - 4), 4);
        for (int i = 0; i < hclen_; ++i)
            b.put(cl_lengths_[kOrder[i]], 3);
        for (const Run& r : runs_) {
            b.put(cl_codes_[r.symbol], cl_lengths_[r.symbol]);
            if (extra_bits(r.symbol))
                b.put(r.extra, extra_bits(r.symbol));
        }
        uint32_t table[256];  // code and length together: one load a byte
        for (int i = 0; i < 256; ++i)
            table[i] = uint32_t(codes_[i]) | uint32_t(lengths_[i]) << 16;
        auto add = [&](uint8_t byte) { b.add(table[byte] & 0xffff, int(table[byte] >> 16)); };
        size_t i = 0;
        for (; i + 3 <= size; i += 3) {  // three codes of up to 15 bits fit behind the 7 left over
            add(data[i]);
            add(data[i + 1]);
            add(data[i + 2]);
            b.drain();
        }
        for (; i < size; ++i)
            b.put(codes_[data[i]], lengths_[data[i]]);
        b.put(codes_[256], lengths_[256]);
        b.put(0, 3);  // an empty stored block ends the piece on a byte boundary
        uint8_t* p = b.align();
        const uint8_t marker[4] = {0x00, 0x00, 0xff, 0xff};
        std::memcpy(p, marker, 4);
        return p + 4;
    }

  private:
    struct Run {
        uint8_t symbol;
        uint8_t extra;
    };
    static int extra_bits(int symbol) { return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0; }
    static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

    uint8_t lengths_[kLiterals] = {};
    uint16_t codes_[kLiterals] = {};
    uint8_t cl_lengths_[19] = {};
    uint16_t cl_codes_[19] = {};
    int hclen_ = 4;
    std::vector<Run> runs_;
};

}  // namespace

struct PieceDeflate::State {
    int zlib_level = 6;
    isal_zstream isal{};
    std::unique_ptr<uint8_t[]> level_buf;
    bool isal_live = false;  // the ISA-L stream has taken every piece so far
    z_stream zlib{};
    bool zlib_made = false;
    bool zlib_live = false;
    std::vector<uint8_t> window;  // the last 32 KiB before the next piece
    std::vector<uint8_t> spare;   // zlib's try while ISA-L's output waits
    LiteralBlock literals;
    bool zlib_mode = false;
    double literals_mode = 0;  // when set, the literal blocks' bytes a byte at the last try
    unsigned pieces = 0;

    ~State() {
        if (zlib_made)
            deflateEnd(&zlib);
    }

    size_t run_isal(const uint8_t* piece, size_t size, uint8_t* out, size_t room) {
        if (!isal_live) {
            isal_deflate_init(&isal);
            isal.level = 1;
            isal.level_buf = level_buf.get();
            isal.level_buf_size = ISAL_DEF_LVL1_DEFAULT;
            if (!window.empty() &&
                isal_deflate_set_dict(&isal, window.data(), uint32_t(window.size())) != COMP_OK)
                return 0;
            isal_live = true;
        }
        isal.next_in = const_cast<uint8_t*>(piece);
        isal.avail_in = uint32_t(size);
        isal.next_out = out;
        isal.avail_out = uint32_t(std::min<size_t>(room, UINT32_MAX));
        isal.end_of_stream = 0;
        isal.flush = SYNC_FLUSH;
        const uint32_t before = isal.avail_out;
        if (isal_deflate(&isal) != COMP_OK || isal.avail_in != 0 || isal.avail_out == 0) {
            isal_live = false;
            return 0;
        }
        return before - isal.avail_out;
    }

    size_t run_zlib(const uint8_t* piece, size_t size, uint8_t* out, size_t room) {
        if (!zlib_made) {
            if (deflateInit2(&zlib, zlib_level, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
                return 0;
            zlib_made = true;
        } else if (!zlib_live && deflateReset(&zlib) != Z_OK) {
            return 0;
        }
        if (!zlib_live) {
            if (!window.empty() && deflateSetDictionary(&zlib, window.data(), uInt(window.size())) != Z_OK)
                return 0;
            zlib_live = true;
        }
        zlib.next_in = const_cast<uint8_t*>(piece);
        zlib.avail_in = uInt(size);
        zlib.next_out = out;
        zlib.avail_out = uInt(std::min<size_t>(room, UINT_MAX));
        const uInt before = zlib.avail_out;
        const int rc = deflate(&zlib, Z_SYNC_FLUSH);
        if ((rc != Z_OK && rc != Z_BUF_ERROR) || zlib.avail_in != 0 || zlib.avail_out == 0) {
            zlib_live = false;
            return 0;
        }
        return before - zlib.avail_out;
    }

    void slide(const uint8_t* piece, size_t size) {
        if (size >= kWindow) {
            window.assign(piece + size - kWindow, piece + size);
            return;
        }
        window.insert(window.end(), piece, piece + size);
        if (window.size() > kWindow)
            window.erase(window.begin(), window.end() - ptrdiff_t(kWindow));
    }
};

PieceDeflate::PieceDeflate() : s_(new (std::nothrow) State) {
    if (s_)
        s_->level_buf.reset(new (std::nothrow) uint8_t[ISAL_DEF_LVL1_DEFAULT]);
}

PieceDeflate::~PieceDeflate() = default;

size_t PieceDeflate::bound(size_t size) {
    return size + size / 8 + 1024;
}

bool PieceDeflate::start(const uint8_t* before, size_t before_size, int zlib_level) {
    if (!s_ || !s_->level_buf)
        return false;
    if (s_->zlib_made && s_->zlib_level != zlib_level) {
        deflateEnd(&s_->zlib);
        s_->zlib_made = false;
    }
    s_->zlib_level = zlib_level;
    s_->isal_live = s_->zlib_live = false;
    s_->zlib_mode = false;
    s_->literals_mode = 0;
    s_->pieces = 0;
    const size_t take = std::min(before_size, kWindow);
    try {
        s_->window.assign(before + before_size - take, before + before_size);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

size_t PieceDeflate::add(const uint8_t* piece, size_t size, uint8_t* out) {
    State& s = *s_;
    const size_t room = bound(size);
    try {
        const bool trying = s.pieces++ % kTryZlibEvery == 0;
        enum { Literals, Isal, Zlib } pick = Literals;
        size_t best = s.literals.plan(piece, size);
        const double ratio = double(best) / double(size);
        const bool same =
            s.literals_mode > 0 && std::abs(ratio - s.literals_mode) <= kSameContent * s.literals_mode;
        if (trying || (!s.zlib_mode && !same)) {
            const size_t a = s.run_isal(piece, size, out, room);
            if (trying)
                s.literals_mode = a == 0 || double(best) < kLiteralsGain * double(a) ? ratio : 0;
            if (a > 0 && a < best) {
                best = a;
                pick = Isal;
            }
        } else {
            s.isal_live = false;
        }
        // Where literals alone win, matches are few and zlib's better ones gain nothing.
        if (s.zlib_mode || (trying && pick == Isal)) {
            uint8_t* target = out;
            if (pick == Isal) {
                s.spare.resize(room);
                target = s.spare.data();
            }
            const size_t c = s.run_zlib(piece, size, target, room);
            if (trying)
                s.zlib_mode = c > 0 && double(c) < kZlibGain * double(best);
            if (c > 0 && c < best) {
                if (target != out)
                    std::memcpy(out, target, c);
                best = c;
                pick = Zlib;
            }
        } else {
            s.zlib_live = false;
            if (trying)
                s.zlib_mode = false;
        }
        if (pick == Literals &&
            best + 8 > room) {  // cannot happen with a Huffman code; kept in bounds anyway
            best = s.run_zlib(piece, size, out, room);
            if (best == 0)
                return 0;
        } else if (pick == Literals) {
            best = size_t(s.literals.write(piece, size, out) - out);
        }
        s.slide(piece, size);
        return best;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

}  // namespace imaging::png
