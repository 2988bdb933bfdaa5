// Range bitmap and reverse table of a compressed PIZ chunk.
#include "piz_bitmap.hpp"

#include <algorithm>
#include <cstring>

#include "piz_format.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace piz {
namespace {

// For every byte value, the positions of its set bits in ascending order
// (the rest of the row 0), and their number.
struct CBitPositions {
    std::uint16_t at[256][8];
    std::uint8_t count[256];
};

constexpr CBitPositions MakeBitPositions() {
    CBitPositions p{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned k = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if ((byte >> bit) & 1u) p.at[byte][k++] = static_cast<std::uint16_t>(bit);
        }
        p.count[byte] = static_cast<std::uint8_t>(k);
    }
    return p;
}

constexpr CBitPositions kBitPositions = MakeBitPositions();

// Writes byte * 8 + the positions of `bits` at table[k] .. table[k + 7]; the
// entries past the set bits hold leftovers that later bytes overwrite.
inline void WriteEightEntries(std::uint16_t* table, std::size_t k, std::size_t byte,
                              unsigned bits) {
    const std::uint16_t* positions = kBitPositions.at[bits];
#if defined(__SSE2__)
    const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i*>(positions));
    const __m128i base = _mm_set1_epi16(static_cast<short>(byte * 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(table + k), _mm_add_epi16(offsets, base));
#else
    for (unsigned j = 0; j < 8; ++j) {
        table[k + j] = static_cast<std::uint16_t>(byte * 8 + positions[j]);
    }
#endif
}

// Set bits of a 64-bit word (the build targets processors without a
// population-count instruction).
inline std::size_t CountBits(std::uint64_t v) {
    v = v - ((v >> 1) & 0x5555555555555555ull);
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0f0f0f0f0f0f0f0full;
    return std::size_t((v * 0x0101010101010101ull) >> 56);
}

}  // namespace

std::int64_t read_range_bitmap(const std::uint8_t* chunk, std::int64_t size,
                               std::uint8_t* bitmap) {
    const std::uint32_t minimum = LoadU16(chunk);
    const std::uint32_t maximum = LoadU16(chunk + 2);
    if (maximum < minimum) {
        // The one form in which an empty bitmap is written.
        if (!(minimum == 8191 && maximum == 0)) Fail(kInvalidBitmap);
        return 4;
    }
    if (maximum >= kBitmapBytes) Fail(kInvalidBitmap);
    const std::int64_t present = std::int64_t(maximum - minimum) + 1;
    if (size < 4 + present) Fail(kTruncatedBitmap);
    std::memcpy(bitmap + minimum, chunk + 4, std::size_t(present));
    return 4 + present;
}

CTableShape SummarizeBitmap(const std::uint8_t* bitmap) {
    // The table holds K = 1 + (set bits of the values 1 .. 65535) entries;
    // value 0 is taken to occur whatever its bit says.
    std::size_t filled = 0;
    for (std::size_t i = 0; i < kBitmapBytes; i += 8) {
        std::uint64_t bits;
        std::memcpy(&bits, bitmap + i, sizeof bits);
        filled += CountBits(bits);
    }
    filled += 1u - (bitmap[0] & 1u);
    // The table is the identity exactly when its K entries are 0 .. K - 1,
    // that is, when the first K bits are all set: the first K / 8 bytes full
    // and the low K % 8 bits of the next one.
    const std::size_t full_bytes = filled / 8;
    const auto byte_at = [bitmap](std::size_t i) -> unsigned {
        return bitmap[i] | (i == 0 ? 1u : 0u);
    };
    bool identity = true;
    for (std::size_t i = 0; i < full_bytes && identity; ++i) identity = byte_at(i) == 0xffu;
    if (identity && filled % 8 != 0) {
        const unsigned low = (1u << (filled % 8)) - 1u;
        identity = (byte_at(full_bytes) & low) == low;
    }
    return {filled - 1, identity};
}

void build_reverse_table(const std::uint8_t* bitmap, std::uint16_t* table) {
    std::size_t k = 0;
    table[k++] = 0;
    for (std::size_t byte = 0; byte < kBitmapBytes; ++byte) {
        unsigned bits = bitmap[byte];
        if (byte == 0) bits &= ~1u;  // value 0 always occurs
        if (bits == 0) continue;
        if (k + 8 <= kTableEntries) {
            // Eight entries written at once whatever the count: no branch on
            // the bits, which noisy content makes unpredictable.
            WriteEightEntries(table, k, byte, bits);
            k += kBitPositions.count[bits];
            continue;
        }
        while (bits != 0) {
            const unsigned bit = unsigned(__builtin_ctz(bits));
            table[k++] = static_cast<std::uint16_t>(byte * 8 + bit);
            bits &= bits - 1;
        }
    }
    std::fill(table + k, table + kTableEntries, std::uint16_t(0));
}

}  // namespace piz
