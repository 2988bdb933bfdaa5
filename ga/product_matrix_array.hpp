// Stacked product matrices and the involution diagonals.
//
// A stacked matrix holds, one block under the other, the product matrices of
// a list of multivectors over the same column and row blades. The pattern of
// blades is that of the first element; each element supplies its own
// coefficients on those blades, and a blade of the pattern that a later
// element lacks is an error only where its product lands in a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "blade.hpp"
#include "blade_mask.hpp"
#include "errors.hpp"
#include "matrix.hpp"
#include "matrix_conversion.hpp"
#include "multivector.hpp"
#include "product_matrix.hpp"

namespace Zeth::GA {

namespace detail {

// The blades of the pattern (A0's stored ids in the algebra) that some element
// lacks: only they can make the construction fail. Blades outside the algebra
// give product blades outside the row mask and are never looked up.
template <class T, class Blade>
std::vector<BladeId> StackedProblemBlades(const std::vector<CDynamicMultivector<T, Blade>>& As) {
    const auto& pattern = As.front().Coefficients();
    std::vector<unsigned char> problem(pattern.size());
    std::size_t p = 0;
    for (std::size_t i = 1; i < As.size(); ++i) {
        const auto& map = As[i].Coefficients();
        auto it = map.begin();
        p = 0;
        for (const auto& entry : pattern) {
            while (it != map.end() && it->first < entry.first) ++it;
            if (it == map.end() || it->first != entry.first) problem[p] = 1;
            ++p;
        }
    }
    std::vector<BladeId> blades;
    p = 0;
    for (const auto& entry : pattern) {
        if (problem[p++] && entry.first < AlgebraOf<Blade>::BladeCount) blades.push_back(entry.first);
    }
    return blades;
}

// Calls visit(a, value) for every blade a of the pattern's stored ids in the
// algebra that x stores, with x's coefficient.
template <class T, class Blade, class Visit>
void ForEachStoredMatch(const CDynamicMultivector<T, Blade>& pattern, const CDynamicMultivector<T, Blade>& x,
                        Visit&& visit) {
    const auto& map = x.Coefficients();
    auto it = map.begin();
    for (const auto& entry : pattern.Coefficients()) {
        if (entry.first >= AlgebraOf<Blade>::BladeCount) break;
        while (it != map.end() && it->first < entry.first) ++it;
        if (it != map.end() && it->first == entry.first) visit(entry.first, it->second);
    }
}

// Replays the cell steps of the problem blades in the order of the
// construction (columns ascending, then the pattern ascending, then the
// elements): the value lookup of a missing coefficient fails where its
// product lands in a row.
template <BladeRule Rule, class T, class Blade>
void CheckStackedBlades(const std::vector<BladeId>& problems, const std::vector<CDynamicMultivector<T, Blade>>& As,
                        const CProductColumns<Blade>& columns, const CBladeMask<Blade>& rowMask, bool leftToRight) {
    for (const BladeId x : columns.ids) {
        for (const BladeId a : problems) {
            if (!Contributes<Rule>(a, x, leftToRight)) continue;
            if (!GetIndex(rowMask, a ^ x).present) continue;
            for (const auto& Ai : As) GetValue(Ai, a);
        }
    }
}

}  // namespace detail

// List form: block i (rows i * R .. i * R + R - 1) is the product matrix of
// the element i's coefficients on the blades of the first element.
template <BladeRule Rule, class T, class Blade>
void _EvalProductMatrix(CMatrix<T>& M, const std::vector<CDynamicMultivector<T, Blade>>& As,
                        const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight) {
    Guarded("_EvalProductMatrix", 342, "Error evaluating product matrix", [&] {
        if (As.empty()) ThrowError("_EvalProductMatrix", 331, "List of multivectors is empty");
        const std::size_t R = rowMask.Count();
        if (R != 0 && As.size() > std::numeric_limits<std::size_t>::max() / R) {
            throw std::length_error("stacked product matrix: row count exceeds size_t");
        }
        M.SetSize(As.size() * R, colMask.Count());
        M.Fill(T(0));
        const detail::CProductColumns<Blade> columns(colMask, kInvolutionNone);
        const std::vector<BladeId> problems = detail::StackedProblemBlades(As);
        if (!problems.empty()) detail::CheckStackedBlades<Rule>(problems, As, columns, rowMask, leftToRight);
        if (M.Empty()) return;

        detail::CProductOperand<T, Blade> operand(leftToRight, kInvolutionNone);
        for (const auto& [a, alpha] : As.front().Coefficients()) {
            if (a < AlgebraOf<Blade>::BladeCount) operand.Add(a, alpha);
        }
        const std::size_t rowStride = M.strides[M.rowAxis];
        const std::size_t colStride = M.strides[M.colAxis];
        for (std::size_t i = 0; i < As.size(); ++i) {
            // A blade of the pattern that this element lacks never reaches a
            // row (checked above), so its stale value is never read.
            detail::ForEachStoredMatch(As.front(), As[i], [&](BladeId a, T value) { operand.SetValue(a, value); });
            detail::FillProductBlock<Rule>(M.data.data() + i * R * rowStride, rowStride, colStride, rowMask, columns,
                                           operand);
        }
    });
}

template <class T, class Blade>
void EvalProductMatrixArray_GP(CMatrix<T>& M, const std::vector<CDynamicMultivector<T, Blade>>& As,
                               const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight) {
    Guarded("EvalProductMatrixArray_GP", 661, "Error evaluating product matrix from geometric product", [&] {
        _EvalProductMatrix<BladeProduct_GP<Blade>>(M, As, colMask, rowMask, leftToRight);
    });
}

template <class T, class Blade>
void EvalProductMatrixArray_IP(CMatrix<T>& M, const std::vector<CDynamicMultivector<T, Blade>>& As,
                               const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight) {
    Guarded("EvalProductMatrixArray_IP", 781, "Error evaluating product matrix from inner product", [&] {
        _EvalProductMatrix<BladeProduct_IP<Blade>>(M, As, colMask, rowMask, leftToRight);
    });
}

template <class T, class Blade>
void EvalProductMatrixArray_OP(CMatrix<T>& M, const std::vector<CDynamicMultivector<T, Blade>>& As,
                               const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight) {
    Guarded("EvalProductMatrixArray_OP", 900, "Error evaluating product matrix from outer product", [&] {
        _EvalProductMatrix<BladeProduct_OP<Blade>>(M, As, colMask, rowMask, leftToRight);
    });
}

namespace detail {

// d x d diagonal over the mask: -1 where the involution negates the blade.
template <class T, class Blade>
void EvalInvolutionDiagonal(CMatrix<T>& M, const CBladeMask<Blade>& mask, int code, const char* name, int line,
                            const char* context) {
    const std::size_t d = mask.Count();
    Guarded(name, line, context, [&] { M.SetSize(d, d); });
    M.Fill(T(0));
    ForEachMember(mask, [&](std::uint32_t i, BladeId id) { M.At(i, i) = InvolutionSign<Blade>(code, id) ? T(-1) : T(1); });
}

}  // namespace detail

template <class T, class Blade>
void EvalProductMatrix_Reverse(CMatrix<T>& M, const CBladeMask<Blade>& mask) {
    detail::EvalInvolutionDiagonal(M, mask, kInvolutionReverse, "EvalProductMatrix_Reverse", 980,
                                   "Error evaluating reverse product matrix");
}

template <class T, class Blade>
void EvalProductMatrix_Conjugate(CMatrix<T>& M, const CBladeMask<Blade>& mask) {
    detail::EvalInvolutionDiagonal(M, mask, kInvolutionConjugate, "EvalProductMatrix_Conjugate", 1020,
                                   "Error evaluating conjugate product matrix");
}

}  // namespace Zeth::GA
