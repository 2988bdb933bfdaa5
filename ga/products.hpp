// Geometric, outer and inner products of multivectors.
//
// Every product is a double loop over the stored entries of its operands in
// ascending id. Each pair that the product's blade rule keeps gives the term
// (right coefficient) * (left coefficient), negated by the rule, which is
// dropped when it lies within the precision of the multivector being written
// and otherwise added at id left XOR right. The loop order fixes the order in
// which the terms of one coefficient are summed, and so the rounding.
//
// Terms are summed in a dense scratch of one slot per blade, which gives the
// same sums as adding them to the coefficient map one by one. Operands or
// outputs holding ids outside the algebra go through the map itself. Double
// operands that fill enough of the algebra take the blocked kernel of
// dense_products.hpp, which gives the same bits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

#include "blade.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "dense_products.hpp"
#include "multivector.hpp"
#include "processor.hpp"
#include "product_rules.hpp"

namespace Zeth::GA {

namespace detail {

// One slot per blade of the algebra and a bit telling whether it is stored.
// Slots are written before they are read, so they need no initialisation.
template <class T, class Blade>
class CProductScratch {
    static constexpr BladeId kSize = AlgebraOf<Blade>::BladeCount;
    static constexpr std::size_t kWords = (kSize + 63) / 64;

public:
    explicit CProductScratch(T precision) : m_precision(precision) {}

    void Store(BladeId id, T value) {
        m_values[id] = value;
        m_stored[id / 64] |= std::uint64_t(1) << (id % 64);
    }

    // AccumulateTerm on the scratch.
    void Accumulate(BladeId id, T term) {
        if (IsWithinPrecision(term, m_precision)) return;
        std::uint64_t& word = m_stored[id / 64];
        const std::uint64_t bit = std::uint64_t(1) << (id % 64);
        if (word & bit) {
            m_values[id] = Arith::Add(m_values[id], term);
        } else {
            m_values[id] = term;
            word |= bit;
        }
    }

    // Replaces out's entries by the stored slots in ascending id, negating
    // those whose id Flip negates, and leaving out the negligible ones when
    // prune is set.
    template <class Flip, class MV>
    void WriteTo(MV& out, bool prune) const {
        auto& map = out.Coefficients();
        map.clear();
        std::size_t stored = 0;
        for (const std::uint64_t word : m_stored) stored += Popcount(BladeId(word)) + Popcount(BladeId(word >> 32));
        map.reserve(stored);
        const T p = out.Precision();
        RunInlined([&] {
            for (std::size_t w = 0; w < kWords; ++w) {
                for (std::uint64_t bits = m_stored[w]; bits != 0; bits &= bits - 1) {
                    const BladeId id = BladeId(w * 64 + unsigned(__builtin_ctzll(bits)));
                    const T value = Arith::NegateIf(m_values[id], Flip::template Negates<Blade>(id));
                    if (prune && IsWithinPrecision(value, p)) continue;
                    map.emplace_back(id, value);
                }
            }
        });
    }

private:
    T m_precision;
    std::array<std::uint64_t, kWords> m_stored{};
    T m_values[kSize];
};

// An operand spread over one slot per blade, for lookups by id.
template <class T, class Blade>
class CDenseOperand {
    static constexpr BladeId kSize = AlgebraOf<Blade>::BladeCount;

public:
    // Every id of the map must lie in the algebra.
    template <class Map>
    explicit CDenseOperand(const Map& map) {
        for (const auto& [id, value] : map) {
            m_values[id] = value;
            m_present[id / 64] |= std::uint64_t(1) << (id % 64);
        }
    }

    bool Has(BladeId id) const { return ((m_present[id / 64] >> (id % 64)) & 1) != 0; }
    T Value(BladeId id) const { return m_values[id]; }

private:
    std::array<std::uint64_t, (kSize + 63) / 64> m_present{};
    T m_values[kSize];
};

// The blades that the outer and inner products pair with a fixed blade, in
// ascending id, and how many there are. Walking them instead of a whole
// operand skips the pairs that contribute nothing.
template <class Rule, class Blade>
struct Partners {
    static constexpr bool kUseful = false;
};

template <class Blade>
struct Partners<OuterRule, Blade> {
    static constexpr bool kUseful = true;
    static std::size_t Count(BladeId fixed) { return std::size_t(1) << (AlgebraOf<Blade>::Dim - Grade(fixed)); }
    // The subsets of the complement of fixed, ascending.
    template <class Visit>
    static void ForEach(BladeId fixed, Visit&& visit) {
        const BladeId free = ~fixed & AlgebraOf<Blade>::LowBits;
        BladeId s = 0;
        do {
            visit(s);
            s = (s - free) & free;
        } while (s != 0);
    }
};

template <class Blade>
struct Partners<InnerRule, Blade> {
    static constexpr bool kUseful = true;
    static std::size_t Count(BladeId fixed) {
        if (fixed == 0) return 0;
        const unsigned g = Grade(fixed);
        return (std::size_t(1) << g) - 1 + (std::size_t(1) << (AlgebraOf<Blade>::Dim - g)) - 1;
    }
    // The non-empty subsets of fixed (fixed itself last), then its proper
    // supersets: ascending, since every subset lies at or below fixed.
    template <class Visit>
    static void ForEach(BladeId fixed, Visit&& visit) {
        if (fixed == 0) return;
        BladeId s = 0;
        do {
            s = (s - fixed) & fixed;
            visit(s);
        } while (s != fixed);
        const BladeId free = ~fixed & AlgebraOf<Blade>::LowBits;
        for (BladeId t = (0 - free) & free; t != 0; t = (t - free) & free) visit(fixed | t);
    }
};

// The terms of L o R, one operand in the outer loop and the other in the
// inner loop, both ascending. OuterIsLeft says which operand is outer;
// OuterFlip negates by the outer blade. Each term is (right coefficient) *
// (left coefficient). With a dense view of the inner operand, an outer blade
// with few partners walks its partners instead of the inner operand.
template <class Rule, class OuterFlip, bool OuterIsLeft, class Blade, class Map, class Sink>
void ProductLoop(const Map& outer, const Map& inner,
                 const CDenseOperand<typename Map::mapped_type, Blade>* innerView, Sink& sink) {
    using T = typename Map::mapped_type;
    for (const auto& [o, oc] : outer) {
        const BladeId word = OuterIsLeft ? GeometricSignWord<Blade>(o) : GeometricSignWordRight<Blade>(o);
        const bool flip = OuterFlip::template Negates<Blade>(o);
        auto term = [&, o = o, oc = oc](BladeId i, T ic) {
            const T product = OuterIsLeft ? Arith::Mul(ic, oc) : Arith::Mul(oc, ic);
            sink(o ^ i, Arith::NegateIf(product, Parity(i & word) != flip));
        };
        if constexpr (Partners<Rule, Blade>::kUseful) {
            if (innerView != nullptr && Partners<Rule, Blade>::Count(o) < inner.size()) {
                Partners<Rule, Blade>::ForEach(o, [&](BladeId i) {
                    if (innerView->Has(i)) term(i, innerView->Value(i));
                });
                continue;
            }
        }
        for (const auto& [i, ic] : inner) {
            if (OuterIsLeft ? Rule::Contributes(o, i) : Rule::Contributes(i, o)) term(i, ic);
        }
    }
}

enum class Preload { Zeroed, Kept };

// Below this many entries an inner operand is walked whole.
constexpr std::size_t kDenseViewMinimum = 16;

// Accumulates the terms that addTerms(sink) produces into out. out's entries
// stay stored, set to 0 (Zeroed) or with their values (Kept). Afterwards the
// coefficients whose id FinalFlip negates are negated, and out is pruned when
// prune is set. dense says whether every id involved lies in the algebra.
template <class FinalFlip, class MV, class AddTerms>
void AccumulateInto(MV& out, bool dense, Preload preload, bool prune, AddTerms&& addTerms) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    if (dense && out.InAlgebra()) {
        CProductScratch<T, Blade> scratch(out.Precision());
        for (const auto& [id, value] : out.Coefficients()) {
            scratch.Store(id, preload == Preload::Kept ? value : T(0));
        }
        auto sink = [&scratch](BladeId id, T term) { scratch.Accumulate(id, term); };
        addTerms(sink);
        scratch.template WriteTo<FinalFlip>(out, prune);
        return;
    }
    if (preload == Preload::Zeroed) out.ZeroCoefficients();
    auto sink = [&out](BladeId id, T term) { out.AccumulateTerm(id, term); };
    addTerms(sink);
    for (auto& [id, value] : out.Coefficients()) {
        value = Arith::NegateIf(value, FinalFlip::template Negates<Blade>(id));
    }
    if (prune) out.Prune();
}

// out := L o R, with L or R in the outer loop, without or with pruning.
template <class Rule, class LeftFlip, class RightFlip, class FinalFlip, class MV>
void ProductInto(MV& out, const MV& left, const MV& right, bool rightOuter, bool prune) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    if (left.Empty() || right.Empty()) {
        out.ZeroCoefficients();
        if (prune) out.Prune();
        return;
    }
    const bool dense = left.InAlgebra() && right.InAlgebra();
    if constexpr (std::is_same_v<T, double> && AlgebraOf<Blade>::Dim >= kDenseLaneBits) {
        const MV& outer = rightOuter ? right : left;
        const MV& inner = rightOuter ? left : right;
        // A negative or NaN precision keeps zero terms, which the dense kernel
        // cannot tell from empty slots.
        if (dense && out.InAlgebra() && out.Precision() >= 0.0 &&
            DenseProductPays<Blade>(outer.Size(), inner.Size())) {
            if (rightOuter) {
                DenseProductInto<Rule, RightFlip, false, FinalFlip>(out, right, left, prune);
            } else {
                DenseProductInto<Rule, LeftFlip, true, FinalFlip>(out, left, right, prune);
            }
            return;
        }
    }
    AccumulateInto<FinalFlip>(out, dense, Preload::Zeroed, prune, [&](auto& sink) {
        const MV& inner = rightOuter ? left : right;
        std::optional<CDenseOperand<T, Blade>> view;
        if (Partners<Rule, Blade>::kUseful && dense && inner.Size() >= kDenseViewMinimum) {
            view.emplace(inner.Coefficients());
        }
        const CDenseOperand<T, Blade>* innerView = view ? &*view : nullptr;
        if (rightOuter) {
            ProductLoop<Rule, RightFlip, false, Blade>(right.Coefficients(), left.Coefficients(), innerView, sink);
        } else {
            ProductLoop<Rule, LeftFlip, true, Blade>(left.Coefficients(), right.Coefficients(), innerView, sink);
        }
    });
}

// A product with an involution on the flagged operands, as a new pruned
// multivector with the default precision:
//   neither flag:  a o b,         a outer
//   flag_a only:   inv(a) o b,    a outer
//   flag_b only:   a o inv(b),    b outer
//   both flags:    inv(b o a),    b outer, b's blade on the left
template <class Rule, class Involution, class MV>
MV InvolutedProduct(const MV& a, bool flagA, const MV& b, bool flagB) {
    MV result;
    if (flagA && flagB) {
        ProductInto<Rule, NoInvolution, NoInvolution, Involution>(result, b, a, false, true);
    } else if (flagB) {
        ProductInto<Rule, NoInvolution, Involution, NoInvolution>(result, a, b, true, true);
    } else if (flagA) {
        ProductInto<Rule, Involution, NoInvolution, NoInvolution>(result, a, b, false, true);
    } else {
        ProductInto<Rule, NoInvolution, NoInvolution, NoInvolution>(result, a, b, false, true);
    }
    return result;
}

}  // namespace detail

// Kernels: out := product of A and B. out's stored entries are set to 0 first
// and stay stored; nothing is pruned.
template <class MV>
void GeometricProductInto(MV& out, const MV& A, const MV& B) {
    detail::ProductInto<GeometricRule, NoInvolution, NoInvolution, NoInvolution>(out, A, B, false, false);
}

template <class MV>
void OuterProductInto(MV& out, const MV& A, const MV& B) {
    detail::ProductInto<OuterRule, NoInvolution, NoInvolution, NoInvolution>(out, A, B, false, false);
}

template <class MV>
void InnerProductInto(MV& out, const MV& A, const MV& B) {
    detail::ProductInto<InnerRule, NoInvolution, NoInvolution, NoInvolution>(out, A, B, false, false);
}

// out := A' | B', A' the reverse of A when revA is set, B' likewise.
template <class MV>
void InnerProductRevInto(MV& out, const MV& A, bool revA, const MV& B, bool revB) {
    using namespace detail;
    if (revA && revB) {
        ProductInto<InnerRule, NoInvolution, NoInvolution, ReverseInvolution>(out, B, A, false, false);
    } else if (revB) {
        ProductInto<InnerRule, NoInvolution, ReverseInvolution, NoInvolution>(out, A, B, true, false);
    } else if (revA) {
        ProductInto<InnerRule, ReverseInvolution, NoInvolution, NoInvolution>(out, A, B, false, false);
    } else {
        ProductInto<InnerRule, NoInvolution, NoInvolution, NoInvolution>(out, A, B, false, false);
    }
}

// out := L rev(R), with R in the outer loop.
template <class MV>
void GeometricProductRevRightInto(MV& out, const MV& L, const MV& R) {
    detail::ProductInto<GeometricRule, NoInvolution, ReverseInvolution, NoInvolution>(out, L, R, true, false);
}

// Adds (x e_id) | M to out; nothing is zeroed first.
template <class MV>
void InnerProductTermInto(MV& out, BladeId id, typename MV::value_type x, const MV& M) {
    using Blade = typename MV::blade_type;
    typename MV::Map term;
    term.emplace(id, x);
    const bool dense = id < AlgebraOf<Blade>::BladeCount && M.InAlgebra();
    detail::AccumulateInto<NoInvolution>(out, dense, detail::Preload::Kept, false, [&](auto& sink) {
        detail::ProductLoop<InnerRule, NoInvolution, true, Blade>(term, M.Coefficients(), nullptr, sink);
    });
}

// The product operations: each returns a new pruned multivector with the
// default precision.
template <class MV>
MV gp_body(const MV& a, const MV& b) {
    return detail::InvolutedProduct<GeometricRule, NoInvolution>(a, false, b, false);
}

template <class MV>
MV op_body(const MV& a, const MV& b) {
    return detail::InvolutedProduct<OuterRule, NoInvolution>(a, false, b, false);
}

template <class MV>
MV ip_body(const MV& a, const MV& b) {
    return detail::InvolutedProduct<InnerRule, NoInvolution>(a, false, b, false);
}

template <class MV>
MV gp_rev_body(const MV& a, bool rev_a, const MV& b, bool rev_b) {
    return detail::InvolutedProduct<GeometricRule, ReverseInvolution>(a, rev_a, b, rev_b);
}

template <class MV>
MV gp_conj_body(const MV& a, bool conj_a, const MV& b, bool conj_b) {
    return detail::InvolutedProduct<GeometricRule, ConjugateInvolution>(a, conj_a, b, conj_b);
}

template <class MV>
MV ip_rev_body(const MV& a, bool rev_a, const MV& b, bool rev_b) {
    return detail::InvolutedProduct<InnerRule, ReverseInvolution>(a, rev_a, b, rev_b);
}

template <class MV>
MV ip_conj_body(const MV& a, bool conj_a, const MV& b, bool conj_b) {
    return detail::InvolutedProduct<InnerRule, ConjugateInvolution>(a, conj_a, b, conj_b);
}

template <class MV>
MV op_rev_body(const MV& a, bool rev_a, const MV& b, bool rev_b) {
    return detail::InvolutedProduct<OuterRule, ReverseInvolution>(a, rev_a, b, rev_b);
}

template <class MV>
MV op_conj_body(const MV& a, bool conj_a, const MV& b, bool conj_b) {
    return detail::InvolutedProduct<OuterRule, ConjugateInvolution>(a, conj_a, b, conj_b);
}

// V B rev(V), not pruned. The intermediate V B takes V's precision.
template <class MV>
MV VersorProduct(const MV& V, const MV& B) {
    MV result;
    Guarded("VersorProduct", 291, "Error calculating versor product", [&] {
        MV VB(V.Precision());
        if (!V.Empty() && !B.Empty()) GeometricProductInto(VB, V, B);
        if (!VB.Empty() && !V.Empty()) GeometricProductRevRightInto(result, VB, V);
    });
    return result;
}

}  // namespace Zeth::GA
