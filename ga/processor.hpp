// What the processor offers beyond the baseline x86-64 instruction set, asked
// once, and ways to run a loop compiled for it, or with its calls inlined. The build itself targets the
// baseline, so that the modules run on any x86-64 processor.
#pragma once

namespace Zeth {

// Runs body with everything it calls inlined: the loops that build a result
// entry by entry then keep the append of each entry in registers, instead of
// a call per entry.
template <class Body>
__attribute__((flatten)) decltype(auto) RunInlined(Body&& body) {
    return body();
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ZETH_PROCESSOR_DISPATCH 1

inline bool ProcessorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

inline bool ProcessorHasPopcount() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("popcnt") != 0;
    }();
    return has;
}

namespace detail {

// flatten inlines body and everything it calls, so that the bit counting of
// the blade rules (Popcount, Parity) becomes the popcount instruction.
template <class Body>
__attribute__((target("popcnt"), flatten)) decltype(auto) RunWithPopcount(Body& body) {
    return body();
}

template <class Body>
__attribute__((flatten)) decltype(auto) RunBaseline(Body& body) {
    return body();
}

}  // namespace detail

// Runs body, compiled with the popcount instruction where the processor has
// it, and returns what it returns; the results are the same either way.
template <class Body>
decltype(auto) RunCountingBits(Body&& body) {
    if (ProcessorHasPopcount()) return detail::RunWithPopcount(body);
    return detail::RunBaseline(body);
}

#else
#define ZETH_PROCESSOR_DISPATCH 0

template <class Body>
decltype(auto) RunCountingBits(Body&& body) {
    return body();
}
#endif

}  // namespace Zeth
