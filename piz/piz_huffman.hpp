// Huffman stage of the PIZ decoder: the chunk's Huffman block to its words.
#pragma once

#include <cstdint>
#include <functional>

namespace piz {

// Provides the word buffer: called once, after the code table has been read,
// with its capacity in words: n_words, or fewer when the stream cannot
// produce n_words (the decoding then fails). Returns room for that many
// words (null for none) or throws.
using WordBuffer = std::function<std::uint16_t*(std::uint64_t capacity)>;

// Fastest: the stream loops built for the processor's instructions where it
// has BMI2; Baseline: those of the baseline target (the unit tests compare
// the two).
enum class HuffmanLoops { Fastest, Baseline };

// Decodes the Huffman block of `length` bytes (at least 20) at `block` into
// exactly `n_words` 16-bit words in the buffer that `buffer` provides, or
// throws std::runtime_error with the text of the first fault found. Reads no
// byte outside the block. Both kinds of loops give the same words and texts.
void DecodeHuffmanBlock(const std::uint8_t* block, std::uint64_t length, std::uint64_t n_words,
                        const WordBuffer& buffer,
                        HuffmanLoops loops = HuffmanLoops::Fastest);

}  // namespace piz
