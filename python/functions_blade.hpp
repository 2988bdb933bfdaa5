// Module functions: the blade algorithms (blade inverse and pseudo-inverse,
// factorisation, join, meet, versor factorisation, projection, rejection).
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <pybind11/typing.h>

#include <cstdint>
#include <vector>

#include "../ga/blade_factorization.hpp"
#include "../ga/blade_inverse.hpp"
#include "../ga/join_meet.hpp"
#include "../ga/projection.hpp"
#include "../ga/versor_factorization.hpp"
#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

namespace detail {

using MVList = std::vector<MV>;
using VersorTuple = py::typing::Tuple<MV, py::typing::List<MV>>;

// (scale, [factors]): a new DynMV and a new list of new DynMV, all copies.
inline VersorTuple FactorizeVersorTuple(const MV& a, double eps, std::int32_t max_iterations) {
    // eps and max_iterations are passed through unchanged. Their Python defaults of 1e-6 and 64
    // are set at registration below.
    const auto result = Zeth::GA::FactorizeVersor(a, eps, max_iterations);
    // make_tuple converts scale and each factor, and the DynMV caster turns each const-reference
    // result into a copy. release() gives up make_tuple's reference, and reinterpret_steal takes
    // it over without adding one, so the returned tuple holds exactly one reference.
    return py::reinterpret_steal<VersorTuple>(py::make_tuple(result.scale, result.factors).release());
}

}  // namespace detail

// blade_inverse to blade_reject_vec, in their registration order.
inline void RegisterBladeAlgorithms(py::module_& m) {
    using namespace Zeth::GA;
    // Like the other bodies here, blade_inverse_body is instantiated for MV and bound directly, so
    // its argument goes through the DynMV caster.
    m.def("blade_inverse", blade_inverse_body<MV>, py::arg("a"),
          "Compute the inverse of a blade: A^{-1} = reverse(A) / IP(A, reverse(A)).");
    m.def("blade_pseudo_inverse", blade_pseudo_inverse_body<MV>, py::arg("a"),
          "Compute the pseudo-inverse of a blade: A^{-1} = conjugate(A) / IP(A, conjugate(A)).");
    // FactorizeBlade<MV> and Meet<MV> are bound as template instantiations. Their results are
    // converted through pybind11/stl.h and the DynMV caster.
    m.def("blade_factorize", FactorizeBlade<MV>, py::arg("a"),
          "Factorize a blade into k normalized grade-1 vectors. Returns a list of DynMV.");
    m.def("join", join_body<MV>, py::arg("a"), py::arg("b"),
          "Compute the join of two blades: the smallest-grade blade that contains both A and B.");
    m.def("meet", Meet<MV>, py::arg("a"), py::arg("b"),
          "Compute the meet of two blades: the largest-grade blade contained in both A and B.");
    // The defaults are stored in the binding, so a call with only a uses eps 1e-6 and at most 64
    // iterations.
    m.def("blade_factorize_versor", detail::FactorizeVersorTuple, py::arg("a"), py::arg("eps") = 1e-6,
          py::arg("max_iterations") = 64,
          "Factorize a versor into (scale, [factor_vectors]). Raises RuntimeError for a degenerate versor "
          "(a factor's magnitude <= eps, or max_iterations exceeded).");
    m.def("blade_project", blade_project_body<MV>, py::arg("a"), py::arg("n"),
          "Project a multivector onto a blade N_l: proj_N(A) = (A . N) N^-1, where N^-1 = conj(N) / "
          "IP(N, conj(N)).");
    // vec_a arrives as a std::vector<MV> converted from the Python sequence, with each element
    // passing through the DynMV caster. An element whose __init__ never ran makes the conversion
    // fail with TypeError.
    m.def(
        "blade_project_vec", [](const detail::MVList& vec_a, const MV& n) { return Project(vec_a, n); },
        py::arg("vec_a"), py::arg("n"), "Project each multivector in vec_a onto blade n.");
    m.def("blade_reject", blade_reject_body<MV>, py::arg("a"), py::arg("n"),
          "Compute the rejection from a blade N_l: rej_N(A) = A - proj_N(A).");
    // blade_reject_vec mirrors blade_project_vec, with Reject in place of Project. Both functions
    // take their arguments in the order (vec_a, n).
    m.def(
        "blade_reject_vec", [](const detail::MVList& vec_a, const MV& n) { return Reject(vec_a, n); },
        py::arg("vec_a"), py::arg("n"), "Compute the rejection of each multivector in vec_a from blade n.");
}

}  // namespace galg
