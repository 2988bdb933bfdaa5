// Projection of a multivector onto a blade N, (A . N) N^-1, and rejection,
// A minus its projection; singly and over a list with the same N.
#pragma once

#include <optional>
#include <vector>

#include "blade.hpp"
#include "blade_inverse.hpp"
#include "blade_measures.hpp"
#include "coefficient.hpp"
#include "errors.hpp"
#include "multivector.hpp"
#include "products.hpp"

namespace Zeth::GA {

// (A . N) N^-1 without checking A or N. N^-1 is the inverse when N . reverse(N)
// has a scalar part outside N's precision, the pseudo-inverse otherwise (a
// null N). A's precision; nothing is pruned.
template <class MV>
MV ProjectUnsafe(const MV& A, const MV& N) {
    using T = typename MV::value_type;
    return Guarded("ProjectUnsafe", 910, "Error computing blade projection", [&] {
        const T c = detail::ScalarOfInnerWithInvolution<ReverseInvolution>(N).value_or(T(0));
        const MV inverse = N.IsWithinPrecision(c) ? PseudoInverseBlade(N) : InverseBlade(N);
        MV contracted(A.Precision());
        InnerProductInto(contracted, A, N);
        MV result(A.Precision());
        if (!contracted.Empty() && !inverse.Empty()) GeometricProductInto(result, contracted, inverse);
        return result;
    });
}

// The projection of A onto the blade N. An empty or negligible N gives an
// empty result before A is looked at; otherwise N must have one grade g and
// every significant part of A a grade from 1 to g.
template <class MV>
MV Project(const MV& A, const MV& N) {
    if (N.Empty()) return MV(A.Precision());
    return Guarded("Project", 1035, "Error computing blade projection", [&] {
        const std::optional<unsigned> grade = UniformGrade(N, 999, "N_l must have components of only one grade");
        if (!grade) return MV(A.Precision());
        [&] {
            for (const auto& [id, value] : A.Coefficients()) {
                if (A.IsWithinPrecision(value)) continue;
                if (id == 0 || Grade(id) > *grade) {
                    ThrowError("operator()", 1025, "A_k contains a component whose grade is not in [1, grade(N_l)]");
                }
            }
        }();
        return ProjectUnsafe(A, N);
    });
}

// A minus its projection onto N: each significant coefficient of the
// projection is subtracted, cancelled entries stay stored as 0. A's precision.
template <class MV>
MV Reject(const MV& A, const MV& N) {
    return Guarded("Reject", 1171, "Error computing blade rejection", [&] {
        const MV projection = Project(A, N);
        MV result(A);
        for (const auto& [id, value] : projection.Coefficients()) {
            if (result.IsWithinPrecision(value)) continue;
            auto inserted = result.Coefficients().emplace(id, Arith::Neg(value));
            if (!inserted.second) inserted.first->second = Arith::Sub(inserted.first->second, value);
        }
        return result;
    });
}

// Element by element; the first failure ends the whole call.
template <class MV>
std::vector<MV> Project(const std::vector<MV>& As, const MV& N) {
    return Guarded("Project", 1069, "Error computing blade projection", [&] {
        std::vector<MV> results;
        results.reserve(As.size());
        for (const MV& A : As) results.push_back(Project(A, N));
        return results;
    });
}

template <class MV>
std::vector<MV> Reject(const std::vector<MV>& As, const MV& N) {
    return Guarded("Reject", 1203, "Error computing blade rejection", [&] {
        std::vector<MV> results;
        results.reserve(As.size());
        for (const MV& A : As) results.push_back(Reject(A, N));
        return results;
    });
}

template <class MV>
MV blade_project_body(const MV& a, const MV& n) {
    return Pruned(Project(a, n));
}

template <class MV>
MV blade_reject_body(const MV& a, const MV& n) {
    return Pruned(Reject(a, n));
}

}  // namespace Zeth::GA
