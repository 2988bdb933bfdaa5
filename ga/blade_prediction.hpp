// Blade-set prediction: which blades the products of one blade set with
// another can produce (once, or closed under repeated multiplication), which
// blades an operand X of A o X = C may use, and the blade set of a multivector.
//
// Every rule yields the blade a XOR x and decides symmetrically in a and x
// whether a pair gives a term, so the direction flag never changes a result.
// The kernels work a whole mask word at a time: XOR with a fixed blade a moves
// word w to word w XOR (a div 32) and permutes the bits inside a word by
// a mod 32, and each rule keeps, per word, a fixed pattern of bit positions.
// Ids outside the algebra are never members and produce nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "blade.hpp"
#include "blade_mask.hpp"
#include "coefficient.hpp"
#include "multivector.hpp"

namespace Zeth::GA {

namespace detail {

// Bit positions b of a word with bit i of b clear, for i = 0 .. 4.
constexpr std::uint32_t kPositionBitClear[5] = {0x55555555u, 0x33333333u, 0x0f0f0f0fu, 0x00ff00ffu, 0x0000ffffu};

// The word whose bit b is bit (b XOR lo) of w.
constexpr std::uint32_t XorPermuteBits(std::uint32_t w, std::uint32_t lo) {
    for (unsigned i = 0; i < 5; ++i) {
        if ((lo >> i) & 1u) {
            const unsigned shift = 1u << i;
            const std::uint32_t low = kPositionBitClear[i];
            w = ((w & low) << shift) | ((w >> shift) & low);
        }
    }
    return w;
}

// Positions b with b AND lo = 0.
constexpr std::uint32_t DisjointPositions(std::uint32_t lo) {
    std::uint32_t keep = ~std::uint32_t(0);
    for (unsigned i = 0; i < 5; ++i) {
        if ((lo >> i) & 1u) keep &= kPositionBitClear[i];
    }
    return keep;
}

// Positions b that contain lo.
constexpr std::uint32_t SupersetPositions(std::uint32_t lo) {
    std::uint32_t keep = ~std::uint32_t(0);
    for (unsigned i = 0; i < 5; ++i) {
        if ((lo >> i) & 1u) keep &= ~kPositionBitClear[i];
    }
    return keep;
}

// Positions b contained in lo.
constexpr std::uint32_t SubsetPositions(std::uint32_t lo) {
    std::uint32_t keep = ~std::uint32_t(0);
    for (unsigned i = 0; i < 5; ++i) {
        if (!((lo >> i) & 1u)) keep &= kPositionBitClear[i];
    }
    return keep;
}

enum class PredictionRule { Geometric, Inner, Outer };

// The positions of word w that hold blades x for which the rule gives a term
// with the blade a (a in the algebra).
template <PredictionRule Rule>
constexpr std::uint32_t RulePositions(BladeId a, std::uint32_t w) {
    const std::uint32_t hi = a / 32;
    const std::uint32_t lo = a % 32;
    if constexpr (Rule == PredictionRule::Geometric) {
        return ~std::uint32_t(0);
    } else if constexpr (Rule == PredictionRule::Outer) {
        return (w & hi) == 0 ? DisjointPositions(lo) : 0;
    } else {
        if (a == 0) return 0;
        std::uint32_t keep = 0;
        if ((w & hi) == hi) keep |= SupersetPositions(lo);
        if ((w & ~hi) == 0) keep |= SubsetPositions(lo);
        if (w == 0) keep &= ~std::uint32_t(1);  // the scalar gives no inner-product term
        return keep;
    }
}

// out += { a XOR x : x in X, the rule gives a term for (a, x) }.
template <PredictionRule Rule, class Blade>
void AccumulateProducts(CBladeMask<Blade>& out, BladeId a, const CBladeMask<Blade>& X) {
    using Mask = CBladeMask<Blade>;
    if (a >= Mask::kCandidates) return;
    const std::uint32_t hi = a / 32;
    const std::uint32_t lo = a % 32;
    for (std::size_t w = 0; w < Mask::kWords; ++w) {
        const std::uint32_t from = X.words[w] & RulePositions<Rule>(a, std::uint32_t(w));
        if (from != 0) out.words[w ^ hi] |= XorPermuteBits(from, lo) & Mask::kBitsInUse;
    }
}

// out += { x : the rule gives a term for (a, x) and a XOR x is in C }.
template <PredictionRule Rule, class Blade>
void AccumulateOperands(CBladeMask<Blade>& out, BladeId a, const CBladeMask<Blade>& C) {
    using Mask = CBladeMask<Blade>;
    if (a >= Mask::kCandidates) return;
    const std::uint32_t hi = a / 32;
    const std::uint32_t lo = a % 32;
    for (std::size_t w = 0; w < Mask::kWords; ++w) {
        const std::uint32_t landing = XorPermuteBits(C.words[w ^ hi], lo);
        out.words[w] |= landing & RulePositions<Rule>(a, std::uint32_t(w)) & Mask::kBitsInUse;
    }
}

template <class Blade>
std::vector<BladeId> MaskToIds(const CBladeMask<Blade>& mask) {
    std::vector<BladeId> ids;
    ids.reserve(mask.Count());
    ForEachMember(mask, [&](std::uint32_t, BladeId id) { ids.push_back(id); });
    return ids;
}

// The blades of A as a list: the stored ids of a multivector (zeros
// included) or the members of a mask, ascending.
template <class T, class Blade>
std::vector<BladeId> StoredIds(const CDynamicMultivector<T, Blade>& a) {
    std::vector<BladeId> ids;
    ids.reserve(a.Size());
    for (const auto& entry : a.Coefficients()) ids.push_back(entry.first);
    return ids;
}

// Forward prediction over the blades aIds of A: one pass, or, with complete,
// passes that feed the result back as the second set until it stops growing.
// The starting set X belongs to the result only when some product gives it.
template <PredictionRule Rule, class Blade>
std::vector<BladeId> PredictProducts(const std::vector<BladeId>& aIds, const CBladeMask<Blade>& X, bool complete) {
    CBladeMask<Blade> out;
    if (!complete) {
        for (const BladeId a : aIds) AccumulateProducts<Rule>(out, a, X);
        return MaskToIds(out);
    }
    if (aIds.empty()) return {};
    CBladeMask<Blade> Y = X;
    while (true) {
        const CBladeMask<Blade> previous = out;
        for (const BladeId a : aIds) AccumulateProducts<Rule>(out, a, Y);
        Y = out;
        if (out == previous) break;
    }
    return MaskToIds(out);
}

template <PredictionRule Rule, class Blade>
std::vector<BladeId> PredictOperands(const std::vector<BladeId>& aIds, const std::vector<BladeId>& cIds) {
    const CBladeMask<Blade> A = MakeBladeMask<Blade>(aIds);
    const CBladeMask<Blade> C = MakeBladeMask<Blade>(cIds);
    CBladeMask<Blade> out;
    ForEachMember(A, [&](std::uint32_t, BladeId a) { AccumulateOperands<Rule>(out, a, C); });
    return MaskToIds(out);
}

}  // namespace detail

// out += { a XOR x : x in X }. leftToRight only orders the operands of the
// rule; the blade added is the same either way.
template <class Blade>
void AccumulateBladeMask_GP(CBladeMask<Blade>& out, BladeId a, const CBladeMask<Blade>& X, bool leftToRight) {
    (void)leftToRight;
    detail::AccumulateProducts<detail::PredictionRule::Geometric>(out, a, X);
}

// out += { a XOR x : x in X, a AND x = 0 }.
template <class Blade>
void AccumulateBladeMask_OP(CBladeMask<Blade>& out, BladeId a, const CBladeMask<Blade>& X, bool leftToRight) {
    (void)leftToRight;
    detail::AccumulateProducts<detail::PredictionRule::Outer>(out, a, X);
}

// The inner-product step (a and x non-zero, one containing the other); it has
// no named kernel of its own.
template <class Blade>
void AccumulateBladeMaskInner(CBladeMask<Blade>& out, BladeId a, const CBladeMask<Blade>& X, bool leftToRight) {
    (void)leftToRight;
    detail::AccumulateProducts<detail::PredictionRule::Inner>(out, a, X);
}

// Forward prediction with A the stored ids of a multivector.

template <class T, class Blade>
std::vector<BladeId> product_blade_mask_gp_body(const CDynamicMultivector<T, Blade>& a,
                                                const std::vector<BladeId>& col_ids, bool left_to_right,
                                                bool complete) {
    (void)left_to_right;
    return detail::PredictProducts<detail::PredictionRule::Geometric>(detail::StoredIds(a),
                                                                      MakeBladeMask<Blade>(col_ids), complete);
}

template <class T, class Blade>
std::vector<BladeId> product_blade_mask_ip_body(const CDynamicMultivector<T, Blade>& a,
                                                const std::vector<BladeId>& col_ids, bool left_to_right,
                                                bool complete) {
    (void)left_to_right;
    return detail::PredictProducts<detail::PredictionRule::Inner>(detail::StoredIds(a),
                                                                  MakeBladeMask<Blade>(col_ids), complete);
}

template <class T, class Blade>
std::vector<BladeId> product_blade_mask_op_body(const CDynamicMultivector<T, Blade>& a,
                                                const std::vector<BladeId>& col_ids, bool left_to_right,
                                                bool complete) {
    (void)left_to_right;
    return detail::PredictProducts<detail::PredictionRule::Outer>(detail::StoredIds(a),
                                                                  MakeBladeMask<Blade>(col_ids), complete);
}

// Forward prediction with A given as ids.

template <class Blade>
std::vector<BladeId> product_blade_mask_gp_a_body(const std::vector<BladeId>& a_ids,
                                                  const std::vector<BladeId>& col_ids, bool left_to_right,
                                                  bool complete) {
    (void)left_to_right;
    return detail::PredictProducts<detail::PredictionRule::Geometric>(
        detail::MaskToIds(MakeBladeMask<Blade>(a_ids)), MakeBladeMask<Blade>(col_ids), complete);
}

template <class Blade>
std::vector<BladeId> product_blade_mask_ip_a_body(const std::vector<BladeId>& a_ids,
                                                  const std::vector<BladeId>& col_ids, bool left_to_right,
                                                  bool complete) {
    (void)left_to_right;
    return detail::PredictProducts<detail::PredictionRule::Inner>(detail::MaskToIds(MakeBladeMask<Blade>(a_ids)),
                                                                  MakeBladeMask<Blade>(col_ids), complete);
}

template <class Blade>
std::vector<BladeId> product_blade_mask_op_a_body(const std::vector<BladeId>& a_ids,
                                                  const std::vector<BladeId>& col_ids, bool left_to_right,
                                                  bool complete) {
    (void)left_to_right;
    return detail::PredictProducts<detail::PredictionRule::Outer>(detail::MaskToIds(MakeBladeMask<Blade>(a_ids)),
                                                                  MakeBladeMask<Blade>(col_ids), complete);
}

// Inverse prediction: every x for which some a of A gives a term landing in C.

template <class Blade>
std::vector<BladeId> product_blade_mask_inv_gp_body(const std::vector<BladeId>& a_ids,
                                                    const std::vector<BladeId>& c_ids, bool left_to_right) {
    (void)left_to_right;
    return detail::PredictOperands<detail::PredictionRule::Geometric, Blade>(a_ids, c_ids);
}

template <class Blade>
std::vector<BladeId> product_blade_mask_inv_ip_body(const std::vector<BladeId>& a_ids,
                                                    const std::vector<BladeId>& c_ids, bool left_to_right) {
    (void)left_to_right;
    return detail::PredictOperands<detail::PredictionRule::Inner, Blade>(a_ids, c_ids);
}

template <class Blade>
std::vector<BladeId> product_blade_mask_inv_op_body(const std::vector<BladeId>& a_ids,
                                                    const std::vector<BladeId>& c_ids, bool left_to_right) {
    (void)left_to_right;
    return detail::PredictOperands<detail::PredictionRule::Outer, Blade>(a_ids, c_ids);
}

// The stored ids of a, ascending; with only_nonzero, those whose coefficient
// lies outside a's precision (NaN included). Ids outside the algebra are not
// members of a blade set and are left out.
template <class T, class Blade>
std::vector<BladeId> blade_mask_body(const CDynamicMultivector<T, Blade>& a, bool only_nonzero) {
    CBladeMask<Blade> mask;
    for (const auto& [id, c] : a.Coefficients()) {
        if (id >= CBladeMask<Blade>::kCandidates) break;
        if (only_nonzero && a.IsWithinPrecision(c)) continue;
        mask.words[id / 32] |= std::uint32_t(1) << (id % 32);
    }
    return detail::MaskToIds(mask);
}

}  // namespace Zeth::GA
