// The blade rules of the three products and the sign rules of the
// involutions, as policies for the product loops.
#pragma once

#include "blade.hpp"

namespace Zeth::GA {

// The blade rules of the three products. The sign of every kept pair is the
// geometric-product sign (for the outer product the metric part is even).
struct GeometricRule {
    static constexpr bool Contributes(BladeId, BladeId) { return true; }
};
struct OuterRule {
    static constexpr bool Contributes(BladeId a, BladeId b) { return (a & b) == 0; }
};
struct InnerRule {
    static constexpr bool Contributes(BladeId a, BladeId b) { return InnerProductContributes(a, b); }
};

// The sign rule of an involution applied to an operand.
struct NoInvolution {
    template <class Blade>
    static constexpr bool Negates(BladeId) { return false; }
};
struct ReverseInvolution {
    template <class Blade>
    static constexpr bool Negates(BladeId id) { return ReverseSign<Blade>(id); }
};
struct ConjugateInvolution {
    template <class Blade>
    static constexpr bool Negates(BladeId id) { return ConjugateSign<Blade>(id); }
};

}  // namespace Zeth::GA
