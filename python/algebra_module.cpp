// The module body shared by every algebra module. CMake compiles this file
// once per configuration (python/configurations.cmake) with GALG_MODULE_NAME,
// GALG_INTEGER, GALG_DIM and GALG_SIG defined.
//
// Registration order is part of the interface: the constants, DynMV and its
// methods, then every function in its fixed place.
#include <pybind11/pybind11.h>

// The argument casters come first, so that every registration below uses them.
#include "dynmv_caster.hpp"
#include "mapping_caster.hpp"

#include "dynmv.hpp"
#include "functions_algebra.hpp"
#include "functions_blade.hpp"
#include "functions_blade_sets.hpp"
#include "functions_inverse.hpp"
#include "functions_matrix.hpp"
#include "functions_product_matrix.hpp"
#include "module_types.hpp"

namespace {

void InitModule(pybind11::module_& m) {
    galg::RegisterConstants(m);
    galg::RegisterDynMV(m);
    galg::RegisterProducts(m);  // gp, op, ip (integer module: each followed by its _mod form)
    galg::RegisterInverse(m);
    galg::RegisterElementwise(m);
    galg::RegisterBladeAlgorithms(m);
    galg::RegisterBladeSetPrediction(m);
    galg::RegisterReduce(m);
    galg::RegisterBladeMasks(m);
    galg::RegisterMatrixConversions(m);
    galg::RegisterProductMatrices(m);
    galg::RegisterSolveMod(m);
    galg::RegisterProductTensors(m);
}

}  // namespace

PYBIND11_MODULE(GALG_MODULE_NAME, m) { InitModule(m); }
