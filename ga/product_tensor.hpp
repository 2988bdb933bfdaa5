// Product tensors: the product of a multivector on blade set A with one on
// blade set B, projected onto blade set C, as a three-axis array of signs
// O[k][i][j] in {0, +1, -1}, so that the k-th coefficient of the product is
// the sum over i, j of O[k][i][j] * alpha_i * beta_j.
//
// Each pair (a, b) reaches exactly one product blade a XOR b, so every (k, i)
// row of the tensor holds at most one non-zero cell: the tensor is built by
// looking up, for each product blade r and A blade a, the B blade r XOR a.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "blade.hpp"
#include "blade_mask.hpp"
#include "matrix.hpp"
#include "product_matrix.hpp"

namespace Zeth::GA {

// Exactly "id", "rev" or "conj"; any other text is refused.
inline int ParseInvolution(const std::string& text) {
    if (text == "id") return kInvolutionNone;
    if (text == "rev") return kInvolutionReverse;
    if (text == "conj") return kInvolutionConjugate;
    throw std::runtime_error("Unknown involution: " + text);
}

enum class ProductKind { Geometric, Inner, Outer };

// Exactly "gp", "ip" or "op"; any other text is refused.
inline ProductKind ParseProduct(const std::string& text) {
    if (text == "gp") return ProductKind::Geometric;
    if (text == "ip") return ProductKind::Inner;
    if (text == "op") return ProductKind::Outer;
    throw std::runtime_error("Unknown product: " + text);
}

// The involution codes of the operand from a_ids (left), the operand from b_ids
// (right) and the product; they follow the operands, not the sides.
struct CTensorInvolutions {
    int left;
    int right;
    int product;
};

// One cell: A blade a, B blade b, product blade r = a XOR b. The cell is +1 or
// -1 when the rule gives a term, and stays 0 otherwise.
template <BladeRule Rule, class T, class Blade>
inline void StoreProductTensorElement(T& cell, BladeId a, BladeId b, bool leftToRight,
                                      const CTensorInvolutions& inv) {
    const BladeId x = leftToRight ? a : b;
    const BladeId y = leftToRight ? b : a;
    const BladeProductResult product = Rule(x, y);
    if (!product.contributes) return;
    const bool sign = (product.negate ^ InvolutionSign<Blade>(inv.left, a) ^ InvolutionSign<Blade>(inv.right, b) ^
                       InvolutionSign<Blade>(inv.product, product.id)) != 0;
    cell = sign ? T(-1) : T(1);
}

namespace detail {

template <BladeRule Rule, class T, class Blade>
void FillProductTensor(CMatrix<T>& O, const CBladeMask<Blade>& A, const CBladeMask<Blade>& B,
                       const CBladeMask<Blade>& C, bool leftToRight, const CTensorInvolutions& inv) {
    if (O.Empty()) return;
    std::vector<std::int32_t> positionInB(AlgebraOf<Blade>::BladeCount, -1);
    ForEachMember(B, [&](std::uint32_t j, BladeId b) { positionInB[b] = std::int32_t(j); });
    const std::vector<BladeId> aBlades = MaskMembers(A);
    const std::size_t strideK = O.strides[0];
    const std::size_t strideI = O.strides[1];
    ForEachMember(C, [&](std::uint32_t k, BladeId r) {
        T* plane = O.data.data() + std::size_t(k) * strideK;
        for (std::size_t i = 0; i < aBlades.size(); ++i) {
            const BladeId a = aBlades[i];
            const std::int32_t j = positionInB[r ^ a];
            if (j < 0) continue;
            StoreProductTensorElement<Rule, T, Blade>(plane[i * strideI + std::size_t(j)], a, r ^ a, leftToRight, inv);
        }
    });
}

}  // namespace detail

// O becomes the (|C|, |A|, |B|) tensor of the selected product; the empty
// matrix when a set is empty.
template <class T, class Blade>
void EvalProductTensor(CMatrix<T>& O, const CBladeMask<Blade>& A, const CBladeMask<Blade>& B,
                       const CBladeMask<Blade>& C, bool leftToRight, const CTensorInvolutions& inv,
                       ProductKind product) {
    O.SetShape({C.Count(), A.Count(), B.Count()});
    O.Fill(T(0));
    switch (product) {
        case ProductKind::Geometric:
            detail::FillProductTensor<BladeProduct_GP<Blade>>(O, A, B, C, leftToRight, inv);
            break;
        case ProductKind::Inner:
            detail::FillProductTensor<BladeProduct_IP<Blade>>(O, A, B, C, leftToRight, inv);
            break;
        case ProductKind::Outer:
            detail::FillProductTensor<BladeProduct_OP<Blade>>(O, A, B, C, leftToRight, inv);
            break;
    }
}

}  // namespace Zeth::GA
