// Factorisation of a blade of grade h into h unit vectors.
//
// Each pass finds a vector f in the blade R that is left to factor, pairs it
// with a partner vector that is not null, and peels it off: R becomes
// (partner . R) / d, d the metric product of f and its partner, so that R is
// f ^ R' up to scale. f is found by contracting R with the basis blades of
// grade h - 1 in ascending id; when every contraction is negligible it is taken
// from the null space of the map x -> x ^ R. The remaining vector is the last
// factor. Every factor is divided by its plain Euclidean norm.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "blade.hpp"
#include "blade_measures.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "involutions.hpp"
#include "matrix.hpp"
#include "multivector.hpp"
#include "products.hpp"

namespace Zeth::GA {

namespace detail {

// The basis vector e_(j+1) with the coefficient 1 and the given precision.
template <class MV>
MV BasisVector(unsigned j, typename MV::value_type precision) {
    MV e(precision);
    e.Coefficients().emplace(BladeId(1) << j, typename MV::value_type(1));
    return e;
}

// The first contraction e_k . R, k of grade h - 1 in ascending id, whose sum
// of squares lies outside R's precision. A single basis blade on the left
// sends distinct blades of R to distinct ids, so every kept term is one
// coefficient of R with its sign, unsummed; only the order of the sum of
// squares needs the terms sorted by id.
template <class MV>
std::optional<MV> ContractionFactor(const MV& R, unsigned h) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    constexpr std::uint64_t kBladeCount = AlgebraOf<Blade>::BladeCount;
    std::vector<std::pair<BladeId, T>> terms;
    terms.reserve(R.Size());
    // Gosper's step walks the ids of one grade in ascending order.
    for (std::uint64_t k = (std::uint64_t(1) << (h - 1)) - 1; k < kBladeCount;) {
        terms.clear();
        const BladeId blade = BladeId(k);
        for (const auto& [id, value] : R.Coefficients()) {
            if (!InnerProductContributes(blade, id)) continue;
            const T term = Arith::NegateIf(value, BladeProduct_IP<Blade>(blade, id).negate);
            if (!R.IsWithinPrecision(term)) terms.emplace_back(blade ^ id, term);
        }
        std::sort(terms.begin(), terms.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
        T sum = T(0);
        for (const auto& term : terms) sum = Arith::MulAdd(term.second, term.second, sum);
        if (!R.IsWithinPrecision(sum)) {
            MV f(R.Precision());
            auto& out = f.Coefficients();
            out.reserve(terms.size());
            for (const auto& term : terms) out.emplace_hint(out.end(), term.first, term.second);
            return f;
        }
        const std::uint64_t low = k & (0 - k);
        const std::uint64_t ripple = k + low;
        k = (((ripple ^ k) >> 2) / low) | ripple;
    }
    return std::nullopt;
}

template <class T>
bool HasLargerMagnitude(T x, T y) {
    if constexpr (std::is_integral_v<T>) {
        // Magnitudes compared unsigned, so the most negative value has one.
        using U = Arith::Unsigned<T>;
        const U mx = x < 0 ? U(0) - U(x) : U(x);
        const U my = y < 0 ? U(0) - U(y) : U(y);
        return mx > my;
    } else {
        return std::fabs(x) > std::fabs(y);
    }
}

// A vector f with f ^ R negligible, from the null space of the matrix whose
// column j holds the coefficients of e_(j+1) ^ R on the blades of grade h + 1
// (rows in ascending id). Gauss-Jordan reduction with R's precision as pivot
// threshold; f = e_g - sum of M[row_j][g] e_j over the pivot columns j, g the
// first column without a pivot.
template <class MV>
MV NullSpaceFactor(const MV& R, unsigned h) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    constexpr unsigned n = AlgebraOf<Blade>::Dim;
    constexpr BladeId kBladeCount = AlgebraOf<Blade>::BladeCount;
    const T p = R.Precision();

    std::vector<BladeId> rows;
    for (BladeId id = 1; id < kBladeCount; ++id) {
        if (Grade(id) == h + 1) rows.push_back(id);
    }
    CMatrix<T> M;
    M.SetShape({rows.size(), n});
    for (const auto& [id, value] : R.Coefficients()) {
        if (id >= kBladeCount || Grade(id) != h) continue;
        for (unsigned j = 0; j < n; ++j) {
            const BladeId e = BladeId(1) << j;
            if (id & e) continue;
            const T term = Arith::NegateIf(value, ReorderSign<Blade>(e, id));
            if (IsWithinPrecision(term, p)) continue;
            const auto row = std::lower_bound(rows.begin(), rows.end(), id | e) - rows.begin();
            M.At(std::size_t(row), j) = term;
        }
    }

    std::vector<std::optional<std::size_t>> pivotRow(n);
    std::size_t l = 0;
    // Testing for the last row before each column also covers a matrix
    // without rows (grade h = Dim), which then has no pivot at all.
    for (unsigned c = 0; c < n && l < rows.size(); ++c) {
        std::size_t best = l;
        for (std::size_t r = l + 1; r < rows.size(); ++r) {
            if (HasLargerMagnitude(M.At(r, c), M.At(best, c))) best = r;
        }
        if (IsWithinPrecision(M.At(best, c), p)) continue;
        if (best != l) {
            for (unsigned k = 0; k < n; ++k) std::swap(M.At(l, k), M.At(best, k));
        }
        const T pivot = M.At(l, c);
        M.At(l, c) = Arith::Div(pivot, pivot);
        for (unsigned k = c + 1; k < n; ++k) M.At(l, k) = Arith::Div(M.At(l, k), pivot);
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const T x = M.At(r, c);
            if (r == l || IsWithinPrecision(x, p)) continue;
            for (unsigned k = c; k < n; ++k) M.At(r, k) = Arith::MulAdd(Arith::Neg(x), M.At(l, k), M.At(r, k));
        }
        pivotRow[c] = l;
        ++l;
    }

    unsigned g = 0;
    while (g < n && pivotRow[g]) ++g;
    if (g == n) ThrowError("FactorizeBlade", 413, "Cannot factorize blade: no factor vector found");
    MV f(p);
    auto& out = f.Coefficients();
    for (unsigned j = 0; j < n; ++j) {
        const T v = j == g ? T(1) : pivotRow[j] ? Arith::Neg(M.At(*pivotRow[j], g)) : T(0);
        if (!IsWithinPrecision(v, p)) out.emplace_hint(out.end(), BladeId(1) << j, v);
    }
    if (f.IsWithinPrecision(SquaredNorm(f))) {
        ThrowError("FactorizeBlade", 413, "Cannot factorize blade: no factor vector found");
    }
    return f;
}

// f itself when it is not null, otherwise the first basis vector on which f
// has a coefficient outside the precision.
template <class MV>
MV PartnerVector(const MV& f) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    if (!f.IsWithinPrecision(ConjugateWeightedSum(f, f))) return f;
    for (unsigned j = 0; j < AlgebraOf<Blade>::Dim; ++j) {
        const BladeId e = BladeId(1) << j;
        const auto it = f.Coefficients().find(e);
        const T value = it == f.Coefficients().end() ? T(0) : it->second;
        if (!f.IsWithinPrecision(Arith::NegateIf(value, ConjugateSign<Blade>(e)))) {
            return BasisVector<MV>(j, f.Precision());
        }
    }
    ThrowError("FactorizeBlade", 446, "Cannot factorize blade: factor has no non-null partner vector");
}

}  // namespace detail

// The h unit vectors of a blade B of grade h, in the order found; their outer
// product in that order is B over the product of their norms. Factors are not
// pruned. Every object carries B's precision.
template <class MV>
std::vector<MV> FactorizeBlade(const MV& B) {
    using T = typename MV::value_type;
    return Guarded("FactorizeBlade", 481, "Error factorizing blade", [&] {
        const std::optional<unsigned> grade =
            UniformGrade(B, 200, "All non-zero components of the blade must be of the same grade");
        if (!grade || *grade == 0) ThrowError("FactorizeBlade", 208, "Blade must have grade >= 1");
        std::vector<MV> factors;
        factors.reserve(*grade);
        MV R(B);
        for (unsigned h = *grade; h > 1; --h) {
            std::optional<MV> found = detail::ContractionFactor(R, h);
            const MV f = found ? std::move(*found) : detail::NullSpaceFactor(R, h);
            const MV partner = detail::PartnerVector(f);
            const T d = ConjugateWeightedSum(f, partner);
            MV peeled(B.Precision());
            InnerProductInto(peeled, partner, R);
            R = peeled / d;
            factors.push_back(f / Norm(f));
        }
        const T norm = Norm(R);
        if (norm == 0) {
            ThrowError("FactorizeBlade", 471, "Remaining factor has zero magnitude after peeling off factors");
        }
        factors.push_back(R / norm);
        return factors;
    });
}

}  // namespace Zeth::GA
