// Involutions, grade projection, complement and duals, and division by a scalar.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "blade.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "multivector.hpp"
#include "processor.hpp"

namespace Zeth::GA {

namespace detail {

// The entries of A that Keep(id) accepts, negated where Negates(id) holds,
// with A's precision; when prune is set the results within the precision are
// left out. A copy of A (one block copy), then one pass over the copy.
template <class MV, class Keep, class Negates>
MV TransformEntries(const MV& A, Keep keep, Negates negates, bool prune) {
    const auto p = A.Precision();
    MV result(A);
    auto& map = result.Coefficients();
    // Every value is written in place, and the entries to leave out are
    // erased in a second pass only when there are any: a first pass that also
    // compacted would chain each entry to the test of the one before.
    auto leftOut = [keep, prune, p](BladeId id, auto v) { return !keep(id) || (prune && IsWithinPrecision(v, p)); };
    const bool anyLeftOut = RunCountingBits([&map, negates, leftOut] {
        bool any = false;
        const auto end = map.end();
        for (auto it = map.begin(); it != end; ++it) {
            const auto v = Arith::NegateIf(it->second, negates(it->first));
            it->second = v;
            any |= leftOut(it->first, v);
        }
        return any;
    });
    if (anyLeftOut) EraseIf(map, [leftOut](const auto& entry) { return leftOut(entry.first, entry.second); });
    return result;
}

// The entries of A that Keep(id) accepts, with A's precision; when prune is
// set the ones within the precision are left out. One pass appending in
// ascending id: where few entries are kept (a grade part) this beats
// transforming a copy of all of them.
template <class MV, class Keep>
MV KeepEntries(const MV& A, Keep keep, bool prune) {
    const auto p = A.Precision();
    MV result(p);
    auto& out = result.Coefficients();
    out.reserve(A.Size());
    RunCountingBits([&A, &out, keep, prune, p] {
        for (const auto& [id, value] : A.Coefficients()) {
            if (keep(id) && !(prune && IsWithinPrecision(value, p))) out.emplace_back(id, value);
        }
    });
    return result;
}

// Lambdas rather than functions, so that the loops inline them.
constexpr auto EveryBlade = [](BladeId) { return true; };
constexpr auto NoBlade = [](BladeId) { return false; };

// A copy of A with every coefficient whose id Negates(id) holds negated.
template <class MV, class Negates>
MV CopyNegating(const MV& A, Negates negates) {
    return TransformEntries(A, EveryBlade, negates, false);
}

template <class MV>
MV Reversed(const MV& A, bool prune) {
    using Blade = typename MV::blade_type;
    auto negates = [](BladeId id) { return ReverseSign<Blade>(id); };
    return Guarded("GetReverse", 356, "Error reversing multivector",
                   [&] { return TransformEntries(A, EveryBlade, negates, prune); });
}

template <class MV>
MV Conjugated(const MV& A, bool prune) {
    using Blade = typename MV::blade_type;
    auto negates = [](BladeId id) { return ConjugateSign<Blade>(id); };
    return Guarded("GetConjugate", 390, "Error conjugating multivector",
                   [&] { return TransformEntries(A, EveryBlade, negates, prune); });
}

template <class MV>
MV GradePart(const MV& A, long long k, bool prune) {
    return Guarded("GetGradeProjection", 630, "Error getting grade projection", [&] {
        return KeepEntries(A, [k](BladeId id) { return Grade(id) == k; }, prune);
    });
}

// Moves every blade c of a to its complement id c XOR (2^Dim - 1), negated
// when Negates(c) holds, and prunes with a's precision.
template <class MV, class Negates>
MV MapToComplement(const MV& a, Negates negates) {
    using Blade = typename MV::blade_type;
    constexpr BladeId kPseudoscalar = AlgebraOf<Blade>::Pseudoscalar;
    const auto p = a.Precision();
    MV result(p);
    auto& out = result.Coefficients();
    out.reserve(a.Size());
    auto emit = [&out, p, negates](BladeId c, typename MV::value_type v) {
        const auto value = Arith::NegateIf(v, negates(c));
        if (!IsWithinPrecision(value, p)) out.emplace_back(c ^ kPseudoscalar, value);
    };
    if (a.InAlgebra()) {
        // On the blades of the algebra the complement reverses the id order.
        RunCountingBits([&a, &emit] {
            for (auto it = a.Coefficients().rbegin(); it != a.Coefficients().rend(); ++it) emit(it->first, it->second);
        });
        return result;
    }
    std::vector<std::pair<BladeId, typename MV::value_type>> entries(a.Coefficients().begin(), a.Coefficients().end());
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) {
        return (x.first ^ kPseudoscalar) < (y.first ^ kPseudoscalar);
    });
    for (const auto& [c, value] : entries) emit(c, value);
    return result;
}

}  // namespace detail

template <class MV>
MV GetReverse(const MV& A) {
    return detail::Reversed(A, false);
}

template <class MV>
MV GetConjugate(const MV& A) {
    return detail::Conjugated(A, false);
}

// The entries of A of grade k, exactly as stored; A's precision.
template <class MV>
MV GetGradeProjection(const MV& A, long long k) {
    return detail::GradePart(A, k, false);
}

// A with every coefficient divided by s (integers truncate toward zero).
template <class T, class Blade>
CDynamicMultivector<T, Blade> operator/(const CDynamicMultivector<T, Blade>& A,
                                        typename CDynamicMultivector<T, Blade>::value_type s) {
    auto result = Guarded("operator/", 1262, "Error evaluating division of multivector by scalar",
                          [&] { return CDynamicMultivector<T, Blade>(A); });
    for (auto& entry : result.Coefficients()) entry.second = Arith::Div(entry.second, s);
    return result;
}

// The reverse, conjugate and grade part, pruned in the same pass: the same
// entries as the function and Prune after it, and the same error texts.
template <class MV>
MV rev_body(const MV& a) {
    return detail::Reversed(a, true);
}

template <class MV>
MV conj_body(const MV& a) {
    return detail::Conjugated(a, true);
}

template <class MV>
MV grade_proj_body(const MV& a, std::uint32_t grade) {
    return detail::GradePart(a, grade, true);
}

template <class MV>
MV complement_body(const MV& a) {
    return detail::MapToComplement(a, detail::NoBlade);
}

// a I^-1: the sign of e_c I, flipped once more by the sign of I I. With I
// fixed, the sign of e_c I is the parity of c under one word.
template <class MV>
MV dual_body(const MV& a) {
    using Blade = typename MV::blade_type;
    constexpr BladeId I = AlgebraOf<Blade>::Pseudoscalar;
    constexpr bool kSquareNegates = BladeProduct_GP<Blade>(I, I).negate;
    constexpr BladeId kWord = GeometricSignWordRight<Blade>(I);
    return detail::MapToComplement(a, [](BladeId c) { return Parity(c & kWord) != kSquareNegates; });
}

// I a: the sign of I e_c, the parity of c under one word.
template <class MV>
MV ldual_body(const MV& a) {
    using Blade = typename MV::blade_type;
    constexpr BladeId kWord = GeometricSignWord<Blade>(AlgebraOf<Blade>::Pseudoscalar);
    return detail::MapToComplement(a, [](BladeId c) { return Parity(c & kWord); });
}

}  // namespace Zeth::GA
