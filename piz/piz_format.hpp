// What every stage of the PIZ decoder shares: the failure texts, the fixed
// sizes of the format, and little- and big-endian byte access.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace piz {

// Failure texts of malformed chunks.
inline constexpr const char* kTruncatedPizData = "truncated PIZ data";
inline constexpr const char* kInvalidBitmap = "invalid PIZ bitmap";
inline constexpr const char* kTruncatedBitmap = "truncated PIZ bitmap";
inline constexpr const char* kTruncatedPizHuffmanData = "truncated PIZ Huffman data";
inline constexpr const char* kTruncatedHuffmanData = "truncated Huffman data";
inline constexpr const char* kInvalidHuffmanTable = "invalid Huffman table";
inline constexpr const char* kUnexpectedTableEnd = "unexpected end of Huffman table";
inline constexpr const char* kTableTooLong = "Huffman table too long";
inline constexpr const char* kInvalidBitCount = "invalid Huffman bit count";
inline constexpr const char* kInvalidHuffmanCode = "invalid Huffman code";
inline constexpr const char* kDataTooLong = "Huffman data too long";
inline constexpr const char* kDataTooShort = "Huffman data too short";

[[noreturn]] inline void Fail(const char* text) { throw std::runtime_error(text); }

// Fixed sizes of the format.
inline constexpr std::size_t kBitmapBytes = 8192;
inline constexpr std::size_t kTableEntries = 65536;
inline constexpr std::int64_t kWordLimit = std::numeric_limits<std::int32_t>::max();
inline constexpr std::size_t kHuffmanHeaderBytes = 20;

inline std::uint16_t LoadU16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t LoadU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::int32_t LoadI32(const std::uint8_t* p) {
    const std::uint32_t u = LoadU32(p);
    return u <= 0x7fffffffu ? std::int32_t(u) : -std::int32_t(~u) - 1;
}

// Eight bytes as a big-endian number (the first byte in the top bits).
inline std::uint64_t LoadBE64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    v = __builtin_bswap64(v);
#endif
    return v;
}

inline void StoreLE16(std::uint8_t* p, std::uint16_t v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &v, sizeof v);
#else
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
#endif
}

}  // namespace piz
