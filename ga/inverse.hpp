// The general inverse of a multivector and the modular linear solver.
//
// The inverse solves A X = 1 for X (A on the left) over the smallest blade set
// that the geometric product with A can reach: the geometric-product matrix of
// A over that set goes through Gaussian elimination and back-substitution.
// solve_mod solves A X = Y modulo m over the blade sets the caller names.
//
// Ids outside the algebra have no place in a blade mask, so operands holding
// them are refused before any mask is built.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "blade_mask.hpp"
#include "blade_prediction.hpp"
#include "errors.hpp"
#include "matrix.hpp"
#include "matrix_conversion.hpp"
#include "modular.hpp"
#include "multivector.hpp"
#include "product_matrix.hpp"
#include "solvers.hpp"

namespace Zeth::GA {

namespace detail {

template <class T, class Blade>
void RequireAlgebraIds(const CDynamicMultivector<T, Blade>& x, const char* text) {
    if (!x.InAlgebra()) throw std::runtime_error(text);
}

// True when some coefficient lies outside the multivector's own precision.
template <class T, class Blade>
bool HasSignificantEntry(const CDynamicMultivector<T, Blade>& x) {
    for (const auto& entry : x.Coefficients()) {
        if (!x.IsWithinPrecision(entry.second)) return true;
    }
    return false;
}

// The ids of the entries outside the precision.
template <class T, class Blade>
CBladeMask<Blade> SignificantIds(const CDynamicMultivector<T, Blade>& x) {
    std::vector<BladeId> ids;
    for (const auto& [id, value] : x.Coefficients()) {
        if (!x.IsWithinPrecision(value)) ids.push_back(id);
    }
    return MakeBladeMask<Blade>(ids);
}

// The blade set reached from the seed by repeated geometric products with
// every stored blade of A, whatever its coefficient: all XOR combinations of
// A's ids once the seed is one of them. Ends after at most 2^Dim + 1 passes,
// since the set only grows.
template <class T, class Blade>
CBladeMask<Blade> InverseBladeClosure(const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& seed) {
    CBladeMask<Blade> reached;
    CBladeMask<Blade> from = seed;
    for (;;) {
        const CBladeMask<Blade> before = reached;
        for (const auto& entry : A.Coefficients()) AccumulateBladeMask_GP(reached, entry.first, from, true);
        if (reached == before) return reached;
        from = reached;
    }
}

// Solves A X = 1 over A's blade closure and writes X into R. solve(perm, M, B)
// runs elimination and back-substitution and returns the first non-zero
// status. False when the system has no solution or A has no significant entry.
template <class T, class Blade, class Solve>
bool SolveUnitEquation(CDynamicMultivector<T, Blade>& R, const CDynamicMultivector<T, Blade>& A, Solve&& solve) {
    const CBladeMask<Blade> seed = SignificantIds(A);
    if (seed.Count() == 0) return false;
    const CBladeMask<Blade> G = InverseBladeClosure(A, seed);
    CDynamicMultivector<T, Blade> one;
    one.AccumulateTerm(0, T(1));
    CMatrix<T> M;
    EvalProductMatrix_GP(M, A, G, G, G, true, kInvolutionNone, kInvolutionNone);
    CMatrix<T> B;
    ToMatrix(B, one, G);
    RowIndexList perm;
    if (solve(perm, M, B) != kSolveSuccess) return false;
    ToMultivector(R, SortRows(B, perm), G);
    return true;
}

}  // namespace detail

// The inverse of a, floating point. A multivector without a coefficient
// outside its precision, or whose product matrix is singular, is not
// invertible; that text never carries the context line of the guard.
template <class T, class Blade, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
CDynamicMultivector<T, Blade> Inverse(const CDynamicMultivector<T, Blade>& a) {
    CDynamicMultivector<T, Blade> R;
    if (!detail::HasSignificantEntry(a)) throw std::runtime_error("Multivector is not invertible");
    detail::RequireAlgebraIds(a, "inv: blade id outside the algebra");
    const bool solved = Guarded("Inverse", 149, "Error in multivector inverse calculation.", [&] {
        return detail::SolveUnitEquation(R, a, [](RowIndexList& perm, CMatrix<T>& M, CMatrix<T>& B) {
            const SolveStatus status = GaussElimination(perm, M, B);
            return status != kSolveSuccess ? status : TriangularBackSub(perm, M, B);
        });
    });
    if (!solved) throw std::runtime_error("Multivector is not invertible");
    R.Prune();
    return R;
}

// The inverse of a modulo mod, with coefficients in the half range. a is
// reduced first; one whose reduced coefficients are all 0 (a multiple of mod,
// or anything modulo 1) is reported as not invertible rather than answered
// with an empty multivector.
template <class T, class Blade, std::enable_if_t<std::is_integral_v<T>, int> = 0>
CDynamicMultivector<T, Blade> Inverse(const CDynamicMultivector<T, Blade>& a, std::uint32_t mod) {
    const std::string failure = "Multivector is not invertible modulo " + std::to_string(mod);
    CDynamicMultivector<T, Blade> R(T(0));
    if (!detail::HasSignificantEntry(a)) throw std::runtime_error(failure);
    detail::RequireAlgebraIds(a, "inv: blade id outside the algebra");
    const T m = T(mod);
    const bool solved = Guarded("Inverse", 149, "Error in multivector inverse calculation.", [&] {
        CDynamicMultivector<T, Blade> A = a;
        for (auto& entry : A.Coefficients()) entry.second = ReduceHalfSpace(entry.second, m);
        return detail::SolveUnitEquation(R, A, [m](RowIndexList& perm, CMatrix<T>& M, CMatrix<T>& B) {
            const SolveStatus status = GaussElimination(perm, M, B, m);
            return status != kSolveSuccess ? status : TriangularBackSub(perm, M, B, m);
        });
    });
    if (!solved) throw std::runtime_error(failure);
    R.Prune();
    return R;
}

// X on the col_ids blades with (wA X) = wY modulo m on the row_ids blades.
// The inputs enter unreduced; only systems with as many distinct row ids as
// column ids can succeed.
template <class MV>
MV solve_mod_body(const MV& wA, const MV& wY, const std::vector<BladeId>& col_ids,
                  const std::vector<BladeId>& row_ids, std::uint32_t modulus) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    detail::RequireAlgebraIds(wA, "solve_mod: blade id outside the algebra");
    detail::RequireAlgebraIds(wY, "solve_mod: blade id outside the algebra");
    const T m = T(modulus);
    const CBladeMask<Blade> C = MakeBladeMask<Blade>(col_ids);
    const CBladeMask<Blade> Rm = MakeBladeMask<Blade>(row_ids);
    CMatrix<T> M;
    EvalProductMatrix_GP(M, wA, C, Rm, true, kInvolutionNone, kInvolutionNone);
    CMatrix<T> Y;
    ToMatrix(Y, wY, Rm);
    RowIndexList perm;
    if (GaussElimination(perm, M, Y, m) != kSolveSuccess) {
        throw std::runtime_error("solve_mod: system has no unique solution");
    }
    if (TriangularBackSub(perm, M, Y, m) != kSolveSuccess) {
        throw std::runtime_error("solve_mod: back-substitution failed");
    }
    MV result(T(0));
    ToMultivector(result, SortRows(Y, perm), C);
    result.Prune();
    return result;
}

}  // namespace Zeth::GA
