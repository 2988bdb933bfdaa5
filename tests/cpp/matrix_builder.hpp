// Library matrices for the C++ unit tests: built from their values row by
// row, and read back the same way.
#pragma once

#include <cstddef>
#include <vector>

#include "../../ga/matrix.hpp"

namespace galg_test {

// A rows x cols matrix holding values row by row; with columnMajor its axes
// are swapped (row axis 1, column axis 0), so the same logical matrix is
// stored column by column.
template <class T>
Zeth::CMatrix<T> MatrixOf(std::size_t rows, std::size_t cols, const std::vector<T>& values,
                          bool columnMajor = false) {
    Zeth::CMatrix<T> m;
    if (columnMajor) {
        m.rowAxis = 1;
        m.colAxis = 0;
    }
    m.SetSize(rows, cols);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) m.At(r, c) = values[r * cols + c];
    }
    return m;
}

// Element (r, c) of every row and column, row by row, whatever the axes.
template <class T>
std::vector<T> Logical(const Zeth::CMatrix<T>& m) {
    std::vector<T> out;
    for (std::size_t r = 0; r < m.Rows(); ++r) {
        for (std::size_t c = 0; c < m.Cols(); ++c) out.push_back(m.At(r, c));
    }
    return out;
}

}  // namespace galg_test
