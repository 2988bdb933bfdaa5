// Module functions: the blade algorithms (blade inverse and pseudo-inverse,
// factorisation, join, meet, versor factorisation, projection, rejection).
#pragma once

#include <pybind11/pybind11.h>

#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

// blade_inverse to blade_reject_vec, in their registration order.
inline void RegisterBladeAlgorithms(py::module_& m) { (void)m; }

}  // namespace galg
