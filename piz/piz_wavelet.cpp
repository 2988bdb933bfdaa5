// Inverse wavelet of the PIZ method.
//
// Each channel's planes (one per word of its pixels) are independent and see
// the same sequence of steps, so a channel of s words per pixel is processed
// as one plane of s-word elements; every step applies to the s words of its
// elements at once. The finest levels, which do nearly all of the work, run
// on 128-bit vectors where available.
#include "piz_wavelet.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace piz {
namespace {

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
void InverseWaveletPlanes(std::uint16_t* words, std::size_t width, std::size_t lines,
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

}  // namespace

void InverseWaveletChannel(std::uint16_t* words, std::size_t width, std::size_t lines,
                           std::size_t s, bool wide) {
    if (wide) {
        InverseWaveletPlanes<CUnmix16>(words, width, lines, s);
    } else {
        InverseWaveletPlanes<CUnmix14>(words, width, lines, s);
    }
}

}  // namespace piz
