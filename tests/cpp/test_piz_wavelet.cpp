// Unit tests of the inverse wavelet: the vector paths of both widths (the
// processor's widest and the baseline target's) against a plain loop over
// the steps, element by element, for both variants, on planes whose widths
// are not multiples of the vector widths, one pixel wide or high, and with
// one to three words per pixel.
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "../../piz/piz_wavelet.hpp"
#include "check.hpp"

namespace {

using piz::InverseWaveletChannel;
using piz::WaveletWidth;

void PlainUnmix(std::uint16_t& a, std::uint16_t& b, bool wide) {
    const int u = a;
    const int v = b;
    if (wide) {
        const int second = u - v / 2;
        a = static_cast<std::uint16_t>(second + v - 32768);
        b = static_cast<std::uint16_t>(second);
        return;
    }
    const int signed_v = v >= 32768 ? v - 65536 : v;
    // floor(signed_v / 2), also for odd negative values.
    const int half = signed_v >= 0 ? signed_v / 2 : -((-signed_v + 1) / 2);
    const int first = u + (v & 1) + half;
    a = static_cast<std::uint16_t>(first);
    b = static_cast<std::uint16_t>(first - signed_v);
}

// The steps one word plane at a time, with signed offsets as written.
void PlainWavelet(std::vector<std::uint16_t>& words, long nx, long ny, long s, bool wide) {
    for (long r = 0; r < s; ++r) {
        std::uint16_t* plane = words.data() + r;
        const long ox = s;
        const long oy = nx * s;
        const long n = nx < ny ? nx : ny;
        if (n < 2) continue;
        long p2 = 1;
        while (p2 * 2 <= n) p2 *= 2;
        for (long p = p2 / 2; p >= 1; p2 = p, p /= 2) {
            long py = 0;
            for (; py <= oy * (ny - p2); py += oy * p2) {
                long px = py;
                for (; px <= py + ox * (nx - p2); px += ox * p2) {
                    const long q00 = px, q01 = px + ox * p, q10 = px + oy * p, q11 = q10 + ox * p;
                    PlainUnmix(plane[q00], plane[q10], wide);
                    PlainUnmix(plane[q01], plane[q11], wide);
                    PlainUnmix(plane[q00], plane[q01], wide);
                    PlainUnmix(plane[q10], plane[q11], wide);
                }
                if (nx & p) PlainUnmix(plane[px], plane[px + oy * p], wide);
            }
            if (ny & p) {
                for (long px = py; px <= py + ox * (nx - p2); px += ox * p2) {
                    PlainUnmix(plane[px], plane[px + ox * p], wide);
                }
            }
        }
    }
}

void TestAgainstPlainLoop() {
    std::mt19937 random(12);
    const long widths[] = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 23, 31, 32, 33, 47, 64, 67};
    const long heights[] = {1, 2, 3, 4, 5, 8, 13, 17};
    for (const bool wide : {false, true}) {
        for (long s = 1; s <= 3; ++s) {
            for (const long nx : widths) {
                for (const long ny : heights) {
                    std::vector<std::uint16_t> words(static_cast<std::size_t>(nx * ny * s));
                    for (auto& w : words) w = static_cast<std::uint16_t>(random());
                    std::vector<std::uint16_t> expected = words;
                    PlainWavelet(expected, nx, ny, s, wide);
                    for (const WaveletWidth vectors : {WaveletWidth::Widest, WaveletWidth::Baseline}) {
                        std::vector<std::uint16_t> got = words;
                        InverseWaveletChannel(got.data(), static_cast<std::size_t>(nx),
                                              static_cast<std::size_t>(ny),
                                              static_cast<std::size_t>(s), wide, vectors);
                        CHECK(got == expected);
                    }
                }
            }
        }
    }
}

// The extremes of both variants' arithmetic: differences at the signed
// limits, sums that wrap modulo 65536.
void TestExtremeWords() {
    const std::uint16_t values[] = {0, 1, 0x7fff, 0x8000, 0x8001, 0xfffe, 0xffff};
    for (const bool wide : {false, true}) {
        const long nx = 37, ny = 6;
        std::vector<std::uint16_t> words(static_cast<std::size_t>(nx * ny));
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = values[(i * 5 + i / 7) % 7];
        std::vector<std::uint16_t> expected = words;
        PlainWavelet(expected, nx, ny, 1, wide);
        for (const WaveletWidth vectors : {WaveletWidth::Widest, WaveletWidth::Baseline}) {
            std::vector<std::uint16_t> got = words;
            InverseWaveletChannel(got.data(), nx, ny, 1, wide, vectors);
            CHECK(got == expected);
        }
    }
}

}  // namespace

void RunHuffmanTests();  // test_piz_huffman.cpp

int main() {
    TestAgainstPlainLoop();
    TestExtremeWords();
    RunHuffmanTests();
    return galg_test::TestResult("PIZ wavelet and Huffman unit tests passed");
}
