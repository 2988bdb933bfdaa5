// Inverse two-dimensional wavelet of the PIZ method, one channel at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace piz {

// Widest: the widest vectors the processor runs; Baseline: those of the
// baseline target (the unit tests compare the two).
enum class WaveletWidth { Widest, Baseline };

// Runs the inverse wavelet in place over every word plane of one channel of
// `s` words per pixel (s >= 1), `width` by `lines` pixels, stored from `words`
// on with the channel's words of a pixel together. `wide` selects the 16-bit
// variant (the reverse table's largest index is 16384 or more), otherwise
// the 14-bit one. Both widths give the same words.
void InverseWaveletChannel(std::uint16_t* words, std::size_t width, std::size_t lines,
                           std::size_t s, bool wide,
                           WaveletWidth vectors = WaveletWidth::Widest);

}  // namespace piz
