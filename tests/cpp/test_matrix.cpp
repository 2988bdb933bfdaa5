// Unit tests of the dense matrix, its iterators, blade masks and the
// multivector-column conversions: the parts that no module function reaches
// directly (Resize, Begin, SetShape, ToRowMajor, the iterators, matrices with
// swapped axes, masks holding ids outside the algebra).
#include <cstdio>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../ga/blade_mask.hpp"
#include "../../ga/matrix.hpp"
#include "../../ga/matrix_conversion.hpp"
#include "check.hpp"
#include "matrix_builder.hpp"

namespace {

using galg_test::Logical;
using galg_test::ThrownText;


using Zeth::CMatrix;
using Sizes = std::vector<std::size_t>;
using Values = std::vector<double>;

// Replaces the storage wholesale after SetSize, so with the default axes (row 0, column 1) the
// values are taken row by row, and exactly rows * cols of them keep data, dims and total in
// agreement.
CMatrix<double> RowMajor(std::size_t rows, std::size_t cols, const Values& values) {
    CMatrix<double> m;
    m.SetSize(rows, cols);
    m.data = values;
    return m;
}

// A rows x cols matrix with swapped axes holding the given values row by row.
CMatrix<double> ColumnMajor(std::size_t rows, std::size_t cols, const Values& values) {
    return galg_test::MatrixOf(rows, cols, values, true);
}

// Checks every size field at once, because the empty state must clear dims and strides as well as
// the element count.
bool IsEmpty(const CMatrix<double>& m) {
    return m.ndims == 0 && m.total == 0 && m.data.empty() && m.dims.empty() && m.strides.empty();
}

void TestSetShape() {
    CMatrix<double> m;
    CHECK(IsEmpty(m) && m.rowAxis == 0 && m.colAxis == 1);

    m.SetShape({2, 3, 4});
    CHECK(m.ndims == 3 && m.total == 24 && m.data.size() == 24);
    // Strides are products of the later extents: 3 * 4 = 12 for the first axis, 4 for the second
    // and 1 for the last.
    CHECK((m.dims == Sizes{2, 3, 4}) && (m.strides == Sizes{12, 4, 1}));
    CHECK(m.data == Values(24, 0.0));

    m.SetShape({5});
    CHECK(m.ndims == 1 && m.total == 5 && (m.strides == Sizes{1}));

    // Each list, whether it has no extents or has a zero extent anywhere, must give the empty
    // matrix; each starts from a swapped 2x2 so the test can see that the axis fields survive.
    for (const Sizes& extents : {Sizes{}, Sizes{0, 3}, Sizes{3, 0}, Sizes{2, 0, 4}}) {
        CMatrix<double> e = ColumnMajor(2, 2, {1, 2, 3, 4});
        e.SetShape(extents);
        CHECK(IsEmpty(e));
        CHECK(e.rowAxis == 1 && e.colAxis == 0);  // the axes stay
    }

    // Kept elements keep their flat positions; nothing is re-indexed.
    CMatrix<double> grow = RowMajor(2, 3, {1, 2, 3, 4, 5, 6});
    // Growing 2x3 to 3x3 appends the three new zeros at the flat end rather than re-spreading the
    // old rows.
    grow.SetShape({3, 3});
    CHECK((grow.data == Values{1, 2, 3, 4, 5, 6, 0, 0, 0}));
    CMatrix<double> shrink = RowMajor(2, 3, {1, 2, 3, 4, 5, 6});
    shrink.SetShape({2, 2});
    CHECK((shrink.data == Values{1, 2, 3, 4}));

    // An element count beyond size_t is refused before anything changes.
    const std::size_t huge = std::size_t(1) << (std::numeric_limits<std::size_t>::digits / 2);
    // huge is 2^(digits/2), so huge * huge is 2^digits, one past the largest size_t; for 64 bits,
    // 2^32 * 2^32 = 2^64.
    CMatrix<double> keep = RowMajor(2, 3, {1, 2, 3, 4, 5, 6});
    // A length_error must leave dims, total and data as they were, which the next line checks.
    CHECK(!ThrownText<std::length_error>([&] { keep.SetShape({huge, huge}); }).empty());
    CHECK((keep.dims == Sizes{2, 3}) && keep.total == 6 && keep.data.size() == 6);
    // An extent of 0 wins even when the others alone would overflow.
    keep.SetShape({huge, huge, 0});
    CHECK(IsEmpty(keep));

    // The failure is wrapped by SetSize.
    CMatrix<double> sized;
    // SetSize rethrows with the SetShape text first and its own line after it, joined by a
    // newline.
    CHECK(ThrownText([&] { sized.SetSize(huge, huge); }) ==
          "CMatrix::SetShape: element count exceeds size_t\nSetSize, line 148: Error resizing matrix");
}

void TestSetSize() {
    CMatrix<double> m;
    m.SetSize(2, 3);
    CHECK((m.dims == Sizes{2, 3}) && m.Rows() == 2 && m.Cols() == 3);

    CMatrix<double> swapped;
    swapped.rowAxis = 1;
    swapped.colAxis = 0;
    // With rowAxis 1, SetSize puts the row count on dims[1], so dims reads {cols, rows} while Rows
    // and Cols still follow the axis fields.
    swapped.SetSize(2, 3);
    CHECK((swapped.dims == Sizes{3, 2}) && swapped.Rows() == 2 && swapped.Cols() == 3);
    // Element (r, c) at c * rows + r.
    swapped.At(1, 2) = 7;
    // Element (1, 2) of a 2-row matrix sits at 2 * 2 + 1 = 5.
    CHECK(swapped.data[2 * 2 + 1] == 7);

    CMatrix<double> none;
    // A zero extent clears dims, so Rows and Cols both report 0, not 0 and 4.
    none.SetSize(0, 4);
    CHECK(IsEmpty(none) && none.Rows() == 0 && none.Cols() == 0);
    none.SetSize(4, 0);
    CHECK(IsEmpty(none));
}

void TestResize() {
    const Values rows123_456{1, 2, 3, 4, 5, 6};

    CMatrix<double> m = RowMajor(2, 3, rows123_456);
    // Resize keeps the overlapping logical block and zero-fills the rest: going from 2x3 to 3x2
    // keeps (1, 2) and (4, 5), and the third row is new and all zero.
    m.Resize(3, 2);
    CHECK((m.dims == Sizes{3, 2}) && (Logical(m) == Values{1, 2, 4, 5, 0, 0}));

    CMatrix<double> grown = RowMajor(2, 3, rows123_456);
    grown.Resize(3, 4);
    // Each old row gains one zero column, and the added third row is all zeros.
    CHECK((Logical(grown) == Values{1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}));

    // The same logical block is kept with swapped axes.
    CMatrix<double> swapped = ColumnMajor(2, 3, rows123_456);
    swapped.Resize(3, 2);
    CHECK(swapped.Rows() == 3 && swapped.Cols() == 2);
    CHECK((Logical(swapped) == Values{1, 2, 4, 5, 0, 0}));

    CMatrix<double> fresh;
    // On an empty matrix Resize gives a zero-filled matrix of the new size.
    fresh.Resize(2, 3);
    CHECK((fresh.dims == Sizes{2, 3}) && fresh.data == Values(6, 0.0));

    CMatrix<double> gone = RowMajor(2, 3, rows123_456);
    gone.Resize(0, 5);
    CHECK(IsEmpty(gone));

    CMatrix<double> tensor;
    tensor.SetShape({2, 2, 2});
    // Resize takes only two-axis matrices; the three-axis tensor is refused with a two-line
    // message, and the next check shows its shape is unchanged.
    CHECK(ThrownText([&] { tensor.Resize(2, 2); }) ==
          "Resize, line 228: Can only resize to array of same dimension\n"
          "Resize, line 124: Error resizing matrix:");
    CHECK(tensor.ndims == 3 && tensor.total == 8);
}

void TestBeginAndIterators() {
    CMatrix<double> m = RowMajor(2, 3, {1, 2, 3, 4, 5, 6});

    // Begin(position, axis) starts at the element at position and steps along axis; along axis 1
    // of a row-major 2x3 the stride is 1, starting at (1, 0) = 4.
    auto row = m.Begin({1, 0}, 1);
    CHECK(*row == 4 && row.Stride() == 1);
    ++row;
    CHECK(*row == 5);
    *row = 50;
    CHECK(m.At(1, 1) == 50);

    const auto& cm = m;
    // Along axis 0 the stride is the row length 3, so column[1] reads one stride ahead: 3, then 6.
    auto column = cm.Begin({0, 2}, 0);
    CHECK(column.Stride() == 3 && *column == 3 && column[1] == 6);
    // Post-increment hands back the old position and advances the copy kept in column.
    auto before = column++;
    CHECK(*before == 3 && *column == 6);
    // Iterators compare by element: column now stands on (1, 2).
    CHECK(cm.Begin({1, 2}, 0) == column && cm.Begin({0, 2}, 0) != column);

    CMatrix<double> tensor;
    tensor.SetShape({2, 3, 4});
    // The position must hold one index per axis.
    CHECK(ThrownText([&] { tensor.Begin({1, 1}, 0); }) == "Begin, line 629: Position array is not of correct size");
    // Element (1, 2, 3) of a 2x3x4 tensor lies at 1 * 12 + 2 * 4 + 3 = 23.
    CHECK(tensor.Begin({1, 2, 3}, 2).Address() == tensor.data.data() + 23);
    // Indices or an axis outside the shape never yield an iterator.
    CHECK(!ThrownText<std::out_of_range>([&] { tensor.Begin({2, 0, 0}, 0); }).empty());
    CHECK(!ThrownText<std::out_of_range>([&] { tensor.Begin({0, 0, 0}, 3); }).empty());
    CMatrix<double> empty;
    CHECK(!ThrownText<std::out_of_range>([&] { empty.Begin({}, 0); }).empty());

    double cell = 0;
    // Both iterator kinds reject a zero stride when constructed.
    CHECK(ThrownText([&] { Zeth::CStrideIterator<double>(&cell, 0); }) ==
          "CStrideIterator, line 71: Stride must not be zero.");
    CHECK(ThrownText([&] { Zeth::CStrideIteratorConst<double>(&cell, 0); }) ==
          "CStrideIteratorConst, line 243: Stride must not be zero.");
}

void TestToRowMajor() {
    CMatrix<double> plain = RowMajor(2, 3, {1, 2, 3, 4, 5, 6});
    const CMatrix<double> before = plain;
    // A matrix already in row order is left as it was.
    plain.ToRowMajor();
    CHECK(plain.data == before.data && plain.dims == before.dims);

    CMatrix<double> swapped = ColumnMajor(2, 3, {1, 2, 3, 4, 5, 6});
    // Swapped axes store column by column, so the logical rows 1 2 3 and 4 5 6 appear interleaved.
    CHECK((swapped.data == Values{1, 4, 2, 5, 3, 6}));
    // ToRowMajor rewrites the storage into row order, resets the axes to 0 and 1, and recomputes
    // dims and strides to match.
    swapped.ToRowMajor();
    CHECK(swapped.rowAxis == 0 && swapped.colAxis == 1);
    CHECK((swapped.dims == Sizes{2, 3}) && (swapped.strides == Sizes{3, 1}));
    CHECK((swapped.data == Values{1, 2, 3, 4, 5, 6}));

    CMatrix<double> empty;
    empty.rowAxis = 1;
    empty.colAxis = 0;
    // An empty matrix has no data to move; only its axis fields are reset.
    empty.ToRowMajor();
    CHECK(IsEmpty(empty) && empty.rowAxis == 0 && empty.colAxis == 1);
}

using G4 = Zeth::GA::CBlade<4, 8>;
using G3 = Zeth::GA::CBlade<3, 0>;
using G6 = Zeth::GA::CBlade<6, 0>;
using G10 = Zeth::GA::CBlade<10, 0>;

// Positions must arrive as 0, 1, 2 in call order, so each member's position is the number of
// members before it.
template <class Blade>
std::vector<Zeth::GA::BladeId> Members(const Zeth::GA::CBladeMask<Blade>& mask) {
    std::vector<Zeth::GA::BladeId> ids;
    Zeth::GA::ForEachMember(mask, [&](std::uint32_t position, Zeth::GA::BladeId id) {
        CHECK(position == ids.size());
        ids.push_back(id);
    });
    return ids;
}

void TestBladeMask() {
    using Zeth::GA::GetIndex;
    using Zeth::GA::MakeBladeMask;
    using Ids = std::vector<Zeth::GA::BladeId>;

    // The duplicate 3 collapses, and members come out ascending whatever the input order.
    const auto mask = MakeBladeMask<G4>({3, 1, 3});
    CHECK(mask.Count() == 2 && (Members(mask) == Ids{1, 3}));
    CHECK(mask == MakeBladeMask<G4>({1, 3}));
    // GetIndex reports whether the id is present and how many members lie below it: for {1, 3}, id
    // 3 gives 1, absent 2 gives 1, absent 0 gives 0, and 15 gives 2.
    CHECK(GetIndex(mask, 3).present && GetIndex(mask, 3).position == 1);
    CHECK(!GetIndex(mask, 2).present && GetIndex(mask, 2).position == 1);
    CHECK(!GetIndex(mask, 0).present && GetIndex(mask, 0).position == 0);
    CHECK(GetIndex(mask, 15).position == 2);

    // Ids outside the algebra are never members, never touch another id's bit
    // and are refused by GetIndex without reading beyond the mask.
    const std::string corrupted = "GetIndex, line 188: Corrupted CBladeMask instance";
    // Only 5 is below the 16 blades of G4; every other id is dropped.
    const auto outside = MakeBladeMask<G4>({16, 20, 31, 32, 33, 0xFFFFFFFFu, 5});
    CHECK(outside.Count() == 1 && (Members(outside) == Ids{5}));
    // Any id at or beyond the blade count, 1000 included, makes GetIndex throw instead of
    // returning a position.
    for (const Zeth::GA::BladeId id : {16u, 20u, 31u, 32u, 1000u, 0xFFFFFFFFu}) {
        CHECK(!outside.Contains(id));
        CHECK(ThrownText([&] { GetIndex(outside, id); }) == corrupted);
    }
    // These are the first ids past the blades of each algebra: 8, 64 and 1024.
    CHECK(ThrownText([&] { GetIndex(MakeBladeMask<G3>({1}), 8); }) == corrupted);
    CHECK(ThrownText([&] { GetIndex(MakeBladeMask<G6>({1}), 64); }) == corrupted);
    CHECK(ThrownText([&] { GetIndex(MakeBladeMask<G10>({1}), 1024); }) == corrupted);
    // Ids between 64 and 127 set no bit, so the mask compares equal to the empty mask.
    CHECK(MakeBladeMask<G6>({64, 65, 127}) == MakeBladeMask<G6>({}));

    // Bits above the blades of a one-word mask are not members.
    auto stray = MakeBladeMask<G3>({2});
    // Sets bits 8 to 15 of the only word, above G3's 8 blades; Count and ForEachMember must ignore
    // them.
    stray.words[0] |= 0xFF00u;
    CHECK(stray.Count() == 1 && (Members(stray) == Ids{2}));

    // All 1024 ids are given in descending order; the full mask must still place each id at the
    // position equal to the id.
    Ids all(1024);
    for (Zeth::GA::BladeId id = 0; id < 1024; ++id) all[id] = 1023 - id;
    const auto full = MakeBladeMask<G10>(all);
    CHECK(full.Count() == 1024);
    CHECK(GetIndex(full, 1023).present && GetIndex(full, 1023).position == 1023);
    CHECK(GetIndex(full, 100).position == 100);

    const auto sparse = MakeBladeMask<G10>({1000, 40, 7, 64, 40});
    CHECK((Members(sparse) == Ids{7, 40, 64, 1000}));
    // Id 999 is absent but still reports position 3, because three members (7, 40, 64) lie below
    // it.
    CHECK(GetIndex(sparse, 1000).position == 3 && GetIndex(sparse, 999).position == 3);
    CHECK(GetIndex(sparse, 64).present && GetIndex(sparse, 64).position == 2);
}

using MV4 = Zeth::GA::CDynamicMultivector<double, G4>;
using MV3i = Zeth::GA::CDynamicMultivector<long long, G3>;

void TestGetValue() {
    MV4 x;
    x.Coefficients().emplace(5, 1e-15);
    // The stored coefficient comes back even when it is tiny; it is not rounded to zero.
    CHECK(Zeth::GA::GetValue(x, 5) == 1e-15);
    // An id with no stored coefficient throws rather than reading as zero.
    CHECK(ThrownText([&] { Zeth::GA::GetValue(x, 4); }) == "GetValue, line 266: Invalid blade index");
}

void TestToMatrix() {
    using Zeth::GA::MakeBladeMask;
    MV4 x;
    x.Coefficients().emplace(1, 2.0);
    x.Coefficients().emplace(3, 1e-15);
    x.Coefficients().emplace(9, 4.0);  // outside the mask

    CMatrix<double> m = RowMajor(1, 2, {8, 9});  // replaced, not merged
    // The mask {0, 1, 3} gives a 3x1 column in ascending id order; absent id 0 reads 0, id 9
    // outside the mask is ignored, and the earlier 1x2 contents are discarded.
    Zeth::GA::ToMatrix(m, x, MakeBladeMask<G4>({3, 0, 1}));
    CHECK((m.dims == Sizes{3, 1}) && (m.data == Values{0, 2.0, 1e-15}));

    CMatrix<double> swapped = ColumnMajor(2, 2, {5, 5, 5, 5});
    // A swapped target still ends up with 3 rows and 1 column: ids 2, 3, 9 give 0, 1e-15 and 4.
    Zeth::GA::ToMatrix(swapped, x, MakeBladeMask<G4>({9, 2, 3}));
    CHECK(swapped.Rows() == 3 && swapped.Cols() == 1 && (Logical(swapped) == Values{0, 1e-15, 4.0}));

    CMatrix<double> none = RowMajor(1, 1, {3});
    // An empty mask empties the target.
    Zeth::GA::ToMatrix(none, x, MakeBladeMask<G4>({}));
    CHECK(IsEmpty(none));

    CMatrix<double> zero;
    // Both mask ids are absent from the empty multivector, so both entries read 0.
    Zeth::GA::ToMatrix(zero, MV4{}, MakeBladeMask<G4>({0, 15}));
    CHECK((zero.data == Values{0, 0}));
}

void TestToMultivector() {
    using Zeth::GA::MakeBladeMask;
    MV4 x;
    x.Coefficients().emplace(2, 7.0);  // overwritten
    x.Coefficients().emplace(4, 8.0);  // outside the mask, kept
    const CMatrix<double> m = RowMajor(3, 2, {1, 10, 0, 20, 3, 30});
    // Only column 0 is read: rows 1, 0 and 3 go to ids 1, 2 and 6 in mask order. The zero is
    // stored as an entry rather than dropped, and id 4 outside the mask is kept.
    Zeth::GA::ToMultivector(x, m, MakeBladeMask<G4>({6, 1, 2}));
    const auto& c = x.Coefficients();
    CHECK(c.size() == 4 && c.find(1)->second == 1 && c.find(2)->second == 0 && c.find(4)->second == 8 &&
          c.find(6)->second == 3);

    MV4 y;
    // The swapped 2x1 matrix is read by logical row: 5 goes to id 3 and 6 to id 8.
    Zeth::GA::ToMultivector(y, ColumnMajor(2, 1, {5, 6}), MakeBladeMask<G4>({8, 3}));
    CHECK(y.Coefficients().size() == 2 && y.Coefficients().find(3)->second == 5 &&
          y.Coefficients().find(8)->second == 6);

    MV4 z;
    Zeth::GA::ToMultivector(z, CMatrix<double>{}, MakeBladeMask<G4>({}));
    CHECK(z.Empty());

    const std::string mismatch =
        "ToMultivector, line 199: Incompatible blade mask\n"
        "ToMultivector, line 216: Error converting multivector to matrix";
    // Each case pairs a mask whose count differs from the row count: {1, 1, 2} collapses to two
    // ids against 3 rows, {1} meets an empty matrix, and 20 is dropped, leaving two ids against 3
    // rows. The check after them shows that z is not written on failure.
    CHECK(ThrownText([&] { Zeth::GA::ToMultivector(z, m, MakeBladeMask<G4>({1, 1, 2})); }) == mismatch);
    CHECK(ThrownText([&] { Zeth::GA::ToMultivector(z, CMatrix<double>{}, MakeBladeMask<G4>({1})); }) == mismatch);
    CHECK(ThrownText([&] { Zeth::GA::ToMultivector(z, m, MakeBladeMask<G4>({1, 2, 20})); }) == mismatch);
    CHECK(z.Empty());

    // The integer coefficient type goes through the same path.
    MV3i w;
    CMatrix<long long> col;
    col.SetSize(2, 1);
    col.data = {-4, 9};
    // Mask order is ascending, so -4 goes to id 0 and 9 to id 7; reading back with the same ids
    // returns them in that order.
    Zeth::GA::ToMultivector(w, col, Zeth::GA::MakeBladeMask<G3>({7, 0}));
    CMatrix<long long> back;
    Zeth::GA::ToMatrix(back, w, Zeth::GA::MakeBladeMask<G3>({0, 7}));
    CHECK((back.data == std::vector<long long>{-4, 9}));
}

}  // namespace

void RunProductMatrixTests();  // test_product_matrix.cpp

int main() {
    TestSetShape();
    TestSetSize();
    TestResize();
    TestBeginAndIterators();
    TestToRowMajor();
    TestBladeMask();
    TestGetValue();
    TestToMatrix();
    TestToMultivector();
    RunProductMatrixTests();
    return galg_test::TestResult("matrix and product-matrix unit tests passed");
}
