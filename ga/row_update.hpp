// The inner loop of floating-point elimination: z[j] = z[j] - x[j] * f for a
// row tail, each element with one fused multiply-subtract (a single rounding).
//
// A fused operation is exactly rounded wherever it runs, so the vector form
// below gives the same bits as std::fma element by element for every result
// that is a number; a NaN result may differ in its sign and payload (the C
// library's own fma differs there between its hardware and software forms),
// which no comparison or status of the solvers can see. The build flags
// target plain x86-64, where std::fma is a library call per element; on a
// processor with AVX2 and FMA the loop runs four elements per instruction
// instead, chosen once at run time.
#pragma once

#include <cmath>
#include <cstddef>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#define ZETH_ROW_UPDATE_AVX2 1
#else
#define ZETH_ROW_UPDATE_AVX2 0
#endif

namespace Zeth::detail {

inline void FusedRowUpdatePortable(double* z, const double* x, double f, std::size_t n) {
    for (std::size_t j = 0; j < n; ++j) z[j] = std::fma(-x[j], f, z[j]);
}

#if ZETH_ROW_UPDATE_AVX2
__attribute__((target("avx2,fma"))) inline void FusedRowUpdateAvx2(double* z, const double* x, double f,
                                                                    std::size_t n) {
    const __m256d factor = _mm256_set1_pd(f);
    std::size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        // -(x * f) + z, fused.
        const __m256d updated = _mm256_fnmadd_pd(_mm256_loadu_pd(x + j), factor, _mm256_loadu_pd(z + j));
        _mm256_storeu_pd(z + j, updated);
    }
    for (; j < n; ++j) z[j] = std::fma(-x[j], f, z[j]);
}

inline bool HasAvx2Fma() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    }();
    return has;
}
#endif

// z and x must not overlap.
inline void FusedRowUpdate(double* z, const double* x, double f, std::size_t n) {
#if ZETH_ROW_UPDATE_AVX2
    if (HasAvx2Fma()) {
        FusedRowUpdateAvx2(z, x, f, n);
        return;
    }
#endif
    FusedRowUpdatePortable(z, x, f, n);
}

}  // namespace Zeth::detail
