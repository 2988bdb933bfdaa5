// Factorisation of a versor (a scalar times a geometric product of vectors)
// into a scale and unit vectors.
//
// Each pass takes the highest grade present: a part whose magnitude is at
// most eps is dropped, otherwise it is factorised as a blade, its first
// factor that is not null becomes the next unit vector v, and the rest is
// multiplied by v on the right. What remains at the end is the scale.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "blade.hpp"
#include "blade_factorization.hpp"
#include "blade_measures.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "involutions.hpp"
#include "multivector.hpp"
#include "products.hpp"

namespace Zeth::GA {

template <class MV>
struct CVersorFactorization {
    MV scale;                // only blade 0
    std::vector<MV> factors;  // unit vectors in the order found
};

// The threshold eps in the coefficient type. The integer module truncates
// toward zero; NaN becomes 0 and values beyond the 64-bit range saturate.
template <class T>
T ThresholdFromDouble(double eps) {
    if constexpr (std::is_integral_v<T>) {
        constexpr double kLimit = 9223372036854775808.0;  // 2^63
        if (std::isnan(eps)) return T(0);
        if (eps >= kLimit) return std::numeric_limits<T>::max();
        if (eps <= -kLimit) return std::numeric_limits<T>::min();
        return T(eps);
    } else {
        return T(eps);
    }
}

namespace detail {

[[noreturn]] inline void ThrowIterationLimit() {
    ThrowError("FactorizeVersor", 729, "FactorizeVersor: exceeded maximum iteration count (degenerate versor)");
}

// True when X and Y store the same ids with the same coefficient bits.
template <class MV>
bool SameBits(const MV& X, const MV& Y) {
    if (X.Size() != Y.Size()) return false;
    auto y = Y.Coefficients().begin();
    for (const auto& [id, value] : X.Coefficients()) {
        if (id != y->first || std::memcmp(&value, &y->second, sizeof value) != 0) return false;
        ++y;
    }
    return true;
}

// Watches the remainder at the head of every pass (Brent's cycle search).
// A pass depends only on the remainder, so once a remainder repeats the
// passes repeat forever and the run can only end at the iteration limit;
// reporting that limit at once gives the same failure without running the
// remaining passes or collecting their factors.
template <class MV>
class CRemainderCycleWatch {
public:
    explicit CRemainderCycleWatch(const MV& start) : m_saved(start) {}

    bool Repeats(const MV& R) {
        if (SameBits(R, m_saved)) return true;
        if (++m_steps == m_span) {
            m_saved = R;
            m_span *= 2;
            m_steps = 0;
        }
        return false;
    }

private:
    MV m_saved;
    std::uint64_t m_span = 1;
    std::uint64_t m_steps = 0;
};

// Passes allowed whatever max_iterations says. A versor needs about two
// passes per grade; an input that is none can keep going without its
// remainder ever repeating exactly (rounding moves it a little each pass), and
// then a limit of up to 2^32 - 1 would mean hours of passes and a factor list
// of hundreds of gigabytes before the limit's failure.
constexpr std::uint64_t kMaxVersorPasses = std::uint64_t(1) << 16;

}  // namespace detail

// The scale and the unit factors of the versor a. max_iterations is read as
// unsigned 32-bit; the loop head may be reached that many times, the final
// head that finds nothing left to factor included, but never more than
// kMaxVersorPasses times.
template <class MV>
CVersorFactorization<MV> FactorizeVersor(const MV& a, double eps, std::int32_t max_iterations) {
    using T = typename MV::value_type;
    const std::uint32_t limit = std::uint32_t(max_iterations);
    return Guarded("FactorizeVersor", 829, "Error factorizing versor", [&] {
        if (limit == 0) detail::ThrowIterationLimit();
        const T threshold = ThresholdFromDouble<T>(eps);
        const T p = a.Precision();
        CVersorFactorization<MV> result{MV(p), {}};
        MV R(a);
        detail::CRemainderCycleWatch<MV> watch(R);
        // 64-bit, so that the largest limit of 2^32 - 1 is reached, not wrapped.
        std::uint64_t pass = 1;
        while (!R.Empty()) {
            const std::optional<unsigned> top = TopGrade(R);
            if (!top) break;
            const MV part = GetGradeProjection(R, *top);
            if (Norm(part) <= threshold) {
                // Subtract the significant coefficients; each leaves an exact 0 stored.
                for (const auto& [id, value] : part.Coefficients()) {
                    if (R.IsWithinPrecision(value)) continue;
                    auto inserted = R.Coefficients().emplace(id, Arith::Neg(value));
                    if (!inserted.second) inserted.first->second = Arith::Sub(inserted.first->second, value);
                }
            } else {
                const std::vector<MV> blade = FactorizeBlade(part);
                const MV* v = &blade.front();
                for (const MV& f : blade) {
                    if (!f.IsWithinPrecision(ConjugateWeightedSum(f, f))) {
                        v = &f;
                        break;
                    }
                }
                const T norm = Norm(*v);
                if (norm <= threshold) {
                    ThrowError("FactorizeVersor", 798,
                               "FactorizeVersor: factor magnitude below threshold (degenerate versor)");
                }
                result.factors.push_back(*v / norm);
                MV next(p);
                GeometricProductInto(next, R, result.factors.back());
                R = next;
            }
            if (++pass > limit || pass > detail::kMaxVersorPasses) detail::ThrowIterationLimit();
            if (watch.Repeats(R)) detail::ThrowIterationLimit();
        }
        result.scale = GetGradeProjection(R, 0);
        const auto scalar = result.scale.Coefficients().find(0);
        if (scalar == result.scale.Coefficients().end() || result.scale.IsWithinPrecision(scalar->second)) {
            result.scale = MV(p);
            result.scale.Coefficients().emplace(0, T(1));
        }
        return result;
    });
}

}  // namespace Zeth::GA
