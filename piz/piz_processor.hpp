// What the processor offers beyond the baseline x86-64 instruction set that
// the decoder's loops are also built for, asked once. The build itself
// targets the baseline, so that the module runs on any x86-64 processor.
#pragma once

#if defined(__GNUC__) && defined(__x86_64__)
#define PIZ_PROCESSOR_DISPATCH 1

namespace piz {

inline bool ProcessorHasAvx2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

inline bool ProcessorHasBmi2() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("bmi2") != 0;
    }();
    return has;
}

}  // namespace piz

#else
#define PIZ_PROCESSOR_DISPATCH 0
#endif
