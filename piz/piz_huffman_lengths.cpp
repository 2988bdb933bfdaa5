// Code lengths of the PIZ Huffman table: the packed 6-bit fields read into a
// length per symbol with the number of codes of each length, the first code
// of each length, and the coded symbols listed in symbol order or placed in
// canonical order.
#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "piz_format.hpp"
#include "piz_huffman_table.hpp"

namespace piz {
namespace {

// Eight 6-bit fields, the first in the top bits of `x`, one per byte: the
// first field in the top byte.
inline std::uint64_t SpreadFields(std::uint64_t x) {
    std::uint64_t t = x >> 16;
    t = (t & 0xffffffu) | (t & 0xffffff000000u) << 8;
    t = (t & 0x00000fff00000fffu) | (t & 0x00fff00000fff000u) << 4;
    t = (t & 0x003f003f003f003fu) | (t & 0x0fc00fc00fc00fc0u) << 2;
    return t;
}

// Per byte of SpreadFields, bit 6 set where the field is a run code
// (59 .. 63): adding 5 carries a byte of at most 63 past 63 exactly then,
// and never into the next byte.
inline std::uint64_t RunFields(std::uint64_t spread) {
    return (spread + 0x0505050505050505u) & 0x4040404040404040u;
}

// Clears the 8 lengths from `p` on: a run's first 8 (or fewer, and
// lengths after the run, written again later, or spare bytes at the end).
inline void ClearGroup(std::uint8_t* p) {
    const std::uint64_t zero = 0;
    std::memcpy(p, &zero, sizeof zero);
}

// Stores `v` with its top byte first.
inline void StoreBE64(std::uint8_t* p, std::uint64_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    std::memcpy(p, &v, sizeof v);
}

// The sum of the count tables.
void SumFieldCounts(const std::uint32_t (&count)[8][64], std::uint32_t (&sum)[64]) {
#if defined(__SSE2__)
    for (int l = 0; l < 64; l += 4) {
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(count[0] + l));
        for (int t = 1; t < 8; ++t) {
            s = _mm_add_epi32(s, _mm_loadu_si128(reinterpret_cast<const __m128i*>(count[t] + l)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + l), s);
    }
#else
    std::copy(count[0], count[0] + 64, sum);
    for (int t = 1; t < 8; ++t) {
        for (int l = 0; l < 64; ++l) sum[l] += count[t][l];
    }
#endif
}

// Places the entries 0 .. n - 1 by length: entry j (of length `length(j)`)
// puts `symbol(j)` at the next place of its length. front[0] and front[1]
// hold the first place of each length for the entries from 0 and from
// `middle` on, back[0] and back[1] the place after the last for those
// before `middle` and before n. Both halves are placed from both of their
// ends, the four places side by side, so that one length's next place is
// rarely carried from one entry to the next through memory.
template <class Length, class Symbol>
void PlaceByLength(std::uint64_t n, std::uint64_t middle, std::uint32_t (&front)[2][64],
                   std::uint32_t (&back)[2][64], Length length, Symbol symbol,
                   std::uint16_t* out) {
    const auto place_front = [&](std::uint32_t (&at)[64], std::uint64_t j) {
        out[at[length(j)]++] = symbol(j);
    };
    const auto place_back = [&](std::uint32_t (&at)[64], std::uint64_t j) {
        out[--at[length(j)]] = symbol(j);
    };
    std::uint64_t a0 = 0, z0 = middle, a1 = middle, z1 = n;  // still to place: [a, z)
    const std::uint64_t side_by_side = std::min(middle, n - middle) / 2;
    for (std::uint64_t k = 0; k < side_by_side; ++k) {
        place_front(front[0], a0++);
        place_back(back[0], --z0);
        place_front(front[1], a1++);
        place_back(back[1], --z1);
    }
    for (; a0 < z0; ++a0) place_front(front[0], a0);
    for (; a1 < z1; ++a1) place_front(front[1], a1);
}

}  // namespace

// Reader of the packed fields: a 64-bit buffer fed one byte at a time.
std::uint32_t CHuffmanTable::TakeTableBits(int k) {
    if (table_bits_ < k) {
        if (table_pos_ >= length_) Fail(kUnexpectedTableEnd);
        table_buffer_ = table_buffer_ << 8 | block_[table_pos_++];
        table_bits_ += 8;
    }
    table_bits_ -= k;
    return std::uint32_t(table_buffer_ >> table_bits_) & ((1u << k) - 1);
}

// Splits the symbols at symbol i, with the counts of the fields read before
// it.
void CHuffmanTable::MarkSplit(std::uint64_t i, const CFieldCounts& count) {
    split_symbol_ = i;
    SumFieldCounts(count, split_counts_);
    split_at_ = ~std::uint64_t(0);
}

// The lengths of the symbols from i on, while 8 bytes of the block remain
// ahead of the reader: each 64-bit read holds eight fields, taken at once
// when none of them is a run code, else those before the first run code
// and then the run. The reader is then left as the byte-wise reader would
// be after the same fields (only the bits of a partly used byte kept);
// returns the next symbol.
std::uint64_t CHuffmanTable::UnpackCodeLengthsFast(std::uint64_t i, std::uint64_t end,
                                                   CFieldCounts& count) {
    std::uint64_t bit = 8 * table_pos_;  // the next field's first bit in the block
    std::uint8_t* const lengths = lengths_.get();
    const std::uint64_t lo = s_lo_;
    while (i < end) {
        const std::uint64_t byte = bit >> 3;
        if (byte + 8 > length_) break;
        if (i >= split_at_) MarkSplit(i, count);
        std::uint64_t x = LoadBE64(block_ + byte) << (bit & 7);  // 57 or more exact bits
        if (end - i >= 8) {
            const std::uint64_t spread = SpreadFields(x);
            const std::uint64_t runs = RunFields(spread);
            // From a run code on, these lengths are written again below.
            StoreBE64(lengths + (i - lo), spread);
            if (runs == 0) {
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k) ++count[k][(spread >> (56 - 8 * k)) & 63u];
                i += 8;
                bit += 48;
                continue;
            }
            const int before = __builtin_clzll(runs) >> 3;
            for (int k = 0; k < before; ++k) ++count[k][(spread >> (56 - 8 * k)) & 63u];
            i += std::uint64_t(before);
            bit += 6 * std::uint64_t(before);
            // At least 15 exact bits are left: room for a run code and its count.
            x <<= 6 * before;
        }
        const std::uint32_t v = std::uint32_t(x >> 58);
        bit += 6;
        if (v < 59) {
            lengths[i - lo] = std::uint8_t(v);
            ++count[0][v];
            ++i;
            continue;
        }
        std::uint64_t run = v - 57u;
        if (v == 63) {
            run = ((x >> 50) & 0xffu) + 6u;
            bit += 8;
        }
        if (i + run > end) Fail(kTableTooLong);
        ClearGroup(lengths + (i - lo));
        i += run;
    }
    table_pos_ = (bit + 7) >> 3;
    table_bits_ = int(-bit & 7);
    table_buffer_ = table_bits_ != 0 ? block_[bit >> 3] : 0;
    return i;
}

// Reads the lengths of the symbols s_lo .. s_hi (all others have length 0
// and no code) and counts the codes of each length.
void CHuffmanTable::unpack_code_lengths() {
    table_pos_ = kHuffmanHeaderBytes;
    CFieldCounts count = {};
    if (s_lo_ <= s_hi_) {
        const std::uint64_t end = std::uint64_t(s_hi_) + 1;
        std::uint64_t i = s_lo_;
        // Zero to begin with: a run only clears what an 8-field store may
        // have put in its place.
        lengths_.reset(new std::uint8_t[std::size_t(end - i) + kLengthsSpare]());
        split_at_ = i + (end - i) / 2;
        i = UnpackCodeLengthsFast(i, end, count);
        while (i < end) {
            if (i >= split_at_) MarkSplit(i, count);
            const std::uint32_t v = TakeTableBits(6);
            if (v >= 59) {
                const std::uint64_t run = v == 63 ? TakeTableBits(8) + 6u : v - 57u;
                if (i + run > end) Fail(kTableTooLong);
                ClearGroup(lengths_.get() + (i - s_lo_));
                i += run;
            } else {
                lengths_[std::size_t(i - s_lo_)] = std::uint8_t(v);
                ++count[0][v];
                ++i;
            }
        }
        // Not marked yet when the last fields read passed the middle: the
        // split lies at the end.
        if (i >= split_at_) MarkSplit(end, count);
    }
    std::uint32_t total[64];
    SumFieldCounts(count, total);
    for (int l = 1; l <= kMaxCodeLength; ++l) code_count_[l] = total[l];
    // Bits left over in the reader are dropped: the stream starts at the
    // next byte.
    stream_start_ = table_pos_;
}

void CHuffmanTable::assign_canonical_codes() {
    // Longer codes take the numerically smaller values; codes of one
    // length are consecutive in symbol order.
    std::uint64_t c = 0;
    for (int l = kMaxCodeLength; l >= 1; --l) {
        const std::uint64_t next = (c + code_count_[l]) >> 1;
        first_code_[l] = c;
        c = next;
    }
}

// The symbols with a code, in ascending order, for the table builders that
// walk the codes; zero lengths are skipped 16 at a time.
void CHuffmanTable::ListCodedSymbols() {
    std::uint64_t n_codes = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) n_codes += code_count_[l];
    coded_.codes.reset(new CCode[std::size_t(n_codes)]);
    CCode* out = coded_.codes.get();
    const std::uint8_t* const lengths = lengths_.get();
    const std::uint64_t n = s_lo_ <= s_hi_ ? std::uint64_t(s_hi_) + 1 - s_lo_ : 0;
    const auto put = [&](std::uint64_t j) {
        (out++)->packed = std::uint32_t(s_lo_ + j) | std::uint32_t(lengths[j]) << 24;
    };
    std::uint64_t j = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const auto load = [&](std::uint64_t at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(lengths + at));
    };
    const auto zero_mask = [&](std::uint64_t at) {
        return std::uint64_t(std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(load(at), zero))));
    };
    for (; j + 64 <= n; j += 64) {
        std::uint64_t coded = ~(zero_mask(j) | zero_mask(j + 16) << 16 | zero_mask(j + 32) << 32 |
                                zero_mask(j + 48) << 48);
        while (coded != 0) {
            put(j + std::uint64_t(__builtin_ctzll(coded)));
            coded &= coded - 1;
        }
    }
#endif
    for (; j < n; ++j) {
        if (lengths[j] != 0) put(j);
    }
    coded_.size = std::size_t(out - coded_.codes.get());
}

// canonical_symbols_: each length's symbols in ascending order from the
// length's place on. Taken straight from lengths_ when most symbols have a
// code (those without one are placed after all codes, never looked up),
// else from the list of coded symbols.
void CHuffmanTable::PlaceCanonicalSymbols() {
    const std::uint64_t n = std::uint64_t(s_hi_) + 1 - s_lo_;
    const std::uint64_t middle = split_symbol_ - s_lo_;
    // The place of each length for the symbols from the start and from the
    // middle on, and after those before the middle and those up to the end.
    std::uint32_t front[2][64];
    std::uint32_t back[2][64];
    std::uint32_t offset = 0;
    std::uint32_t coded_before = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        front[0][l] = offset;
        back[0][l] = front[1][l] = offset + split_counts_[l];
        offset += std::uint32_t(code_count_[l]);
        back[1][l] = offset;
        coded_before += split_counts_[l];
    }
    if (2 * std::uint64_t(offset) >= n) {
        front[0][0] = offset;
        back[0][0] = front[1][0] = offset + std::uint32_t(middle) - coded_before;
        back[1][0] = std::uint32_t(n);
        canonical_symbols_.reset(new std::uint16_t[std::size_t(n)]);
        const std::uint8_t* const lengths = lengths_.get();
        const std::uint32_t lo = s_lo_;
        PlaceByLength(
            n, middle, front, back, [&](std::uint64_t j) { return lengths[j]; },
            [&](std::uint64_t j) { return static_cast<std::uint16_t>(lo + j); },
            canonical_symbols_.get());
    } else {
        ListCodedSymbols();
        canonical_symbols_.reset(new std::uint16_t[coded_.size]);
        const CCode* const codes = coded_.begin();
        PlaceByLength(
            coded_.size, coded_before, front, back,
            [&](std::uint64_t j) { return codes[j].length(); },
            [&](std::uint64_t j) { return static_cast<std::uint16_t>(codes[j].packed); },
            canonical_symbols_.get());
    }
}

}  // namespace piz
