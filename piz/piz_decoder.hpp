// Decoder for one PIZ-compressed image chunk (range bitmap, Huffman coding of
// 16-bit words, 2-D wavelet), in plain C++ without Python.
//
// The result is the chunk's pixel words interleaved per pixel: for each line,
// for each pixel, for each channel in list order, that channel's words, each
// as a little-endian 16-bit value. A chunk whose length equals the result's
// byte count is taken as stored uncompressed and is only re-ordered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace piz {

// Provides the memory of the result: called exactly once, with the result's
// byte count; returns writable storage of that size or throws. The decoder
// fills all of it. It is called after every check on the chunk has passed,
// except for a compressed chunk of one channel whose Huffman stream can hold
// all its words: there the result is also the word buffer and is asked for
// where that buffer is made, after the code table has been read; a failure
// then counts as the word buffer's and is thrown as std::bad_alloc, and a
// later fault of the chunk discards the storage.
using ResultStorage = std::function<std::uint8_t*(std::size_t)>;

// Decodes the chunk of `length` bytes at `chunk` for an image of `width`
// pixels per line, `n_lines` lines and, per channel, `sizes[c]` 16-bit words
// per pixel.
//
// Failures:
//   std::invalid_argument  a negative channel size (before anything else)
//   std::runtime_error     a malformed chunk, with a short fixed text
//   std::length_error      a compressed chunk whose word count is negative
//                          (always so with a negative width or line count),
//                          overflows, or exceeds 2^31 - 1
//   std::bad_alloc         memory exhausted
// plus whatever `storage` throws. Nothing is left behind on failure.
void DecodeChunk(const std::uint8_t* chunk, std::size_t length, std::int32_t width,
                 std::int32_t n_lines, const std::vector<std::int32_t>& sizes,
                 const ResultStorage& storage);

}  // namespace piz
