// PIZ chunk decoding: chunk header and range bitmap, reverse table, Huffman
// stage, inverse wavelet per word plane, expansion through the reverse table
// and per-pixel interleaving.
//
// Counts and offsets are 64-bit throughout. A compressed chunk may describe at
// most 2^31 - 1 words; the word buffer is sized by what the Huffman stream can
// actually produce, so a small chunk cannot make the decoder commit memory for
// a huge declared geometry before the stream has been checked.
#include "piz_decoder.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace piz {
namespace {

// ---------------------------------------------------------------------------
// Error texts.

constexpr const char* kTruncatedPizData = "truncated PIZ data";
constexpr const char* kInvalidBitmap = "invalid PIZ bitmap";
constexpr const char* kTruncatedBitmap = "truncated PIZ bitmap";
constexpr const char* kTruncatedPizHuffmanData = "truncated PIZ Huffman data";
constexpr const char* kTruncatedHuffmanData = "truncated Huffman data";
constexpr const char* kInvalidHuffmanTable = "invalid Huffman table";
constexpr const char* kUnexpectedTableEnd = "unexpected end of Huffman table";
constexpr const char* kTableTooLong = "Huffman table too long";
constexpr const char* kInvalidBitCount = "invalid Huffman bit count";
constexpr const char* kInvalidHuffmanCode = "invalid Huffman code";
constexpr const char* kDataTooLong = "Huffman data too long";
constexpr const char* kDataTooShort = "Huffman data too short";
constexpr const char* kNegativeSize = "negative channel size";
// A negative word count: the text the standard library gives for a vector of
// that (impossible) size.
constexpr const char* kNegativeWordCount = "cannot create std::vector larger than max_size()";
constexpr const char* kTooManyWords = "PIZ chunk has more than 2^31 - 1 words";

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

// ---------------------------------------------------------------------------
// Fixed sizes of the format.

constexpr std::size_t kBitmapBytes = 8192;
constexpr std::size_t kTableEntries = 65536;
constexpr std::int64_t kWordLimit = std::numeric_limits<std::int32_t>::max();
constexpr int kPrefixBits = 14;
constexpr std::uint32_t kPrefixEntries = 1u << kPrefixBits;
constexpr int kMaxCodeLength = 58;
constexpr std::size_t kHuffmanHeaderBytes = 20;
// Upper bound of the words that one byte of Huffman stream can produce: every
// symbol takes at least one bit, and a run (code plus 8-bit count, at least
// 9 bits) repeats the previous word at most 255 times. Every bit that the
// decoder consumes lies within the stream's bytes.
constexpr std::uint64_t kMaxWordsPerStreamByte = 8 * 255 / 9 + 1;

// ---------------------------------------------------------------------------
// Byte access.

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

// Checked 64-bit arithmetic.
inline bool CheckedMul(std::int64_t a, std::int64_t b, std::int64_t& out) {
    return !__builtin_mul_overflow(a, b, &out);
}
inline bool CheckedAdd(std::int64_t a, std::int64_t b, std::int64_t& out) {
    return !__builtin_add_overflow(a, b, &out);
}

// ---------------------------------------------------------------------------
// Huffman stage: turns the Huffman block into exactly N words.
//
// The prefix table is split in two arrays indexed by the next 14 stream bits:
// `prefix_length_` holds the code length of a short code (1 .. 14), with the
// top bit set for the run symbol, or 0; `prefix_symbol_` holds the symbol of
// a short code other than the run symbol (at most 65535, being below the run
// symbol), or for an entry shared by long codes (length 0) the number of its
// long-code list (at most 16384) counted from 1. An entry with both 0 is
// empty. A pair table over the same index lets one lookup give two symbols,
// and long-code lists with codes of up to 24 bits get a direct table, so that
// the decoding loop rarely has to search.
class CHuffmanDecoder {
public:
    CHuffmanDecoder(const std::uint8_t* block, std::uint64_t length, std::uint64_t n_words)
        : block_(block), length_(length), n_words_(n_words) {}

    std::unique_ptr<std::uint16_t[]> Decode() {
        read_huffman_header();
        unpack_code_lengths();
        assign_canonical_codes();
        // Bits available after the table; the header test already bounds the
        // stream by the block, this one by what the table left over.
        const std::int64_t remaining = std::int64_t(length_ - stream_start_);
        if (bit_count_ > 8 * remaining) Fail(kInvalidBitCount);
        build_fast_table();
        decode_huffman_stream();
        return std::move(words_);
    }

private:
    static constexpr std::uint8_t kRunFlag = 0x80;
    // Long-code lists whose codes are at most this many bits longer than the
    // prefix also get a direct table over those extra bits.
    static constexpr int kMaxDirectBits = 10;

    struct CCode {
        std::uint32_t symbol = 0;
        int length = 0;
        std::uint64_t code = 0;
    };

    // The long codes that share a 14-bit prefix: `count` codes in ascending
    // symbol order from `first` on in `long_codes_`. A list whose codes are at
    // most kMaxDirectBits longer than the prefix also has a direct table,
    // indexed by the `extra` bits after the prefix (extra = the longest code
    // length - 14; 0 when there is no such table): its entries from `direct`
    // on in `long_direct_` hold symbol << 8 | length of the first code of the
    // list that the bits match, or 0.
    struct CLongList {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        int max_length = 0;
        int extra = 0;
        std::uint32_t direct = 0;
    };

    // -- header -------------------------------------------------------------

    void read_huffman_header() {
        const std::uint32_t lo = LoadU32(block_);
        if (lo > 65536) Fail(kInvalidHuffmanTable);
        const std::int32_t hi = LoadI32(block_ + 4);
        if (hi < 0 || hi > 65536) Fail(kInvalidHuffmanTable);
        const std::int64_t bits = LoadI32(block_ + 12);
        if (bits <= -8 ||
            (bits + 7) / 8 > std::int64_t(length_) - std::int64_t(kHuffmanHeaderBytes)) {
            Fail(kTruncatedHuffmanData);
        }
        s_lo_ = lo;
        s_hi_ = std::uint32_t(hi);
        bit_count_ = bits;
        stream_bytes_ = bits >= 1 ? std::uint64_t((bits + 7) / 8) : 0;
    }

    // -- code-length table --------------------------------------------------

    // Reader of the packed fields: a 64-bit buffer fed one byte at a time.
    std::uint32_t TakeTableBits(int k) {
        if (table_bits_ < k) {
            if (table_pos_ >= length_) Fail(kUnexpectedTableEnd);
            table_buffer_ = table_buffer_ << 8 | block_[table_pos_++];
            table_bits_ += 8;
        }
        table_bits_ -= k;
        return std::uint32_t(table_buffer_ >> table_bits_) & ((1u << k) - 1);
    }

    // Reads the lengths of the symbols s_lo .. s_hi; keeps the symbols that
    // have a code (all others have length 0 and no code).
    void unpack_code_lengths() {
        table_pos_ = kHuffmanHeaderBytes;
        if (s_lo_ <= s_hi_) {
            const std::uint64_t end = std::uint64_t(s_hi_) + 1;
            std::uint64_t i = s_lo_;
            while (i < end) {
                const std::uint32_t v = TakeTableBits(6);
                if (v >= 59) {
                    const std::uint64_t run = v == 63 ? TakeTableBits(8) + 6u : v - 57u;
                    if (i + run > end) Fail(kTableTooLong);
                    i += run;
                } else {
                    if (v != 0) {
                        if (coded_.empty()) coded_.reserve(std::size_t(end - i));
                        CCode& code = coded_.emplace_back();
                        code.symbol = std::uint32_t(i);
                        code.length = int(v);
                    }
                    ++i;
                }
            }
        }
        // Bits left over in the reader are dropped: the stream starts at the
        // next byte.
        stream_start_ = table_pos_;
    }

    // -- canonical codes ----------------------------------------------------

    void assign_canonical_codes() {
        std::uint64_t count[kMaxCodeLength + 1] = {};
        for (const CCode& code : coded_) ++count[code.length];
        // Longer codes take the numerically smaller values; codes of one
        // length are consecutive in symbol order.
        std::uint64_t start[kMaxCodeLength + 1] = {};
        std::uint64_t c = 0;
        for (int l = kMaxCodeLength; l >= 1; --l) {
            const std::uint64_t next = (c + count[l]) >> 1;
            start[l] = c;
            c = next;
        }
        for (CCode& code : coded_) code.code = start[code.length]++;
    }

    // -- prefix table -------------------------------------------------------

    void build_fast_table() {
        prefix_length_.assign(kPrefixEntries, 0);
        prefix_symbol_.assign(kPrefixEntries, 0);
        long_lists_.assign(1, CLongList());  // number 0: no list
        std::size_t long_codes = 0;
        std::uint8_t* lengths = prefix_length_.data();
        std::uint16_t* symbols = prefix_symbol_.data();
        for (const CCode& code : coded_) {
            const int l = code.length;
            const std::uint64_t k = code.code;
            if ((k >> l) != 0) Fail(kInvalidHuffmanCode);
            if (l <= kPrefixBits) {
                const std::uint32_t first = std::uint32_t(k) << (kPrefixBits - l);
                const std::uint32_t last = first + (1u << (kPrefixBits - l));
                const bool run = code.symbol == s_hi_;
                const std::uint8_t length = std::uint8_t(l | (run ? kRunFlag : 0));
                for (std::uint32_t j = first; j < last; ++j) {
                    if (lengths[j] != 0 || symbols[j] != 0) Fail(kInvalidHuffmanTable);
                    lengths[j] = length;
                    symbols[j] = static_cast<std::uint16_t>(run ? 0 : code.symbol);
                }
            } else {
                const std::size_t index = std::size_t(k >> (l - kPrefixBits));
                if (lengths[index] != 0) Fail(kInvalidHuffmanTable);
                if (symbols[index] == 0) {
                    symbols[index] = static_cast<std::uint16_t>(long_lists_.size());
                    long_lists_.emplace_back();
                }
                CLongList& list = long_lists_[symbols[index]];
                ++list.count;
                list.max_length = std::max(list.max_length, l);
                ++long_codes;
            }
        }
        // Pair table: for each index, the short code at its start and, when
        // the rest of the 14 bits holds another short code, that one too;
        // neither may be the run symbol. 0 for anything else.
        pair_length_.assign(kPrefixEntries, 0);
        pair_symbol_.assign(kPrefixEntries, 0);
        for (std::uint32_t index = 0; index < kPrefixEntries; ++index) {
            const unsigned first = lengths[index];
            if (first - 1u >= unsigned(kPrefixBits)) continue;  // none, long or run
            const std::uint32_t rest = (index << first) & (kPrefixEntries - 1);
            const unsigned second = lengths[rest];
            if (second - 1u < unsigned(kPrefixBits) && first + second <= unsigned(kPrefixBits)) {
                pair_length_[index] = std::uint8_t(2 << 6 | (first + second));
                pair_symbol_[index] = symbols[rest];
            } else {
                pair_length_[index] = std::uint8_t(1 << 6 | first);
            }
        }

        if (long_codes == 0) return;

        // The lists' codes, list after list, each in symbol order.
        std::size_t direct_entries = 0;
        std::uint32_t next = 0;
        for (CLongList& list : long_lists_) {
            list.first = next;
            next += list.count;
            if (list.count != 0 && list.max_length - kPrefixBits <= kMaxDirectBits) {
                list.extra = list.max_length - kPrefixBits;
                list.direct = std::uint32_t(direct_entries);
                direct_entries += std::size_t(1) << list.extra;
            }
            list.count = 0;  // counted again as the codes are placed
        }
        long_codes_.resize(long_codes);
        for (const CCode& code : coded_) {
            if (code.length <= kPrefixBits) continue;
            CLongList& list = long_lists_[symbols[code.code >> (code.length - kPrefixBits)]];
            long_codes_[list.first + list.count++] = code;
        }

        long_direct_.assign(direct_entries, 0);
        for (const CLongList& list : long_lists_) {
            if (list.extra == 0) continue;
            std::uint32_t* const direct = long_direct_.data() + list.direct;
            // Later codes first, so that the first matching code wins.
            for (std::uint32_t j = list.count; j-- > 0;) {
                const CCode& code = long_codes_[list.first + j];
                const int own = code.length - kPrefixBits;
                const std::uint64_t suffix = code.code & ((std::uint64_t(1) << own) - 1);
                const std::size_t first = std::size_t(suffix) << (list.extra - own);
                const std::size_t n = std::size_t(1) << (list.extra - own);
                std::fill(direct + first, direct + first + n,
                          code.symbol << 8 | std::uint32_t(code.length));
            }
        }
    }

    // -- stream -------------------------------------------------------------

    // 64 stream bits from bit position `c`, the first of them in the top bit
    // (57 or more of them exact; the rest are zero).
    static std::uint64_t Peek(const std::uint8_t* stream, std::uint64_t c) {
        return LoadBE64(stream + (c >> 3)) << (c & 7);
    }
    std::uint64_t Peek(std::uint64_t c) const { return Peek(stream_.data(), c); }

    // Exactly the 64 stream bits from bit position `c`.
    std::uint64_t PeekExact(std::uint64_t c) const {
        const unsigned shift = unsigned(c & 7);
        const std::uint8_t* p = stream_.data() + (c >> 3);
        std::uint64_t v = LoadBE64(p) << shift;
        if (shift != 0) v |= std::uint64_t(p[8]) >> (8 - shift);
        return v;
    }

    void EmitRun(std::uint64_t n) {
        if (out_ + n > capacity_) Fail(kDataTooLong);
        if (out_ == 0) Fail(kDataTooShort);
        const std::uint16_t previous = words_out_[out_ - 1];
        std::uint16_t* out = words_out_ + out_;
        for (std::uint64_t i = 0; i < n; ++i) out[i] = previous;
        out_ += n;
    }

    // Output step for a symbol whose code ended at bit `c`; `end` is the bit
    // position up to which a run's count may be read. Returns the new position.
    std::uint64_t emit_huffman_symbol(std::uint32_t symbol, std::uint64_t c, std::uint64_t end) {
        if (symbol != s_hi_) {
            if (out_ >= capacity_) Fail(kDataTooLong);
            words_out_[out_++] = static_cast<std::uint16_t>(symbol);
            return c;
        }
        if (c + 8 > end) Fail(kTruncatedHuffmanData);
        EmitRun(Peek(c) >> 56);
        return c + 8;
    }

    // Decodes the long code that starts at bit `c` (its 14-bit prefix selects
    // `list_number`) and emits its symbol; returns the new position.
    //
    // The codes of the list are tried in ascending symbol order; the first
    // that lies wholly within the stream's bytes and equals the next bits
    // wins. This is what a reader gets that fetches whole bytes into a 64-bit
    // buffer only while a code needs them: it holds a code's bits exactly when
    // the stream's bytes hold them. Such a buffer could overflow by one bit,
    // the first, only while trying a 58-bit code; 58-bit codes are the
    // numerically smallest, so their prefix, and that bit, are zero, and
    // reading the lost bit as 0 changes nothing. (The direct tables give the
    // same answer when every code of the list lies within the stream.)
    std::uint64_t SearchLongCode(std::uint32_t list_number, std::uint64_t c) {
        if (list_number == 0) Fail(kInvalidHuffmanCode);
        const CLongList& list = long_lists_[list_number];
        const std::uint64_t total_bits = 8 * stream_bytes_;
        const std::uint64_t bits = PeekExact(c);
        for (std::uint32_t j = 0; j < list.count; ++j) {
            const CCode& code = long_codes_[list.first + j];
            const std::uint64_t end = c + std::uint64_t(code.length);
            if (end <= total_bits && bits >> (64 - code.length) == code.code) {
                return emit_huffman_symbol(code.symbol, end, total_bits);
            }
        }
        Fail(kInvalidHuffmanCode);
    }

    void decode_huffman_stream() {
        // Room for N words, or for as many as the stream can produce when that
        // is fewer: then the stream ends before the buffer is full, and the
        // checks against the capacity are the checks against N.
        capacity_ = std::min(n_words_, stream_bytes_ * kMaxWordsPerStreamByte);
        if (capacity_ != 0) words_.reset(new std::uint16_t[capacity_]);
        words_out_ = words_.get();

        // Padded copy of the stream so that reads of up to 9 bytes from any
        // position inside it stay in the buffer.
        stream_.assign(stream_bytes_ + 16, 0);
        if (stream_bytes_ != 0) {
            std::memcpy(stream_.data(), block_ + stream_start_, stream_bytes_);
        }

        const std::uint64_t total_bits = 8 * stream_bytes_;
        const std::uint8_t* const lengths = prefix_length_.data();
        const std::uint16_t* const symbols = prefix_symbol_.data();
        const std::uint8_t* const pair_lengths = pair_length_.data();
        const std::uint16_t* const second_symbols = pair_symbol_.data();
        const std::uint8_t* const stream = stream_.data();
        std::uint64_t c = 0;

        // Main part: every symbol that starts at least 14 bits before the end
        // of the stream's last byte is found with one prefix lookup (long codes
        // through their list).
        if (total_bits >= kPrefixBits) {
            const std::uint64_t last = total_bits - kPrefixBits;
            std::uint16_t* out = words_out_;
            std::uint16_t* out_end = words_out_ + capacity_;
            while (c <= last) {
                // Fast rounds: up to four lookups in the pair table from one
                // read of 57 or more exact bits, then possibly a long code
                // with a direct table, while every symbol they give would
                // start in the main part with its code inside the stream,
                // and the buffer has room for nine words. Anything else ends
                // the round and goes through the general step below.
                while (c + 4 * kPrefixBits <= last && out_end - out >= 9) {
                    std::uint64_t bits = Peek(stream, c);
                    unsigned used = 0;
                    int k = 0;
                    for (; k < 4; ++k) {
                        const std::size_t index = std::size_t(bits >> (64 - kPrefixBits));
                        const unsigned pair = pair_lengths[index];
                        if (pair == 0) break;
                        out[0] = symbols[index];
                        out[1] = second_symbols[index];
                        out += pair >> 6;
                        bits <<= pair & 63u;
                        used += pair & 63u;
                    }
                    c += used;
                    if (k == 4) continue;
                    const std::size_t index = std::size_t(bits >> (64 - kPrefixBits));
                    if (lengths[index] != 0) break;
                    const CLongList& list = long_lists_[symbols[index]];
                    if (list.extra == 0) break;
                    const std::uint32_t entry = long_direct_[
                        list.direct +
                        std::size_t((Peek(stream, c) << kPrefixBits) >> (64 - list.extra))];
                    const std::uint32_t symbol = entry >> 8;
                    if (entry == 0 || symbol == s_hi_) break;
                    *out++ = static_cast<std::uint16_t>(symbol);
                    c += entry & 0xffu;
                }
                if (c > last) break;

                // General step: one symbol.
                const std::uint64_t bits = Peek(stream, c);
                const std::size_t index = std::size_t(bits >> (64 - kPrefixBits));
                const unsigned length = lengths[index];
                if (length - 1u < unsigned(kPrefixBits) && out != out_end) {
                    *out++ = symbols[index];
                    c += length;
                    continue;
                }
                if (length == 0) {
                    const CLongList& list = long_lists_[symbols[index]];
                    if (list.extra != 0 && c + std::uint64_t(list.max_length) <= total_bits) {
                        const std::uint32_t entry = long_direct_[
                            list.direct + std::size_t((bits << kPrefixBits) >> (64 - list.extra))];
                        if (entry == 0) Fail(kInvalidHuffmanCode);
                        const std::uint32_t symbol = entry >> 8;
                        c += entry & 0xffu;
                        if (symbol != s_hi_ && out != out_end) {
                            *out++ = static_cast<std::uint16_t>(symbol);
                            continue;
                        }
                        out_ = std::uint64_t(out - words_out_);
                        c = emit_huffman_symbol(symbol, c, total_bits);
                        out = words_out_ + out_;
                        out_end = words_out_ + capacity_;
                        continue;
                    }
                }
                // Run symbol, long code, or a full buffer.
                out_ = std::uint64_t(out - words_out_);
                if (length != 0) {
                    const std::uint32_t symbol = (length & kRunFlag) ? s_hi_ : symbols[index];
                    c = emit_huffman_symbol(symbol, c + (length & ~unsigned(kRunFlag)), total_bits);
                } else {
                    c = SearchLongCode(symbols[index], c);
                }
                out = words_out_ + out_;
                out_end = words_out_ + capacity_;
            }
            out_ = std::uint64_t(out - words_out_);
        }

        // Tail: the last bits, fewer than 14, up to the stream's bit count.
        // Each code must lie wholly within them; long codes cannot.
        const std::uint64_t end = bit_count_ > 0 ? std::uint64_t(bit_count_) : 0;
        while (c < end) {
            const std::uint64_t left = end - c;
            const std::uint32_t keep =
                left >= std::uint64_t(kPrefixBits)
                    ? kPrefixEntries - 1
                    : (kPrefixEntries - 1) & ~((1u << (kPrefixBits - left)) - 1);
            const std::uint32_t index = std::uint32_t(Peek(c) >> (64 - kPrefixBits)) & keep;
            const std::uint64_t length = lengths[index] & ~unsigned(kRunFlag);
            if (length == 0 || length > left) Fail(kInvalidHuffmanCode);
            const std::uint32_t symbol = (lengths[index] & kRunFlag) ? s_hi_ : symbols[index];
            c = emit_huffman_symbol(symbol, c + length, end);
        }

        if (out_ != n_words_) Fail(kDataTooShort);
    }

    // Block.
    const std::uint8_t* block_;
    std::uint64_t length_;
    std::uint64_t n_words_;

    // Header.
    std::uint32_t s_lo_ = 0;
    std::uint32_t s_hi_ = 0;
    std::int64_t bit_count_ = 0;
    std::uint64_t stream_bytes_ = 0;
    std::uint64_t stream_start_ = 0;

    // Table reader.
    std::uint64_t table_buffer_ = 0;
    int table_bits_ = 0;
    std::uint64_t table_pos_ = 0;

    // Symbols with a code, in ascending order, with their lengths and codes.
    std::vector<CCode> coded_;

    // Prefix table and the long-code lists it refers to.
    std::vector<std::uint8_t> prefix_length_;
    std::vector<std::uint16_t> prefix_symbol_;
    // Pair table over the same index: the number of words (1 or 2) times 64
    // plus the bits of one or two short codes other than the run symbol, or
    // 0; and the second symbol.
    std::vector<std::uint8_t> pair_length_;
    std::vector<std::uint16_t> pair_symbol_;
    std::vector<CLongList> long_lists_;  // by list number; number 0: no list
    std::vector<CCode> long_codes_;
    std::vector<std::uint32_t> long_direct_;

    // Stream and output.
    std::vector<std::uint8_t> stream_;
    std::unique_ptr<std::uint16_t[]> words_;
    std::uint16_t* words_out_ = nullptr;
    std::uint64_t capacity_ = 0;  // words_ holds this many words, at most N
    std::uint64_t out_ = 0;
};

// ---------------------------------------------------------------------------
// Inverse wavelet.
//
// Each channel's planes (one per word of its pixels) are independent and see
// the same sequence of steps, so a channel of s words per pixel is processed
// as one plane of s-word elements; every step applies to the s words of its
// elements at once. The finest levels, which do nearly all of the work, run
// on 128-bit vectors where available.

// 14-bit variant: the second word is a signed difference.
struct CUnmix14 {
    static inline void Apply(std::uint16_t& a, std::uint16_t& b) {
        const std::uint32_t u = a;
        const std::uint32_t v = b;
        // floor(v / 2) of v read as signed 16-bit, as a 16-bit pattern.
        const std::uint32_t half = (v >> 1) | (v & 0x8000u);
        const std::uint32_t first = u + (v & 1u) + half;
        a = static_cast<std::uint16_t>(first);
        b = static_cast<std::uint16_t>(first - v);
    }
#if defined(__SSE2__)
    static inline void Apply(__m128i& a, __m128i& b) {
        const __m128i v = b;
        const __m128i first = _mm_add_epi16(
            _mm_add_epi16(a, _mm_and_si128(v, _mm_set1_epi16(1))), _mm_srai_epi16(v, 1));
        a = first;
        b = _mm_sub_epi16(first, v);
    }
#endif
};

// 16-bit variant: modulo 65536 with the offset 32768.
struct CUnmix16 {
    static inline void Apply(std::uint16_t& a, std::uint16_t& b) {
        const std::uint32_t u = a;
        const std::uint32_t v = b;
        const std::uint32_t second = u - (v >> 1);
        const std::uint32_t first = second + v + 0x8000u;
        a = static_cast<std::uint16_t>(first);
        b = static_cast<std::uint16_t>(second);
    }
#if defined(__SSE2__)
    static inline void Apply(__m128i& a, __m128i& b) {
        const __m128i v = b;
        const __m128i second = _mm_sub_epi16(a, _mm_srli_epi16(v, 1));
        a = _mm_add_epi16(_mm_add_epi16(second, v), _mm_set1_epi16(-32768));
        b = second;
    }
#endif
};

// Unmixes the elements of E words at offsets a and b (E = 0: `words` words).
template <class Unmix, std::size_t E>
inline void UnmixElements(std::uint16_t* plane, std::size_t a, std::size_t b, std::size_t words) {
    const std::size_t n = E != 0 ? E : words;
    for (std::size_t r = 0; r < n; ++r) Unmix::Apply(plane[a + r], plane[b + r]);
}

#if defined(__SSE2__)
// Lanes of eight words whose element (E words) lies at `offset` within its
// block of 2P elements.
template <std::size_t E, std::size_t P>
inline __m128i BlockLanes(std::size_t offset) {
    alignas(16) std::uint16_t mask[8];
    for (std::size_t lane = 0; lane < 8; ++lane) {
        mask[lane] = (lane / E) % (2 * P) == offset ? 0xffff : 0;
    }
    return _mm_load_si128(reinterpret_cast<const __m128i*>(mask));
}

// Each word exchanged with the word D lanes away (D = 1, 2 or 4).
template <std::size_t D>
inline __m128i SwapLanes(__m128i x) {
    if (D == 1) return _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
    if (D == 2) return _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
    return _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2));
}

inline __m128i Select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}
#endif

// One level of pair distance P (elements) over a plane of nx by ny elements
// of E words (E = 1 or 2) with rows of oy words, P * E <= 4. Within a row, a
// run of eight words holds whole blocks, and both steps of the level are done
// on all of them at once; lanes that the level does not touch are kept.
template <class Unmix, std::size_t E, std::size_t P>
void VectorLevel(std::uint16_t* plane, std::size_t nx, std::size_t ny, std::size_t oy) {
    constexpr std::size_t D = P * E;  // words between the two elements of a pair
    const std::size_t whole = nx / (2 * P) * 2 * D;  // words of whole blocks in a row
    const std::size_t oy1 = oy * P;
#if defined(__SSE2__)
    const __m128i first = BlockLanes<E, P>(0);
    const __m128i second = BlockLanes<E, P>(P);
    const __m128i touched = _mm_or_si128(first, second);
    // Pairs (x, y) of a row become unmix(x, y): the first element takes the
    // first value of unmix(x, y), the second the second value of unmix(y, x),
    // which is the same pair seen from it.
    const auto neighbours = [&](__m128i x) {
        __m128i f = x, f_other = SwapLanes<D>(x);
        Unmix::Apply(f, f_other);
        __m128i s_other = SwapLanes<D>(x), s = x;
        Unmix::Apply(s_other, s);
        return _mm_or_si128(_mm_or_si128(_mm_and_si128(first, f), _mm_and_si128(second, s)),
                            _mm_andnot_si128(touched, x));
    };
#endif
    std::size_t py = 0;
    for (; py + 2 * oy1 <= ny * oy; py += 2 * oy1) {
        std::uint16_t* const a = plane + py;
        std::uint16_t* const b = a + oy1;
        std::size_t i = 0;
#if defined(__SSE2__)
        for (; i + 8 <= whole; i += 8) {
            __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
            __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
            __m128i ta = va, tb = vb;
            Unmix::Apply(ta, tb);
            if (P == 1) {
                va = ta;
                vb = tb;
            } else {
                va = Select(touched, ta, va);
                vb = Select(touched, tb, vb);
            }
            _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), neighbours(va));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), neighbours(vb));
        }
#endif
        for (; i < whole; i += 2 * D) {
            UnmixElements<Unmix, E>(plane, py + i, py + oy1 + i, E);
            UnmixElements<Unmix, E>(plane, py + i + D, py + oy1 + i + D, E);
            UnmixElements<Unmix, E>(plane, py + i, py + i + D, E);
            UnmixElements<Unmix, E>(plane, py + oy1 + i, py + oy1 + i + D, E);
        }
        // Odd column of this level.
        if (nx & P) UnmixElements<Unmix, E>(plane, py + whole, py + oy1 + whole, E);
    }
    // Odd line of this level.
    if (ny & P) {
        for (std::size_t i = 0; i < whole; i += 2 * D) {
            UnmixElements<Unmix, E>(plane, py + i, py + i + D, E);
        }
    }
}

// One level of pair distance p, element by element; ox and oy are the column
// and row strides in words, `words` the words per element (E = 0).
template <class Unmix, std::size_t E>
void ScalarLevel(std::uint16_t* plane, std::size_t nx, std::size_t ny, std::size_t ox,
                 std::size_t oy, std::size_t p, std::size_t words) {
    const std::size_t p2 = 2 * p;
    const std::size_t ox1 = ox * p;
    const std::size_t oy1 = oy * p;
    const std::size_t ox2 = ox * p2;
    const std::size_t oy2 = oy * p2;
    const std::size_t ey = oy * (ny - p2);
    const std::size_t ex = ox * (nx - p2);

    std::size_t py = 0;
    for (; py <= ey; py += oy2) {
        std::size_t px = py;
        for (; px <= py + ex; px += ox2) {
            UnmixElements<Unmix, E>(plane, px, px + oy1, words);
            UnmixElements<Unmix, E>(plane, px + ox1, px + oy1 + ox1, words);
            UnmixElements<Unmix, E>(plane, px, px + ox1, words);
            UnmixElements<Unmix, E>(plane, px + oy1, px + oy1 + ox1, words);
        }
        // Odd column of this level.
        if (nx & p) UnmixElements<Unmix, E>(plane, px, px + oy1, words);
    }
    // Odd line of this level.
    if (ny & p) {
        for (std::size_t px = py; px <= py + ex; px += ox2) {
            UnmixElements<Unmix, E>(plane, px, px + ox1, words);
        }
    }
}

// One plane of nx columns and ny rows of elements of E words (E = 0: `words`
// words each); ox and oy are the column and row strides in words. Offsets are
// from the plane's first word. The levels run with pair distance P/4, P/8,
// ..., 1, P being the smallest power of two above min(nx, ny).
template <class Unmix, std::size_t E>
void inverse_wavelet_2d(std::uint16_t* plane, std::size_t nx, std::size_t ny, std::size_t ox,
                        std::size_t oy, std::size_t words) {
    const std::size_t n = std::min(nx, ny);
    if (n < 2) return;
    std::size_t p2 = 1;  // the largest power of two not above n
    while (p2 <= n / 2) p2 <<= 1;
    for (std::size_t p = p2 / 2; p >= 1; p /= 2) {
        if (E != 0 && p * E <= 4) {
            if (p == 1) {
                VectorLevel<Unmix, E, 1>(plane, nx, ny, oy);
            } else if (p == 2) {
                VectorLevel<Unmix, E, 2>(plane, nx, ny, oy);
            } else {
                VectorLevel<Unmix, (E == 1 ? 1 : 2), (E == 1 ? 4 : 2)>(plane, nx, ny, oy);
            }
        } else {
            ScalarLevel<Unmix, E>(plane, nx, ny, ox, oy, p, words);
        }
    }
}

// All planes of one channel of s words per pixel, starting at `words`.
template <class Unmix>
void InverseWaveletChannel(std::uint16_t* words, std::size_t width, std::size_t lines,
                           std::size_t s) {
    const std::size_t oy = width * s;
    if (s == 1) {
        inverse_wavelet_2d<Unmix, 1>(words, width, lines, 1, oy, 1);
    } else if (s == 2) {
        inverse_wavelet_2d<Unmix, 2>(words, width, lines, 2, oy, 2);
    } else {
        inverse_wavelet_2d<Unmix, 0>(words, width, lines, s, oy, s);
    }
}

// ---------------------------------------------------------------------------
// Chunk level.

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

// Reverse table: entry 0 holds 0, entries 1 .. K-1 the values whose bitmap
// bit is set, in ascending order; the rest 0. Returns K - 1.
std::size_t build_reverse_table(const std::uint8_t* bitmap, std::uint16_t* table) {
    std::size_t k = 0;
    table[k++] = 0;
    for (std::size_t byte = 0; byte < kBitmapBytes; ++byte) {
        unsigned bits = bitmap[byte];
        if (byte == 0) bits &= ~1u;  // value 0 always occurs
        while (bits != 0) {
            const unsigned bit = unsigned(__builtin_ctz(bits));
            table[k++] = static_cast<std::uint16_t>(byte * 8 + bit);
            bits &= bits - 1;
        }
    }
    std::fill(table + k, table + kTableEntries, std::uint16_t(0));
    return k - 1;
}

// Expands every word through the reverse table and writes them per pixel:
// for each line, pixel and channel, the channel's words.
void interleave_channels(const std::uint16_t* words, const std::uint16_t* table,
                         const CGeometry& g, std::uint8_t* out) {
    const std::size_t width = std::size_t(g.width);
    const std::size_t lines = std::size_t(g.lines);
    const std::size_t pixel = std::size_t(g.words_per_pixel);
    const auto channels = std::count_if(g.sizes.begin(), g.sizes.end(),
                                        [](std::int64_t s) { return s > 0; });
    if (channels == 1) {
        // One channel: the planar order is already the pixel order.
        const std::size_t n = lines * width * pixel;
        for (std::size_t i = 0; i < n; ++i) StoreLE16(out + 2 * i, table[words[i]]);
        return;
    }
    std::size_t base = 0;    // first word of channel c
    std::size_t before = 0;  // words per pixel of the channels before c
    for (const std::int64_t size : g.sizes) {
        const std::size_t s = std::size_t(size);
        if (s == 0) continue;
        for (std::size_t y = 0; y < lines; ++y) {
            const std::uint16_t* src = words + base + y * width * s;
            std::uint8_t* dst = out + 2 * (y * width * pixel + before);
            if (s == 1) {
                for (std::size_t x = 0; x < width; ++x) {
                    StoreLE16(dst + 2 * x * pixel, table[src[x]]);
                }
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    for (std::size_t r = 0; r < s; ++r) {
                        StoreLE16(dst + 2 * (x * pixel + r), table[src[x * s + r]]);
                    }
                }
            }
        }
        base += lines * width * s;
        before += s;
    }
}

void DecodeCompressed(const std::uint8_t* chunk, std::size_t length, const CGeometry& g,
                      const ResultStorage& storage) {
    const std::int64_t size = std::int64_t(length);
    if (size < 4) Fail(kTruncatedPizData);

    // Range bitmap.
    const std::uint32_t minimum = LoadU16(chunk);
    const std::uint32_t maximum = LoadU16(chunk + 2);
    std::unique_ptr<std::uint8_t[]> bitmap(new std::uint8_t[kBitmapBytes]());
    std::int64_t bitmap_end = 4;  // B
    if (maximum < minimum) {
        if (!(minimum == 8191 && maximum == 0)) Fail(kInvalidBitmap);
    } else {
        if (maximum >= kBitmapBytes) Fail(kInvalidBitmap);
        const std::int64_t present = std::int64_t(maximum - minimum) + 1;
        if (size < 4 + present) Fail(kTruncatedBitmap);
        std::memcpy(bitmap.get() + minimum, chunk + 4, std::size_t(present));
        bitmap_end = 4 + present;
    }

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

    // Huffman stage.
    std::unique_ptr<std::uint16_t[]> words;
    if (block_length < std::int64_t(kHuffmanHeaderBytes)) {
        if (n_words != 0) Fail(kTruncatedHuffmanData);
    } else {
        CHuffmanDecoder huffman(chunk + bitmap_end + 4, std::uint64_t(block_length), n_words);
        words = huffman.Decode();
    }

    std::uint8_t* out = storage(std::size_t(2 * n_words));
    if (!g.HasPixels()) {
        if (n_words != 0) std::memset(out, 0, std::size_t(2 * n_words));
        return;
    }

    std::unique_ptr<std::uint16_t[]> table(new std::uint16_t[kTableEntries]);
    const std::size_t max_index = build_reverse_table(bitmap.get(), table.get());
    const std::size_t width = std::size_t(g.width);
    const std::size_t lines = std::size_t(g.lines);
    std::size_t base = 0;
    for (const std::int64_t size_c : g.sizes) {
        const std::size_t s = std::size_t(size_c);
        if (s == 0) continue;
        if (max_index < 16384) {
            InverseWaveletChannel<CUnmix14>(words.get() + base, width, lines, s);
        } else {
            InverseWaveletChannel<CUnmix16>(words.get() + base, width, lines, s);
        }
        base += lines * width * s;
    }
    interleave_channels(words.get(), table.get(), g, out);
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
