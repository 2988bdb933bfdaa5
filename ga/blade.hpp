// Blade ids and the sign rules of one real Clifford algebra.
//
// A blade id is a 32-bit set of basis vectors: bit i stands for e(i+1), and
// the blade is the product of its vectors in ascending order (id 3 is e1e2,
// id 0 the scalar, 2^Dim - 1 the pseudoscalar). Every rule here is plain bit
// arithmetic with Dim and Sig fixed at compile time; no table of signs exists.
#pragma once

#include <cstdint>

namespace Zeth::GA {

using BladeId = std::uint32_t;

// The algebra with Dim basis vectors; bit i of Sig set means e(i+1)^2 = -1.
template <unsigned Dim, unsigned Sig>
class CBlade {};

template <class Blade>
struct AlgebraOf;

template <unsigned D, unsigned S>
struct AlgebraOf<CBlade<D, S>> {
    static_assert(D >= 1 && D <= 16, "unsupported dimension");
    static_assert((S >> D) == 0, "signature bits must lie below Dim");
    static constexpr unsigned Dim = D;
    static constexpr BladeId Sig = S;
    static constexpr BladeId BladeCount = BladeId(1) << D;  // algebra dimension 2^Dim
    static constexpr BladeId Pseudoscalar = BladeCount - 1;
    static constexpr BladeId LowBits = BladeCount - 1;     // the bits that name basis vectors
};

// Bit counting by folding, so that the build needs no popcount instruction
// (without one the builtins become library calls).
constexpr unsigned Popcount(BladeId x) {
    x = x - ((x >> 1) & 0x55555555u);
    x = (x & 0x33333333u) + ((x >> 2) & 0x33333333u);
    x = (x + (x >> 4)) & 0x0f0f0f0fu;
    return (x * 0x01010101u) >> 24;
}

// The builtin, unlike the popcount one, never becomes a library call: the
// baseline build folds to one byte and reads the parity flag, the popcount
// build counts.
constexpr bool Parity(BladeId x) { return __builtin_parity(x) != 0; }

constexpr unsigned Grade(BladeId id) { return Popcount(id); }

// Bit j of the result is the parity of the bits of a above j.
template <class Blade>
constexpr BladeId BitsAboveParity(BladeId a) {
    a &= AlgebraOf<Blade>::LowBits;
    BladeId word = 0;
    for (unsigned k = 1; k < AlgebraOf<Blade>::Dim; ++k) word ^= a >> k;
    return word;
}

// Odd number of transpositions to bring e_a e_b into ascending order.
template <class Blade>
constexpr bool ReorderSign(BladeId a, BladeId b) {
    return Parity(BitsAboveParity<Blade>(a) & b & AlgebraOf<Blade>::LowBits);
}

// Odd number of common basis vectors that square to -1.
template <class Blade>
constexpr bool MetricSign(BladeId a, BladeId b) {
    return Parity(a & b & AlgebraOf<Blade>::Sig);
}

// Reversing g vectors gives (-1)^(g(g-1)/2): negative when grade mod 4 is 2 or 3.
template <class Blade>
constexpr bool ReverseSign(BladeId id) {
    return ((Popcount(id & AlgebraOf<Blade>::LowBits) >> 1) & 1) != 0;
}

// The reverse sign, flipped once more per basis vector that squares to -1.
template <class Blade>
constexpr bool ConjugateSign(BladeId id) {
    return ReverseSign<Blade>(id) != Parity(id & AlgebraOf<Blade>::Sig);
}

// For a fixed left blade a, the geometric-product sign with any right blade b
// is Parity(b & GeometricSignWord(a)): ReorderSign XOR MetricSign in one word.
template <class Blade>
constexpr BladeId GeometricSignWord(BladeId a) {
    return (BitsAboveParity<Blade>(a) ^ (a & AlgebraOf<Blade>::Sig)) & AlgebraOf<Blade>::LowBits;
}

// For a fixed right blade b, the geometric-product sign with any left blade a
// is Parity(a & GeometricSignWordRight(b)). Bit i of the first part is the
// parity of the bits of b below i.
template <class Blade>
constexpr BladeId GeometricSignWordRight(BladeId b) {
    b &= AlgebraOf<Blade>::LowBits;
    BladeId word = 0;
    for (unsigned k = 1; k < AlgebraOf<Blade>::Dim; ++k) word ^= b << k;
    return (word ^ (b & AlgebraOf<Blade>::Sig)) & AlgebraOf<Blade>::LowBits;
}

struct BladeProductResult {
    bool contributes;
    BladeId id;
    bool negate;
};

template <class Blade>
constexpr BladeProductResult BladeProduct_GP(BladeId a, BladeId b) {
    return {true, a ^ b, ReorderSign<Blade>(a, b) != MetricSign<Blade>(a, b)};
}

template <class Blade>
constexpr BladeProductResult BladeProduct_OP(BladeId a, BladeId b) {
    return {(a & b) == 0, a ^ b, ReorderSign<Blade>(a, b)};
}

// Hestenes inner product: both blades non-scalar and one contains the other.
constexpr bool InnerProductContributes(BladeId a, BladeId b) {
    const BladeId common = a & b;
    return a != 0 && b != 0 && (common == a || common == b);
}

template <class Blade>
constexpr BladeProductResult BladeProduct_IP(BladeId a, BladeId b) {
    return {InnerProductContributes(a, b), a ^ b,
            ReorderSign<Blade>(a, b) != MetricSign<Blade>(a, b)};
}

}  // namespace Zeth::GA
