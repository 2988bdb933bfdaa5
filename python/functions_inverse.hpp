// Module functions: the general inverse and, in the integer module, the
// modular functions (gp_mod, op_mod, ip_mod, reduce, solve_mod).
#pragma once

#include <pybind11/pybind11.h>

#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

// inv: inverse in the double modules, inverse modulo mod in the integer module.
inline void RegisterInverse(py::module_& m) { (void)m; }

// Integer module only: reduce, between product_blade_mask_inv_op and blade_mask.
inline void RegisterReduce(py::module_& m) { (void)m; }

// Integer module only: solve_mod, between product_matrix_conj and product_tensor_gp.
inline void RegisterSolveMod(py::module_& m) { (void)m; }

}  // namespace galg
