// The sums and grades that the blade algorithms measure a multivector by.
//
// Every sum starts from +0 and adds one term per stored coefficient in
// ascending id, each step one fused multiply-add (wrapping integer arithmetic
// in the integer module), so that its rounding is fixed. Coefficients within
// the precision take part in the sums; the grade helpers look only at the
// coefficients outside it.
#pragma once

#include <cmath>
#include <optional>
#include <type_traits>

#include "blade.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "multivector.hpp"

namespace Zeth::GA {

// Plain sum of squares: no metric signs.
template <class MV>
typename MV::value_type SquaredNorm(const MV& X) {
    using T = typename MV::value_type;
    T sum = T(0);
    for (const auto& [id, value] : X.Coefficients()) sum = Arith::MulAdd(value, value, sum);
    return sum;
}

// Sum over the coefficients of X of ConjugateSign(id) * x * y, y the
// coefficient of the same id in Y; ids that Y lacks add nothing. With Y = X
// this is the metric square of a vector.
template <class MV>
typename MV::value_type ConjugateWeightedSum(const MV& X, const MV& Y) {
    using T = typename MV::value_type;
    using Blade = typename MV::blade_type;
    T sum = T(0);
    for (const auto& [id, value] : X.Coefficients()) {
        const auto other = Y.Coefficients().find(id);
        if (other == Y.Coefficients().end()) continue;
        sum = Arith::MulAdd(Arith::NegateIf(value, ConjugateSign<Blade>(id)), other->second, sum);
    }
    return sum;
}

// The magnitude belonging to a sum of squares. The integer module truncates
// the root toward zero; a sum that wrapped negative gives 0, so that the
// zero-magnitude checks stop before anything is divided by it.
template <class T>
T NormOfSquaredNorm(T squaredNorm) {
    if constexpr (std::is_integral_v<T>) {
        if (squaredNorm <= 0) return T(0);
        return T(std::sqrt(double(squaredNorm)));
    } else {
        return std::sqrt(squaredNorm);
    }
}

template <class MV>
typename MV::value_type Norm(const MV& X) {
    return NormOfSquaredNorm(SquaredNorm(X));
}

// The id of the first coefficient outside X's precision, in ascending id.
template <class MV>
std::optional<BladeId> FirstSignificantId(const MV& X) {
    for (const auto& [id, value] : X.Coefficients()) {
        if (!X.IsWithinPrecision(value)) return id;
    }
    return std::nullopt;
}

// The grade shared by every coefficient outside X's precision; none when no
// coefficient is significant. A second grade fails with the caller's line and
// text, named "operator()" as the check runs in a lambda of its caller.
template <class MV>
std::optional<unsigned> UniformGrade(const MV& X, int line, const char* text) {
    std::optional<unsigned> grade;
    for (const auto& [id, value] : X.Coefficients()) {
        if (X.IsWithinPrecision(value)) continue;
        const unsigned g = Grade(id);
        if (!grade) {
            grade = g;
        } else if (g != *grade) {
            ThrowError("operator()", line, text);
        }
    }
    return grade;
}

// The largest grade among the coefficients outside X's precision whose id is
// not the scalar; none when only the scalar (or nothing) is significant.
template <class MV>
std::optional<unsigned> TopGrade(const MV& X) {
    std::optional<unsigned> top;
    for (const auto& [id, value] : X.Coefficients()) {
        if (id == 0 || X.IsWithinPrecision(value)) continue;
        const unsigned g = Grade(id);
        if (!top || g > *top) top = g;
    }
    return top;
}

}  // namespace Zeth::GA
