// The module functions that convert between multivectors and NumPy arrays.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <vector>

#include "dynmv_caster.hpp"
#include "module_types.hpp"
#include "numpy_matrix.hpp"

namespace galg {

namespace py = pybind11;

// Each lambda forwards to a body templated on the module's Coefficient and Blade, so one source
// serves both the integer and the double builds; blade_ids arrive as a list of unsigned ids.
inline void RegisterMatrixConversions(py::module_& m) {
    using IdList = std::vector<std::uint32_t>;
    using ArrayArgument = py::array_t<Coefficient, py::array::forcecast>;

    m.def(
        "to_matrix",
        [](const MV& a, const IdList& blade_ids) { return ToMatrixBody<Coefficient, Blade>(a, blade_ids); },
        py::arg("a"), py::arg("blade_ids"), "Extract coefficient column of a as a (n,1) numpy array.");
    // The result has one row per entry of blade_ids, repeats counted, so rows left over by
    // repeated ids stay zero.
    m.def(
        "to_matrix_batch",
        [](const std::vector<MV>& mvs, const IdList& blade_ids) {
            return ToMatrixBatchBody<Coefficient, Blade>(mvs, blade_ids);
        },
        py::arg("mvs"), py::arg("blade_ids"), "Extract coefficients of a list of MVs into an (n_blades, n_mvs) array.");
    // With forcecast, an array of another dtype is converted to Coefficient first; a row count
    // other than len(blade_ids) raises runtime_error.
    m.def(
        "from_matrix",
        [](const ArrayArgument& arr, const IdList& blade_ids) {
            return FromMatrixBody<Coefficient, Blade>(arr, blade_ids);
        },
        py::arg("arr"), py::arg("blade_ids"), "Reconstruct a DynMV from a (n,1) numpy array and blade_ids.");
    // Unlike from_matrix, this stores only values that are not exactly zero and prunes nothing.
    m.def(
        "from_matrix_batch",
        [](const ArrayArgument& arr, const IdList& blade_ids) {
            return FromMatrixBatchBody<Coefficient, Blade>(arr, blade_ids);
        },
        py::arg("arr"), py::arg("blade_ids"), "Reconstruct a list of DynMV from an (n_blades, n_mvs) array.");
}

}  // namespace galg
