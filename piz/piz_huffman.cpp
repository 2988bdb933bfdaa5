// Huffman stage of the PIZ decoder: header, packed code lengths, canonical
// codes, decoding tables and the stream.
//
// Decoding tables, all indexed first by the next 14 stream bits:
// - `prefix_length_` and `prefix_symbol_` are the prefix table itself: the
//   code length of a short code (1 .. 14, the top bit set for the run
//   symbol) or 0, and the symbol of a short code other than the run symbol
//   (at most 65535, being below the run symbol) or, for an entry shared by
//   long codes, the number of its long-code list counted from 1. The checks
//   of the table and the last bits of the stream use these.
// - `pair_length_` and `pair_symbol_` give one or two short codes (neither
//   the run symbol) at once: the bits used and the number of words, and the
//   second symbol (the first is the prefix table's).
// - A long-code list whose codes are at most kMaxDirectBits longer than the
//   prefix has a second-level table over those extra bits (`long_direct_`),
//   whose entry gives the long code.
// - For chunks with many long codes, `fast_` gives in one 32-bit entry either
//   a short code or the place of the second-level table of a long-code list,
//   so that a long code takes two lookups without the list itself.
// - A long-code list also keeps its codes grouped by length: codes of one
//   length are consecutive, so each group is a first code and a count, and
//   the general step resolves any long code with one comparison per length.
#include "piz_huffman.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "piz_format.hpp"

namespace piz {
namespace {

constexpr int kPrefixBits = 14;
constexpr std::uint32_t kPrefixEntries = 1u << kPrefixBits;
constexpr int kMaxCodeLength = 58;
// Upper bound of the words that one byte of Huffman stream can produce: every
// symbol takes at least one bit, and a run (code plus 8-bit count, at least
// 9 bits) repeats the previous word at most 255 times. Every bit that the
// decoder consumes lies within the stream's bytes.
constexpr std::uint64_t kMaxWordsPerStreamByte = 8 * 255 / 9 + 1;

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
    // prefix get a second-level table over those extra bits.
    static constexpr int kMaxDirectBits = 10;
    // Entries of `long_direct_`: the low 6 bits hold the code length, the
    // bits from 8 on the symbol; kGeneral marks the run symbol and bits that
    // match no code.
    static constexpr std::uint32_t kGeneral = 0x80;  // take the general step
    // Entries of `fast_`: a short code as symbol << 8 | length, or the first
    // entry of a second-level table << 8 | kSubTable | its extra bits.
    static constexpr std::uint32_t kSubTable = 0x40;
    // Chunks with at least this many long codes are decoded by single steps
    // through `fast_`; others, mostly short codes, by pair rounds.
    static constexpr std::size_t kManyLongCodes = 4096;
    // No symbol: larger than every symbol, so that the search for the first
    // symbol in ascending order can start from it.
    static constexpr std::uint32_t kNoSymbol = 0xffffff;
    static constexpr std::uint32_t kNoMatch = kNoSymbol << 8 | kGeneral;

    struct CCode {
        std::uint32_t symbol = 0;
        int length = 0;
        std::uint64_t code = 0;
    };

    // The codes of one length in one long-code list: `count` consecutive
    // codes from `first` on, whose symbols (ascending) start at `symbols`
    // in `long_symbols_`.
    struct CLengthGroup {
        int length = 0;
        std::uint64_t first = 0;
        std::uint64_t count = 0;
        std::uint32_t symbols = 0;
    };

    // The long codes that share a 14-bit prefix: `count` codes, grouped by
    // length in `groups_` from `first_group` on (`n_groups` groups, ascending
    // length). A list whose codes are at most kMaxDirectBits longer than the
    // prefix also has a second-level table indexed by the `extra` bits after
    // the prefix (extra = the longest code length - 14; 0 when there is no
    // such table), from `direct` on in `long_direct_`.
    struct CLongList {
        std::uint32_t count = 0;
        int max_length = 0;
        int extra = 0;
        std::uint32_t direct = 0;
        std::uint32_t first_group = 0;
        std::uint32_t n_groups = 0;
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

    // -- decoding tables ----------------------------------------------------

    void build_fast_table() {
        prefix_length_.assign(kPrefixEntries, 0);
        prefix_symbol_.assign(kPrefixEntries, 0);
        long_lists_.assign(1, CLongList());  // number 0: no list
        std::vector<std::uint32_t> long_codes;  // indices into coded_
        std::uint8_t* lengths = prefix_length_.data();
        std::uint16_t* symbols = prefix_symbol_.data();
        for (std::size_t i = 0; i < coded_.size(); ++i) {
            const CCode& code = coded_[i];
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
                long_codes.push_back(std::uint32_t(i));
            }
        }
        BuildPairTable();
        BuildLongGroups(long_codes);
        BuildSecondLevelTables();
        use_steps_ = long_codes.size() >= kManyLongCodes;
        if (use_steps_) BuildFirstLevelTable();
    }

    // For each index, the short code at its start and, when the rest of the
    // 14 bits holds another short code, that one too; neither may be the run
    // symbol. 0 for anything else.
    void BuildPairTable() {
        const std::uint8_t* lengths = prefix_length_.data();
        const std::uint16_t* symbols = prefix_symbol_.data();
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
    }

    // The long codes of each list, grouped by length. Within one length the
    // codes run consecutively in symbol order, and those under one prefix
    // are a consecutive stretch of them; walking the codes by length, then
    // symbol, meets each group as one stretch. Both orderings are counting
    // sorts, which keep the order they are given.
    void BuildLongGroups(const std::vector<std::uint32_t>& long_codes) {
        if (long_codes.empty()) return;
        const std::uint16_t* symbols = prefix_symbol_.data();
        std::uint32_t at_length[kMaxCodeLength + 2] = {};
        for (const std::uint32_t i : long_codes) ++at_length[coded_[i].length + 1];
        for (int l = 1; l <= kMaxCodeLength + 1; ++l) at_length[l] += at_length[l - 1];
        std::vector<std::uint32_t> by_length(long_codes.size());
        for (const std::uint32_t i : long_codes) by_length[at_length[coded_[i].length]++] = i;

        std::vector<CLengthGroup> groups;
        std::vector<std::uint32_t> group_list;
        long_symbols_.reserve(by_length.size());
        for (const std::uint32_t i : by_length) {
            const CCode& code = coded_[i];
            const std::uint32_t list = symbols[code.code >> (code.length - kPrefixBits)];
            if (groups.empty() || groups.back().length != code.length || group_list.back() != list) {
                CLengthGroup& group = groups.emplace_back();
                group.length = code.length;
                group.first = code.code;
                group.symbols = std::uint32_t(long_symbols_.size());
                group_list.push_back(list);
                ++long_lists_[list].n_groups;
            }
            ++groups.back().count;
            long_symbols_.push_back(code.symbol);
        }

        std::uint32_t next = 0;
        for (CLongList& list : long_lists_) {
            list.first_group = next;
            next += list.n_groups;
            list.n_groups = 0;  // counted again as the groups are placed
        }
        groups_.resize(groups.size());
        for (std::size_t g = 0; g < groups.size(); ++g) {
            CLongList& list = long_lists_[group_list[g]];
            groups_[list.first_group + list.n_groups++] = groups[g];
        }
    }

    // Second-level tables of the lists whose codes are short enough: each
    // entry holds the first code in symbol order that the extra bits match.
    void BuildSecondLevelTables() {
        std::size_t entries = 0;
        for (CLongList& list : long_lists_) {
            if (list.count != 0 && list.max_length - kPrefixBits <= kMaxDirectBits) {
                list.extra = list.max_length - kPrefixBits;
                list.direct = std::uint32_t(entries);
                entries += std::size_t(1) << list.extra;
            }
        }
        long_direct_.assign(entries, kNoMatch);
        for (const CLongList& list : long_lists_) {
            if (list.extra == 0) continue;
            std::uint32_t* const direct = long_direct_.data() + list.direct;
            for (std::uint32_t g = 0; g < list.n_groups; ++g) {
                const CLengthGroup& group = groups_[list.first_group + g];
                const int own = group.length - kPrefixBits;
                const std::size_t n = std::size_t(1) << (list.extra - own);
                for (std::uint64_t j = 0; j < group.count; ++j) {
                    const std::uint32_t symbol = long_symbols_[group.symbols + j];
                    const std::uint64_t suffix =
                        (group.first + j) & ((std::uint64_t(1) << own) - 1);
                    const std::uint32_t entry =
                        symbol << 8 | (symbol == s_hi_ ? kGeneral : 0) | std::uint32_t(group.length);
                    std::uint32_t* const first = direct + (std::size_t(suffix) << (list.extra - own));
                    for (std::size_t e = 0; e < n; ++e) {
                        if ((first[e] >> 8) > symbol) first[e] = entry;
                    }
                }
            }
        }
    }

    void BuildFirstLevelTable() {
        fast_.assign(kPrefixEntries, kGeneral);
        for (std::uint32_t index = 0; index < kPrefixEntries; ++index) {
            const unsigned length = prefix_length_[index];
            const std::uint32_t symbol = prefix_symbol_[index];
            if (length & kRunFlag) continue;
            if (length != 0) {
                fast_[index] = symbol << 8 | length;
            } else if (symbol != 0 && long_lists_[symbol].extra != 0) {
                const CLongList& list = long_lists_[symbol];
                fast_[index] = list.direct << 8 | kSubTable | std::uint32_t(list.extra);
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
        const std::uint8_t* const stream = stream_.data();
        const std::uint8_t* const pair_lengths = pair_length_.data();
        const std::uint16_t* const pair_symbols = pair_symbol_.data();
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
                    unsigned used = 0;
                    int k = 0;
                    for (; k < 4; ++k) {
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
                    if (k == 4) continue;
                    const std::size_t index = std::size_t(bits >> (64 - kPrefixBits));
                    if (lengths[index] != 0) break;
                    const CLongList& list = long_lists_[symbols[index]];
                    if (list.extra == 0) break;
                    const std::uint32_t entry = long_direct_[
                        list.direct +
                        std::size_t((Peek(stream, c) << kPrefixBits) >> (64 - list.extra))];
                    if (entry & kGeneral) break;
                    const std::uint32_t symbol = entry >> 8;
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

    // Decoding tables (see the top of the file).
    std::vector<std::uint8_t> prefix_length_;
    std::vector<std::uint16_t> prefix_symbol_;
    std::vector<std::uint8_t> pair_length_;
    std::vector<std::uint16_t> pair_symbol_;
    std::vector<std::uint32_t> fast_;
    bool use_steps_ = false;
    std::vector<CLongList> long_lists_;  // by list number; number 0: no list
    std::vector<CLengthGroup> groups_;
    std::vector<std::uint32_t> long_symbols_;
    std::vector<std::uint32_t> long_direct_;

    // Stream and output.
    std::vector<std::uint8_t> stream_;
    std::unique_ptr<std::uint16_t[]> words_;
    std::uint16_t* words_out_ = nullptr;
    std::uint64_t capacity_ = 0;  // words_ holds this many words, at most N
    std::uint64_t out_ = 0;
};

}  // namespace

std::unique_ptr<std::uint16_t[]> DecodeHuffmanBlock(const std::uint8_t* block,
                                                    std::uint64_t length, std::uint64_t n_words) {
    return CHuffmanDecoder(block, length, n_words).Decode();
}

}  // namespace piz
