// Code table of the PIZ Huffman stage: the block's header, the packed code
// lengths, the canonical codes, and the tables that decode the stream.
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
// - Chunks with many long codes whose lengths tile the code space without
//   overlap are decoded canonically (`canonical_*`): the code length follows
//   from a 14-bit length table plus one comparison per long length against
//   the end of that length's codes, and the symbol from the length and the
//   code's offset among the codes of its length. Only the small length table
//   lies on the chain from one code to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace piz {

inline constexpr int kPrefixBits = 14;
inline constexpr std::uint32_t kPrefixEntries = 1u << kPrefixBits;
inline constexpr int kMaxCodeLength = 58;

// Built from a Huffman block of at least 20 bytes: the constructor reads the
// header and the code lengths and builds the decoding tables, or throws
// std::runtime_error with the text of the first fault, in the order of these
// stages. The stream decoder derives from it.
class CHuffmanTable {
public:
    CHuffmanTable(const std::uint8_t* block, std::uint64_t length);

protected:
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
    // The pair table entries after one first code are copied from those
    // after another of its length when at least this many short codes
    // could follow it, and worked out again otherwise.
    static constexpr std::uint32_t kCopiedPairs = 4;
    // No symbol: larger than every symbol, so that the search for the first
    // symbol in ascending order can start from it.
    static constexpr std::uint32_t kNoSymbol = 0xffffff;
    static constexpr std::uint32_t kNoMatch = kNoSymbol << 8 | kGeneral;

    // The codes of one length in one long-code list: `count` consecutive
    // codes from `first` on, whose symbols (ascending) start at `symbols`
    // in `long_symbols_`.
    struct CLengthGroup {
        std::uint64_t first = 0;
        std::uint32_t count = 0;
        std::uint32_t symbols : 24;
        std::uint32_t length : 8;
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

    // Block.
    const std::uint8_t* block_;
    std::uint64_t length_;

    // Header.
    std::uint32_t s_lo_ = 0;
    std::uint32_t s_hi_ = 0;
    std::int64_t bit_count_ = 0;
    std::uint64_t stream_bytes_ = 0;
    std::uint64_t stream_start_ = 0;

    // Decoding tables (see the top of the file).
    std::vector<std::uint8_t> prefix_length_;
    std::vector<std::uint16_t> prefix_symbol_;
    std::unique_ptr<std::uint8_t[]> pair_length_;
    std::unique_ptr<std::uint16_t[]> pair_symbol_;
    std::vector<std::uint32_t> fast_;
    bool use_steps_ = false;

    // Canonical decoding (see the top of the file). For the next bits x,
    // left-aligned: length L = canonical_length_[x >> 50] + the number of
    // canonical_end_[k] above x; symbol canonical_symbols_[(x >> (64 - L)) +
    // canonical_base_[L]]. The entry canonical_run_ is the run symbol.
    static constexpr int kCanonicalLongLengths = 8;
    bool canonical_ = false;
    int canonical_per_read_ = 0;  // codes that fit in 57 bits
    int canonical_long_lengths_ = 0;  // long lengths up to the longest code
    std::vector<std::uint8_t> canonical_length_;
    std::uint64_t canonical_end_[kCanonicalLongLengths] = {};
    std::uint64_t canonical_base_[kMaxCodeLength + 1] = {};
    // Every entry is written right after it is made: no fill first.
    std::unique_ptr<std::uint16_t[]> canonical_symbols_;
    std::uint64_t canonical_run_ = 0;
    std::vector<CLongList> long_lists_;  // by list number; number 0: no list
    std::vector<CLengthGroup> groups_;
    std::vector<std::uint32_t> long_symbols_;
    std::vector<std::uint32_t> long_direct_;

private:
    // A symbol with a code and its code length (the code itself follows
    // from the lengths).
    struct CCode {
        std::uint32_t packed;  // the symbol in the low 24 bits, the length above
        std::uint32_t symbol() const { return packed & 0xffffff; }
        std::uint32_t length() const { return packed >> 24; }
    };

    // Counts of each field value (a code length, or 0) among the fields
    // read so far, in one table per place of a field in an 8-field read,
    // so that neighbouring fields of one length do not wait on each
    // other's count.
    using CFieldCounts = std::uint32_t[8][64];

    void read_huffman_header();
    std::uint32_t TakeTableBits(int k);
    void unpack_code_lengths();
    std::uint64_t UnpackCodeLengthsFast(std::uint64_t i, std::uint64_t end, CFieldCounts& count);
    void MarkSplit(std::uint64_t i, const CFieldCounts& count);
    void assign_canonical_codes();
    void ListCodedSymbols();
    void PlaceCanonicalSymbols();
    void build_fast_table();
    void BuildPairTable();
    void BuildLongGroups();
    void BuildSecondLevelTables();
    void BuildFirstLevelTable();
    bool BuildCanonicalTables();

    // Table reader.
    std::uint64_t table_buffer_ = 0;
    int table_bits_ = 0;
    std::uint64_t table_pos_ = 0;

    // The length of each symbol from s_lo on (0: no code), with
    // kLengthsSpare bytes after the last for 8-byte stores; per length, the
    // first code and the number of codes.
    static constexpr std::size_t kLengthsSpare = 8;
    std::unique_ptr<std::uint8_t[]> lengths_;
    std::uint64_t first_code_[kMaxCodeLength + 1] = {};
    std::uint64_t code_count_[kMaxCodeLength + 1] = {};

    // The symbols split in two near the middle: the reader marks the split
    // at the first symbol it reaches from split_at_ on (split_symbol_), and
    // split_counts_[l] is the number of symbols of length l before it. The
    // canonical placement runs through both halves side by side.
    std::uint64_t split_at_ = 0;
    std::uint64_t split_symbol_ = 0;
    std::uint32_t split_counts_[64] = {};

    // Symbols with a code, in ascending order, with their lengths (made
    // from lengths_ for the table builders that walk the codes).
    struct CCodeList {
        std::unique_ptr<CCode[]> codes;
        std::size_t size = 0;
        const CCode* begin() const { return codes.get(); }
        const CCode* end() const { return codes.get() + size; }
    };
    CCodeList coded_;
};

}  // namespace piz
