// Arithmetic modulo m for integer coefficients: the half-range reduction that
// every modular operation applies after each step, and the two multivector
// operations built directly on it (reduce, and the modular geometric product).
//
// A reduced value lies in (-m/2, m/2]. A modulus of 1 makes every value 0 and
// a modulus of 0 leaves every value unreduced (plain integer arithmetic, which
// wraps on overflow like the rest of the integer configuration).
#pragma once

#include <cstdint>
#include <type_traits>

#include "blade.hpp"
#include "coefficient.hpp"
#include "multivector.hpp"

namespace Zeth {

// The member of (-m/2, m/2] congruent to c modulo m, for m >= 1; c itself for
// m = 0, which is never divided by. Works for any signed integer type,
// 128-bit products included. The remainder of truncating division takes the
// sign of c and lies in (-m, m), so adding or subtracting m cannot overflow.
template <class Int>
constexpr Int ReduceHalfSpace(Int c, Int m) {
    if (m == 0) return c;
    Int r = c % m;
    if (r < 0) r += m;
    if (r > m / 2) r -= m;
    return r;
}

}  // namespace Zeth

namespace Zeth::GA {

namespace detail {

using Wide = __int128;

// Reduce(x * y) without overflow for any 64-bit x and y: the exact product
// in 128 bits, then reduced. With m = 0 the product wraps like every other
// product of the integer configuration.
template <class T>
T ReduceProduct(T x, T y, T m) {
    static_assert(std::is_integral_v<T> && sizeof(T) == 8, "64-bit integer coefficients expected");
    if (m == 0) return Arith::Mul(x, y);
    return T(ReduceHalfSpace<Wide>(Wide(x) * Wide(y), Wide(m)));
}

// Reduce(-x): reducing first keeps the negation in range (the most negative
// value has no negation) and gives the same member of the half range.
template <class T>
T ReduceNegated(T x, T m) {
    if (m == 0) return Arith::Neg(x);
    return ReduceHalfSpace(T(-ReduceHalfSpace(x, m)), m);
}

// Reduce(x + y) for two reduced values: their sum lies far inside the range
// unless m = 0, where it wraps.
template <class T>
T ReduceSum(T x, T y, T m) {
    return ReduceHalfSpace(Arith::Add(x, y), m);
}

}  // namespace detail

// A copy of a (its precision and every entry) with each coefficient reduced,
// then pruned with that precision.
template <class MV>
MV reduce_body(const MV& a, std::uint32_t mod) {
    using T = typename MV::value_type;
    const T m = T(mod);
    MV result = a;
    for (auto& entry : result.Coefficients()) entry.second = ReduceHalfSpace(entry.second, m);
    result.Prune();
    return result;
}

// The geometric product with every term and every running sum reduced modulo
// mod: for each pair (a outer, b inner, ascending ids) the signed left
// coefficient is reduced, multiplied by the right coefficient as stored and
// reduced again; a term that reduces to 0 creates no entry. The products are
// formed in 128 bits, so the result is the reduced closed-form sum for every
// input.
template <class MV>
MV gp_mod_body(const MV& a, const MV& b, std::uint32_t mod) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    const T m = T(mod);
    MV result(T(0));
    if (a.Empty() || b.Empty()) return result;
    auto& out = result.Coefficients();
    for (const auto& [ia, alpha] : a.Coefficients()) {
        const T reducedAlpha = ReduceHalfSpace(alpha, m);
        const T negatedAlpha = detail::ReduceNegated(alpha, m);
        for (const auto& [ib, beta] : b.Coefficients()) {
            const BladeProductResult product = BladeProduct_GP<Blade>(ia, ib);
            const T signedAlpha = product.negate ? negatedAlpha : reducedAlpha;
            const T v = detail::ReduceProduct(signedAlpha, beta, m);
            if (result.IsWithinPrecision(v)) continue;
            const auto inserted = out.emplace(product.id, v);
            if (!inserted.second) inserted.first->second = detail::ReduceSum(inserted.first->second, v, m);
        }
    }
    result.Prune();
    return result;
}

}  // namespace Zeth::GA
