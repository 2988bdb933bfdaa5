// Module functions: products, involutions, duals, element-wise operations and
// the queries computed from the coefficient map.
#pragma once

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <vector>

#include "../ga/elementwise.hpp"
#include "../ga/involutions.hpp"
#include "../ga/products.hpp"
#include "dynmv_caster.hpp"
#include "functions_inverse.hpp"
#include "module_types.hpp"
#include "queries.hpp"

namespace galg {

namespace py = pybind11;

namespace detail {

using Unary = MV (*)(const MV&);
using Binary = MV (*)(const MV&, const MV&);
using FlaggedBinary = MV (*)(const MV&, bool, const MV&, bool);

// The parameter is always named a, so every function registered through this helper can also be
// called as name(a=...). The docstring is passed last, after the argument descriptor.
inline void DefUnary(py::module_& m, const char* name, Unary body, const char* doc) {
    m.def(name, body, py::arg("a"), doc);
}

// The first parameter takes the name given in a, which is "a" unless the caller passes another
// name (vp passes "versor"). The second parameter is always b, so keyword calls read gp(a=x, b=y)
// or vp(versor=v, b=y).
inline void DefBinary(py::module_& m, const char* name, Binary body, const char* doc, const char* a = "a") {
    m.def(name, body, py::arg(a), py::arg("b"), doc);
}

// gp_rev(a, rev_a, b, rev_b) and its five siblings.
inline void DefFlagged(py::module_& m, const char* name, const char* flag, FlaggedBinary body, const char* doc) {
    // The keyword names are built from flag. For example, flag "rev" gives rev_a and rev_b, so
    // gp_rev's signature reads (a, rev_a, b, rev_b).
    const std::string flagA = std::string(flag) + "_a";
    const std::string flagB = std::string(flag) + "_b";
    // The four descriptors follow FlaggedBinary's parameter order (multivector, bool, multivector,
    // bool), so each flag sits right after the operand it applies to.
    m.def(name, body, py::arg("a"), py::arg(flagA.c_str()), py::arg("b"), py::arg(flagB.c_str()), doc);
}

}  // namespace detail

// gp, op, ip: the first functions of every module (in the integer module each
// followed by its _mod form).
inline void RegisterProducts(py::module_& m) {
    using namespace Zeth::GA;
    // Only the docstring depends on kIntegerModule. The bound body is gp_body<MV> in both cases,
    // so the arithmetic follows whatever Coefficient type MV carries.
    detail::DefBinary(m, "gp", gp_body<MV>,
                      kIntegerModule ? "Geometric product: a * b (integer arithmetic)" : "Geometric product: a * b");
    // RegisterGpMod is called between gp and op so that gp's _mod form follows it directly.
    // Reordering these calls reorders the module's functions.
    RegisterGpMod(m);
    detail::DefBinary(m, "op", op_body<MV>,
                      kIntegerModule ? "Outer (wedge) product: a ^ b (integer arithmetic)"
                                     : "Outer (wedge) product: a ^ b");
    RegisterOpMod(m);
    detail::DefBinary(m, "ip", ip_body<MV>,
                      kIntegerModule ? "Inner product: a | b (integer arithmetic)" : "Inner product: a | b");
    RegisterIpMod(m);
}

// add to op_conj, in their registration order.
inline void RegisterElementwise(py::module_& m) {
    using namespace Zeth::GA;
    // The element-wise functions are registered from here to op_conj in a fixed order. Any new
    // function goes where its place in that order requires.
    detail::DefBinary(m, "add", add_body<MV>, "Component-wise addition: a + b.");
    detail::DefBinary(m, "sub", subtract_body<MV>, "Component-wise subtraction: a - b.");
    detail::DefUnary(m, "neg", neg_body<MV>, "Unary negation: -a.");
    // scale's second parameter is named s and is not a multivector, so it cannot go through
    // DefBinary, which fixes the second name to b and the type to MV.
    m.def("scale", scale_body<MV>, py::arg("a"), py::arg("s"), "Scalar scaling: s * a.");
    detail::DefUnary(m, "rev", rev_body<MV>,
                     "Reverse of a: reverses the order of basis vectors in each blade (negates grades 2, 3 mod 4).");
    // The lambda captures nothing, so it converts to the Binary pointer DefBinary takes. Its
    // result is passed through Pruned before it is returned.
    detail::DefBinary(
        m, "vp", [](const MV& versor, const MV& b) { return Pruned(VersorProduct(versor, b)); },
        "Versor product: versor * b * reverse(versor).", "versor");
    detail::DefUnary(m, "conj", conj_body<MV>,
                     "Clifford conjugate: rev(a) * (-1)^r, where r is the number of negative-metric basis vectors "
                     "in each blade.");
    // grade_proj takes a grade argument besides a, so it is defined directly rather than through
    // DefUnary.
    m.def("grade_proj", grade_proj_body<MV>, py::arg("a"), py::arg("grade"), "Extract grade-k part <A>_k.");
    // scalar, magnitude_sq, magnitude, is_zero, is_scalar, is_grade and sp are bound by their
    // plain function names, not as templates over MV.
    m.def("scalar", Scalar, py::arg("a"), "Return the scalar coefficient of a.");
    detail::DefUnary(m, "complement", complement_body<MV>,
                     "Compute the unsigned complement: blade mask is bitwise XOR with pseudoscalar; "
                     "complement(complement(A))=A for all dimensions and signatures.  This is a purely "
                     "combinatorial operation, NOT the Clifford dual.  Use dual() for the geometrically correct "
                     "dual.");
    detail::DefUnary(m, "dual", dual_body<MV>,
                     "Compute the signed dual *A = A . I^{-1}. The dual-of-dual may introduce a sign depending on "
                     "dimension and signature.  In G(3,0): *(a^b) = a x b (cross product).");
    detail::DefUnary(m, "ldual", ldual_body<MV>,
                     "Compute the left dual I . A (left multiplication by the pseudoscalar, no inverse needed).  "
                     "In G(3,0): I.(a^b) = -(a x b).");
    m.def("magnitude_sq", MagnitudeSquared, py::arg("a"), "Return sum of squared coefficients.");
    m.def("magnitude", Magnitude, py::arg("a"), "Return sqrt(sum of squared coefficients).");
    m.def("is_zero", IsZero, py::arg("a"), "Return True if all blades are zero.");
    m.def("is_scalar", IsScalar, py::arg("a"), "Return True if only the scalar blade is non-zero.");
    m.def("grades", grades_body<MV>, py::arg("a"),
          "Return the list of grades present in this multivector (0..dim), sorted ascending.");
    m.def("is_grade", IsGrade, py::arg("a"), py::arg("grade"),
          "Return True if all non-zero blades of the multivector are of the given grade.");
    m.def("sp", ScalarProduct, py::arg("a"), py::arg("b"), "Scalar product (scalar part of geometric product).");
    detail::DefBinary(m, "project_onto", project_onto_body<MV>,
                      "Restrict a to the blade set of b (retain a's blades that are non-zero in b).");
    m.def("project_onto_mask", project_onto_mask_body<MV>, py::arg("a"), py::arg("ids"),
          "Restrict a to the given blade ids (exact membership).");
    // The six flagged products share DefFlagged. Only the flag prefix (rev or conj) and the body
    // change, so all six keep the same argument layout.
    detail::DefFlagged(m, "gp_rev", "rev", gp_rev_body<MV>, "Geometric product with optional reverse on operands.");
    detail::DefFlagged(m, "gp_conj", "conj", gp_conj_body<MV>,
                       "Geometric product with optional conjugate on operands.");
    detail::DefFlagged(m, "ip_rev", "rev", ip_rev_body<MV>, "Inner product with optional reverse on operands.");
    detail::DefFlagged(m, "ip_conj", "conj", ip_conj_body<MV>, "Inner product with optional conjugate on operands.");
    detail::DefFlagged(m, "op_rev", "rev", op_rev_body<MV>, "Outer product with optional reverse on operands.");
    detail::DefFlagged(m, "op_conj", "conj", op_conj_body<MV>, "Outer product with optional conjugate on operands.");
}

}  // namespace galg
