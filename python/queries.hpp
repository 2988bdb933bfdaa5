// Results that the module computes straight from a multivector's coefficient
// map. Sums start from +0 and add their terms in ascending id, each step one
// fused multiply-add (wrapping integer arithmetic in the integer module).
#pragma once

#include <cmath>
#include <cstdint>

#include "module_types.hpp"

namespace galg {

inline Coefficient Scalar(const MV& a) {
    const auto it = a.Coefficients().find(0);
    return it == a.Coefficients().end() ? Coefficient(0) : it->second;
}

// Plain sum of squares: no metric signs, no precision test.
inline Coefficient MagnitudeSquared(const MV& a) {
    Coefficient sum = Coefficient(0);
    for (const auto& [id, value] : a.Coefficients()) sum = Zeth::Arith::MulAdd(value, value, sum);
    return sum;
}

// The integer module truncates the root of its integer sum toward zero.
inline double Magnitude(const MV& a) {
    const double root = std::sqrt(double(MagnitudeSquared(a)));
    return kIntegerModule ? std::trunc(root) : root;
}

inline bool IsZero(const MV& a) {
    for (const auto& [id, value] : a.Coefficients()) {
        if (!a.IsWithinPrecision(value)) return false;
    }
    return true;
}

inline bool IsScalar(const MV& a) {
    for (const auto& [id, value] : a.Coefficients()) {
        if (id != 0 && !a.IsWithinPrecision(value)) return false;
    }
    return true;
}

// Every entry outside the precision has the given grade (of its whole id).
inline bool IsGrade(const MV& a, std::uint32_t grade) {
    for (const auto& [id, value] : a.Coefficients()) {
        if (!a.IsWithinPrecision(value) && Zeth::GA::Grade(id) != grade) return false;
    }
    return true;
}

// Scalar part of a b: the sum over the ids stored in both of
// conjugate-sign(k) * a_k * b_k.
inline Coefficient ScalarProduct(const MV& a, const MV& b) {
    Coefficient sum = Coefficient(0);
    auto ib = b.Coefficients().begin();
    const auto eb = b.Coefficients().end();
    for (const auto& [id, value] : a.Coefficients()) {
        while (ib != eb && ib->first < id) ++ib;
        if (ib == eb) break;
        if (ib->first != id) continue;
        const Coefficient signedValue = Zeth::Arith::NegateIf(value, Zeth::GA::ConjugateSign<Blade>(id));
        sum = Zeth::Arith::MulAdd(signedValue, ib->second, sum);
    }
    return sum;
}

}  // namespace galg
