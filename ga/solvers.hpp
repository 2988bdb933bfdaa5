// Linear solving on dense matrices: Gaussian elimination with partial
// pivoting, back-substitution on the triangular result, and gathering the
// solution rows into order.
//
// Rows never move in memory: a RowIndexList records which stored row stands
// at each position of the eliminated system. Two instantiations share the
// loops through an arithmetic policy: floating point (exact zero tests,
// reciprocal-then-multiply, one fused multiply-subtract per update) and
// modular (every result reduced into the half range of m, pivots inverted
// modulo m).
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include "coefficient.hpp"
#include "errors.hpp"
#include "matrix.hpp"
#include "modular.hpp"
#include "row_update.hpp"

namespace Zeth {

using RowIndexList = std::vector<std::size_t>;
using SolveStatus = int;

enum : SolveStatus {
    kSolveSuccess = 0,
    kSolveNoPivot = 1,        // the current column is exactly 0 at and below the current position
    kSolveInconsistent = 2,   // a row beyond the column count has a non-zero right side
    kSolveZeroDiagonal = 3,   // floating point: a diagonal entry is exactly 0.0
    kSolveNotInvertible = 4,  // the pivot or diagonal has no inverse (modulo m)
};

// The inverse of p modulo m (p as ReduceHalfSpace gives it), by the extended
// Euclidean algorithm with truncating division. False when p and m share a
// factor, when p is 0, and with m = 0 for everything but 1 and -1. Every
// remainder and coefficient stays below m in magnitude.
template <class T>
bool InverseModulo(T p, T m, T& inverse) {
    static_assert(std::is_integral_v<T>, "InverseModulo needs integer coefficients");
    if (p == 1 || p == -1) {
        inverse = p;
        return true;
    }
    if (p == 0 || p >= m) return false;
    T r0 = m, r1 = p;
    T t0 = 0, t1 = 1;
    while (r1 != 0 && r1 != 1 && r1 != -1) {
        const T q = r0 / r1;
        const T r2 = r0 - q * r1;
        const T t2 = t0 - q * t1;
        r0 = r1;
        r1 = r2;
        t0 = t1;
        t1 = t2;
    }
    T g = r1, t = t1;
    if (g == 0) {
        g = r0;
        t = t0;
    }
    if (g != 1 && g != -1) return false;
    inverse = ReduceHalfSpace(T(g * t), m);
    return inverse != 0;
}

namespace detail {

// Floating-point arithmetic of the solvers: no tolerance anywhere.
template <class T>
struct CFloatSolveArithmetic {
    static_assert(std::is_floating_point_v<T>, "floating-point coefficients expected");
    static constexpr SolveStatus kDiagonalFailure = kSolveZeroDiagonal;

    using Magnitude = T;
    static Magnitude MagnitudeOf(T x) { return std::fabs(x); }
    static bool IsZero(T x) { return x == T(0); }

    // The reciprocal of a pivot or diagonal entry; false for exactly 0.0.
    bool Invert(T d, T& reciprocal) const {
        if (d == T(0)) return false;
        reciprocal = T(1) / d;
        return true;
    }
    T Factor(T entry, T reciprocal) const { return reciprocal * entry; }
    T Scale(T x, T reciprocal) const { return x * reciprocal; }
    // z - x * f with a single rounding.
    T MulSub(T z, T x, T f) const { return std::fma(-x, f, z); }
    // The elimination update of one row tail: z[j] -= x[j] * f, fused.
    void RowUpdate(T* z, const T* x, T f, std::size_t n) const {
        if constexpr (std::is_same_v<T, double>) {
            FusedRowUpdate(z, x, f, n);
        } else {
            for (std::size_t j = 0; j < n; ++j) z[j] = std::fma(-x[j], f, z[j]);
        }
    }
};

// Modular arithmetic of the solvers. Operands may arrive unreduced (solve_mod
// passes its inputs as they are), so each is reduced before it is multiplied:
// the result is the same member of the half range, and no product leaves the
// 64-bit range. With m = 0 nothing is reduced and arithmetic wraps.
template <class T>
struct CModularSolveArithmetic {
    static_assert(std::is_integral_v<T> && std::is_signed_v<T>, "signed integer coefficients expected");
    static constexpr SolveStatus kDiagonalFailure = kSolveNotInvertible;

    T m;

    // Unsigned, so that the most negative value has a magnitude too.
    using Magnitude = std::make_unsigned_t<T>;
    static Magnitude MagnitudeOf(T x) { return x < 0 ? Magnitude(0) - Magnitude(x) : Magnitude(x); }
    static bool IsZero(T x) { return x == T(0); }

    T Reduce(T x) const { return ReduceHalfSpace(x, m); }
    bool Invert(T d, T& inverse) const { return InverseModulo(Reduce(d), m, inverse); }
    T Factor(T entry, T inverse) const { return Reduce(Arith::Mul(Reduce(entry), inverse)); }
    T Scale(T x, T inverse) const { return Reduce(Arith::Mul(inverse, Reduce(x))); }
    T MulSub(T z, T x, T f) const {
        return Reduce(Arith::Sub(Reduce(z), Arith::Mul(Reduce(x), Reduce(f))));
    }
    void RowUpdate(T* z, const T* x, T f, std::size_t n) const {
        for (std::size_t j = 0; j < n; ++j) z[j] = MulSub(z[j], x[j], f);
    }
};

// Row r of a row-major matrix.
template <class T>
T* RowOf(CMatrix<T>& m, std::size_t r) {
    return m.data.data() + r * m.Cols();
}

template <class T, class Arithmetic>
SolveStatus Eliminate(RowIndexList& perm, CMatrix<T>& M, CMatrix<T>& B, const Arithmetic& arith) {
    M.ToRowMajor();
    B.ToRowMajor();
    const std::size_t rows = M.Rows(), cols = M.Cols(), k = B.Cols();
    if (B.Rows() != rows) ThrowError("GaussElimination", 93, "Row dimensions of the two matrices given differ.");
    perm.resize(rows);
    for (std::size_t i = 0; i < rows; ++i) perm[i] = i;

    const std::size_t steps = rows < cols ? rows : cols;
    for (std::size_t c = 0; c < steps; ++c) {
        // First position of strictly largest magnitude; a NaN never wins.
        typename Arithmetic::Magnitude largest = 0;
        std::size_t q = c;
        for (std::size_t l = c; l < rows; ++l) {
            const auto magnitude = Arithmetic::MagnitudeOf(RowOf(M, perm[l])[c]);
            if (magnitude > largest) {
                largest = magnitude;
                q = l;
            }
        }
        if (largest == 0) return kSolveNoPivot;
        std::swap(perm[c], perm[q]);
        if (c + 1 == rows) continue;

        const T* pivotRow = RowOf(M, perm[c]);
        const T* pivotRight = RowOf(B, perm[c]);
        T inverse;
        if (!arith.Invert(pivotRow[c], inverse)) return kSolveNotInvertible;
        // Every row below is updated, zero entries included: the bits of a
        // floating-point zero update (z - x*0) are part of the result.
        for (std::size_t l = c + 1; l < rows; ++l) {
            T* row = RowOf(M, perm[l]);
            const T f = arith.Factor(row[c], inverse);
            arith.RowUpdate(row + c + 1, pivotRow + c + 1, f, cols - c - 1);
            arith.RowUpdate(RowOf(B, perm[l]), pivotRight, f, k);
            row[c] = T(0);
        }
    }
    if (cols < rows) {
        for (std::size_t l = cols; l < rows; ++l) {
            const T* right = RowOf(B, perm[l]);
            for (std::size_t j = 0; j < k; ++j) {
                if (!Arithmetic::IsZero(right[j])) return kSolveInconsistent;
            }
        }
    }
    return kSolveSuccess;
}

template <class T, class Arithmetic>
SolveStatus BackSubstitute(const RowIndexList& perm, CMatrix<T>& U, CMatrix<T>& B, const Arithmetic& arith) {
    U.ToRowMajor();
    B.ToRowMajor();
    const std::size_t rows = U.Rows(), cols = U.Cols(), k = B.Cols();
    if (cols > rows) ThrowError("TriangularBackSub", 258, "Column dimension higher than row dimension.");
    if (cols == 0) return kSolveSuccess;
    // Never the case after GaussElimination; refused so that no row outside
    // the matrices is ever addressed.
    bool fits = perm.size() >= cols && B.Rows() == rows;
    for (std::size_t i = 0; fits && i < cols; ++i) fits = perm[i] < rows;
    if (!fits) throw std::invalid_argument("TriangularBackSub: row index list does not fit the matrices");

    for (std::size_t g = cols; g-- > 0;) {
        T inverse;
        if (!arith.Invert(RowOf(U, perm[g])[g], inverse)) return Arithmetic::kDiagonalFailure;
        T* solved = RowOf(B, perm[g]);
        for (std::size_t j = 0; j < k; ++j) solved[j] = arith.Scale(solved[j], inverse);
        for (std::size_t i = g; i-- > 0;) {
            const T u = RowOf(U, perm[i])[g];
            T* right = RowOf(B, perm[i]);
            for (std::size_t j = 0; j < k; ++j) right[j] = arith.MulSub(right[j], solved[j], u);
        }
    }
    return kSolveSuccess;
}

}  // namespace detail

// Brings M to upper-triangular form in the row order perm (rewritten as 0, 1,
// ... first) and applies the same row operations to B. Status 0 on success,
// 1 for a column without pivot, 2 for an inconsistent overdetermined system,
// 4 for a zero pivot.
template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
SolveStatus GaussElimination(RowIndexList& perm, CMatrix<T>& M, CMatrix<T>& B) {
    return detail::Eliminate(perm, M, B, detail::CFloatSolveArithmetic<T>{});
}

// Modulo m: status 4 when a reduced pivot has no inverse modulo m.
template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
SolveStatus GaussElimination(RowIndexList& perm, CMatrix<T>& M, CMatrix<T>& B, const T& m) {
    return detail::Eliminate(perm, M, B, detail::CModularSolveArithmetic<T>{m});
}

// Solves the triangular system that GaussElimination left, in place in B.
// Status 3 for a zero diagonal entry.
template <class T, std::enable_if_t<std::is_floating_point_v<T>, int> = 0>
SolveStatus TriangularBackSub(const RowIndexList& perm, CMatrix<T>& U, CMatrix<T>& B) {
    return detail::BackSubstitute(perm, U, B, detail::CFloatSolveArithmetic<T>{});
}

// Modulo m: status 4 when a reduced diagonal entry has no inverse modulo m.
template <class T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
SolveStatus TriangularBackSub(const RowIndexList& perm, CMatrix<T>& U, CMatrix<T>& B, const T& m) {
    return detail::BackSubstitute(perm, U, B, detail::CModularSolveArithmetic<T>{m});
}

// Row i of the result is row perm[i] of B.
template <class T>
CMatrix<T> SortRows(CMatrix<T>& B, const RowIndexList& perm) {
    B.ToRowMajor();
    const std::size_t n = B.Rows(), k = B.Cols();
    if (perm.size() != n) ThrowError("SortRows", 350, "Row index list size is not equal to matrix row count.");
    CMatrix<T> X;
    X.Resize(n, k);
    for (std::size_t i = 0; i < n; ++i) {
        if (perm[i] >= n) throw std::invalid_argument("SortRows: row index outside the matrix");
        const T* from = detail::RowOf(B, perm[i]);
        T* to = detail::RowOf(X, i);
        for (std::size_t j = 0; j < k; ++j) to[j] = from[j];
    }
    return X;
}

}  // namespace Zeth
