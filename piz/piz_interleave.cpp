// Expansion through the reverse table and interleaving per pixel.
//
// A table lookup per word bounds the cost of this stage, so every layout is
// served in as few passes over the words as its shape allows:
// - one channel: its words expand straight into the output;
// - equal channels through a table (2 of 2 or 4 words, 4 of 1 or 2 words):
//   one pass, the looked-up words of a pixel gathered into 64-bit stores;
// - otherwise line by line, with a merge planned once per chunk from the
//   channel sizes: when adjacent channels of equal width (1, 2 or 4 words)
//   zip pairwise into whole pixels, round after round, their rows are
//   expanded in place (while in the first-level cache) and zipped with vector
//   unpacks through a small line buffer; else each channel's row is placed
//   into the output pixels, expanded on the way.
// Without SSE2, or on a big-endian target, every word is placed on its own.
#include "piz_interleave.hpp"

#include <cstring>
#include <memory>

#include "piz_format.hpp"

#if defined(__SSE2__) && defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define PIZ_INTERLEAVE_SSE2 1
#include <emmintrin.h>
#else
#define PIZ_INTERLEAVE_SSE2 0
#endif

namespace piz {
namespace {

// Expansion of a word through the reverse table, or the identity up to max.
struct CTableLookup {
    const std::uint16_t* table;
    std::uint16_t operator()(std::uint16_t w) const { return table[w]; }
};

struct CIdentityUpTo {
    std::uint32_t max;
    std::uint16_t operator()(std::uint16_t w) const { return w <= max ? w : 0; }
};

// Calls body with the expansion of one word that `expansion` stands for.
template <class Body>
void WithWordExpansion(const CExpansion& expansion, Body body) {
    if (expansion.table != nullptr) {
        body(CTableLookup{expansion.table});
    } else {
        body(CIdentityUpTo{expansion.max});
    }
}

#if PIZ_INTERLEAVE_SSE2

inline __m128i Load(const std::uint16_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreLE64(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, sizeof v); }

inline void Store(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// n words from src through the table into dst (which may be src itself).
void ExpandThroughTable(const std::uint16_t* src, std::uint8_t* dst, std::size_t n,
                        const std::uint16_t* table) {
    std::size_t i = 0;
    // Four loads ahead of four stores: in place, a store cannot then hold up
    // the next load.
    for (; i + 4 <= n; i += 4) {
        const std::uint16_t a = table[src[i]];
        const std::uint16_t b = table[src[i + 1]];
        const std::uint16_t c = table[src[i + 2]];
        const std::uint16_t d = table[src[i + 3]];
        StoreLE16(dst + 2 * i, a);
        StoreLE16(dst + 2 * i + 2, b);
        StoreLE16(dst + 2 * i + 4, c);
        StoreLE16(dst + 2 * i + 6, d);
    }
    for (; i < n; ++i) StoreLE16(dst + 2 * i, table[src[i]]);
}

// The same for the identity up to max: words above max become 0.
void ExpandIdentityUpTo(const std::uint16_t* src, std::uint8_t* dst, std::size_t n,
                        std::uint32_t max) {
    if (max >= 0xffffu && static_cast<const void*>(src) == dst) return;
    // Unsigned 16-bit compare: the saturating difference is 0 exactly when
    // the word is at most max.
    const __m128i limit = _mm_set1_epi16(static_cast<short>(max));
    const __m128i zero = _mm_setzero_si128();
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i v = Load(src + i);
        const __m128i keep = _mm_cmpeq_epi16(_mm_subs_epu16(v, limit), zero);
        Store(dst + 2 * i, _mm_and_si128(v, keep));
    }
    for (; i < n; ++i) StoreLE16(dst + 2 * i, src[i] <= max ? src[i] : 0);
}

void Expand(const std::uint16_t* src, std::uint8_t* dst, std::size_t n,
            const CExpansion& expansion) {
    if (expansion.table != nullptr) {
        ExpandThroughTable(src, dst, n, expansion.table);
    } else {
        ExpandIdentityUpTo(src, dst, n, expansion.max);
    }
}

// Two rows of `Size`-word elements (Size 1, 2 or 4) into one row of
// 2 * Size-word elements: a0 b0 a1 b1 ...
template <std::size_t Size>
void Zip2(const std::uint16_t* a, const std::uint16_t* b, std::uint8_t* out, std::size_t width) {
    constexpr std::size_t kPerVector = 8 / Size;
    constexpr std::size_t kBytes = 2 * Size;  // of one element
    std::size_t x = 0;
    for (; x + kPerVector <= width; x += kPerVector) {
        const __m128i va = Load(a + Size * x);
        const __m128i vb = Load(b + Size * x);
        __m128i lo;
        __m128i hi;
        if constexpr (Size == 1) {
            lo = _mm_unpacklo_epi16(va, vb);
            hi = _mm_unpackhi_epi16(va, vb);
        } else if constexpr (Size == 2) {
            lo = _mm_unpacklo_epi32(va, vb);
            hi = _mm_unpackhi_epi32(va, vb);
        } else {
            lo = _mm_unpacklo_epi64(va, vb);
            hi = _mm_unpackhi_epi64(va, vb);
        }
        Store(out + 2 * kBytes * x, lo);
        Store(out + 2 * kBytes * x + 16, hi);
    }
    for (; x < width; ++x) {
        std::memcpy(out + 2 * kBytes * x, a + Size * x, kBytes);
        std::memcpy(out + 2 * kBytes * x + kBytes, b + Size * x, kBytes);
    }
}

// Four rows of one word per pixel into a row of four-word pixels.
void Zip4(const std::uint16_t* a, const std::uint16_t* b, const std::uint16_t* c,
          const std::uint16_t* d, std::uint8_t* out, std::size_t width) {
    std::size_t x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i ab_lo = _mm_unpacklo_epi16(Load(a + x), Load(b + x));
        const __m128i ab_hi = _mm_unpackhi_epi16(Load(a + x), Load(b + x));
        const __m128i cd_lo = _mm_unpacklo_epi16(Load(c + x), Load(d + x));
        const __m128i cd_hi = _mm_unpackhi_epi16(Load(c + x), Load(d + x));
        std::uint8_t* o = out + 8 * x;
        Store(o, _mm_unpacklo_epi32(ab_lo, cd_lo));
        Store(o + 16, _mm_unpackhi_epi32(ab_lo, cd_lo));
        Store(o + 32, _mm_unpacklo_epi32(ab_hi, cd_hi));
        Store(o + 48, _mm_unpackhi_epi32(ab_hi, cd_hi));
    }
    for (; x < width; ++x) {
        std::memcpy(out + 8 * x, a + x, 2);
        std::memcpy(out + 8 * x + 2, b + x, 2);
        std::memcpy(out + 8 * x + 4, c + x, 2);
        std::memcpy(out + 8 * x + 6, d + x, 2);
    }
}

// A row of `size`-word elements into the output pixels of `pixel` bytes, at
// byte `offset` of each (Size: size known at compile time, or 0), each word
// expanded on the way.
template <std::size_t Size, class ExpandWord>
void Place(const std::uint16_t* src, std::size_t size, std::uint8_t* out, std::size_t width,
           std::size_t pixel, std::size_t offset, ExpandWord expand) {
    const std::size_t n = Size != 0 ? Size : size;
    for (std::size_t x = 0; x < width; ++x) {
        for (std::size_t r = 0; r < n; ++r) {
            StoreLE16(out + x * pixel + offset + 2 * r, expand(src[x * n + r]));
        }
    }
}

template <class ExpandWord>
void PlaceRow(const std::uint16_t* src, std::size_t size, std::uint8_t* out, std::size_t width,
              std::size_t pixel, std::size_t offset, ExpandWord expand) {
    switch (size) {
        case 1: Place<1>(src, size, out, width, pixel, offset, expand); break;
        case 2: Place<2>(src, size, out, width, pixel, offset, expand); break;
        case 3: Place<3>(src, size, out, width, pixel, offset, expand); break;
        case 4: Place<4>(src, size, out, width, pixel, offset, expand); break;
        default: Place<0>(src, size, out, width, pixel, offset, expand); break;
    }
}

// Channels of S words per pixel each, C of them (C * S a multiple of 4 up
// to 8), expanded through the table and interleaved over n pixels, every
// four words of a pixel gathered into one store. Where a table lookup bounds
// the cost of a word, this single pass beats expanding in place and zipping
// with vectors after.
template <std::size_t C, std::size_t S>
void ZipThroughTable(const std::uint16_t* const* rows, std::uint8_t* out, std::size_t n,
                     const std::uint16_t* table) {
    constexpr std::size_t kWords = C * S;
    static_assert(kWords % 4 == 0 && kWords <= 8, "whole 64-bit stores");
    // Local copies: the stores to out could alias the caller's array.
    const std::uint16_t* row[C];
#pragma GCC unroll 4
    for (std::size_t c = 0; c < C; ++c) row[c] = rows[c];
    for (std::size_t x = 0; x < n; ++x) {
#pragma GCC unroll 2
        for (std::size_t q = 0; q < kWords / 4; ++q) {
            std::uint64_t quad = 0;
#pragma GCC unroll 4
            for (std::size_t j = 0; j < 4; ++j) {
                const std::size_t k = 4 * q + j;  // word of the pixel
                quad |= std::uint64_t(table[row[k / S][x * S + k % S]]) << (16 * j);
            }
            StoreLE64(out + 2 * (kWords * x + 4 * q), quad);
        }
    }
}

// The same for any channel sizes it covers; false for the others.
bool ZipThroughTable(const std::uint16_t* words, const std::vector<std::size_t>& sizes,
                     std::size_t n, const std::uint16_t* table, std::uint8_t* out) {
    const std::size_t c = sizes.size();
    const std::size_t s = sizes[0];
    for (const std::size_t size : sizes) {
        if (size != s) return false;
    }
    // The channels are planes of n * s words one after the other.
    const std::uint16_t* rows[4] = {};
    for (std::size_t i = 0; i < c && i < 4; ++i) rows[i] = words + i * n * s;
    if (c == 2 && s == 2) {
        ZipThroughTable<2, 2>(rows, out, n, table);
    } else if (c == 2 && s == 4) {
        ZipThroughTable<2, 4>(rows, out, n, table);
    } else if (c == 4 && s == 1) {
        ZipThroughTable<4, 1>(rows, out, n, table);
    } else if (c == 4 && s == 2) {
        ZipThroughTable<4, 2>(rows, out, n, table);
    } else {
        return false;
    }
    return true;
}

// One step of the merge of a line. Rows 0 .. C-1 are the channels' rows of
// the line (channels of size 0 left out), the rows after them those of the
// line buffer; kOutput stands for the output line.
enum class CStepKind { Zip2, Zip4, Place };

constexpr std::size_t kOutput = ~std::size_t(0);

struct CStep {
    CStepKind kind;
    std::size_t in[4];
    std::size_t size;    // words per pixel of each row read
    std::size_t result;  // Zip2, Zip4: the row written
    std::size_t offset;  // Place: word of the output pixel where the row goes
};

// The merge of every line of a chunk, planned from the channel sizes.
class CLinePlan {
public:
    CLinePlan(const std::vector<std::size_t>& sizes, std::size_t width) : width_(width) {
        struct CRowRef {
            std::size_t row;
            std::size_t size;
        };
        std::vector<CRowRef> rows;
        for (std::size_t c = 0; c < sizes.size(); ++c) rows.push_back({c, sizes[c]});
        row_count_ = rows.size();
        bool all_single = true;
        for (const CRowRef& r : rows) all_single = all_single && r.size == 1;
        if (all_single && rows.size() == 4) {
            steps_.push_back({CStepKind::Zip4, {0, 1, 2, 3}, 1, kOutput, 0});
            zips_ = true;
            return;
        }
        for (bool merged = true; merged && rows.size() > 1;) {
            merged = false;
            std::vector<CRowRef> next;
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const std::size_t s = rows[i].size;
                const bool pair = i + 1 < rows.size() && rows[i + 1].size == s &&
                                  (s == 1 || s == 2 || s == 4);
                if (!pair) {
                    next.push_back(rows[i]);
                    continue;
                }
                std::size_t result = kOutput;
                if (rows.size() > 2) {
                    result = row_count_++;
                    buffer_offsets_.push_back(buffer_words_);
                    buffer_words_ += 2 * s * width;
                    next.push_back({result, 2 * s});
                }
                steps_.push_back({CStepKind::Zip2, {rows[i].row, rows[i + 1].row}, s, result, 0});
                merged = true;
                ++i;
            }
            if (rows.size() == 2 && merged) {  // zipped straight into the output
                zips_ = true;
                return;
            }
            rows = next;
        }
        // Zips that leave rows to be placed one by one lose: the table
        // lookup, not the strided store, bounds the cost of a word, and the
        // extra passes over the line cost more than the stores they save.
        // Then every channel's row is placed, expanded on the way.
        steps_.clear();
        buffer_offsets_.clear();
        buffer_words_ = 0;
        row_count_ = sizes.size();
        std::size_t offset = 0;
        for (std::size_t c = 0; c < sizes.size(); ++c) {
            steps_.push_back({CStepKind::Place, {c}, sizes[c], kOutput, offset});
            offset += sizes[c];
        }
    }

    std::size_t RowCount() const { return row_count_; }
    // Whether the channels' rows are zipped (and so must hold values first)
    // rather than placed.
    bool Zips() const { return zips_; }
    std::size_t BufferWords() const { return buffer_words_; }

    // Points rows C .. at their places in the line buffer.
    void PlaceBufferRows(std::uint16_t* buffer, std::vector<std::uint16_t*>& rows) const {
        const std::size_t first = row_count_ - buffer_offsets_.size();
        for (std::size_t t = 0; t < buffer_offsets_.size(); ++t) {
            rows[first + t] = buffer + buffer_offsets_[t];
        }
    }

    // Merges the rows of one line into `out` of `pixel` words per pixel.
    void Run(const std::vector<std::uint16_t*>& rows, const CExpansion& expansion,
             std::uint8_t* out, std::size_t pixel) const {
        for (const CStep& step : steps_) {
            std::uint8_t* dst = step.result == kOutput
                                    ? out
                                    : reinterpret_cast<std::uint8_t*>(rows[step.result]);
            switch (step.kind) {
                case CStepKind::Zip4:
                    Zip4(rows[step.in[0]], rows[step.in[1]], rows[step.in[2]], rows[step.in[3]],
                         dst, width_);
                    break;
                case CStepKind::Zip2:
                    RunZip2(rows[step.in[0]], rows[step.in[1]], step.size, dst);
                    break;
                case CStepKind::Place:
                    RunPlace(rows[step.in[0]], step.size, expansion, out, 2 * pixel,
                             2 * step.offset);
                    break;
            }
        }
    }

private:
    void RunZip2(const std::uint16_t* a, const std::uint16_t* b, std::size_t size,
                 std::uint8_t* dst) const {
        if (size == 1) {
            Zip2<1>(a, b, dst, width_);
        } else if (size == 2) {
            Zip2<2>(a, b, dst, width_);
        } else {
            Zip2<4>(a, b, dst, width_);
        }
    }

    // Only channels' rows are placed (zips always end in the output).
    void RunPlace(const std::uint16_t* src, std::size_t size, const CExpansion& expansion,
                  std::uint8_t* out, std::size_t pixel, std::size_t offset) const {
        WithWordExpansion(expansion, [&](auto expand) {
            PlaceRow(src, size, out, width_, pixel, offset, expand);
        });
    }

    std::size_t width_;
    std::size_t row_count_ = 0;
    bool zips_ = false;
    std::size_t buffer_words_ = 0;
    std::vector<std::size_t> buffer_offsets_;
    std::vector<CStep> steps_;
};

#else  // word by word

template <class ExpandWord>
void InterleaveWordByWord(const std::uint16_t* words, ExpandWord expand, std::size_t width,
                          std::size_t lines, const std::vector<std::size_t>& sizes,
                          std::size_t pixel, std::uint8_t* out) {
    std::size_t base = 0;    // first word of channel c
    std::size_t before = 0;  // words per pixel of the channels before c
    for (const std::size_t s : sizes) {
        for (std::size_t y = 0; y < lines; ++y) {
            const std::uint16_t* src = words + base + y * width * s;
            std::uint8_t* dst = out + 2 * (y * width * pixel + before);
            for (std::size_t x = 0; x < width; ++x) {
                for (std::size_t r = 0; r < s; ++r) {
                    StoreLE16(dst + 2 * (x * pixel + r), expand(src[x * s + r]));
                }
            }
        }
        base += lines * width * s;
        before += s;
    }
}

#endif

}  // namespace

void interleave_channels(std::uint16_t* words, const CExpansion& expansion, std::size_t width,
                         std::size_t lines, const std::vector<std::int64_t>& sizes,
                         std::uint8_t* out) {
    std::vector<std::size_t> present;  // sizes of the channels with data
    std::size_t pixel = 0;
    for (const std::int64_t s : sizes) {
        if (s <= 0) continue;
        present.push_back(std::size_t(s));
        pixel += std::size_t(s);
    }
#if PIZ_INTERLEAVE_SSE2
    if (present.size() == 1) {
        // One channel: the planar order is already the pixel order.
        Expand(words, out, lines * width * pixel, expansion);
        return;
    }
    // Pixel order does not depend on lines: the chunk is one long line here.
    if (expansion.table != nullptr &&
        ZipThroughTable(words, present, lines * width, expansion.table, out)) {
        return;
    }
    const CLinePlan plan(present, width);
    // The line buffer is made only for zips that go through it.
    std::unique_ptr<std::uint16_t[]> buffer;
    std::vector<std::uint16_t*> rows(plan.RowCount());
    if (plan.BufferWords() != 0) {
        buffer.reset(new std::uint16_t[plan.BufferWords()]);
        plan.PlaceBufferRows(buffer.get(), rows);
    }
    for (std::size_t y = 0; y < lines; ++y) {
        std::size_t base = 0;  // first word of channel c
        for (std::size_t c = 0; c < present.size(); ++c) {
            const std::size_t line_words = width * present[c];
            std::uint16_t* row = words + base + y * line_words;
            if (plan.Zips()) {
                Expand(row, reinterpret_cast<std::uint8_t*>(row), line_words, expansion);
            }
            rows[c] = row;
            base += lines * line_words;
        }
        plan.Run(rows, expansion, out + 2 * y * width * pixel, pixel);
    }
#else
    WithWordExpansion(expansion, [&](auto expand) {
        InterleaveWordByWord(words, expand, width, lines, present, pixel, out);
    });
#endif
}

}  // namespace piz
