// Huffman stage of the PIZ decoder: the chunk's Huffman block to its words.
#pragma once

#include <cstdint>
#include <memory>

namespace piz {

// Decodes the Huffman block of `length` bytes (at least 20) at `block` into
// exactly `n_words` 16-bit words, or throws std::runtime_error with the text
// of the first fault found. The buffer returned holds the words (it is null
// when n_words is 0). Reads no byte outside the block.
std::unique_ptr<std::uint16_t[]> DecodeHuffmanBlock(const std::uint8_t* block,
                                                    std::uint64_t length, std::uint64_t n_words);

}  // namespace piz
