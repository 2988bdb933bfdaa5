// Inverse and pseudo-inverse of a blade: A^-1 = reverse(A) / (A . reverse(A)),
// and the same with the Clifford conjugate, which also inverts null blades.
#pragma once

#include <optional>

#include "blade.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "involutions.hpp"
#include "multivector.hpp"
#include "products.hpp"

namespace Zeth::GA {

namespace detail {

// The blade-0 coefficient of A . inv(A) as the inner-product kernel sums it
// with inv(A) in the outer loop: only equal ids meet at blade 0, so the terms
// come one per stored non-scalar id in ascending order, each dropped when it
// lies within A's precision. None when every term is dropped. The rest of the
// product is never needed, so it is not formed.
template <class Involution, class MV>
std::optional<typename MV::value_type> ScalarOfInnerWithInvolution(const MV& A) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    std::optional<T> sum;
    for (const auto& [id, value] : A.Coefficients()) {
        if (id == 0) continue;
        const bool negate = BladeProduct_IP<Blade>(id, id).negate != Involution::template Negates<Blade>(id);
        const T term = Arith::NegateIf(Arith::Mul(value, value), negate);
        if (A.IsWithinPrecision(term)) continue;
        sum = sum ? Arith::Add(*sum, term) : term;
    }
    return sum;
}

}  // namespace detail

// reverse(A) / s, s the scalar part of A . reverse(A); only an exactly zero
// (or missing) s fails. A's precision; nothing is pruned.
template <class MV>
MV InverseBlade(const MV& A) {
    return Guarded("InverseBlade", 79, "Error computing blade inverse", [&] {
        const auto s = detail::ScalarOfInnerWithInvolution<ReverseInvolution>(A);
        if (!s || *s == 0) ThrowError("InverseBlade", 70, "Blade is not invertible: IP(A, reverse(A)) is zero");
        return GetReverse(A) / *s;
    });
}

// conjugate(A) / s, s the scalar part of A . conjugate(A).
template <class MV>
MV PseudoInverseBlade(const MV& A) {
    return Guarded("PseudoInverseBlade", 139, "Error computing blade pseudo-inverse", [&] {
        const auto s = detail::ScalarOfInnerWithInvolution<ConjugateInvolution>(A);
        if (!s || *s == 0) {
            ThrowError("PseudoInverseBlade", 130, "Blade is not pseudo-invertible: IP(A, conjugate(A)) is zero");
        }
        return GetConjugate(A) / *s;
    });
}

template <class MV>
MV blade_inverse_body(const MV& a) {
    return Pruned(InverseBlade(a));
}

template <class MV>
MV blade_pseudo_inverse_body(const MV& a) {
    return Pruned(PseudoInverseBlade(a));
}

}  // namespace Zeth::GA
