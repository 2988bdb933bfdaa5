// Library matrices to NumPy arrays and back, and the bodies of to_matrix,
// to_matrix_batch, from_matrix and from_matrix_batch.
//
// Every array handed out is new, C-ordered and owns its values. Array
// arguments arrive converted to the coefficient type and are read through
// their own strides, so non-contiguous views need no copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "../ga/blade_mask.hpp"
#include "../ga/matrix.hpp"
#include "../ga/matrix_conversion.hpp"
#include "../ga/multivector.hpp"

namespace galg {

namespace py = pybind11;

// A new (rows, columns) array holding a copy of a two-axis matrix, whatever its
// axes; (0, 0) for the empty matrix.
template <class T>
py::array_t<T> MatrixToNumpy(const Zeth::CMatrix<T>& m) {
    const py::ssize_t rows = py::ssize_t(m.Rows());
    const py::ssize_t cols = py::ssize_t(m.Cols());
    py::array_t<T> out(std::vector<py::ssize_t>{rows, cols});
    if (rows > 0 && cols > 0 && m.rowAxis == 0) {
        // Row-major storage is already the array's C order.
        std::memcpy(out.mutable_data(), m.data.data(), m.data.size() * sizeof(T));
    } else if (rows > 0 && cols > 0) {
        auto view = out.template mutable_unchecked<2>();
        for (py::ssize_t r = 0; r < rows; ++r) {
            for (py::ssize_t c = 0; c < cols; ++c) view(r, c) = m.At(std::size_t(r), std::size_t(c));
        }
    }
    return out;
}

// A new C-ordered array of the given shape holding a copy of a tensor's
// elements in flat order; the shape may have a zero extent (then the tensor is
// empty and the array has no elements).
template <class T>
py::array_t<T> TensorToNumpy(const Zeth::CMatrix<T>& m, const std::vector<py::ssize_t>& shape) {
    py::array_t<T> out(shape);
    if (!m.data.empty()) std::memcpy(out.mutable_data(), m.data.data(), m.data.size() * sizeof(T));
    return out;
}

// Coefficient column of a over the set of blade_ids: one row per distinct id
// of the algebra, in ascending id.
template <class T, class Blade>
py::array_t<T> ToMatrixBody(const Zeth::GA::CDynamicMultivector<T, Blade>& a,
                            const std::vector<Zeth::GA::BladeId>& blade_ids) {
    Zeth::CMatrix<T> m;
    Zeth::GA::ToMatrix(m, a, Zeth::GA::MakeBladeMask<Blade>(blade_ids));
    return MatrixToNumpy(m);
}

// One column per multivector and one row per entry of blade_ids, repeats
// counted. The first rows hold the distinct ids in ascending order; the rows
// left over by repeats stay zero.
template <class T, class Blade>
py::array_t<T> ToMatrixBatchBody(const std::vector<Zeth::GA::CDynamicMultivector<T, Blade>>& mvs,
                                 const std::vector<Zeth::GA::BladeId>& blade_ids) {
    const auto mask = Zeth::GA::MakeBladeMask<Blade>(blade_ids);
    Zeth::CMatrix<T> m;  // new, so every element starts at 0
    m.SetSize(blade_ids.size(), mvs.size());
    if (!m.Empty()) {
        for (std::size_t i = 0; i < mvs.size(); ++i) {
            Zeth::GA::ForEachStoredMember(mask, mvs[i], [&](std::uint32_t j, T value) { m.At(j, i) = value; });
        }
    }
    return MatrixToNumpy(m);
}

// Multivector from column 0 of arr: row r is the coefficient of the r-th
// smallest id of blade_ids. The result is pruned with the default precision.
// An array without columns reads as a zero column.
template <class T, class Blade>
Zeth::GA::CDynamicMultivector<T, Blade> FromMatrixBody(const py::array_t<T, py::array::forcecast>& arr,
                                                      const std::vector<Zeth::GA::BladeId>& blade_ids) {
    const auto view = arr.template unchecked<2>();
    const py::ssize_t rows = view.shape(0);
    if (std::size_t(rows) != blade_ids.size()) throw std::runtime_error("from_matrix: array rows != len(blade_ids)");
    const auto mask = Zeth::GA::MakeBladeMask<Blade>(blade_ids);
    Zeth::CMatrix<T> m;
    m.SetSize(std::size_t(rows), 1);
    if (view.shape(1) > 0) {
        for (py::ssize_t r = 0; r < rows; ++r) m.At(std::size_t(r), 0) = view(r, 0);
    }
    Zeth::GA::CDynamicMultivector<T, Blade> x;
    Zeth::GA::ToMultivector(x, m, mask);
    x.Prune();
    return x;
}

// One multivector per column of arr, member i of the mask taking row i. Only
// values that are not exactly zero are stored, and nothing is pruned. Rows at
// or beyond the member count (left by repeated ids) are not read.
template <class T, class Blade>
std::vector<Zeth::GA::CDynamicMultivector<T, Blade>> FromMatrixBatchBody(
    const py::array_t<T, py::array::forcecast>& arr, const std::vector<Zeth::GA::BladeId>& blade_ids) {
    using Multivector = Zeth::GA::CDynamicMultivector<T, Blade>;
    const auto view = arr.template unchecked<2>();
    if (std::size_t(view.shape(0)) != blade_ids.size()) {
        throw std::runtime_error("from_matrix_batch: array rows != len(blade_ids)");
    }
    const auto mask = Zeth::GA::MakeBladeMask<Blade>(blade_ids);
    const py::ssize_t cols = view.shape(1);
    std::vector<Multivector> result;
    result.reserve(std::size_t(cols));
    for (py::ssize_t c = 0; c < cols; ++c) {
        Multivector& x = result.emplace_back();
        auto& coefficients = x.Coefficients();
        Zeth::GA::ForEachMember(mask, [&](std::uint32_t i, Zeth::GA::BladeId id) {
            const T value = view(py::ssize_t(i), c);
            if (value != T(0)) coefficients.emplace(id, value);
        });
    }
    return result;
}

}  // namespace galg
