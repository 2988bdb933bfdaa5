// Last stage of the PIZ decoder: the decoded words, channel-planar, become
// values through the reverse table and are written per pixel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace piz {

// How a decoded index becomes a value: through the reverse table of
// kTableEntries entries, or, when the table would map every index from 0 to
// `max` to itself (and all others to 0), without one.
struct CExpansion {
    const std::uint16_t* table;  // null: the identity up to max
    std::uint32_t max;
};

// Expands every word of the channel-planar buffer (in place: `words` is
// changed) and writes them to `out` per pixel: for each of `lines` lines, each
// of `width` pixels and each channel with a size above 0, that channel's
// words, each as a little-endian 16-bit value. `sizes` holds the words per
// pixel of every channel (none negative); width and lines are at least 1.
void interleave_channels(std::uint16_t* words, const CExpansion& expansion, std::size_t width,
                         std::size_t lines, const std::vector<std::int64_t>& sizes,
                         std::uint8_t* out);

}  // namespace piz
