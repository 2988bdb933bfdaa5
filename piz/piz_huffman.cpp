// Huffman stage of the PIZ decoder: decodes the stream of a Huffman block
// into the chunk's words with the tables of piz_huffman_table.hpp.
#include "piz_huffman.hpp"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "piz_format.hpp"
#include "piz_huffman_table.hpp"
#include "piz_processor.hpp"

namespace piz {
namespace {

// Upper bound of the words that one byte of Huffman stream can produce: every
// symbol takes at least one bit, and a run (code plus 8-bit count, at least
// 9 bits) repeats the previous word at most 255 times. Every bit that the
// decoder consumes lies within the stream's bytes.
constexpr std::uint64_t kMaxWordsPerStreamByte = 8 * 255 / 9 + 1;

class CHuffmanDecoder : private CHuffmanTable {
public:
    CHuffmanDecoder(const std::uint8_t* block, std::uint64_t length, std::uint64_t n_words)
        : CHuffmanTable(block, length), n_words_(n_words) {}

    void Decode(const WordBuffer& buffer, HuffmanLoops loops) {
        decode_huffman_stream(buffer, loops);
    }

private:
    // 64 stream bits from bit position `c` of a stream at `stream`, the
    // first of them in the top bit (57 or more of them exact), reading the 8
    // bytes from the one that holds bit c.
    static std::uint64_t Peek(const std::uint8_t* stream, std::uint64_t c) {
        return LoadBE64(stream + (c >> 3)) << (c & 7);
    }

    // The stream is read in place while 9 bytes from the position lie within
    // it; its last bytes are read from a copy padded with zeros.
    const std::uint8_t* StreamAt(std::uint64_t c) const {
        const std::uint64_t byte = c >> 3;
        if (byte + 9 <= stream_bytes_) return stream_ + byte;
        return stream_end_ + (byte - end_start_);
    }

    // 64 stream bits from bit position `c` (57 or more of them exact; any bit
    // past the stream is zero).
    std::uint64_t Peek(std::uint64_t c) const { return LoadBE64(StreamAt(c)) << (c & 7); }

    // Exactly the 64 stream bits from bit position `c`.
    std::uint64_t PeekExact(std::uint64_t c) const {
        const unsigned shift = unsigned(c & 7);
        const std::uint8_t* p = StreamAt(c);
        std::uint64_t v = LoadBE64(p) << shift;
        if (shift != 0) v |= std::uint64_t(p[8]) >> (8 - shift);
        return v;
    }

    void EmitRun(std::uint64_t n) {
        if (out_ + n > capacity_) Fail(kDataTooLong);
        if (out_ == 0) Fail(kDataTooShort);
        const std::uint16_t previous = words_out_[out_ - 1];
        std::uint16_t* out = words_out_ + out_;
        std::uint64_t i = 0;
#if defined(__SSE2__)
        // Runs are the bulk of flat content: eight words per store.
        const __m128i repeated = _mm_set1_epi16(static_cast<short>(previous));
        for (; i + 8 <= n; i += 8) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), repeated);
        }
#endif
        for (; i < n; ++i) out[i] = previous;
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
    // The code that wins is the first in ascending symbol order that lies
    // wholly within the stream's bytes and equals the next bits. This is what
    // a reader gets that fetches whole bytes into a 64-bit buffer only while
    // a code needs them: it holds a code's bits exactly when the stream's
    // bytes hold them. Such a buffer could overflow by one bit, the first,
    // only while trying a 58-bit code; 58-bit codes are the numerically
    // smallest, so their prefix, and that bit, are zero, and reading the lost
    // bit as 0 changes nothing. At most one code of each length can match,
    // so the search costs one comparison per length present in the list.
    std::uint64_t SearchLongCode(std::uint32_t list_number, std::uint64_t c) {
        if (list_number == 0) Fail(kInvalidHuffmanCode);
        const CLongList& list = long_lists_[list_number];
        const std::uint64_t total_bits = 8 * stream_bytes_;
        const std::uint64_t bits = PeekExact(c);
        std::uint32_t best = kNoSymbol;
        int best_length = 0;
        for (std::uint32_t g = 0; g < list.n_groups; ++g) {
            const CLengthGroup& group = groups_[list.first_group + g];
            if (c + std::uint64_t(group.length) > total_bits) break;  // ascending lengths
            const std::uint64_t offset = (bits >> (64 - group.length)) - group.first;
            if (offset < group.count) {
                const std::uint32_t symbol = long_symbols_[group.symbols + offset];
                if (symbol < best) {
                    best = symbol;
                    best_length = group.length;
                }
            }
        }
        if (best == kNoSymbol) Fail(kInvalidHuffmanCode);
        return emit_huffman_symbol(best, c + std::uint64_t(best_length), total_bits);
    }

    struct CFastTables {
        const std::uint8_t* pair_length;
        const std::uint16_t* symbols;
        const std::uint16_t* pair_symbols;
        const std::uint32_t* fast;
        const std::uint32_t* direct;
    };

    // One symbol, or two short ones, from the next bits (left-aligned in
    // `bits`, at least 24 of them exact and all within the stream), written
    // at `out` (room for two words). Returns the bits used, or 0 when the
    // general step has to decide.
    static inline unsigned FastStep(const CFastTables& t, std::uint64_t bits,
                                    std::uint16_t*& out) {
        const std::size_t index = std::size_t(bits >> (64 - kPrefixBits));
        const unsigned pair = t.pair_length[index];
        if (pair != 0) {
            out[0] = t.symbols[index];
            out[1] = t.pair_symbols[index];
            out += pair >> 6;
            return pair & 63u;
        }
        std::uint32_t entry = t.fast[index];
        if (entry & kSubTable) {
            entry = t.direct[(entry >> 8) + std::size_t((bits << kPrefixBits) >> (64 - (entry & 63u)))];
        }
        if (entry & kGeneral) return 0;
        *out++ = static_cast<std::uint16_t>(entry >> 8);
        return entry & 63u;
    }

    // Canonical rounds: from one read of 57 or more exact bits, as many codes
    // as surely fit in them, while every code lies within the stream and
    // starts in the main part. The run symbol and bits that match no code
    // end the rounds at the code's start, for the general step. K is the
    // number of long lengths, so that their comparisons are unrolled.
    template <int K>
    void DecodeCanonical(std::uint64_t& c, std::uint16_t*& out, std::uint16_t* out_end) const {
        const std::uint64_t total_bits = 8 * stream_bytes_;
        const std::uint8_t* const stream = stream_;
        const std::uint8_t* const length_table = canonical_length_.data();
        const std::uint16_t* const symbols = canonical_symbols_.get();
        const std::uint64_t* const base = canonical_base_;
        const std::uint64_t run = canonical_run_;
        const int per_read = canonical_per_read_;
        std::uint64_t end[K > 0 ? K : 1];
        for (int e = 0; e < K; ++e) end[e] = canonical_end_[e];
        std::uint64_t position = c;
        std::uint16_t* o = out;
        // The codes of one read lie within its first 57 bits, which end at
        // least 23 bits before the end of the stream: every code lies within
        // the stream and starts in the main part.
        if (position + 80 > total_bits || out_end - o < per_read) return;
        std::uint64_t bits = Peek(stream, position);
        for (;;) {
            // While 121 bits from the position lie within the stream, the
            // bits after this read's 57 are read now and joined to what the
            // codes leave, off the chain from one code to the next; positions
            // that neither read holds are zero in both.
            const bool carry = position + 121 <= total_bits;
            const std::uint64_t ahead = carry ? Peek(stream, position + 57) : 0;
            const std::uint64_t start = position;
            int k = 0;
            for (; k < per_read; ++k) {
                unsigned length = length_table[bits >> (64 - kPrefixBits)];
#pragma GCC unroll 8
                for (int e = 0; e < K; ++e) length += bits < end[e];
                if (length == 0) break;
                const std::uint64_t j = (bits >> (64 - length)) + base[length];
                if (j == run) break;
                o[k] = symbols[j];
                bits <<= length;
                position += length;
            }
            o += k;
            if (k != per_read) break;
            if (position + 80 > total_bits || out_end - o < per_read) break;
            bits = carry ? bits | ahead >> (57 - (position - start)) : Peek(stream, position);
        }
        c = position;
        out = o;
    }

    void DecodeCanonical(std::uint64_t& c, std::uint16_t*& out, std::uint16_t* out_end) const {
        switch (canonical_long_lengths_) {
            case 0: return DecodeCanonical<0>(c, out, out_end);
            case 1: return DecodeCanonical<1>(c, out, out_end);
            case 2: return DecodeCanonical<2>(c, out, out_end);
            case 3: return DecodeCanonical<3>(c, out, out_end);
            case 4: return DecodeCanonical<4>(c, out, out_end);
            case 5: return DecodeCanonical<5>(c, out, out_end);
            case 6: return DecodeCanonical<6>(c, out, out_end);
            case 7: return DecodeCanonical<7>(c, out, out_end);
            default: return DecodeCanonical<8>(c, out, out_end);
        }
    }

    void decode_huffman_stream(const WordBuffer& buffer, HuffmanLoops loops) {
        // Room for N words, or for as many as the stream can produce when that
        // is fewer: then the stream ends before the buffer is full, and the
        // checks against the capacity are the checks against N.
        capacity_ = std::min(n_words_, stream_bytes_ * kMaxWordsPerStreamByte);
        words_out_ = buffer(capacity_);

        // The last bytes of the stream, padded so that reads of up to 9 bytes
        // from any position inside them stay in the copy.
        stream_ = block_ + stream_start_;
        end_start_ = stream_bytes_ > kEndBytes ? stream_bytes_ - kEndBytes : 0;
        std::memcpy(stream_end_, stream_ + end_start_, std::size_t(stream_bytes_ - end_start_));

#if PIZ_PROCESSOR_DISPATCH
        if (loops == HuffmanLoops::Fastest && ProcessorHasBmi2()) {
            DecodeBitsBmi2();
        } else {
            DecodeBits();
        }
#else
        (void)loops;
        DecodeBits();
#endif
        if (out_ != n_words_) Fail(kDataTooShort);
    }

    void DecodeBits() {
        if (canonical_) {
            DecodeCanonicalStream();
        } else {
            DecodeStream();
        }
    }

#if PIZ_PROCESSOR_DISPATCH
    // The same loops with every step inlined and built for BMI2, whose
    // shifts by a register count (the code length) are one-cycle, flag-free
    // instructions: the shift sits on the chain from one code to the next.
    __attribute__((target("bmi2"), flatten)) void DecodeBitsBmi2() { DecodeBits(); }
#endif

    // The length of the code at the start of `bits` (left-aligned), 0 when
    // no code matches them.
    unsigned CanonicalLength(std::uint64_t bits) const {
        unsigned length = canonical_length_[bits >> (64 - kPrefixBits)];
        for (int e = 0; e < canonical_long_lengths_; ++e) length += bits < canonical_end_[e];
        return length;
    }

    // The symbol of the code of `length` bits at the start of `bits`.
    std::uint32_t CanonicalSymbol(std::uint64_t bits, unsigned length) const {
        const std::uint64_t j = (bits >> (64 - length)) + canonical_base_[length];
        return j == canonical_run_ ? s_hi_ : canonical_symbols_[j];
    }

    // With no two codes overlapping, the one code that equals the next bits
    // is the one the canonical lookup finds; where it does not lie within
    // the bits allowed, no code does.
    void DecodeCanonicalStream() {
        const std::uint64_t total_bits = 8 * stream_bytes_;
        std::uint64_t c = 0;
        if (total_bits >= kPrefixBits) {
            const std::uint64_t last = total_bits - kPrefixBits;
            std::uint16_t* out = words_out_;
            while (c <= last) {
                DecodeCanonical(c, out, words_out_ + capacity_);
                if (c > last) break;
                // General step: one symbol, whose code must lie within the
                // stream's bytes (bits past them read as zero).
                const std::uint64_t bits = Peek(c);
                const unsigned length = CanonicalLength(bits);
                if (length == 0 || c + length > total_bits) Fail(kInvalidHuffmanCode);
                out_ = std::uint64_t(out - words_out_);
                c = emit_huffman_symbol(CanonicalSymbol(bits, length), c + length, total_bits);
                out = words_out_ + out_;
            }
            out_ = std::uint64_t(out - words_out_);
        }
        // Tail: the last bits, fewer than 14, up to the stream's bit count.
        const std::uint64_t end = bit_count_ > 0 ? std::uint64_t(bit_count_) : 0;
        while (c < end) {
            const std::uint64_t left = end - c;
            const std::uint64_t bits = left >= 64 ? Peek(c) : Peek(c) & ~(~std::uint64_t(0) >> left);
            const unsigned length = CanonicalLength(bits);
            if (length == 0 || length > left) Fail(kInvalidHuffmanCode);
            c = emit_huffman_symbol(CanonicalSymbol(bits, length), c + length, end);
        }
    }

    void DecodeStream() {
        const std::uint64_t total_bits = 8 * stream_bytes_;
        const std::uint8_t* const lengths = prefix_length_.data();
        const std::uint16_t* const symbols = prefix_symbol_.data();
        // The fast loops read whole 8-byte words of the stream in place: they
        // start at least 64 bits before its end.
        const std::uint8_t* const stream = stream_;
        const std::uint8_t* const pair_lengths = pair_length_.get();
        const std::uint16_t* const pair_symbols = pair_symbol_.get();
        const CFastTables tables{pair_lengths, symbols, pair_symbols, fast_.data(),
                                 long_direct_.data()};
        // Two single steps use at most 48 bits, within the 57 exact bits of
        // one read; starting at or before fast_end they stay within the
        // stream, so every code they find lies wholly within it.
        const std::uint64_t fast_end = total_bits >= 64 ? total_bits - 64 : 0;
        std::uint64_t c = 0;

        // Main part: every symbol that starts at least 14 bits before the end
        // of the stream's last byte is found with one prefix lookup (long codes
        // through their list).
        if (total_bits >= kPrefixBits) {
            const std::uint64_t last = total_bits - kPrefixBits;
            std::uint16_t* out = words_out_;
            std::uint16_t* out_end = words_out_ + capacity_;
            while (c <= last) {
                if (use_steps_) {
                    while (total_bits >= 64 && c <= fast_end && out_end - out >= 4) {
                        std::uint64_t bits = Peek(stream, c);
                        const unsigned first = FastStep(tables, bits, out);
                        if (first == 0) break;
                        c += first;
                        bits <<= first;
                        const unsigned second = FastStep(tables, bits, out);
                        if (second == 0) break;
                        c += second;
                    }
                }
                // Pair rounds: up to four lookups in the pair table from one
                // read of 57 or more exact bits, then possibly a long code
                // with a direct table, while every symbol they give would
                // start in the main part with its code inside the stream,
                // and the buffer has room for nine words. Anything else ends
                // the round and goes through the general step below.
                while (!use_steps_ && c + 4 * kPrefixBits <= last && out_end - out >= 9) {
                    std::uint64_t bits = Peek(stream, c);
                    int k;
                    for (;;) {
                        // While 120 bits from c lie within the stream, the
                        // bits after this round's 56 are read now and joined
                        // to what the round leaves: the next round starts
                        // without a read on the chain of lookups. Positions
                        // that neither read holds are zero in both, so the
                        // join keeps 57 or more exact bits.
                        const bool carry = c + 120 <= total_bits;
                        const std::uint64_t ahead = carry ? Peek(stream, c + 56) : 0;
                        unsigned used = 0;
                        for (k = 0; k < 4; ++k) {
                            const std::size_t index = std::size_t(bits >> (64 - kPrefixBits));
                            const unsigned pair = pair_lengths[index];
                            if (pair == 0) break;
                            out[0] = symbols[index];
                            out[1] = pair_symbols[index];
                            out += pair >> 6;
                            bits <<= pair & 63u;
                            used += pair & 63u;
                        }
                        c += used;
                        if (k != 4 || !carry || c + 4 * kPrefixBits > last || out_end - out < 9) {
                            break;
                        }
                        bits |= ahead >> (56 - used);
                    }
                    if (k == 4) continue;
                    const std::size_t index = std::size_t(bits >> (64 - kPrefixBits));
                    if (lengths[index] != 0) break;
                    const CLongList& list = long_lists_[symbols[index]];
                    if (list.extra == 0) break;
                    const std::uint32_t entry = long_direct_[
                        list.direct +
                        std::size_t((Peek(c) << kPrefixBits) >> (64 - list.extra))];
                    if (entry & kGeneral) break;
                    const std::uint32_t symbol = entry >> 8;
                    *out++ = static_cast<std::uint16_t>(symbol);
                    c += entry & 0xffu;
                }
                if (c > last) break;

                // General step: one symbol.
                const std::uint64_t bits = Peek(c);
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
                        const std::uint32_t symbol = entry >> 8;
                        if (symbol == kNoSymbol) Fail(kInvalidHuffmanCode);
                        c += entry & 63u;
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
                // Run symbol, long code near the end, or a full buffer.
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
    }

    std::uint64_t n_words_;

    // Stream and output.
    static constexpr std::uint64_t kEndBytes = 16;
    const std::uint8_t* stream_ = nullptr;
    std::uint64_t end_start_ = 0;  // stream byte at which stream_end_ starts
    std::uint8_t stream_end_[2 * kEndBytes] = {};
    std::uint16_t* words_out_ = nullptr;
    std::uint64_t capacity_ = 0;  // words_out_ holds this many words, at most N
    std::uint64_t out_ = 0;
};

}  // namespace

void DecodeHuffmanBlock(const std::uint8_t* block, std::uint64_t length, std::uint64_t n_words,
                        const WordBuffer& buffer, HuffmanLoops loops) {
    CHuffmanDecoder(block, length, n_words).Decode(buffer, loops);
}

}  // namespace piz
