// PIZ chunk decoding at the level of the chunk: geometry and word count,
// stored-uncompressed chunks, and for compressed ones the order of the
// stages (range bitmap, Huffman block, inverse wavelet per channel, then the
// expansion through the reverse table and the per-pixel interleaving).
//
// Counts and offsets are 64-bit throughout. A compressed chunk may describe at
// most 2^31 - 1 words; the word buffer is sized by what the Huffman stream can
// actually produce, so a small chunk cannot make the decoder commit memory for
// a huge declared geometry before the stream has been checked.
#include "piz_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>

#include "piz_bitmap.hpp"
#include "piz_format.hpp"
#include "piz_huffman.hpp"
#include "piz_interleave.hpp"
#include "piz_wavelet.hpp"

namespace piz {
namespace {

constexpr const char* kNegativeSize = "negative channel size";
// A negative word count: the text the standard library gives for a vector of
// that (impossible) size.
constexpr const char* kNegativeWordCount = "cannot create std::vector larger than max_size()";
constexpr const char* kTooManyWords = "PIZ chunk has more than 2^31 - 1 words";

// Checked 64-bit arithmetic.
inline bool CheckedMul(std::int64_t a, std::int64_t b, std::int64_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}
inline bool CheckedAdd(std::int64_t a, std::int64_t b, std::int64_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

struct CGeometry {
    std::int64_t width = 0;
    std::int64_t lines = 0;
    std::vector<std::int64_t> sizes;
    std::int64_t words_per_pixel = 0;  // S
    std::int64_t words = 0;            // N, valid when words_valid
    bool words_valid = false;
    std::int64_t bytes = 0;  // 2N, valid when bytes_valid
    bool bytes_valid = false;

    // True when words are placed in the result at all.
    bool HasPixels() const { return width >= 1 && lines >= 1 && words_per_pixel > 0; }
};

CGeometry MakeGeometry(std::int32_t width, std::int32_t n_lines,
                       const std::vector<std::int32_t>& sizes) {
    CGeometry g;
    g.width = width;
    g.lines = n_lines;
    g.sizes.reserve(sizes.size());
    bool sum_valid = true;
    for (const std::int32_t s : sizes) {
        if (s < 0) throw std::invalid_argument(kNegativeSize);
        g.sizes.push_back(s);
        sum_valid = sum_valid && CheckedAdd(g.words_per_pixel, s, g.words_per_pixel);
    }
    if (g.width < 0 || g.lines < 0) {
        // A negative side makes the word count negative whatever the other
        // factors, so that two negative sides cannot multiply to a positive
        // count: such a chunk fails the negative-count check and never decodes.
        g.words = -1;
        g.words_valid = true;
        return g;
    }
    std::int64_t area = 0;
    g.words_valid = sum_valid && CheckedMul(g.lines, g.width, area) &&
                    CheckedMul(area, g.words_per_pixel, g.words);
    g.bytes_valid = g.words_valid && CheckedMul(g.words, 2, g.bytes);
    return g;
}

// Stored-uncompressed chunk: within a line the channels follow one another,
// each holding its pixels in order; the bytes are moved, not changed.
void interleave_raw_chunk(const std::uint8_t* chunk, const CGeometry& g, std::uint8_t* out) {
    const std::size_t width = std::size_t(g.width);
    const std::size_t line_words = width * std::size_t(g.words_per_pixel);
    for (std::size_t y = 0; y < std::size_t(g.lines); ++y) {
        const std::uint8_t* line_in = chunk + 2 * y * line_words;
        std::uint8_t* line_out = out + 2 * y * line_words;
        std::size_t before = 0;  // words per pixel of the channels before c
        for (const std::int64_t size : g.sizes) {
            const std::size_t s = std::size_t(size);
            if (s == 0) continue;
            const std::uint8_t* src = line_in + 2 * width * before;
            std::uint8_t* dst = line_out + 2 * before;
            const std::size_t pixel_out = 2 * std::size_t(g.words_per_pixel);
            for (std::size_t x = 0; x < width; ++x) {
                std::memcpy(dst + x * pixel_out, src + 2 * s * x, 2 * s);
            }
            before += s;
        }
    }
}
std::size_t PresentChannels(const CGeometry& g) {
    return std::size_t(std::count_if(g.sizes.begin(), g.sizes.end(),
                                     [](std::int64_t s) { return s > 0; }));
}

// The result made in place of the word buffer: it fails as that buffer would,
// with a memory error.
std::uint8_t* MakeResultAsWordBuffer(const ResultStorage& storage, std::size_t bytes) {
    try {
        return storage(bytes);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        throw std::bad_alloc();
    }
}

void DecodeCompressed(const std::uint8_t* chunk, std::size_t length, const CGeometry& g,
                      const ResultStorage& storage) {
    const std::int64_t size = std::int64_t(length);
    if (size < 4) Fail(kTruncatedPizData);

    std::uint8_t bitmap[kBitmapBytes] = {};
    const std::int64_t bitmap_end = read_range_bitmap(chunk, size, bitmap);  // B

    // Huffman block length.
    if (size < bitmap_end + 4) Fail(kTruncatedPizData);
    const std::int64_t block_length = LoadI32(chunk + bitmap_end);
    if (block_length >= 0 ? bitmap_end + 4 + block_length > size
                          : -block_length > bitmap_end + 4) {
        Fail(kTruncatedPizHuffmanData);
    }

    // Word count.
    if (!g.words_valid) throw std::length_error(kTooManyWords);
    if (g.words < 0) throw std::length_error(kNegativeWordCount);
    if (g.words > kWordLimit) throw std::length_error(kTooManyWords);
    const std::uint64_t n_words = std::uint64_t(g.words);

    // Huffman stage. The words of a chunk of one channel are already in pixel
    // order, so they are decoded straight into the result, which serves as
    // the word buffer: no second buffer of 2N bytes is made and touched.
    std::unique_ptr<std::uint16_t[]> own_words;
    std::uint16_t* words = nullptr;
    std::uint8_t* out = nullptr;
    const bool into_result = g.HasPixels() && PresentChannels(g) == 1;
    const WordBuffer buffer = [&](std::uint64_t capacity) -> std::uint16_t* {
        if (into_result && capacity == n_words) {
            out = MakeResultAsWordBuffer(storage, std::size_t(2 * n_words));
            return words = reinterpret_cast<std::uint16_t*>(out);
        }
        if (capacity != 0) own_words.reset(new std::uint16_t[capacity]);
        return words = own_words.get();
    };
    if (block_length < std::int64_t(kHuffmanHeaderBytes)) {
        if (n_words != 0) Fail(kTruncatedHuffmanData);
    } else {
        DecodeHuffmanBlock(chunk + bitmap_end + 4, std::uint64_t(block_length), n_words, buffer);
    }

    if (out == nullptr) out = storage(std::size_t(2 * n_words));
    if (!g.HasPixels()) {
        if (n_words != 0) std::memset(out, 0, std::size_t(2 * n_words));
        return;
    }

    // The reverse table is built only when it is not the identity: then the
    // expansion is a bound on the word instead of a lookup.
    const CTableShape shape = SummarizeBitmap(bitmap);
    std::unique_ptr<std::uint16_t[]> table;
    CExpansion expansion{nullptr, std::uint32_t(shape.max_index)};
    if (!shape.identity) {
        table.reset(new std::uint16_t[kTableEntries]);
        build_reverse_table(bitmap, table.get());
        expansion.table = table.get();
    }
    const bool wide = shape.max_index >= 16384;
    const std::size_t width = std::size_t(g.width);
    const std::size_t lines = std::size_t(g.lines);
    std::size_t base = 0;
    for (const std::int64_t size_c : g.sizes) {
        const std::size_t s = std::size_t(size_c);
        if (s == 0) continue;
        InverseWaveletChannel(words + base, width, lines, s, wide);
        base += lines * width * s;
    }
    interleave_channels(words, expansion, width, lines, g.sizes, out);
}

}  // namespace

void DecodeChunk(const std::uint8_t* chunk, std::size_t length, std::int32_t width,
                 std::int32_t n_lines, const std::vector<std::int32_t>& sizes,
                 const ResultStorage& storage) {
    const CGeometry g = MakeGeometry(width, n_lines, sizes);
    if (g.bytes_valid && g.bytes >= 0 && std::uint64_t(g.bytes) == std::uint64_t(length)) {
        std::uint8_t* out = storage(length);
        if (g.HasPixels()) {
            interleave_raw_chunk(chunk, g, out);
        } else if (length != 0) {
            std::memset(out, 0, length);
        }
        return;
    }
    DecodeCompressed(chunk, length, g, storage);
}

}  // namespace piz
