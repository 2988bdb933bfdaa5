// Module functions: product matrices (plain, masked, stacked, involution
// diagonals) and product tensors. Every matrix or tensor comes back as a new
// C-ordered NumPy array of the coefficient type.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "dynmv_caster.hpp"
#include "module_types.hpp"
#include "product_matrix_bodies.hpp"

namespace galg {

namespace py = pybind11;

namespace detail {

using Forms = CProductMatrixForms<Coefficient, Blade>;

// Eval is a compile-time function pointer of the Plain form, so each registration instantiates its
// own body. Both involution selectors default to "id" and are parsed by ParseMatrixInvolution
// inside the body, after the masks are built.
template <Forms::Plain Eval>
void DefProductMatrix(py::module_& m, const char* name, const char* doc) {
    m.def(name, ProductMatrixBody<Coefficient, Blade, Eval>, py::arg("a"), py::arg("col_ids"), py::arg("row_ids"),
          py::arg("left_to_right") = true, py::arg("left_inv") = "id", py::arg("right_inv") = "id", doc);
}

// The same EvalProductMatrix_* name as the plain row is passed here; the Masked pointer type picks
// the overload that takes the extra mask of a. That mask is built from a_ids, which comes before
// col_ids in the argument list.
template <Forms::Masked Eval>
void DefMaskedProductMatrix(py::module_& m, const char* name, const char* doc) {
    m.def(name, MaskedProductMatrixBody<Coefficient, Blade, Eval>, py::arg("a"), py::arg("a_ids"), py::arg("col_ids"), py::arg("row_ids"),
          py::arg("left_to_right") = true, py::arg("left_inv") = "id", py::arg("right_inv") = "id", doc);
}

// The stacked form takes a list of multivectors and has no involution selectors, only
// left_to_right.
template <Forms::Stacked Eval>
void DefStackedProductMatrix(py::module_& m, const char* name, const char* doc) {
    m.def(name, StackedProductMatrixBody<Coefficient, Blade, Eval>, py::arg("mvs"), py::arg("col_ids"),
          py::arg("row_ids"), py::arg("left_to_right") = true, doc);
}

// Unlike the other forms, the diagonal body builds a library CMatrix and then copies it through
// MatrixToNumpy, so an empty mask gives a (0, 0) array.
template <Forms::Diagonal Eval>
void DefDiagonalMatrix(py::module_& m, const char* name, const char* doc) {
    m.def(name, DiagonalMatrixBody<Coefficient, Blade, Eval>, py::arg("mask_ids"), doc);
}

// One product-tensor row: its name, docstring and the default of _product.
inline void DefProductTensor(py::module_& m, const char* name, const char* product, const char* doc) {
    // _product is an ordinary keyword argument whose default is this row's product, so a caller
    // can still pass another one. The body parses the left, right and product involutions first
    // and the product last, so the first bad selector is the one reported.
    m.def(name, product_tensor_body<Coefficient, Blade>, py::arg("a_ids"), py::arg("b_ids"), py::arg("c_ids"),
          py::arg("left_to_right") = true, py::arg("left_inv") = "id", py::arg("right_inv") = "id",
          py::arg("c_inv") = "id", py::arg("_product") = product, doc);
}

}  // namespace detail

// product_matrix_gp to product_matrix_conj.
inline void RegisterProductMatrices(py::module_& m) {
    using namespace Zeth::GA;
    using C = Coefficient;
    using Target = CNumpyMatrix<C>;
    // With CNumpyMatrix as the target, the library construction sizes the result through
    // ShapeProductMatrix and writes every cell straight into the new NumPy array, with no zeroing
    // and no copy.
    detail::DefProductMatrix<EvalProductMatrix_GP<Target, C, Blade>>(
        m, "product_matrix_gp", "Build geometric product matrix M: M*vec(X)=vec(A*X) (or X*A).");
    detail::DefProductMatrix<EvalProductMatrix_IP<Target, C, Blade>>(
        m, "product_matrix_ip", "Build inner product matrix M: M*vec(X)=vec(A|X) (or X|A).");
    detail::DefProductMatrix<EvalProductMatrix_OP<Target, C, Blade>>(
        m, "product_matrix_op", "Build outer product matrix M: M*vec(X)=vec(A^X) (or X^A).");
    detail::DefMaskedProductMatrix<EvalProductMatrix_GP<Target, C, Blade>>(
        m, "product_matrix_gp_masked", "Build geometric product matrix restricting which blades of A participate.");
    detail::DefMaskedProductMatrix<EvalProductMatrix_IP<Target, C, Blade>>(
        m, "product_matrix_ip_masked", "Build inner product matrix restricting which blades of A participate.");
    detail::DefMaskedProductMatrix<EvalProductMatrix_OP<Target, C, Blade>>(
        m, "product_matrix_op_masked", "Build outer product matrix restricting which blades of A participate.");
    detail::DefStackedProductMatrix<EvalProductMatrixArray_GP<Target, C, Blade>>(
        m, "product_matrix_array_gp", "Build stacked geometric product matrix from list of MVs.");
    detail::DefStackedProductMatrix<EvalProductMatrixArray_IP<Target, C, Blade>>(
        m, "product_matrix_array_ip", "Build stacked inner product matrix from list of MVs.");
    detail::DefStackedProductMatrix<EvalProductMatrixArray_OP<Target, C, Blade>>(
        m, "product_matrix_array_op", "Build stacked outer product matrix from list of MVs.");
    // Eval here fills a library matrix, not a CNumpyMatrix, so this template takes only C and
    // Blade.
    detail::DefDiagonalMatrix<EvalProductMatrix_Reverse<C, Blade>>(
        m, "product_matrix_rev", "Build diagonal reverse product matrix: M[i,i] = +-1 by grade.");
    detail::DefDiagonalMatrix<EvalProductMatrix_Conjugate<C, Blade>>(
        m, "product_matrix_conj", "Build diagonal conjugate product matrix: M[i,i] = +-1 by grade and signature.");
}

// product_tensor_gp, product_tensor_ip, product_tensor_op. The ip and op rows
// go through the one shared routine; all three run the same body.
inline void RegisterProductTensors(py::module_& m) {
    // The result has shape (|C|, |A|, |B|) and is zero-filled before the non-zero cells are set,
    // at most one per (k, i) row. An empty blade set gives a zero-element array of that shape.
    detail::DefProductTensor(m, "product_tensor_gp", "gp",
                             "Build the 3D geometric-product tensor O[k,i,j] from blade masks.");
    detail::DefProductTensor(m, "product_tensor_ip", "ip",
                             "Build the 3D inner-product tensor O[k,i,j] from blade masks.");
    detail::DefProductTensor(m, "product_tensor_op", "op",
                             "Build the 3D outer-product tensor O[k,i,j] from blade masks.");
}

}  // namespace galg
