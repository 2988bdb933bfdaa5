// Chunk header of a compressed PIZ chunk: the range bitmap of the values that
// occur, and the reverse table that maps decoded indices back to values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace piz {

// Reads the bitmap bounds and bytes at the start of the compressed chunk of
// `size` bytes (at least 4) into `bitmap` (kBitmapBytes zero bytes); returns
// the offset of the first byte after the bitmap.
std::int64_t read_range_bitmap(const std::uint8_t* chunk, std::int64_t size,
                               std::uint8_t* bitmap);

// What the bitmap says about the reverse table before it is built.
struct CTableShape {
    std::size_t max_index;  // K - 1, the largest index that decoded data can use
    bool identity;          // every value from 1 to max_index occurs (and no other):
                            // the table maps 0 .. max_index to themselves
};
CTableShape SummarizeBitmap(const std::uint8_t* bitmap);

// Fills the kTableEntries entries of `table` from the bitmap: entry 0 holds 0,
// entries 1 .. K-1 the values whose bit is set, in ascending order, the rest
// 0 (K - 1 is SummarizeBitmap's max_index).
void build_reverse_table(const std::uint8_t* bitmap, std::uint16_t* table);

}  // namespace piz
