// The dense product kernel: products of two double multivectors whose blades
// fill much of the algebra, summed eight output ids at a time.
//
// For a fixed outer blade o, the outputs c0..c0+7 of one block (c0 a multiple
// of 8) pair with the inner blades (o ^ c0) ^ lane. Those sit together in a
// lane-permuted copy of the inner operand (copy k holds slot j ^ k at position
// j), so a block is one load. The geometric sign Parity(i & W) of inner blade
// i splits into a part of the low three bits of i, the same for every block
// of o, and one bit per block, so a block takes one multiply, one sign XOR,
// one masked select and one add.
//
// The result is bit for bit that of the term-by-term loop:
// - outer blades run in ascending id, so every output slot receives its terms
//   in the same order, each formed as the same product with the same sign;
// - a term within the output's precision is replaced by -0.0, which leaves any
//   sum unchanged (x + -0.0 is x for every x, NaN and both zeros included);
// - slots start at -0.0, so the first kept term is stored exactly as it is.
//   With a precision that is not negative a kept term is never a zero, and a
//   sum is -0.0 only when both addends are, so a slot is stored exactly when
//   it no longer holds -0.0;
// - blades the inner operand does not store hold 0, whose terms are zeros and
//   dropped, as long as the outer coefficient is finite; an outer coefficient
//   that is infinite or NaN pairs only with the stored inner blades instead.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "blade.hpp"
#include "coefficient.hpp"
#include "multivector.hpp"
#include "processor.hpp"
#include "product_rules.hpp"

// The lane vectors never cross a call boundary (every helper is inlined), so
// the note that their calling convention depends on the target is moot. The
// compiler gives it at the end of the translation unit, so it stays off.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace Zeth::GA::detail {

constexpr unsigned kDenseLaneBits = 3;
constexpr BladeId kDenseLanes = BladeId(1) << kDenseLaneBits;

constexpr std::uint64_t kSignBit = std::uint64_t(1) << 63;
constexpr std::uint64_t kNegativeZeroBits = kSignBit;

inline std::uint64_t BitsOf(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

#define ZETH_DENSE_INLINE inline __attribute__((always_inline))

// Vectors of Width doubles, the width of the processor's registers: a wider
// vector would have its comparisons taken apart lane by lane.
template <unsigned Width>
struct CLaneTypes;

template <>
struct CLaneTypes<2> {
    typedef double Values __attribute__((vector_size(16)));
    typedef std::uint64_t Bits __attribute__((vector_size(16)));
};

template <>
struct CLaneTypes<4> {
    typedef double Values __attribute__((vector_size(32)));
    typedef std::uint64_t Bits __attribute__((vector_size(32)));
};

template <unsigned Width>
struct CLanes {
    using Values = typename CLaneTypes<Width>::Values;
    using Bits = typename CLaneTypes<Width>::Bits;
    static constexpr unsigned kPerBlock = kDenseLanes / Width;

    ZETH_DENSE_INLINE static Values Load(const double* p) {
        Values v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    ZETH_DENSE_INLINE static void Store(double* p, const Values& v) { std::memcpy(p, &v, sizeof v); }
    ZETH_DENSE_INLINE static Bits SplatBits(std::uint64_t x) {
        Bits v;
        for (unsigned l = 0; l < Width; ++l) v[l] = x;
        return v;
    }
    ZETH_DENSE_INLINE static Values Splat(double x) {
        Values v;
        for (unsigned l = 0; l < Width; ++l) v[l] = x;
        return v;
    }
    // The lane numbers first .. first + Width - 1.
    ZETH_DENSE_INLINE static Bits Ids(unsigned first) {
        Bits v;
        for (unsigned l = 0; l < Width; ++l) v[l] = first + l;
        return v;
    }
};

// The buffers of one dense product over an algebra of Size blades.
struct CDenseBuffers {
    double* permuted;          // kDenseLanes copies of the inner operand, Size slots each
    double* sums;              // one slot per output id
    std::uint64_t* blockSign;  // two tables of one sign bit per output block
    double precision;
};

// Which output blocks an outer blade reaches under a product's blade rule.
// Visits every block holding an output that the rule can pair with o; the
// lane test inside a block does the rest.
template <class Rule>
struct DenseBlocks;

template <>
struct DenseBlocks<GeometricRule> {
    static constexpr bool kEveryBlock = true;
    template <class Visit>
    ZETH_DENSE_INLINE static void ForEach(BladeId, BladeId blocks, Visit&& visit) {
        for (BladeId k = 0; k < blocks; ++k) visit(k);
    }
};

// Outputs o | i with i disjoint from o: block indices containing o's.
template <>
struct DenseBlocks<OuterRule> {
    static constexpr bool kEveryBlock = false;
    template <class Visit>
    ZETH_DENSE_INLINE static void ForEach(BladeId oHigh, BladeId blocks, Visit&& visit) {
        const BladeId free = ~oHigh & (blocks - 1);
        BladeId s = 0;
        do {
            visit(oHigh | s);
            s = (s - free) & free;
        } while (s != 0);
    }
};

// Outputs o \ i for i inside o (block indices inside o's), and i \ o for i
// containing o (block indices disjoint from o's); block 0 is both.
template <>
struct DenseBlocks<InnerRule> {
    static constexpr bool kEveryBlock = false;
    template <class Visit>
    ZETH_DENSE_INLINE static void ForEach(BladeId oHigh, BladeId blocks, Visit&& visit) {
        BladeId s = 0;
        do {
            visit(s);
            s = (s - oHigh) & oHigh;
        } while (s != 0);
        const BladeId free = ~oHigh & (blocks - 1);
        for (BladeId t = (0 - free) & free; t != 0; t = (t - free) & free) visit(t);
    }
};

// All-ones in the lanes whose pair (o, i) the rule keeps (the rules are
// symmetric in their two blades).
template <class Rule, class Bits>
ZETH_DENSE_INLINE Bits ContributingLanes(std::uint64_t o, const Bits& i) {
    if constexpr (std::is_same_v<Rule, OuterRule>) {
        return Bits((i & o) == 0);
    } else {
        const Bits common = i & o;
        const Bits nested = Bits(common == o) | Bits(common == i);
        return Bits(i != 0) & nested;  // o itself is not 0 here
    }
}

// Adds the terms of every outer blade to buffers.sums, Width lanes at a time.
// OuterIsLeft says whether the outer blades stand on the left of the product;
// OuterFlip negates by the outer blade.
template <unsigned Width, class Rule, class OuterFlip, bool OuterIsLeft, class Blade, class Map>
ZETH_DENSE_INLINE void DenseProductLoop(const Map& outer, const Map& inner, const CDenseBuffers& buffers) {
    using Lanes = CLanes<Width>;
    using Values = typename Lanes::Values;
    using Bits = typename Lanes::Bits;
    constexpr unsigned kParts = Lanes::kPerBlock;
    constexpr BladeId kSize = AlgebraOf<Blade>::BladeCount;
    constexpr BladeId kBlocks = kSize >> kDenseLaneBits;
    constexpr BladeId kLaneMask = kDenseLanes - 1;
    const Values precision = Lanes::Splat(buffers.precision);
    const Bits absMask = Lanes::SplatBits(~kSignBit);
    const Values negativeZero = Lanes::Splat(-0.0);
    double* const sums = buffers.sums;
    std::uint64_t tableKey[2] = {~std::uint64_t(0), ~std::uint64_t(0)};  // no valid key

    for (const auto& entry : outer) {
        // Copies, so that the stores to the sums need not reload them.
        const BladeId o = entry.first;
        const double oc = entry.second;
        const BladeId word = OuterIsLeft ? GeometricSignWord<Blade>(o) : GeometricSignWordRight<Blade>(o);
        const bool flip = OuterFlip::template Negates<Blade>(o);
        if (!std::isfinite(oc)) {
            for (const auto& [i, ic] : inner) {
                if (!(OuterIsLeft ? Rule::Contributes(o, i) : Rule::Contributes(i, o))) continue;
                const double product = OuterIsLeft ? ic * oc : oc * ic;
                const double term = Arith::NegateIf(product, Parity(i & word) != flip);
                if (!IsWithinPrecision(term, buffers.precision)) sums[o ^ i] += term;
            }
            continue;
        }
        if constexpr (std::is_same_v<Rule, InnerRule>) {
            if (o == 0) continue;  // a scalar has no inner product
        }
        const BladeId oLow = o & kLaneMask;
        const BladeId oHigh = o >> kDenseLaneBits;
        const BladeId wHigh = word >> kDenseLaneBits;

        // Sign bit of each lane from the low bits of i = o ^ c.
        Bits iLow[kParts];
        Bits laneSign[kParts];
        for (unsigned part = 0; part < kParts; ++part) {
            iLow[part] = Lanes::Ids(part * Width) ^ std::uint64_t(oLow);
            const Bits low = iLow[part] & std::uint64_t(word & kLaneMask);
            laneSign[part] = (((low ^ (low >> 1) ^ (low >> 2)) & 1) ^ std::uint64_t(flip)) << 63;
        }

        // Sign bit of each block from the high bits of i: Parity((oHigh ^ k) & wHigh),
        // built by doubling over the bits of k. It depends on o's high bits and
        // on the parity of its low bits only (for the left blade on the outside
        // on the high bits alone), so two tables serve all outer blades in turn.
        std::uint64_t* blockSign = nullptr;
        if constexpr (DenseBlocks<Rule>::kEveryBlock) {
            const unsigned slot = Parity(oLow) ? 1 : 0;
            blockSign = buffers.blockSign + std::size_t(slot) * kBlocks;
            const std::uint64_t key = (std::uint64_t(oHigh) << 32) | wHigh;
            if (tableKey[slot] != key) {
                tableKey[slot] = key;
                blockSign[0] = std::uint64_t(Parity(oHigh & wHigh)) << 63;
                for (BladeId half = 1, j = 0; half < kBlocks; half <<= 1, ++j) {
                    const std::uint64_t bit = std::uint64_t((wHigh >> j) & 1) << 63;
                    for (BladeId k = 0; k < half; ++k) blockSign[half + k] = blockSign[k] ^ bit;
                }
            }
        }

        const Values coefficient = Lanes::Splat(oc);
        const double* copy = buffers.permuted + std::size_t(oLow) * kSize;
        DenseBlocks<Rule>::ForEach(oHigh, kBlocks, [&](BladeId k) __attribute__((always_inline)) {
            const BladeId c0 = k << kDenseLaneBits;
            const BladeId iBase = (o ^ c0) & ~kLaneMask;
            std::uint64_t blockBit;
            if constexpr (DenseBlocks<Rule>::kEveryBlock) {
                blockBit = blockSign[k];
            } else {
                blockBit = std::uint64_t(Parity((oHigh ^ k) & wHigh)) << 63;
            }
#pragma GCC unroll 4
            for (unsigned part = 0; part < kParts; ++part) {
                const Values values = Lanes::Load(copy + iBase + part * Width);
                const Values product = OuterIsLeft ? values * coefficient : coefficient * values;
                const Bits term = Bits(product) ^ (laneSign[part] ^ blockBit);
                Values kept;
                if constexpr (DenseBlocks<Rule>::kEveryBlock) {
                    kept = Values(term & absMask) <= precision ? negativeZero : Values(term);
                } else {
                    const Bits dropped = Bits(Values(term & absMask) <= precision) |
                                         ~ContributingLanes<Rule>(o, iLow[part] ^ std::uint64_t(iBase));
                    kept = Values((term & ~dropped) | (Bits(negativeZero) & dropped));
                }
                double* sum = sums + c0 + part * Width;
                Lanes::Store(sum, Lanes::Load(sum) + kept);
            }
        });
    }
}

// The loop compiled for the baseline target and, where the compiler can, for
// AVX2; the wider form is chosen once, from the processor.
template <class Rule, class OuterFlip, bool OuterIsLeft, class Blade, class Map>
void DenseProductLoopBaseline(const Map& outer, const Map& inner, const CDenseBuffers& buffers) {
    DenseProductLoop<2, Rule, OuterFlip, OuterIsLeft, Blade>(outer, inner, buffers);
}

#if defined(__GNUC__) && defined(__x86_64__)
#define ZETH_DENSE_AVX2 1
template <class Rule, class OuterFlip, bool OuterIsLeft, class Blade, class Map>
__attribute__((target("avx2"))) void DenseProductLoopAvx2(const Map& outer, const Map& inner,
                                                          const CDenseBuffers& buffers) {
    DenseProductLoop<4, Rule, OuterFlip, OuterIsLeft, Blade>(outer, inner, buffers);
}

#else
#define ZETH_DENSE_AVX2 0
#endif

// Widest: the widest loop the processor runs; Baseline: the loop of the
// baseline target (the unit tests compare the two).
enum class DenseLoopWidth { Widest, Baseline };

// Whether the dense kernel computes out := outer o inner faster than the
// term-by-term loop: it pays per outer blade for every block of the algebra
// and once per call for the lane-permuted copies, and the term-by-term loop
// pays per stored pair.
template <class Blade>
bool DenseProductPays(std::size_t outerSize, std::size_t innerSize) {
    constexpr std::size_t kSize = AlgebraOf<Blade>::BladeCount;
    if constexpr (AlgebraOf<Blade>::Dim < kDenseLaneBits) return false;
    return outerSize * innerSize * 8 >= outerSize * kSize + 16 * kSize;
}

// out := outer o inner by the dense kernel. Every stored id of the three
// multivectors lies in the algebra, out's precision is not negative, and
// both operands hold entries. out's entries stay stored (set to 0 before the
// terms arrive); afterwards the coefficients whose id FinalFlip negates are
// negated, and out is pruned when prune is set.
template <class Rule, class OuterFlip, bool OuterIsLeft, class FinalFlip, class MV>
void DenseProductInto(MV& out, const MV& outer, const MV& inner, bool prune,
                      DenseLoopWidth width = DenseLoopWidth::Widest) {
    using Blade = typename MV::blade_type;
    static_assert(std::is_same_v<typename MV::value_type, double>, "the dense kernel sums doubles");
    static_assert(AlgebraOf<Blade>::Dim >= kDenseLaneBits, "the algebra holds at least one block of blades");
    constexpr BladeId kSize = AlgebraOf<Blade>::BladeCount;
    constexpr BladeId kBlocks = kSize >> kDenseLaneBits;
    constexpr std::size_t kDoubles = std::size_t(kDenseLanes + 1) * kSize;
    constexpr std::size_t kWords = (kSize + 63) / 64;

    // Small algebras keep the buffers on the stack, larger ones on the heap.
    constexpr bool kOnStack = kSize <= 64;
    double local[kOnStack ? kDoubles : 1];
    std::uint64_t localSigns[kOnStack ? 2 * kBlocks : 1];
    std::unique_ptr<double[]> heap;
    std::unique_ptr<std::uint64_t[]> heapSigns;
    if constexpr (!kOnStack) {
        heap.reset(new double[kDoubles]);
        heapSigns.reset(new std::uint64_t[2 * kBlocks]);
    }
    double* const storage = kOnStack ? local : heap.get();
    CDenseBuffers buffers{storage, storage + std::size_t(kDenseLanes) * kSize, kOnStack ? localSigns : heapSigns.get(),
                          out.Precision()};

    // Copy 0 is the inner operand itself, 0 where it stores nothing.
    double* const dense = buffers.permuted;
    for (BladeId j = 0; j < kSize; ++j) dense[j] = 0.0;
    for (const auto& [id, value] : inner.Coefficients()) dense[id] = value;
    // Copy k swaps the lanes of copy k - (k & -k) in pairs, quads or halves.
    for (BladeId k = 1; k < kDenseLanes; ++k) {
        const BladeId bit = k & (0 - k);
        const double* from = buffers.permuted + std::size_t(k - bit) * kSize;
        double* copy = buffers.permuted + std::size_t(k) * kSize;
        for (BladeId j = 0; j < kSize; j += 2 * bit) {
            for (BladeId l = 0; l < bit; ++l) {
                copy[j + l] = from[j + bit + l];
                copy[j + bit + l] = from[j + l];
            }
        }
    }
    for (BladeId c = 0; c < kSize; ++c) buffers.sums[c] = -0.0;

    std::uint64_t preStored[kWords] = {};
    for (const auto& entry : out.Coefficients()) preStored[entry.first / 64] |= std::uint64_t(1) << (entry.first % 64);

    const auto& outerMap = outer.Coefficients();
    const auto& innerMap = inner.Coefficients();
#if ZETH_DENSE_AVX2
    if (width != DenseLoopWidth::Baseline && ProcessorHasAvx2()) {
        DenseProductLoopAvx2<Rule, OuterFlip, OuterIsLeft, Blade>(outerMap, innerMap, buffers);
    } else {
        DenseProductLoopBaseline<Rule, OuterFlip, OuterIsLeft, Blade>(outerMap, innerMap, buffers);
    }
#else
    DenseProductLoopBaseline<Rule, OuterFlip, OuterIsLeft, Blade>(outerMap, innerMap, buffers);
#endif

    auto& map = out.Coefficients();
    map.clear();
    std::size_t stored = 0;
    for (BladeId c = 0; c < kSize; ++c) {
        stored += BitsOf(buffers.sums[c]) != kNegativeZeroBits || ((preStored[c / 64] >> (c % 64)) & 1) != 0;
    }
    map.reserve(stored);
    const double p = out.Precision();
    const double* const sums = buffers.sums;
    RunInlined([&map, sums, &preStored, prune, p] {
        for (BladeId c = 0; c < kSize; ++c) {
            double value = sums[c];
            if (BitsOf(value) == kNegativeZeroBits) {
                if (((preStored[c / 64] >> (c % 64)) & 1) == 0) continue;
                value = 0.0;  // stored before, zeroed, and given no term
            }
            value = Arith::NegateIf(value, FinalFlip::template Negates<Blade>(c));
            if (prune && IsWithinPrecision(value, p)) continue;
            map.emplace_back(c, value);
        }
    });
}

#undef ZETH_DENSE_INLINE

}  // namespace Zeth::GA::detail
