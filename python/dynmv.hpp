// The module constants and the class DynMV.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <map>
#include <string>

#include "dynmv_caster.hpp"
#include "mapping_caster.hpp"
#include "module_types.hpp"

namespace galg {

namespace py = pybind11;

inline void RegisterConstants(py::module_& m) {
    m.attr("VECTOR_SPACE_DIM") = py::int_(Algebra::Dim);
    m.attr("ALGEBRA_DIM") = py::int_(Algebra::BladeCount);
    m.attr("SIGNATURE") = py::int_(Algebra::Sig);
    m.attr("PSEUDOSCALAR_ID") = py::int_(Algebra::Pseudoscalar);
}

// A DynMV has no pickled form. Protocols 2 and above refuse it with TypeError
// on their own, but protocols 0 and 1 go through copyreg._reduce_ex, which
// instantiates the binding library's base type, and that aborts the
// interpreter. A reducer in copyreg's dispatch table is consulted first for
// the exact type under every protocol (and by copy.copy and copy.deepcopy),
// and raises the error that protocol 2 gives.
inline void RefusePickling(const py::handle& cls) {
    const std::string text =
        std::string("cannot pickle '") + reinterpret_cast<PyTypeObject*>(cls.ptr())->tp_name + "' object";
    const py::cpp_function reducer([text](py::handle) -> py::object { throw py::type_error(text); });
    py::module_::import("copyreg").attr("pickle")(cls, reducer);
}

inline void RegisterDynMV(py::module_& m) {
    using CoefficientDict = std::map<BladeId, Coefficient>;
    const auto cls = py::class_<MV>(m, "DynMV")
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
    RefusePickling(cls);
}

}  // namespace galg
