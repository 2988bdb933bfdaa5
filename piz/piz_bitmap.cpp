// Range bitmap and reverse table of a compressed PIZ chunk.
#include "piz_bitmap.hpp"

#include <algorithm>
#include <cstring>

#include "piz_format.hpp"

namespace piz {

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

std::size_t build_reverse_table(const std::uint8_t* bitmap, std::uint16_t* table) {
    std::size_t k = 0;
    table[k++] = 0;
    for (std::size_t byte = 0; byte < kBitmapBytes; ++byte) {
        unsigned bits = bitmap[byte];
        if (byte == 0) bits &= ~1u;  // value 0 always occurs
        if (bits == 0xff) {
            // Eight values at once: full bytes are the rule in noisy content.
            for (unsigned bit = 0; bit < 8; ++bit) {
                table[k + bit] = static_cast<std::uint16_t>(byte * 8 + bit);
            }
            k += 8;
            continue;
        }
        while (bits != 0) {
            const unsigned bit = unsigned(__builtin_ctz(bits));
            table[k++] = static_cast<std::uint16_t>(byte * 8 + bit);
            bits &= bits - 1;
        }
    }
    std::fill(table + k, table + kTableEntries, std::uint16_t(0));
    return k - 1;
}

}  // namespace piz
