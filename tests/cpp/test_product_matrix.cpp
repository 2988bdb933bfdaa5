// Unit tests of the product-matrix, tensor and prediction library parts that
// the module functions do not reach: the constructions into a library matrix
// (also one stored with swapped axes), the tensor into a library matrix, and
// the prediction kernels checked against the blade rules pair by pair.
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "../../ga/blade_prediction.hpp"
#include "../../ga/product_matrix.hpp"
#include "../../ga/product_matrix_array.hpp"
#include "../../ga/product_tensor.hpp"
#include "check.hpp"

namespace {

using galg_test::ThrownText;

using namespace Zeth::GA;
using Zeth::CMatrix;
using G2 = CBlade<2, 0>;
using G31 = CBlade<4, 8>;
using MV2 = CDynamicMultivector<double, G2>;
using Ids = std::vector<BladeId>;


// Reads through At in row, then column order, so matrices with either axis order compare by their
// logical contents.
std::vector<double> Logical(const CMatrix<double>& m) {
    std::vector<double> out;
    for (std::size_t r = 0; r < m.Rows(); ++r) {
        for (std::size_t c = 0; c < m.Cols(); ++c) out.push_back(m.At(r, c));
    }
    return out;
}

// Ids 0 to 3 stand for 1, e1, e2 and e12, giving 1 + 2 e1 + 3 e2 + 4 e12.
MV2 G2Sample() {
    MV2 a;
    a.Coefficients().emplace(0, 1.0);
    a.Coefficients().emplace(1, 2.0);
    a.Coefficients().emplace(2, 3.0);
    a.Coefficients().emplace(3, 4.0);
    return a;
}

// Left multiplication by 1 + 2 e1 + 3 e2 + 4 e12 in G(2,0), row by row.
const std::vector<double> kG2Left = {1, 2, 3, -4, 2, 1, 4, -3, 3, -4, 1, 2, 4, -3, 2, 1};

void TestPlainIntoLibraryMatrix() {
    const auto every = MakeBladeMask<G2>({0, 1, 2, 3});
    CMatrix<double> m;
    EvalProductMatrix_GP(m, G2Sample(), every, every, true, 0, 0);
    // A target with default axes keeps rowAxis 0 and receives a 4x4 shape.
    CHECK(m.dims == (std::vector<std::size_t>{4, 4}) && m.rowAxis == 0);
    CHECK(Logical(m) == kG2Left);
    // A matrix stored with swapped axes is written by row and column all the same.
    CMatrix<double> swapped;
    swapped.rowAxis = 1;
    swapped.colAxis = 0;
    // The target's swapped axes are kept, and each cell is written by its logical row and column.
    EvalProductMatrix_GP(swapped, G2Sample(), every, every, true, 0, 0);
    CHECK(Logical(swapped) == kG2Left);
    // An empty row set gives the empty matrix.
    CMatrix<double> empty;
    EvalProductMatrix_OP(empty, G2Sample(), every, MakeBladeMask<G2>({}), true, 0, 0);
    // ndims 0 shows that no shape at all remains, not even a zero extent.
    CHECK(empty.Empty() && empty.ndims == 0);
}

void TestMaskedIntoLibraryMatrix() {
    MV2 a;
    a.Coefficients().emplace(1, 5.0);
    a.Coefficients().emplace(2, 7.0);
    CMatrix<double> m;
    EvalProductMatrix_GP(m, a, MakeBladeMask<G2>({3, 1}), MakeBladeMask<G2>({3, 1}), MakeBladeMask<G2>({0, 2}), true,
                         0, 0);
    CHECK(Logical(m) == (std::vector<double>{5.0, 0.0, 0.0, 5.0}));
    // The off-diagonal cells come out as negative zero; signbit pins their sign, which a
    // comparison with 0.0 cannot.
    CHECK(std::signbit(m.At(0, 1)) && std::signbit(m.At(1, 0)) && !std::signbit(m.At(0, 0)));
    CMatrix<double> inner;
    EvalProductMatrix_IP(inner, G2Sample(), MakeBladeMask<G2>({0}), MakeBladeMask<G2>({0, 1}),
                         MakeBladeMask<G2>({0, 1}), true, 0, 0);
    CHECK(Logical(inner) == (std::vector<double>(4, 0.0)));
}

void TestStackedIntoLibraryMatrix() {
    std::vector<MV2> list(2);
    list[0].Coefficients().emplace(1, 2.0);
    list[1].Coefficients().emplace(1, 3.0);
    CMatrix<double> m;
    // Each multivector in the list gives one entry: 2 and 3, each negated.
    EvalProductMatrixArray_GP(m, list, MakeBladeMask<G2>({2}), MakeBladeMask<G2>({3}), false);
    CHECK(Logical(m) == (std::vector<double>{-2.0, -3.0}));
    // An empty list throws, with the message of each level on its own line, innermost first.
    CHECK(ThrownText([] {
              CMatrix<double> none;
              EvalProductMatrixArray_OP(none, std::vector<MV2>{}, MakeBladeMask<G2>({}), MakeBladeMask<G2>({}), true);
          }) == "_EvalProductMatrix, line 331: List of multivectors is empty\n"
                "_EvalProductMatrix, line 342: Error evaluating product matrix\n"
                "EvalProductMatrixArray_OP, line 900: Error evaluating product matrix from outer product");
}

void TestDiagonals() {
    CMatrix<double> rev;
    // Mask order is 0, 1, 3, 7, 15, that is grades 0 to 4, so the reversion signs run +, +, -, -,
    // +.
    EvalProductMatrix_Reverse(rev, MakeBladeMask<G31>({15, 0, 1, 3, 7}));
    CHECK(Logical(rev) == (std::vector<double>{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0,
                                               0, 0, 0, 0, 1}));
    CMatrix<long long> conj;
    // The integer matrix works the same way: id 0 (grade 0) keeps sign +1 and id 3 (grade 2) gets
    // -1 under the conjugate.
    EvalProductMatrix_Conjugate(conj, MakeBladeMask<CBlade<3, 0>>({0, 3}));
    CHECK((conj.data == std::vector<long long>{1, 0, 0, -1}));
}

void TestTensorIntoLibraryMatrix() {
    const auto every = MakeBladeMask<G2>({0, 1, 2, 3});
    CMatrix<double> o;
    EvalProductTensor(o, every, every, every, true, CTensorInvolutions{0, 0, 0}, ProductKind::Geometric);
    CHECK(o.dims == (std::vector<std::size_t>{4, 4, 4}));
    // e2 e1 = -e12: cell (3, 2, 1); e12 e12 = -1: cell (0, 3, 3).
    CHECK(o.data[3 * 16 + 2 * 4 + 1] == -1.0 && o.data[0 * 16 + 3 * 4 + 3] == -1.0);
    double sum = 0;
    for (const double v : o.data) sum += std::fabs(v);
    // Each of the 16 blade pairs adds exactly one cell of magnitude 1, so the absolute values sum
    // to 16.
    CHECK(sum == 16.0);
    CMatrix<double> empty;
    EvalProductTensor(empty, every, MakeBladeMask<G2>({}), every, true, CTensorInvolutions{0, 0, 0},
                      ProductKind::Outer);
    // An empty mask in the middle leaves no tensor.
    CHECK(empty.Empty());
}

void TestSelectorTexts() {
    CHECK(ParseMatrixInvolution("rev") == 1 && ParseMatrixInvolution("conj") == 2);
    CHECK(ParseMatrixInvolution("id") == 0 && ParseMatrixInvolution("") == 0);
    // The embedded NUL makes the text differ from "rev"; ParseMatrixInvolution maps it to 0
    // instead of throwing.
    CHECK(ParseMatrixInvolution(std::string("rev\0", 4)) == 0);
    CHECK(ParseInvolution("id") == 0 && ParseInvolution("rev") == 1 && ParseInvolution("conj") == 2);
    // The text of an exception ends at its first NUL byte.
    CHECK(ThrownText([] { ParseInvolution(std::string("rev\0", 4)); }) == "Unknown involution: rev");
    // Product names are matched with case: "Gp" is refused.
    CHECK(ThrownText([] { ParseProduct("Gp"); }) == "Unknown product: Gp");
}

// The kernels against the rules, pair by pair, for every blade a (and a few
// outside the algebra, which add nothing).
template <class Blade>
void TestAccumulateKernels(unsigned seed) {
    constexpr BladeId kSize = AlgebraOf<Blade>::BladeCount;
    std::mt19937 rng(seed);
    for (int round = 0; round < 4; ++round) {
        Ids ids;
        for (BladeId x = 0; x < kSize; ++x) {
            // Each blade joins the set with probability one in three, so set sizes vary from round
            // to round.
            if (rng() % 3 == 0) ids.push_back(x);
        }
        const auto X = MakeBladeMask<Blade>(ids);
        // The three ids past kSize must leave both masks empty.
        for (BladeId a = 0; a < kSize + 3; ++a) {
            CBladeMask<Blade> gp, op, expectGp, expectOp;
            // The expectation ignores the flags, so on masks that start empty both flag settings
            // must give the same result.
            AccumulateBladeMask_GP(gp, a, X, round % 2 == 0);
            AccumulateBladeMask_OP(op, a, X, round % 2 == 1);
            if (a < kSize) {
                for (const BladeId x : ids) {
                    // The geometric product of blades a and x lands on a ^ x; the outer product
                    // only when they share no basis vector (a & x == 0).
                    expectGp.words[(a ^ x) / 32] |= 1u << ((a ^ x) % 32);
                    if ((a & x) == 0) expectOp.words[(a ^ x) / 32] |= 1u << ((a ^ x) % 32);
                }
            }
            CHECK(gp == expectGp);
            CHECK(op == expectOp);
        }
    }
}

}  // namespace

void RunProductMatrixTests() {
    TestPlainIntoLibraryMatrix();
    TestMaskedIntoLibraryMatrix();
    TestStackedIntoLibraryMatrix();
    TestDiagonals();
    TestTensorIntoLibraryMatrix();
    TestSelectorTexts();
    // With 32-bit words, the three algebras give masks of one word (8 blades), two words (64) and
    // 32 words (1024).
    TestAccumulateKernels<CBlade<3, 0>>(1);
    TestAccumulateKernels<CBlade<6, 0>>(2);
    TestAccumulateKernels<CBlade<10, 0>>(3);
}
