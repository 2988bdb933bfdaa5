// Code table of the PIZ Huffman stage: the header and the decoding tables
// (the code lengths are read in piz_huffman_lengths.cpp).
#include "piz_huffman_table.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "piz_format.hpp"

namespace piz {
namespace {

// Sets the n entries from p on to v, n a power of two: the prefix stretches
// of short codes. Stretches of 16 bytes or more take whole 16-byte stores,
// shorter ones single entries.
template <class T>
inline void FillStretch(T* p, std::uint32_t n, T v) {
#if defined(__SSE2__)
    constexpr std::uint32_t kPerStore = 16 / sizeof(T);
    if (n >= kPerStore) {
        const __m128i repeated =
            sizeof(T) == 1 ? _mm_set1_epi8(static_cast<char>(v)) : _mm_set1_epi16(static_cast<short>(v));
        for (std::uint32_t i = 0; i < n; i += kPerStore) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i), repeated);
        }
        return;
    }
#endif
    for (std::uint32_t i = 0; i < n; ++i) p[i] = v;
}

// Copies the n entries from `from` on to `to`, n a power of two, in the
// way of FillStretch.
template <class T>
inline void CopyStretch(T* to, const T* from, std::uint32_t n) {
#if defined(__SSE2__)
    constexpr std::uint32_t kPerStore = 16 / sizeof(T);
    if (n >= kPerStore) {
        for (std::uint32_t i = 0; i < n; i += kPerStore) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i)));
        }
        return;
    }
#endif
    for (std::uint32_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

CHuffmanTable::CHuffmanTable(const std::uint8_t* block, std::uint64_t length)
    : block_(block), length_(length) {
    read_huffman_header();
    unpack_code_lengths();
    assign_canonical_codes();
    // Bits available after the table; the header test already bounds the
    // stream by the block, this one by what the table left over.
    const std::int64_t remaining = std::int64_t(length_ - stream_start_);
    if (bit_count_ > 8 * remaining) Fail(kInvalidBitCount);
    canonical_ = BuildCanonicalTables();
    if (!canonical_) {
        ListCodedSymbols();
        build_fast_table();
    }
}

// ---------------------------------------------------------------------------
// Header.

void CHuffmanTable::read_huffman_header() {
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

// ---------------------------------------------------------------------------
// Decoding tables.

void CHuffmanTable::build_fast_table() {
    prefix_length_.assign(kPrefixEntries, 0);
    prefix_symbol_.assign(kPrefixEntries, 0);
    long_lists_.assign(1, CLongList());  // number 0: no list
    std::size_t long_codes = 0;
    std::uint8_t* lengths = prefix_length_.data();
    std::uint16_t* symbols = prefix_symbol_.data();
    // Each symbol's code, in ascending symbol order: the next code of its
    // length.
    std::uint64_t next_code[kMaxCodeLength + 1];
    std::copy(first_code_, first_code_ + kMaxCodeLength + 1, next_code);
    // Without overlapping codes no entry is claimed twice, and the short
    // codes' entries are filled without looking at them first.
    bool overlap = false;
    for (int l = 2; l <= kMaxCodeLength; ++l) overlap |= ((first_code_[l] + code_count_[l]) & 1) != 0;
    for (const CCode& code : coded_) {
        const int l = int(code.length());
        const std::uint64_t k = next_code[l]++;
        if ((k >> l) != 0) Fail(kInvalidHuffmanCode);
        if (l <= kPrefixBits) {
            const std::uint32_t first = std::uint32_t(k) << (kPrefixBits - l);
            const std::uint32_t last = first + (1u << (kPrefixBits - l));
            const bool run = code.symbol() == s_hi_;
            const std::uint8_t length = std::uint8_t(l | (run ? kRunFlag : 0));
            if (!overlap) {
                FillStretch(lengths + first, last - first, length);
                FillStretch(symbols + first, last - first,
                            static_cast<std::uint16_t>(run ? 0 : code.symbol()));
                continue;
            }
            for (std::uint32_t j = first; j < last; ++j) {
                if (lengths[j] != 0 || symbols[j] != 0) Fail(kInvalidHuffmanTable);
                lengths[j] = length;
                symbols[j] = static_cast<std::uint16_t>(run ? 0 : code.symbol());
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
    if (long_codes != 0) BuildLongGroups();
    BuildPairTable();
    BuildSecondLevelTables();
    use_steps_ = long_codes >= kManyLongCodes;
    if (use_steps_) BuildFirstLevelTable();
}

// For chunks with many long codes whose lengths tile the code space: every
// code fits its length and no two codes overlap (the codes of each length
// end where those of the next shorter length start), so no code needs the
// rule of the first symbol and the table holds none of the faults that
// build_fast_table looks for. At most kCanonicalLongLengths long lengths.
bool CHuffmanTable::BuildCanonicalTables() {
    int max_length = 0;
    std::uint64_t long_codes = 0;
    for (int l = kMaxCodeLength; l >= 1; --l) {
        if (code_count_[l] != 0 && max_length == 0) max_length = l;
        if (l > kPrefixBits) long_codes += code_count_[l];
    }
    if (long_codes < kManyLongCodes || max_length - kPrefixBits > kCanonicalLongLengths) {
        return false;
    }
    for (int l = 1; l <= max_length; ++l) {
        const std::uint64_t end = first_code_[l] + code_count_[l];
        if (end > (std::uint64_t(1) << l) || (l >= 2 && (end & 1) != 0)) return false;
        // The end of a long length's codes must be below 2^l to be compared
        // left-aligned in 64 bits: codes of one long length that reach the
        // top of the code space (a table without short codes) take the
        // general decoding.
        if (l > kPrefixBits && end == (std::uint64_t(1) << l)) return false;
    }
    for (int l = kPrefixBits + 1; l <= max_length; ++l) {
        canonical_end_[l - kPrefixBits - 1] = (first_code_[l] + code_count_[l]) << (64 - l);
    }
    // Lengths by 14-bit prefix: the prefixes of long codes come first, then
    // each short length's codes, ascending with shorter lengths.
    canonical_length_.assign(kPrefixEntries, 0);
    std::uint8_t* const length_table = canonical_length_.data();
    const std::uint64_t long_end = first_code_[kPrefixBits + 1] + code_count_[kPrefixBits + 1];
    std::fill(length_table, length_table + std::size_t(long_end >> 1), std::uint8_t(kPrefixBits));
    for (int l = 1; l <= kPrefixBits; ++l) {
        const int shift = kPrefixBits - l;
        std::fill(length_table + std::size_t(first_code_[l] << shift),
                  length_table + std::size_t((first_code_[l] + code_count_[l]) << shift),
                  std::uint8_t(l));
    }
    std::uint64_t place = 0;
    for (int l = 1; l <= kMaxCodeLength; ++l) {
        canonical_base_[l] = place - first_code_[l];
        place += code_count_[l];
    }
    PlaceCanonicalSymbols();
    // The run symbol is the largest symbol: when it has a code, it is the
    // last of its length.
    const unsigned run_length = lengths_[std::size_t(s_hi_ - s_lo_)];
    canonical_run_ = run_length != 0 ? canonical_base_[run_length] + first_code_[run_length] +
                                           code_count_[run_length] - 1
                                     : ~std::uint64_t(0);
    canonical_per_read_ = 57 / max_length;
    canonical_long_lengths_ = max_length - kPrefixBits;
    return true;
}

// For each index, the short code at its start and, when the rest of the
// 14 bits holds another short code, that one too; neither may be the run
// symbol. 0 for anything else.
void CHuffmanTable::BuildPairTable() {
    pair_length_.reset(new std::uint8_t[kPrefixEntries]);
    pair_symbol_.reset(new std::uint16_t[kPrefixEntries]);
    std::uint8_t* const pair_length = pair_length_.get();
    std::uint16_t* const pair_symbol = pair_symbol_.get();
    std::fill(pair_length, pair_length + kPrefixEntries, std::uint8_t(0));
    std::fill(pair_symbol, pair_symbol + kPrefixEntries, std::uint16_t(0));
    // The short codes by length, then in code order (the run symbol left
    // out, as a code it is its own entry of 0). The short codes hold
    // disjoint stretches of the prefix table (it has been checked), so a
    // first code and a second one in the bits after it claim the stretch of
    // the second within the first's; each entry is written at most twice.
    std::uint32_t offset[kPrefixBits + 2] = {};
    for (int l = 1; l <= kPrefixBits; ++l) {
        offset[l + 1] = offset[l] + std::uint32_t(code_count_[l]);
    }
    std::vector<std::uint32_t> by_length(offset[kPrefixBits + 1]);
    {
        std::uint32_t place[kPrefixBits + 1];
        std::copy(offset, offset + kPrefixBits + 1, place);
        for (const CCode& code : coded_) {
            const std::uint32_t l = code.length();
            if (l <= std::uint32_t(kPrefixBits)) by_length[place[l]++] = code.symbol();
        }
    }
    for (int la = 1; la <= kPrefixBits; ++la) {
        const int room = kPrefixBits - la;  // bits after the first code
        const std::uint32_t n_a = 1u << room;
        // All first codes of one length have the same entries after them:
        // where many second codes fit, those of the first are copied to the
        // others.
        const bool copy = offset[room + 1] >= kCopiedPairs;
        std::uint32_t model = kPrefixEntries;
        for (std::uint32_t i = offset[la]; i < offset[la + 1]; ++i) {
            const std::uint32_t symbol_a = by_length[i];
            if (symbol_a == s_hi_) continue;
            const std::uint32_t start = std::uint32_t(first_code_[la] + (i - offset[la])) << room;
            if (model != kPrefixEntries) {
                CopyStretch(pair_length + start, pair_length + model, n_a);
                CopyStretch(pair_symbol + start, pair_symbol + model, n_a);
                continue;
            }
            FillStretch(pair_length + start, n_a, std::uint8_t(1 << 6 | la));
            if (copy) model = start;
            for (int lb = 1; lb <= room; ++lb) {
                const std::uint8_t both = std::uint8_t(2 << 6 | (la + lb));
                const std::uint32_t n = 1u << (room - lb);
                for (std::uint32_t j = offset[lb]; j < offset[lb + 1]; ++j) {
                    const std::uint32_t symbol_b = by_length[j];
                    if (symbol_b == s_hi_) continue;
                    const std::uint32_t at =
                        start + (std::uint32_t(first_code_[lb] + (j - offset[lb])) << (room - lb));
                    FillStretch(pair_length + at, n, both);
                    FillStretch(pair_symbol + at, n, static_cast<std::uint16_t>(symbol_b));
                }
            }
        }
    }
}

// The long codes of each list, grouped by length. The codes of one length
// are consecutive in symbol order from the length's first code on, so those
// under one prefix are a stretch of them that ends at a multiple of
// 2^(length - 14); `long_symbols_` holds the symbols by length, then symbol.
void CHuffmanTable::BuildLongGroups() {
    std::uint64_t offset[kMaxCodeLength + 2] = {};
    for (int l = kPrefixBits + 1; l <= kMaxCodeLength; ++l) offset[l + 1] = offset[l] + code_count_[l];
    long_symbols_.resize(offset[kMaxCodeLength + 1]);
    std::uint64_t place[kMaxCodeLength + 2];
    std::copy(offset, offset + kMaxCodeLength + 2, place);
    for (const CCode& code : coded_) {
        if (code.length() > kPrefixBits) long_symbols_[place[code.length()]++] = code.symbol();
    }

    // Calls visit(group, list) for each stretch, lengths in ascending order.
    const auto for_each_group = [&](auto&& visit) {
        for (int l = kPrefixBits + 1; l <= kMaxCodeLength; ++l) {
            const std::uint64_t n = code_count_[l];
            const int shift = l - kPrefixBits;
            for (std::uint64_t k = 0; k < n;) {
                CLengthGroup group;
                group.length = std::uint32_t(l);
                group.first = first_code_[l] + k;
                const std::uint64_t prefix = group.first >> shift;
                const std::uint64_t end = std::min(n, ((prefix + 1) << shift) - first_code_[l]);
                group.count = std::uint32_t(end - k);
                group.symbols = std::uint32_t(offset[l] + k);
                visit(group, long_lists_[prefix_symbol_[prefix]]);
                k = end;
            }
        }
    };
    std::size_t n_groups = 0;
    for_each_group([&](const CLengthGroup&, CLongList& list) {
        ++list.n_groups;
        ++n_groups;
    });
    std::uint32_t next = 0;
    for (CLongList& list : long_lists_) {
        list.first_group = next;
        next += list.n_groups;
        list.n_groups = 0;  // counted again as the groups are placed
    }
    groups_.resize(n_groups);
    for_each_group([&](const CLengthGroup& group, CLongList& list) {
        groups_[list.first_group + list.n_groups++] = group;
    });
}

// Second-level tables of the lists whose codes are short enough: each
// entry holds the first code in symbol order that the extra bits match.
void CHuffmanTable::BuildSecondLevelTables() {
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

void CHuffmanTable::BuildFirstLevelTable() {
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

}  // namespace piz
