// The module body shared by every algebra module. CMake compiles this file
// once per configuration (python/configurations.cmake) with GALG_MODULE_NAME,
// GALG_INTEGER, GALG_DIM and GALG_SIG defined.
//
// Registration order is part of the interface: the constants, DynMV and its
// methods, then every function in its fixed place.
#include <pybind11/pybind11.h>

#include "dynmv.hpp"
#include "functions_algebra.hpp"
#include "functions_matrix.hpp"
#include "module_types.hpp"

namespace {

void InitModule(pybind11::module_& m) {
    galg::RegisterConstants(m);
    galg::RegisterDynMV(m);
    galg::RegisterProducts(m);
    galg::RegisterElementwise(m);
    galg::RegisterMatrixConversions(m);
}

}  // namespace

PYBIND11_MODULE(GALG_MODULE_NAME, m) { InitModule(m); }
