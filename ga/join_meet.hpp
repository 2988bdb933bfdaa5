// Join and meet of two blades.
//
// The join factorises the lower-grade operand into unit vectors and wedges
// them one at a time onto the other, always the one whose wedge has the
// largest sum of squares, until no factor adds anything above the precision.
// The meet is the dual of the join of the duals. Both are normalised to unit
// plain (Euclidean) magnitude.
#pragma once

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "blade.hpp"
#include "blade_factorization.hpp"
#include "blade_measures.hpp"
#include "errors.hpp"
#include "involutions.hpp"
#include "multivector.hpp"
#include "products.hpp"

namespace Zeth::GA {

// X I^-1 as dual_body forms it, but without pruning: every stored coefficient
// moves to its complement id with the dual's sign, negligible ones included.
// X's precision.
template <class MV>
MV DualMap(const MV& X) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    constexpr BladeId I = AlgebraOf<Blade>::Pseudoscalar;
    constexpr bool kSquareNegates = BladeProduct_GP<Blade>(I, I).negate;
    std::vector<std::pair<BladeId, T>> entries;
    entries.reserve(X.Size());
    for (const auto& [id, value] : X.Coefficients()) {
        entries.emplace_back(id ^ I, Arith::NegateIf(value, BladeProduct_GP<Blade>(id, I).negate != kSquareNegates));
    }
    // On the blades of the algebra the complement reverses the id order.
    if (X.InAlgebra()) {
        std::reverse(entries.begin(), entries.end());
    } else {
        std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    }
    MV result(X.Precision());
    auto& out = result.Coefficients();
    out.reserve(entries.size());
    for (const auto& [id, value] : entries) out.emplace_hint(out.end(), id, value);
    return result;
}

namespace detail {

// X / ||X||, failing with the caller's line when ||X|| is exactly 0.
template <class MV>
MV Normalized(const MV& X, const char* name, int line, const char* text) {
    const auto norm = Norm(X);
    if (norm == 0) ThrowError(name, line, text);
    return X / norm;
}

}  // namespace detail

// The unit blade of the smallest subspace holding A and B. The grade of an
// operand is that of its first significant coefficient; with equal grades the
// first operand is kept and the second factorised. A scalar or negligible
// operand makes the join the other operand, normalised.
template <class MV>
MV Join(const MV& A, const MV& B) {
    using T = typename MV::value_type;
    const std::optional<BladeId> firstA = FirstSignificantId(A);
    const unsigned gradeA = firstA ? Grade(*firstA) : 0;
    return Guarded("Join", 624, "Error computing blade join", [&] {
        const std::optional<BladeId> firstB = FirstSignificantId(B);
        if (!firstB || gradeA == 0 || *firstB == 0) {
            return detail::Normalized(gradeA != 0 ? A : B, "Join", 554, "Join result has zero magnitude");
        }
        const bool keepB = gradeA < Grade(*firstB);
        MV J(keepB ? B : A);
        std::vector<MV> factors = FactorizeBlade(keepB ? A : B);
        const T t = J.Precision();
        for (;;) {
            T largest = T(0);
            std::size_t chosen = 0;
            for (std::size_t i = 0; i < factors.size(); ++i) {
                MV wedge(t);
                OuterProductInto(wedge, J, factors[i]);
                const T u = SquaredNorm(wedge);
                if (u > largest) {
                    largest = u;
                    chosen = i;
                }
            }
            if (largest <= t) return detail::Normalized(J, "Join", 605, "Join result has zero magnitude");
            const MV unit = factors[chosen] / Norm(factors[chosen]);
            MV wider(t);
            OuterProductInto(wider, J, unit);
            J = wider;
            factors.erase(factors.begin() + std::ptrdiff_t(chosen));
        }
    });
}

// The unit blade of the intersection of A and B: D(Join(D(A), D(B))) with the
// same map D three times, normalised and pruned.
template <class MV>
MV Meet(const MV& A, const MV& B) {
    return Pruned(Guarded("Meet", 682, "Error computing blade meet", [&] {
        const MV J = Join(DualMap(A), DualMap(B));
        return detail::Normalized(DualMap(J), "Meet", 675, "Meet result has zero magnitude");
    }));
}

template <class MV>
MV join_body(const MV& a, const MV& b) {
    return Pruned(Join(a, b));
}

}  // namespace Zeth::GA
