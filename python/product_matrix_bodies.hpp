// Bodies of the product-matrix and product-tensor functions: they build the
// masks, read the selectors, run the library construction and copy the result
// into a new NumPy array.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../ga/blade_mask.hpp"
#include "../ga/errors.hpp"
#include "../ga/matrix.hpp"
#include "../ga/multivector.hpp"
#include "../ga/product_matrix.hpp"
#include "../ga/product_matrix_array.hpp"
#include "../ga/product_tensor.hpp"
#include "numpy_matrix.hpp"

namespace galg {

namespace py = pybind11;

using IdVector = std::vector<Zeth::GA::BladeId>;

// A product matrix built straight into a new C-ordered NumPy array: the
// constructions write every cell, so the array needs neither zeroing nor a
// copy from a library matrix.
template <class T>
struct CNumpyMatrix {
    py::array_t<T> array;
};

// The library constructions size their target through this overload (found
// by argument-dependent lookup). A shape with no element gives (0, 0). The
// array takes the place of the library matrix's storage, so a failure to
// allocate it carries the context line of the sizing call it replaces
// (Resize for the plain form, SetSize otherwise).
template <class T>
Zeth::GA::CMatrixCells<T> ShapeProductMatrix(CNumpyMatrix<T>& M, std::size_t rows, std::size_t cols, bool resize) {
    const auto allocate = [&] {
        const bool empty = rows == 0 || cols == 0;
        M.array = py::array_t<T>(empty ? std::vector<py::ssize_t>{0, 0}
                                       : std::vector<py::ssize_t>{py::ssize_t(rows), py::ssize_t(cols)});
    };
    if (resize) {
        Zeth::Guarded("Resize", 124, "Error resizing matrix:", allocate);
    } else {
        Zeth::Guarded("SetSize", 148, "Error resizing matrix", allocate);
    }
    if (rows == 0 || cols == 0) return {};
    return {M.array.mutable_data(), cols, 1};
}

// The plain and A-masked overloads of one product, as function pointers.
template <class T, class Blade>
struct CProductMatrixForms {
    using MV = Zeth::GA::CDynamicMultivector<T, Blade>;
    using Mask = Zeth::GA::CBladeMask<Blade>;
    using Plain = void (*)(CNumpyMatrix<T>&, const MV&, const Mask&, const Mask&, bool, int, int);
    using Masked = void (*)(CNumpyMatrix<T>&, const MV&, const Mask&, const Mask&, const Mask&, bool, int, int);
    using Stacked = void (*)(CNumpyMatrix<T>&, const std::vector<MV>&, const Mask&, const Mask&, bool);
    using Diagonal = void (*)(Zeth::CMatrix<T>&, const Mask&);
};

template <class T, class Blade, typename CProductMatrixForms<T, Blade>::Plain Eval>
py::array_t<T> ProductMatrixBody(const Zeth::GA::CDynamicMultivector<T, Blade>& a, const IdVector& col_ids,
                                 const IdVector& row_ids, bool left_to_right, const std::string& left_inv,
                                 const std::string& right_inv) {
    using namespace Zeth::GA;
    const auto colMask = MakeBladeMask<Blade>(col_ids);
    const auto rowMask = MakeBladeMask<Blade>(row_ids);
    CNumpyMatrix<T> m;
    Eval(m, a, colMask, rowMask, left_to_right, ParseMatrixInvolution(left_inv), ParseMatrixInvolution(right_inv));
    return m.array;
}

template <class T, class Blade, typename CProductMatrixForms<T, Blade>::Masked Eval>
py::array_t<T> MaskedProductMatrixBody(const Zeth::GA::CDynamicMultivector<T, Blade>& a, const IdVector& a_ids,
                                       const IdVector& col_ids, const IdVector& row_ids, bool left_to_right,
                                       const std::string& left_inv, const std::string& right_inv) {
    using namespace Zeth::GA;
    const auto aMask = MakeBladeMask<Blade>(a_ids);
    const auto colMask = MakeBladeMask<Blade>(col_ids);
    const auto rowMask = MakeBladeMask<Blade>(row_ids);
    CNumpyMatrix<T> m;
    Eval(m, a, aMask, colMask, rowMask, left_to_right, ParseMatrixInvolution(left_inv),
         ParseMatrixInvolution(right_inv));
    return m.array;
}

template <class T, class Blade, typename CProductMatrixForms<T, Blade>::Stacked Eval>
py::array_t<T> StackedProductMatrixBody(const std::vector<Zeth::GA::CDynamicMultivector<T, Blade>>& mvs,
                                        const IdVector& col_ids, const IdVector& row_ids, bool left_to_right) {
    using namespace Zeth::GA;
    const auto colMask = MakeBladeMask<Blade>(col_ids);
    const auto rowMask = MakeBladeMask<Blade>(row_ids);
    CNumpyMatrix<T> m;
    Eval(m, mvs, colMask, rowMask, left_to_right);
    return m.array;
}

template <class T, class Blade, typename CProductMatrixForms<T, Blade>::Diagonal Eval>
py::array_t<T> DiagonalMatrixBody(const IdVector& mask_ids) {
    Zeth::CMatrix<T> m;
    Eval(m, Zeth::GA::MakeBladeMask<Blade>(mask_ids));
    return MatrixToNumpy(m);
}

// The body of the three product-tensor functions; _product alone picks the
// product. The selectors are read left, right, product involution, then the
// product, so the first bad one of them is the one reported. An empty blade
// set gives a zero-element array of shape (|C|, |A|, |B|).
template <class T, class Blade>
py::array_t<T> product_tensor_body(const IdVector& a_ids, const IdVector& b_ids, const IdVector& c_ids,
                                   bool left_to_right, const std::string& left_inv, const std::string& right_inv,
                                   const std::string& c_inv, const std::string& _product) {
    using namespace Zeth::GA;
    const auto A = MakeBladeMask<Blade>(a_ids);
    const auto B = MakeBladeMask<Blade>(b_ids);
    const auto C = MakeBladeMask<Blade>(c_ids);
    CTensorInvolutions inv;
    inv.left = ParseInvolution(left_inv);
    inv.right = ParseInvolution(right_inv);
    inv.product = ParseInvolution(c_inv);
    const ProductKind product = ParseProduct(_product);
    // Written straight into the new array: zero it, then set the few
    // non-zero cells (at most one per (k, i) row).
    py::array_t<T> out(std::vector<py::ssize_t>{py::ssize_t(C.Count()), py::ssize_t(A.Count()),
                                                py::ssize_t(B.Count())});
    if (out.size() > 0) {
        T* data = out.mutable_data();
        std::fill(data, data + out.size(), T(0));
        FillProductTensor(data, A, B, C, left_to_right, inv, product);
    }
    return out;
}

}  // namespace galg
