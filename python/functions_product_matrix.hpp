// Module functions: product matrices (plain, masked, stacked, involution
// diagonals) and product tensors.
#pragma once

#include <pybind11/pybind11.h>

#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

// product_matrix_gp to product_matrix_conj.
inline void RegisterProductMatrices(py::module_& m) { (void)m; }

// product_tensor_gp, product_tensor_ip, product_tensor_op.
inline void RegisterProductTensors(py::module_& m) { (void)m; }

}  // namespace galg
