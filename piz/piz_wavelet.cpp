// Inverse wavelet of the PIZ method.
//
// Each channel's planes (one per word of its pixels) are independent and see
// the same sequence of steps, so a channel of s words per pixel is processed
// as one plane of s-word elements; every step applies to the s words of its
// elements at once. The finest levels, which do nearly all of the work, run
// on vectors of 8 words (the baseline target) or, where the processor has
// AVX2, of 16 words; both give the same words, as every lane does the same
// 16-bit steps.
#include "piz_wavelet.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "piz_processor.hpp"

// The helpers on 32-byte vectors are only called from the AVX2 function,
// into which they are all inlined, so the calling convention that the
// compiler warns about is never used.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace piz {
namespace {

// Vectors of L words and the same bits seen as signed words and as 32- and
// 64-bit lanes; the compiler maps them onto the widest registers the
// function's target offers.
template <std::size_t L>
struct CLanes;

template <>
struct CLanes<8> {
    typedef std::uint16_t Words __attribute__((vector_size(16)));
    typedef std::int16_t Signed __attribute__((vector_size(16)));
    typedef std::uint32_t Doubles __attribute__((vector_size(16)));
    typedef std::uint64_t Quads __attribute__((vector_size(16)));
    // The two 64-bit halves of each 128 bits exchanged.
    static inline Quads SwapQuads(const Quads& x) { return __builtin_shufflevector(x, x, 1, 0); }
};

template <>
struct CLanes<16> {
    typedef std::uint16_t Words __attribute__((vector_size(32)));
    typedef std::int16_t Signed __attribute__((vector_size(32)));
    typedef std::uint32_t Doubles __attribute__((vector_size(32)));
    typedef std::uint64_t Quads __attribute__((vector_size(32)));
    static inline Quads SwapQuads(const Quads& x) { return __builtin_shufflevector(x, x, 1, 0, 3, 2); }
};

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
    template <class Words, class Signed>
    static inline void ApplyLanes(Words& a, Words& b) {
        const Words v = b;
        const Words first = a + (v & 1) + reinterpret_cast<Words>(reinterpret_cast<Signed>(v) >> 1);
        a = first;
        b = first - v;
    }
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
    template <class Words, class Signed>
    static inline void ApplyLanes(Words& a, Words& b) {
        const Words v = b;
        const Words second = a - (v >> 1);
        a = second + v + 0x8000;
        b = second;
    }
};

// Unmixes the elements of E words at offsets a and b (E = 0: `words` words).
template <class Unmix, std::size_t E>
inline void UnmixElements(std::uint16_t* plane, std::size_t a, std::size_t b, std::size_t words) {
    const std::size_t n = E != 0 ? E : words;
    for (std::size_t r = 0; r < n; ++r) Unmix::Apply(plane[a + r], plane[b + r]);
}

template <class Unmix, std::size_t L>
inline void UnmixLanes(typename CLanes<L>::Words& a, typename CLanes<L>::Words& b) {
    Unmix::template ApplyLanes<typename CLanes<L>::Words, typename CLanes<L>::Signed>(a, b);
}

template <std::size_t L>
inline typename CLanes<L>::Words LoadLanes(const std::uint16_t* from) {
    typename CLanes<L>::Words x;
    std::memcpy(&x, from, sizeof x);
    return x;
}

template <std::size_t L>
inline void StoreLanes(std::uint16_t* to, const typename CLanes<L>::Words& x) {
    std::memcpy(to, &x, sizeof x);
}

// Lanes of L words whose element (E words) lies at `offset` within its
// block of 2P elements.
template <std::size_t L, std::size_t E, std::size_t P>
inline typename CLanes<L>::Words BlockLanes(std::size_t offset) {
    typename CLanes<L>::Words mask{};
    for (std::size_t lane = 0; lane < L; ++lane) {
        mask[lane] = (lane / E) % (2 * P) == offset ? 0xffff : 0;
    }
    return mask;
}

// Each word exchanged with the word D lanes away (D = 1, 2 or 4); the
// exchange never crosses 128 bits, so it is one or two instructions on both
// targets.
template <std::size_t L, std::size_t D>
inline typename CLanes<L>::Words SwapLanes(const typename CLanes<L>::Words& x) {
    typedef typename CLanes<L>::Words Words;
    typedef typename CLanes<L>::Doubles Doubles;
    typedef typename CLanes<L>::Quads Quads;
    if (D == 1) {
        const Doubles d = reinterpret_cast<Doubles>(x);
        return reinterpret_cast<Words>((d << 16) | (d >> 16));
    }
    if (D == 2) {
        const Quads q = reinterpret_cast<Quads>(x);
        return reinterpret_cast<Words>((q << 32) | (q >> 32));
    }
    return reinterpret_cast<Words>(CLanes<L>::SwapQuads(reinterpret_cast<Quads>(x)));
}

template <class Words>
inline Words Select(const Words& mask, const Words& a, const Words& b) {
    return (mask & a) | (~mask & b);
}

// Pairs (x, y) of a row become unmix(x, y): the first element takes the
// first value of unmix(x, y), the second the second value of unmix(y, x),
// which is the same pair seen from it; lanes outside `touched` are kept.
template <class Unmix, std::size_t L, std::size_t D, class Words>
inline Words UnmixNeighbours(const Words& x, const Words& first, const Words& second,
                             const Words& touched) {
    Words f = x, f_other = SwapLanes<L, D>(x);
    UnmixLanes<Unmix, L>(f, f_other);
    Words s_other = SwapLanes<L, D>(x), s = x;
    UnmixLanes<Unmix, L>(s_other, s);
    return (first & f) | (second & s) | (~touched & x);
}

// Pairs of adjacent elements of E words (P = 1, E = 1 or 2): each pair fills
// one lane of 2E words, so the second element is one shift of the lane away
// and the results go back with one more; this saves the exchanges and
// selects of the general form.
template <class Unmix, std::size_t L, std::size_t E, class Words>
inline Words UnmixAdjacent(const Words& x) {
    typedef typename std::conditional<E == 1, typename CLanes<L>::Doubles,
                                      typename CLanes<L>::Quads>::type Pairs;
    constexpr unsigned kShift = 16 * E;
    Words first = x;
    Words second = reinterpret_cast<Words>(reinterpret_cast<Pairs>(x) >> kShift);
    UnmixLanes<Unmix, L>(first, second);
    const Pairs low = reinterpret_cast<Pairs>(first) & ((std::uint64_t(1) << kShift) - 1);
    return reinterpret_cast<Words>(low | (reinterpret_cast<Pairs>(second) << kShift));
}

// One level of pair distance P (elements) over a plane of nx by ny elements
// of E words (E = 1 or 2) with rows of oy words, P * E <= 4, on vectors of L
// words. Within a row, a run of L words holds whole blocks, and both steps of
// the level are done on all of them at once; lanes that the level does not
// touch are kept.
template <class Unmix, std::size_t E, std::size_t P, std::size_t L>
void VectorLevel(std::uint16_t* plane, std::size_t nx, std::size_t ny, std::size_t oy) {
    typedef typename CLanes<L>::Words Words;
    constexpr std::size_t D = P * E;  // words between the two elements of a pair
    const std::size_t whole = nx / (2 * P) * 2 * D;  // words of whole blocks in a row
    const std::size_t oy1 = oy * P;
    const Words first = BlockLanes<L, E, P>(0);
    const Words second = BlockLanes<L, E, P>(P);
    const Words touched = first | second;
    std::size_t py = 0;
    for (; py + 2 * oy1 <= ny * oy; py += 2 * oy1) {
        std::uint16_t* const a = plane + py;
        std::uint16_t* const b = a + oy1;
        std::size_t i = 0;
        for (; i + L <= whole; i += L) {
            Words va = LoadLanes<L>(a + i);
            Words vb = LoadLanes<L>(b + i);
            Words ta = va, tb = vb;
            UnmixLanes<Unmix, L>(ta, tb);
            if (P == 1) {
                va = ta;
                vb = tb;
            } else {
                va = Select(touched, ta, va);
                vb = Select(touched, tb, vb);
            }
            if (P == 1) {
                StoreLanes<L>(a + i, UnmixAdjacent<Unmix, L, E>(va));
                StoreLanes<L>(b + i, UnmixAdjacent<Unmix, L, E>(vb));
            } else {
                StoreLanes<L>(a + i, UnmixNeighbours<Unmix, L, D>(va, first, second, touched));
                StoreLanes<L>(b + i, UnmixNeighbours<Unmix, L, D>(vb, first, second, touched));
            }
        }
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
// ..., 1, P being the smallest power of two above min(nx, ny); the finest
// run on vectors of L words.
template <class Unmix, std::size_t E, std::size_t L>
void inverse_wavelet_2d(std::uint16_t* plane, std::size_t nx, std::size_t ny, std::size_t ox,
                        std::size_t oy, std::size_t words) {
    const std::size_t n = std::min(nx, ny);
    if (n < 2) return;
    std::size_t p2 = 1;  // the largest power of two not above n
    while (p2 <= n / 2) p2 <<= 1;
    for (std::size_t p = p2 / 2; p >= 1; p /= 2) {
        if (E != 0 && p * E <= 4) {
            if (p == 1) {
                VectorLevel<Unmix, E, 1, L>(plane, nx, ny, oy);
            } else if (p == 2) {
                VectorLevel<Unmix, E, 2, L>(plane, nx, ny, oy);
            } else {
                VectorLevel<Unmix, (E == 1 ? 1 : 2), (E == 1 ? 4 : 2), L>(plane, nx, ny, oy);
            }
        } else {
            ScalarLevel<Unmix, E>(plane, nx, ny, ox, oy, p, words);
        }
    }
}

// All planes of one channel of s words per pixel, starting at `words`, on
// vectors of L words.
template <class Unmix, std::size_t L>
void InverseWaveletPlanes(std::uint16_t* words, std::size_t width, std::size_t lines,
                          std::size_t s) {
    const std::size_t oy = width * s;
    if (s == 1) {
        inverse_wavelet_2d<Unmix, 1, L>(words, width, lines, 1, oy, 1);
    } else if (s == 2) {
        inverse_wavelet_2d<Unmix, 2, L>(words, width, lines, 2, oy, 2);
    } else {
        inverse_wavelet_2d<Unmix, 0, L>(words, width, lines, s, oy, s);
    }
}

template <class Unmix>
void InverseWaveletBaseline(std::uint16_t* words, std::size_t width, std::size_t lines,
                            std::size_t s) {
    InverseWaveletPlanes<Unmix, 8>(words, width, lines, s);
}

#if PIZ_PROCESSOR_DISPATCH
// flatten inlines every level into this function, so that the vectors of 16
// words become AVX2 registers; the build itself targets the baseline.
template <class Unmix>
__attribute__((target("avx2"), flatten)) void InverseWaveletAvx2(std::uint16_t* words,
                                                                 std::size_t width,
                                                                 std::size_t lines,
                                                                 std::size_t s) {
    InverseWaveletPlanes<Unmix, 16>(words, width, lines, s);
}
#endif

template <class Unmix>
void InverseWaveletWith(std::uint16_t* words, std::size_t width, std::size_t lines, std::size_t s,
                        WaveletWidth vectors) {
#if PIZ_PROCESSOR_DISPATCH
    if (vectors == WaveletWidth::Widest && ProcessorHasAvx2()) {
        InverseWaveletAvx2<Unmix>(words, width, lines, s);
        return;
    }
#else
    (void)vectors;
#endif
    InverseWaveletBaseline<Unmix>(words, width, lines, s);
}

}  // namespace

void InverseWaveletChannel(std::uint16_t* words, std::size_t width, std::size_t lines,
                           std::size_t s, bool wide, WaveletWidth vectors) {
    if (wide) {
        InverseWaveletWith<CUnmix16>(words, width, lines, s, vectors);
    } else {
        InverseWaveletWith<CUnmix14>(words, width, lines, s, vectors);
    }
}

}  // namespace piz
