// Module functions: the general inverse and, in the integer module, the
// modular functions (gp_mod, op_mod, ip_mod, reduce, solve_mod).
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "../ga/inverse.hpp"
#include "../ga/modular.hpp"
#include "../ga/products.hpp"
#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

// Integer module only: gp_mod, op_mod and ip_mod, each right after its product.
// op_mod and ip_mod convert the modulus and then leave it to the caller.
inline void RegisterGpMod(py::module_& m) {
#if GALG_INTEGER
    m.def("gp_mod", Zeth::GA::gp_mod_body<MV>, py::arg("a"), py::arg("b"), py::arg("mod"),
          "Geometric product modulo mod");
#else
    (void)m;
#endif
}

inline void RegisterOpMod(py::module_& m) {
#if GALG_INTEGER
    m.def(
        "op_mod", [](const MV& a, const MV& b, std::uint32_t) { return Zeth::GA::op_body(a, b); }, py::arg("a"),
        py::arg("b"), py::arg("mod"), "Outer product (mod applied post-hoc via Python)");
#else
    (void)m;
#endif
}

inline void RegisterIpMod(py::module_& m) {
#if GALG_INTEGER
    m.def(
        "ip_mod", [](const MV& a, const MV& b, std::uint32_t) { return Zeth::GA::ip_body(a, b); }, py::arg("a"),
        py::arg("b"), py::arg("mod"), "Inner product (mod applied post-hoc via Python)");
#else
    (void)m;
#endif
}

// inv: inverse in the double modules, inverse modulo mod in the integer module.
inline void RegisterInverse(py::module_& m) {
#if GALG_INTEGER
    m.def(
        "inv", [](const MV& a, std::uint32_t mod) { return Zeth::GA::Inverse(a, mod); }, py::arg("a"),
        py::arg("mod"), "Multiplicative inverse modulo mod");
#else
    m.def(
        "inv", [](const MV& a) { return Zeth::GA::Inverse(a); }, py::arg("a"), "Multiplicative inverse");
#endif
}

// Integer module only: reduce, between product_blade_mask_inv_op and blade_mask.
inline void RegisterReduce(py::module_& m) {
#if GALG_INTEGER
    m.def("reduce", Zeth::GA::reduce_body<MV>, py::arg("a"), py::arg("mod"),
          "Apply half-space modular reduction: map all coefficients into [-mod/2, mod/2].");
#else
    (void)m;
#endif
}

// Integer module only: solve_mod, between product_matrix_conj and product_tensor_gp.
inline void RegisterSolveMod(py::module_& m) {
#if GALG_INTEGER
    m.def("solve_mod", Zeth::GA::solve_mod_body<MV>, py::arg("wA"), py::arg("wY"), py::arg("col_ids"),
          py::arg("row_ids"), py::arg("modulus"), "Solve A*X = Y modulo modulus using Gaussian elimination.");
#else
    (void)m;
#endif
}

}  // namespace galg
