// The module constants and the class DynMV.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>

#include "dynmv_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

inline void RegisterConstants(py::module_& m) {
    m.attr("VECTOR_SPACE_DIM") = py::int_(Algebra::Dim);
    m.attr("ALGEBRA_DIM") = py::int_(Algebra::BladeCount);
    m.attr("SIGNATURE") = py::int_(Algebra::Sig);
    m.attr("PSEUDOSCALAR_ID") = py::int_(Algebra::Pseudoscalar);
}

inline void RegisterDynMV(py::module_& m) {
    using CoefficientDict = std::map<BladeId, Coefficient>;
    py::class_<MV>(m, "DynMV")
        .def(py::init<>())
        .def(
            "set",
            [](MV& self, BladeId blade_id, Coefficient value) {
                self.Coefficients().insert_or_assign(blade_id, value);
            },
            py::arg("blade_id"), py::arg("value"))
        .def(
            "get",
            [](const MV& self, BladeId blade_id) {
                const auto it = self.Coefficients().find(blade_id);
                return it == self.Coefficients().end() ? Coefficient(0) : it->second;
            },
            py::arg("blade_id"))
        .def("to_dict",
             [](const MV& self) {
                 CoefficientDict copy;
                 for (const auto& [id, value] : self.Coefficients()) copy.emplace_hint(copy.end(), id, value);
                 return copy;
             })
        .def(
            "from_dict",
            [](MV& self, const CoefficientDict& coeffs) {
                auto& map = self.Coefficients();
                map.clear();
                map.reserve(coeffs.size());
                for (const auto& [id, value] : coeffs) map.emplace_hint(map.end(), id, value);
            },
            py::arg("coeffs"))
        .def("blade_count", [](const MV& self) { return self.Size(); })
        .def("reset", [](MV& self) { self.Coefficients().clear(); })
        .def("prune", [](MV& self) { self.Prune(); });
}

}  // namespace galg
