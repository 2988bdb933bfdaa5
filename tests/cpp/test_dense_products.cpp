// Unit tests of the dense product kernel: on random operands of every kind
// (dense and half-filled, with values at and near the precision, zeros of
// both signs, infinities and NaN), both loop widths of the kernel give the
// bits of the term-by-term loop, for the three products, every involution
// form and both loop orders, with outputs fresh and already holding entries.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "../../ga/products.hpp"
#include "check.hpp"

namespace {

using namespace Zeth::GA;
using Zeth::GA::detail::DenseLoopWidth;

std::uint64_t Bits(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Same ids, and coefficients with the same bits (any NaN equals any NaN: the
// processor picks which operand's NaN a sum or product passes on).
template <class MV>
bool SameBits(const MV& x, const MV& y) {
    if (x.Size() != y.Size()) return false;
    auto it = y.Coefficients().begin();
    for (const auto& [id, value] : x.Coefficients()) {
        if (id != it->first) return false;
        const bool bothNaN = std::isnan(value) && std::isnan(it->second);
        if (!bothNaN && Bits(value) != Bits(it->second)) return false;
        ++it;
    }
    return true;
}

// A value of a random kind: ordinary values over many exponents, values at,
// just inside and just outside the precision, zeros, infinities and NaN.
double RandomValue(std::mt19937_64& rng, bool special) {
    std::uniform_real_distribution<double> unit(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-14, 14);
    const double sign = (rng() & 1) ? -1.0 : 1.0;
    const unsigned kind = special ? unsigned(rng() % 16) : 0;
    switch (kind) {
        case 1: return sign * 1e-12;
        case 2: return sign * std::nextafter(1e-12, 1.0);
        case 3: return sign * 1e-6;                       // squares land at the precision
        case 4: return sign * std::nextafter(1e-6, 0.0);
        case 5: return sign * 0.0;
        case 6: return sign * std::numeric_limits<double>::infinity();
        case 7: return std::numeric_limits<double>::quiet_NaN();
        case 8: return sign * 1e300;                      // products overflow
        default: return sign * unit(rng) * std::ldexp(1.0, exponent(rng));
    }
}

template <class MV>
MV RandomMultivector(std::mt19937_64& rng, double fill, bool special) {
    using Blade = typename MV::blade_type;
    MV x;
    std::uniform_real_distribution<double> coin(0.0, 1.0);
    for (BladeId id = 0; id < AlgebraOf<Blade>::BladeCount; ++id) {
        if (coin(rng) < fill) x.Coefficients().emplace(id, RandomValue(rng, special));
    }
    return x;
}

// out := L o R by the term-by-term loop (the reference) and by the dense
// kernel at both widths, for one involution form and loop order.
template <class Rule, class LeftFlip, class RightFlip, class FinalFlip, class MV>
void CompareForm(const MV& left, const MV& right, bool rightOuter, const MV& preset, bool prune) {
    using Blade = typename MV::blade_type;
    MV reference = preset;
    detail::AccumulateInto<FinalFlip>(reference, true, detail::Preload::Zeroed, prune, [&](auto& sink) {
        if (rightOuter) {
            detail::ProductLoop<Rule, RightFlip, false, Blade>(right.Coefficients(), left.Coefficients(), nullptr,
                                                               sink);
        } else {
            detail::ProductLoop<Rule, LeftFlip, true, Blade>(left.Coefficients(), right.Coefficients(), nullptr,
                                                             sink);
        }
    });
    for (const DenseLoopWidth width : {DenseLoopWidth::Widest, DenseLoopWidth::Baseline}) {
        MV dense = preset;
        if (rightOuter) {
            detail::DenseProductInto<Rule, RightFlip, false, FinalFlip>(dense, right, left, prune, width);
        } else {
            detail::DenseProductInto<Rule, LeftFlip, true, FinalFlip>(dense, left, right, prune, width);
        }
        CHECK(SameBits(dense, reference));
    }
}

// The four flag forms of one product and involution, as the product
// operations run them.
template <class Rule, class Inv, class MV>
void CompareInvolutionForms(const MV& a, const MV& b, const MV& preset, bool prune) {
    CompareForm<Rule, NoInvolution, NoInvolution, NoInvolution>(a, b, false, preset, prune);
    CompareForm<Rule, Inv, NoInvolution, NoInvolution>(a, b, false, preset, prune);
    CompareForm<Rule, NoInvolution, Inv, NoInvolution>(a, b, true, preset, prune);
    CompareForm<Rule, NoInvolution, NoInvolution, Inv>(b, a, false, preset, prune);
}

template <class Rule, class MV>
void CompareProduct(const MV& a, const MV& b, const MV& preset, bool prune) {
    CompareInvolutionForms<Rule, ReverseInvolution>(a, b, preset, prune);
    CompareInvolutionForms<Rule, ConjugateInvolution>(a, b, preset, prune);
}

template <unsigned Dim, unsigned Sig>
void TestAlgebra(unsigned rounds) {
    using MV = CDynamicMultivector<double, CBlade<Dim, Sig>>;
    std::mt19937_64 rng(Dim * 131 + Sig);
    for (unsigned round = 0; round < rounds; ++round) {
        const bool special = round % 2 == 1;
        const double fill = round % 3 == 2 ? 0.5 : 1.0;
        const MV a = RandomMultivector<MV>(rng, fill, special);
        const MV b = RandomMultivector<MV>(rng, fill, special);
        const MV none;
        // An output already holding entries: the kernels set them to 0 first
        // and keep them stored.
        const MV preset = RandomMultivector<MV>(rng, 0.25, false);
        for (const bool prune : {true, false}) {
            CompareProduct<GeometricRule>(a, b, none, prune);
            CompareProduct<OuterRule>(a, b, none, prune);
            CompareProduct<InnerRule>(a, b, none, prune);
        }
        CompareProduct<GeometricRule>(a, b, preset, false);
        CompareProduct<InnerRule>(a, b, preset, false);
    }
}

// The product operations and the versor product take the dense kernel for
// dense operands and give what the term-by-term loop gives.
void TestOperationsUseTheKernel() {
    using MV = CDynamicMultivector<double, CBlade<10, 0>>;
    std::mt19937_64 rng(5);
    const MV a = RandomMultivector<MV>(rng, 1.0, false);
    const MV b = RandomMultivector<MV>(rng, 1.0, false);
    CHECK((detail::DenseProductPays<CBlade<10, 0>>(a.Size(), b.Size())));
    MV reference;
    detail::AccumulateInto<NoInvolution>(reference, true, detail::Preload::Zeroed, true, [&](auto& sink) {
        detail::ProductLoop<GeometricRule, NoInvolution, true, CBlade<10, 0>>(a.Coefficients(), b.Coefficients(),
                                                                              nullptr, sink);
    });
    CHECK(SameBits(gp_body(a, b), reference));
    CHECK(reference.Size() == 1024);
}

}  // namespace

int main() {
    TestAlgebra<3, 0>(12);
    TestAlgebra<4, 0>(12);
    TestAlgebra<4, 8>(12);
    TestAlgebra<5, 16>(12);
    TestAlgebra<6, 0>(6);
    TestAlgebra<10, 0>(2);
    TestOperationsUseTheKernel();
    return galg_test::TestResult("dense product unit tests passed");
}
