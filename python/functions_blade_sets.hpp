// Module functions: predicted blade sets of products and of their inverses,
// and the blade set of a multivector.
#pragma once

#include <pybind11/pybind11.h>

#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

// product_blade_mask_gp_a to product_blade_mask_inv_op.
inline void RegisterBladeSetPrediction(py::module_& m) { (void)m; }

// blade_mask, product_blade_mask_gp, product_blade_mask_ip, product_blade_mask_op.
inline void RegisterBladeMasks(py::module_& m) { (void)m; }

}  // namespace galg
