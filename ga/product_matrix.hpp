// Product matrices: the matrix M with M * vec(X) = vec(L(A) o R(X)), or
// vec(R(X) o L(A)) with A on the right, over chosen column and row blade sets.
//
// Rows and columns run in ascending blade id (the positions of the masks).
// A cell receives at most one value: for a column blade x and a row blade r the
// blade of A is r XOR x. So the matrix is built row by row, each cell looked up
// from A's blade r XOR x in dense tables, which writes the storage in order
// and gives the same cells as walking A's blades and scattering.
//
// The left involution code acts on A's blades and the right code on the
// column blade x, whatever the direction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "blade.hpp"
#include "blade_mask.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "matrix.hpp"
#include "multivector.hpp"

namespace Zeth::GA {

// Involution codes of the product matrices and tensors.
constexpr int kInvolutionNone = 0;
constexpr int kInvolutionReverse = 1;
constexpr int kInvolutionConjugate = 2;

// Whether the involution with this code negates the blade.
template <class Blade>
constexpr bool InvolutionSign(int code, BladeId id) {
    if (code == kInvolutionReverse) return ReverseSign<Blade>(id);
    if (code == kInvolutionConjugate) return ConjugateSign<Blade>(id);
    return false;
}

// "rev" and "conj" (exact length and bytes) select an involution; every other
// text means none and is not refused.
inline int ParseMatrixInvolution(const std::string& text) {
    if (text == "rev") return kInvolutionReverse;
    if (text == "conj") return kInvolutionConjugate;
    return kInvolutionNone;
}

// The blade rule of a product: BladeProduct_GP, BladeProduct_IP or
// BladeProduct_OP of the algebra. Only whether a pair contributes is read from
// it; the sign comes from the sign words below.
using BladeRule = BladeProductResult (*)(BladeId, BladeId);

namespace detail {

// The members of a mask in ascending id.
template <class Blade>
std::vector<BladeId> MaskMembers(const CBladeMask<Blade>& mask) {
    std::vector<BladeId> members;
    members.reserve(mask.Count());
    ForEachMember(mask, [&](std::uint32_t, BladeId id) { members.push_back(id); });
    return members;
}

// The multivector whose blades fill a product matrix, spread over one slot per
// blade of the algebra: its coefficient with the left involution applied, and
// the word whose parity with a column blade x is the sign of the product of
// the two blades in the matrix's direction.
template <class T, class Blade>
class CProductOperand {
    static constexpr BladeId kSize = AlgebraOf<Blade>::BladeCount;

public:
    CProductOperand(bool leftToRight, int leftInv)
        : m_leftToRight(leftToRight), m_leftInv(leftInv), m_value(kSize), m_signWord(kSize), m_present(kSize) {}

    // The blade a takes part with the coefficient alpha; a lies in the algebra.
    void Add(BladeId a, T alpha) {
        SetValue(a, alpha);
        m_signWord[a] = m_leftToRight ? GeometricSignWord<Blade>(a) : GeometricSignWordRight<Blade>(a);
        m_present[a] = 1;
    }

    // Replaces the coefficient of a blade (the stacked matrices reuse one
    // pattern of blades with the values of each element).
    void SetValue(BladeId a, T alpha) { m_value[a] = Arith::NegateIf(alpha, InvolutionSign<Blade>(m_leftInv, a)); }

    bool Has(BladeId a) const { return m_present[a] != 0; }
    T Value(BladeId a) const { return m_value[a]; }
    BladeId SignWord(BladeId a) const { return m_signWord[a]; }
    bool LeftToRight() const { return m_leftToRight; }

private:
    bool m_leftToRight;
    int m_leftInv;
    std::vector<T> m_value;
    std::vector<BladeId> m_signWord;
    std::vector<unsigned char> m_present;
};

// The column blades and, per column, whether the right involution negates it.
template <class Blade>
struct CProductColumns {
    CProductColumns(const CBladeMask<Blade>& mask, int rightInv) : ids(MaskMembers(mask)), negate(ids.size()) {
        for (std::size_t c = 0; c < ids.size(); ++c) negate[c] = InvolutionSign<Blade>(rightInv, ids[c]);
    }
    std::vector<BladeId> ids;
    std::vector<unsigned char> negate;
};

template <BladeRule Rule>
constexpr bool Contributes(BladeId a, BladeId x, bool leftToRight) {
    return leftToRight ? Rule(a, x).contributes : Rule(x, a).contributes;
}

}  // namespace detail

// One cell of a product matrix: row blade r, column blade x (negateX when the
// right involution negates x). The blade of A is r XOR x; without it, or when
// the rule drops the pair, the cell is left as it is (0). Otherwise the cell
// is assigned A's signed coefficient, negated when the sign of the blade
// product and the right involution's sign differ.
template <BladeRule Rule, class T, class Blade>
inline void StoreProductMatrixElement(T& cell, BladeId r, BladeId x, bool negateX,
                                      const detail::CProductOperand<T, Blade>& A) {
    const BladeId a = r ^ x;
    if (!A.Has(a) || !detail::Contributes<Rule>(a, x, A.LeftToRight())) return;
    cell = Arith::NegateIf(A.Value(a), Parity(x & A.SignWord(a)) != negateX);
}

namespace detail {

// Writes the cells of one product matrix block: row k (at out + k * rowStride)
// for the k-th member r of the row mask, column c for the column blade x.
template <BladeRule Rule, class T, class Blade>
void FillProductBlock(T* out, std::size_t rowStride, std::size_t colStride, const CBladeMask<Blade>& rowMask,
                      const CProductColumns<Blade>& columns, const CProductOperand<T, Blade>& A) {
    const std::size_t cols = columns.ids.size();
    const BladeId* ids = columns.ids.data();
    const unsigned char* negate = columns.negate.data();
    ForEachMember(rowMask, [&](std::uint32_t k, BladeId r) {
        T* row = out + std::size_t(k) * rowStride;
        for (std::size_t c = 0; c < cols; ++c) {
            StoreProductMatrixElement<Rule>(row[c * colStride], r, ids[c], negate[c] != 0, A);
        }
    });
}

template <BladeRule Rule, class T, class Blade>
void FillProductMatrix(CMatrix<T>& M, const CBladeMask<Blade>& rowMask, const CProductColumns<Blade>& columns,
                       const CProductOperand<T, Blade>& A) {
    if (M.Empty()) return;
    FillProductBlock<Rule>(M.data.data(), M.strides[M.rowAxis], M.strides[M.colAxis], rowMask, columns, A);
}

}  // namespace detail

// Plain form: every stored entry of A takes part, zeros included.
template <BladeRule Rule, class T, class Blade>
void _EvalProductMatrix(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& colMask,
                        const CBladeMask<Blade>& rowMask, bool leftToRight, int leftInv, int rightInv) {
    Guarded("_EvalProductMatrix", 275, "Error evaluating product matrix", [&] {
        M.Resize(rowMask.Count(), colMask.Count());
        M.Fill(T(0));
        const detail::CProductColumns<Blade> columns(colMask, rightInv);
        detail::CProductOperand<T, Blade> operand(leftToRight, leftInv);
        // A blade of A outside the algebra gives product blades outside it,
        // which are never members of the row mask: it writes nothing.
        for (const auto& [a, alpha] : A.Coefficients()) {
            if (a < AlgebraOf<Blade>::BladeCount) operand.Add(a, alpha);
        }
        detail::FillProductMatrix<Rule>(M, rowMask, columns, operand);
    });
}

// A-masked form: the blades of the A mask take part, each with A's coefficient
// or 0 where A has none; A's other entries take no part.
template <BladeRule Rule, class T, class Blade>
void _EvalProductMatrix(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& aMask,
                        const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight,
                        int leftInv, int rightInv) {
    Guarded("_EvalProductMatrix", 408, "Error evaluating product matrix", [&] {
        M.SetSize(rowMask.Count(), colMask.Count());
        M.Fill(T(0));
        const detail::CProductColumns<Blade> columns(colMask, rightInv);
        detail::CProductOperand<T, Blade> operand(leftToRight, leftInv);
        const auto& coefficients = A.Coefficients();
        auto it = coefficients.begin();
        ForEachMember(aMask, [&](std::uint32_t, BladeId a) {
            while (it != coefficients.end() && it->first < a) ++it;
            operand.Add(a, it != coefficients.end() && it->first == a ? it->second : T(0));
        });
        detail::FillProductMatrix<Rule>(M, rowMask, columns, operand);
    });
}

template <class T, class Blade>
void EvalProductMatrix_GP(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& colMask,
                          const CBladeMask<Blade>& rowMask, bool leftToRight, int leftInv, int rightInv) {
    Guarded("EvalProductMatrix_GP", 622, "Error evaluating product matrix geometric product", [&] {
        _EvalProductMatrix<BladeProduct_GP<Blade>>(M, A, colMask, rowMask, leftToRight, leftInv, rightInv);
    });
}

template <class T, class Blade>
void EvalProductMatrix_IP(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& colMask,
                          const CBladeMask<Blade>& rowMask, bool leftToRight, int leftInv, int rightInv) {
    Guarded("EvalProductMatrix_IP", 743, "Error evaluating product matrix from inner product", [&] {
        _EvalProductMatrix<BladeProduct_IP<Blade>>(M, A, colMask, rowMask, leftToRight, leftInv, rightInv);
    });
}

template <class T, class Blade>
void EvalProductMatrix_OP(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& colMask,
                          const CBladeMask<Blade>& rowMask, bool leftToRight, int leftInv, int rightInv) {
    Guarded("EvalProductMatrix_OP", 862, "Error evaluating product matrix from outer product", [&] {
        _EvalProductMatrix<BladeProduct_OP<Blade>>(M, A, colMask, rowMask, leftToRight, leftInv, rightInv);
    });
}

template <class T, class Blade>
void EvalProductMatrix_GP(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& aMask,
                          const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight,
                          int leftInv, int rightInv) {
    Guarded("EvalProductMatrix_GP", 703, "Error evaluating product matrix from geometric product", [&] {
        _EvalProductMatrix<BladeProduct_GP<Blade>>(M, A, aMask, colMask, rowMask, leftToRight, leftInv, rightInv);
    });
}

template <class T, class Blade>
void EvalProductMatrix_IP(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& aMask,
                          const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight,
                          int leftInv, int rightInv) {
    Guarded("EvalProductMatrix_IP", 822, "Error evaluating product matrix from inner product", [&] {
        _EvalProductMatrix<BladeProduct_IP<Blade>>(M, A, aMask, colMask, rowMask, leftToRight, leftInv, rightInv);
    });
}

template <class T, class Blade>
void EvalProductMatrix_OP(CMatrix<T>& M, const CDynamicMultivector<T, Blade>& A, const CBladeMask<Blade>& aMask,
                          const CBladeMask<Blade>& colMask, const CBladeMask<Blade>& rowMask, bool leftToRight,
                          int leftInv, int rightInv) {
    Guarded("EvalProductMatrix_OP", 941, "Error evaluating product matrix from outer product", [&] {
        _EvalProductMatrix<BladeProduct_OP<Blade>>(M, A, aMask, colMask, rowMask, leftToRight, leftInv, rightInv);
    });
}

}  // namespace Zeth::GA
