// Module functions: predicted blade sets of products and of their inverses,
// and the blade set of a multivector. Every result is a list of blade ids in
// ascending order.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "../ga/blade_prediction.hpp"
#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

namespace detail {

using IdList = std::vector<BladeId>;

using ForwardIds = IdList (*)(const IdList&, const IdList&, bool, bool);
using InverseIds = IdList (*)(const IdList&, const IdList&, bool);
using ForwardMV = IdList (*)(const MV&, const IdList&, bool, bool);

// Forward predictions default to left_to_right true and complete false, so a call may pass only
// the two id lists.
inline void DefForwardIds(py::module_& m, const char* name, ForwardIds body, const char* doc) {
    m.def(name, body, py::arg("a_ids"), py::arg("col_ids"), py::arg("left_to_right") = true,
          py::arg("complete") = false, doc);
}

// The inverse predictions take c_ids in place of col_ids and have no complete flag. This matches
// InverseIds' three parameters.
inline void DefInverseIds(py::module_& m, const char* name, InverseIds body, const char* doc) {
    m.def(name, body, py::arg("a_ids"), py::arg("c_ids"), py::arg("left_to_right") = true, doc);
}

// This helper matches DefForwardIds except that the first argument is a DynMV rather than a list
// of ids.
inline void DefForwardMV(py::module_& m, const char* name, ForwardMV body, const char* doc) {
    m.def(name, body, py::arg("a"), py::arg("col_ids"), py::arg("left_to_right") = true,
          py::arg("complete") = false, doc);
}

}  // namespace detail

// product_blade_mask_gp_a to product_blade_mask_inv_op.
inline void RegisterBladeSetPrediction(py::module_& m) {
    using namespace Zeth::GA;
    // These bodies are instantiated on Blade alone because they work on id lists, not on
    // coefficients.
    detail::DefForwardIds(m, "product_blade_mask_gp_a", product_blade_mask_gp_a_body<Blade>,
                          "Predict output blade ids of GP from A-mask and B-mask.");
    detail::DefForwardIds(m, "product_blade_mask_ip_a", product_blade_mask_ip_a_body<Blade>,
                          "Predict output blade ids of IP from A-mask and B-mask.");
    detail::DefForwardIds(m, "product_blade_mask_op_a", product_blade_mask_op_a_body<Blade>,
                          "Predict output blade ids of OP from A-mask and B-mask.");
    // Each inverse prediction returns the largest B-mask consistent with A and C under its
    // product. The three differ only in the product: gp, ip or op.
    detail::DefInverseIds(m, "product_blade_mask_inv_gp", product_blade_mask_inv_gp_body<Blade>,
                          "Predict maximal B-mask blade ids for A*X=C from A-mask and C-mask.");
    detail::DefInverseIds(m, "product_blade_mask_inv_ip", product_blade_mask_inv_ip_body<Blade>,
                          "Predict maximal B-mask blade ids for A|X=C from A-mask and C-mask.");
    detail::DefInverseIds(m, "product_blade_mask_inv_op", product_blade_mask_inv_op_body<Blade>,
                          "Predict maximal B-mask blade ids for A^X=C from A-mask and C-mask.");
}

// blade_mask, product_blade_mask_gp, product_blade_mask_ip, product_blade_mask_op.
inline void RegisterBladeMasks(py::module_& m) {
    using namespace Zeth::GA;
    // only_nonzero defaults to true. Its effect on ids whose stored coefficient is zero is decided
    // by blade_mask_body.
    m.def("blade_mask", blade_mask_body<Coefficient, Blade>, py::arg("a"), py::arg("only_nonzero") = true,
          "Return sorted list of blade ids present in a.");
    // These bodies take both Coefficient and Blade because they read the multivector's coefficient
    // map before predicting the product's ids.
    detail::DefForwardMV(m, "product_blade_mask_gp", product_blade_mask_gp_body<Coefficient, Blade>,
                         "Predict output blade ids of geometric product A*X (or X*A).");
    detail::DefForwardMV(m, "product_blade_mask_ip", product_blade_mask_ip_body<Coefficient, Blade>,
                         "Predict output blade ids of inner product A|X (or X|A).");
    detail::DefForwardMV(m, "product_blade_mask_op", product_blade_mask_op_body<Coefficient, Blade>,
                         "Predict output blade ids of outer product A^X (or X^A).");
}

}  // namespace galg
