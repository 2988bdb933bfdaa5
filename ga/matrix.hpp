// The dense array of coefficients: one flat vector of elements viewed through
// any number of axes, used as a two-axis matrix and as a three-axis tensor.
//
// Storage is row-major with respect to dims: the last axis has stride 1 and
// every other axis the stride of the next one times its extent. A two-axis
// matrix runs its row index along rowAxis and its column index along colAxis;
// with the axes (1, 0) the same matrix is stored column by column. A shape with
// an extent of 0 is always the empty matrix: no axes, no extents, no elements.
#pragma once

#include <algorithm>
#include <cstddef>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors.hpp"

namespace Zeth {

// Walks elements that lie stride elements apart. It neither owns nor checks
// the storage it walks; it stays valid while that storage is not reshaped.
// Names maps the iterator to the function name and line of its error text.
template <class Pointer, class Names>
class CStrideIteratorBase {
public:
    CStrideIteratorBase(Pointer pointer, std::size_t stride) : m_pointer(pointer), m_stride(stride) {
        if (stride == 0) ThrowError(Names::kName, Names::kLine, "Stride must not be zero.");
    }

    decltype(auto) operator*() const { return *m_pointer; }
    // The element n steps ahead, without moving the iterator.
    decltype(auto) operator[](std::size_t n) const { return m_pointer[n * m_stride]; }

    CStrideIteratorBase& operator++() {
        m_pointer += m_stride;
        return *this;
    }
    CStrideIteratorBase operator++(int) {
        CStrideIteratorBase before = *this;
        m_pointer += m_stride;
        return before;
    }

    Pointer Address() const { return m_pointer; }
    std::size_t Stride() const { return m_stride; }

    friend bool operator==(const CStrideIteratorBase& a, const CStrideIteratorBase& b) {
        return a.m_pointer == b.m_pointer;
    }
    friend bool operator!=(const CStrideIteratorBase& a, const CStrideIteratorBase& b) { return !(a == b); }

private:
    Pointer m_pointer;
    std::size_t m_stride;
};

struct StrideIteratorNames {
    static constexpr const char* kName = "CStrideIterator";
    static constexpr int kLine = 71;
};

struct StrideIteratorConstNames {
    static constexpr const char* kName = "CStrideIteratorConst";
    static constexpr int kLine = 243;
};

template <class T>
using CStrideIterator = CStrideIteratorBase<T*, StrideIteratorNames>;
template <class T>
using CStrideIteratorConst = CStrideIteratorBase<const T*, StrideIteratorConstNames>;

template <class T>
class CMatrix {
public:
    std::vector<T> data;
    std::vector<std::size_t> dims;
    std::vector<std::size_t> strides;
    std::size_t ndims = 0;
    std::size_t total = 0;
    std::size_t rowAxis = 0;
    std::size_t colAxis = 1;

    bool Empty() const { return total == 0; }

    // Extents of a two-axis matrix; 0 for the empty matrix and for any other
    // number of axes.
    std::size_t Rows() const { return ndims == 2 ? dims[rowAxis] : 0; }
    std::size_t Cols() const { return ndims == 2 ? dims[colAxis] : 0; }

    // Element (r, c) of a two-axis matrix, honouring the axes; unchecked.
    T& At(std::size_t r, std::size_t c) { return data[r * strides[rowAxis] + c * strides[colAxis]]; }
    const T& At(std::size_t r, std::size_t c) const {
        return data[r * strides[rowAxis] + c * strides[colAxis]];
    }

    void Fill(T value) { std::fill(data.begin(), data.end(), value); }

    // Reshapes to the given extents. The first elements keep their flat
    // positions (nothing is re-indexed) and new elements are 0. An empty list
    // or an extent of 0 gives the empty matrix; the axes stay as they are. A
    // shape whose element count does not fit size_t is refused before anything
    // changes.
    void SetShape(const std::vector<std::size_t>& extents) {
        if (extents.empty() || std::find(extents.begin(), extents.end(), std::size_t(0)) != extents.end()) {
            std::vector<T>().swap(data);
            dims.clear();
            strides.clear();
            ndims = 0;
            total = 0;
            return;
        }
        std::vector<std::size_t> newStrides(extents.size());
        std::size_t count = 1;
        for (std::size_t a = extents.size(); a-- > 0;) {
            newStrides[a] = count;
            if (count > std::numeric_limits<std::size_t>::max() / extents[a]) {
                throw std::length_error("CMatrix::SetShape: element count exceeds size_t");
            }
            count *= extents[a];
        }
        data.resize(count, T(0));
        dims = extents;
        strides = std::move(newStrides);
        ndims = dims.size();
        total = count;
    }

    // Two-axis shape of rows x cols, stored as (cols, rows) when rowAxis is 1.
    // Kept elements are not zeroed.
    void SetSize(std::size_t rows, std::size_t cols) {
        Guarded("SetSize", 148, "Error resizing matrix", [&] { SetShape(AxisExtents(rows, cols)); });
    }

    // Two-axis reshape that keeps the block both shapes share (top-left in
    // matrix terms, for either setting of the axes) and zeroes the rest. An
    // empty matrix is simply shaped.
    void Resize(std::size_t rows, std::size_t cols) {
        Guarded("Resize", 124, "Error resizing matrix:", [&] {
            const std::vector<std::size_t> extents = AxisExtents(rows, cols);
            if (Empty()) {
                SetShape(extents);
                return;
            }
            if (ndims != 2) ThrowError("Resize", 228, "Can only resize to array of same dimension");
            const CMatrix old = *this;
            SetShape(extents);
            if (Empty()) return;
            Fill(T(0));
            const std::size_t keptRows = std::min(old.dims[0], dims[0]);
            const std::size_t keptRun = std::min(old.dims[1], dims[1]);
            for (std::size_t i = 0; i < keptRows; ++i) {
                std::copy_n(old.Begin({i, 0}, 1).Address(), keptRun, Begin({i, 0}, 1).Address());
            }
        });
    }

    // Iterator at the element with one index per axis, stepping along axis.
    CStrideIterator<T> Begin(const std::vector<std::size_t>& position, std::size_t axis) {
        const std::size_t offset = Offset(position, axis);
        return CStrideIterator<T>(data.data() + offset, strides[axis]);
    }
    CStrideIteratorConst<T> Begin(const std::vector<std::size_t>& position, std::size_t axis) const {
        const std::size_t offset = Offset(position, axis);
        return CStrideIteratorConst<T>(data.data() + offset, strides[axis]);
    }

    // Rewrites a matrix stored with the axes (1, 0) into row-major storage with
    // the axes (0, 1); element (r, c) keeps its value. Otherwise does nothing.
    // Only a two-axis matrix has elements to move.
    void ToRowMajor() {
        if (rowAxis != 1) return;
        if (ndims == 2) {
            CMatrix rowMajor;
            rowMajor.SetShape({dims[1], dims[0]});
            const std::size_t rows = dims[1];
            // Stored row c of this matrix is matrix column c.
            for (std::size_t c = 0; c < dims[0]; ++c) {
                const CStrideIteratorConst<T> from = std::as_const(*this).Begin({c, 0}, 1);
                const CStrideIterator<T> to = rowMajor.Begin({0, c}, 0);
                for (std::size_t r = 0; r < rows; ++r) to[r] = from[r];
            }
            data = std::move(rowMajor.data);
            dims = std::move(rowMajor.dims);
            strides = std::move(rowMajor.strides);
            ndims = rowMajor.ndims;
            total = rowMajor.total;
        }
        rowAxis = 0;
        colAxis = 1;
    }

private:
    std::vector<std::size_t> AxisExtents(std::size_t rows, std::size_t cols) const {
        return rowAxis == 1 ? std::vector<std::size_t>{cols, rows} : std::vector<std::size_t>{rows, cols};
    }

    // Flat offset of an element. Unlike the length of the position, which has
    // its own error text, indices and axis outside the shape are refused only
    // so that no iterator ever points outside the elements.
    std::size_t Offset(const std::vector<std::size_t>& position, std::size_t axis) const {
        if (position.size() != ndims) ThrowError("Begin", 629, "Position array is not of correct size");
        if (axis >= ndims) throw std::out_of_range("CMatrix::Begin: axis outside the matrix");
        std::size_t offset = 0;
        for (std::size_t a = 0; a < ndims; ++a) {
            if (position[a] >= dims[a]) throw std::out_of_range("CMatrix::Begin: position outside the matrix");
            offset += strides[a] * position[a];
        }
        return offset;
    }
};

}  // namespace Zeth
