// Unit tests of the linear solvers and the modular reduction: the systems
// that the inverse and solve_mod never build (non-square and column-major
// matrices, status codes 2 and 3, the line-numbered shape errors), the exact
// floating-point rounding of each step, and the modular arithmetic at the
// edges of the 64-bit range.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../../ga/matrix.hpp"
#include "../../ga/modular.hpp"
#include "../../ga/row_update.hpp"
#include "../../ga/solvers.hpp"
#include "check.hpp"
#include "matrix_builder.hpp"

namespace {

using galg_test::Logical;
using galg_test::MatrixOf;
using galg_test::ThrownText;


using Zeth::CMatrix;
using Zeth::RowIndexList;
using Int = long long;
using Values = std::vector<double>;
using Ints = std::vector<Int>;
using Perm = std::vector<std::size_t>;

constexpr Int kMin = std::numeric_limits<Int>::min();
constexpr Int kMax = std::numeric_limits<Int>::max();

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct FloatSolve {
    int elimination = -1;
    int backSubstitution = -1;
    RowIndexList perm;
    CMatrix<double> M, B, X;
};

// The calling order of the inverse: eliminate, back-substitute, sort.
FloatSolve SolveFloat(CMatrix<double> M, CMatrix<double> B) {
    FloatSolve s;
    s.M = std::move(M);
    s.B = std::move(B);
    s.elimination = Zeth::GaussElimination(s.perm, s.M, s.B);
    if (s.elimination != 0) return s;
    s.backSubstitution = Zeth::TriangularBackSub(s.perm, s.M, s.B);
    if (s.backSubstitution != 0) return s;
    s.X = Zeth::SortRows(s.B, s.perm);
    return s;
}

struct ModularSolve {
    int elimination = -1;
    int backSubstitution = -1;
    RowIndexList perm;
    CMatrix<Int> M, B, X;
};

ModularSolve SolveModular(CMatrix<Int> M, CMatrix<Int> B, Int m) {
    ModularSolve s;
    s.M = std::move(M);
    s.B = std::move(B);
    s.elimination = Zeth::GaussElimination(s.perm, s.M, s.B, m);
    if (s.elimination != 0) return s;
    s.backSubstitution = Zeth::TriangularBackSub(s.perm, s.M, s.B, m);
    if (s.backSubstitution != 0) return s;
    s.X = Zeth::SortRows(s.B, s.perm);
    return s;
}

void TestReduceHalfSpace() {
    struct Case {
        Int c, m, expected;
    };
    const Case cases[] = {
        {7, 4, -1}, {-7, 4, 1}, {2, 4, 2}, {-2, 4, 2}, {6, 4, 2}, {3, 5, -2}, {-3, 5, 2}, {5, 5, 0},
        {kMin, 1, 0}, {kMax, 1, 0}, {kMin, 0, kMin}, {-9, 0, -9}, {1, 2, 1}, {-1, 2, 1},
        {kMin, 2, 0}, {kMax, 2, 1}, {kMin, 7, -1}, {kMax, 7, 0},  // 2^63 = 8^21 is 1 modulo 7
        {Int(4294967295LL) / 2 + 1, 4294967295LL, -(Int(4294967295LL) / 2)},
        {Int(4294967295LL) / 2, 4294967295LL, Int(4294967295LL) / 2},
        {kMax, 4294967295LL, kMax % 4294967295LL > 4294967295LL / 2 ? kMax % 4294967295LL - 4294967295LL
                                                                    : kMax % 4294967295LL},
    };
    for (const Case& k : cases) {
        CHECK(Zeth::ReduceHalfSpace(k.c, k.m) == k.expected);
    }
    // Idempotent, and inside (-m/2, m/2].
    for (Int m = 1; m <= 9; ++m) {
        for (Int c = -20; c <= 20; ++c) {
            const Int r = Zeth::ReduceHalfSpace(c, m);
            CHECK(2 * r > -m && 2 * r <= m && (c - r) % m == 0);
            CHECK(Zeth::ReduceHalfSpace(r, m) == r);
        }
    }
}

void TestInverseModulo() {
    struct Case {
        Int p, m;
        bool ok;
        Int inverse;
    };
    const Case cases[] = {
        {3, 7, true, -2}, {2, 7, true, -3}, {-2, 7, true, 3}, {3, 11, true, 4}, {2, 4, false, 0},
        {0, 7, false, 0}, {1, 0, true, 1}, {-1, 0, true, -1}, {2, 0, false, 0}, {-2, 0, false, 0},
        {0, 1, false, 0}, {1, 2, true, 1}, {3, 6, false, 0}, {-1, 6, true, -1},
    };
    for (const Case& k : cases) {
        Int inverse = 12345;
        const bool ok = Zeth::InverseModulo(k.p, k.m, inverse);
        CHECK(ok == k.ok);
        if (ok) CHECK(inverse == k.inverse);
    }
    // Every unit modulo a prime and a composite, and the largest modulus.
    for (const Int m : {Int(13), Int(12), Int(4294967295LL), Int(4294967291LL)}) {
        for (Int p = -6; p <= 6; ++p) {
            const Int reduced = Zeth::ReduceHalfSpace(p, m);
            Int inverse = 0;
            const bool ok = Zeth::InverseModulo(reduced, m, inverse);
            Int a = reduced < 0 ? -reduced : reduced, b = m;
            while (b != 0) {
                const Int t = a % b;
                a = b;
                b = t;
            }
            CHECK(ok == (reduced != 0 && a == 1));
            if (ok) {
                const __int128 product = __int128(reduced) * inverse;
                CHECK(Zeth::ReduceHalfSpace<__int128>(product, m) == 1);
                CHECK(Zeth::ReduceHalfSpace(inverse, m) == inverse);
            }
        }
    }
}

void TestFloatBasics() {
    // Empty system: both succeed, the sorted result is empty.
    FloatSolve empty = SolveFloat(CMatrix<double>{}, CMatrix<double>{});
    CHECK(empty.elimination == 0 && empty.backSubstitution == 0 && empty.perm.empty() && empty.X.Empty());

    // M = ((0, 1), (2, 0)), B = (1, 4): pivot row 1, solution (2, 1).
    for (const bool columnMajor : {false, true}) {
        FloatSolve s = SolveFloat(MatrixOf<double>(2, 2, {0, 1, 2, 0}, columnMajor),
                                  MatrixOf<double>(2, 1, {1, 4}, columnMajor));
        CHECK(s.elimination == 0 && s.backSubstitution == 0);
        CHECK((s.perm == Perm{1, 0}));
        CHECK((Logical(s.X) == Values{2, 1}));
        CHECK(s.M.rowAxis == 0 && s.B.rowAxis == 0 && s.X.rowAxis == 0);
    }

    // Pivot choice: the first of the two largest magnitudes, and a NaN never.
    {
        CMatrix<double> M = MatrixOf<double>(3, 1, {1, -3, 3});
        CMatrix<double> B = MatrixOf<double>(3, 1, {0, 0, 0});
        RowIndexList perm{7, 7, 7, 7};
        CHECK(Zeth::GaussElimination(perm, M, B) == 2 - 2);  // consistent: the residuals are 0
        CHECK(perm.size() == 3 && perm[0] == 1);
        CMatrix<double> N = MatrixOf<double>(3, 1, {NAN, 2, NAN});
        CMatrix<double> C = MatrixOf<double>(3, 1, {0, 0, 0});
        Zeth::GaussElimination(perm, N, C);
        CHECK(perm[0] == 1);
        CMatrix<double> allNan = MatrixOf<double>(2, 2, {NAN, 1, NAN, 1});
        CMatrix<double> right = MatrixOf<double>(2, 1, {1, 1});
        CHECK(Zeth::GaussElimination(perm, allNan, right) == Zeth::kSolveNoPivot);
    }

    // A zero column gives status 1 although a later column could be eliminated.
    CHECK(SolveFloat(MatrixOf<double>(2, 2, {0, 1, -0.0, 2}), MatrixOf<double>(2, 1, {1, 1})).elimination == 1);
    CHECK(SolveFloat(MatrixOf<double>(2, 2, {1, 2, 2, 4}), MatrixOf<double>(2, 1, {1, 1})).elimination == 1);

    // Overdetermined 3 x 2: a consistent third equation leaves a zero row.
    {
        FloatSolve s = SolveFloat(MatrixOf<double>(3, 2, {1, 0, 0, 1, 1, 1}), MatrixOf<double>(3, 1, {2, 3, 5}));
        CHECK(s.elimination == 0 && s.backSubstitution == 0);
        CHECK((Logical(s.X) == Values{2, 3, 0}));
        CHECK(SolveFloat(MatrixOf<double>(3, 2, {1, 0, 0, 1, 1, 1}), MatrixOf<double>(3, 1, {2, 3, 6})).elimination ==
              Zeth::kSolveInconsistent);
    }

    // cols > rows: the first rows columns are eliminated, then back-substitution refuses.
    {
        CMatrix<double> M = MatrixOf<double>(1, 2, {3, 1});
        CMatrix<double> B = MatrixOf<double>(1, 1, {1});
        RowIndexList perm;
        CHECK(Zeth::GaussElimination(perm, M, B) == 0);
        CHECK(ThrownText([&] { Zeth::TriangularBackSub(perm, M, B); }) ==
              "TriangularBackSub, line 258: Column dimension higher than row dimension.");
    }

    // Status 3: a zero diagonal in a matrix that was never eliminated.
    {
        CMatrix<double> U = MatrixOf<double>(2, 2, {1, 1, 0, 0});
        CMatrix<double> B = MatrixOf<double>(2, 1, {1, 1});
        CHECK(Zeth::TriangularBackSub(RowIndexList{0, 1}, U, B) == Zeth::kSolveZeroDiagonal);
    }

    // Shape errors.
    {
        CMatrix<double> M = MatrixOf<double>(2, 2, {1, 0, 0, 1});
        CMatrix<double> B = MatrixOf<double>(3, 1, {1, 1, 1});
        RowIndexList perm;
        CHECK(ThrownText([&] { Zeth::GaussElimination(perm, M, B); }) ==
              "GaussElimination, line 93: Row dimensions of the two matrices given differ.");
        CMatrix<double> noRight;
        CHECK(ThrownText([&] { Zeth::GaussElimination(perm, M, noRight); }) ==
              "GaussElimination, line 93: Row dimensions of the two matrices given differ.");
        CHECK(ThrownText([&] { Zeth::SortRows(B, RowIndexList{0, 1}); }) ==
              "SortRows, line 350: Row index list size is not equal to matrix row count.");
        CHECK(ThrownText([&] { Zeth::SortRows(B, RowIndexList{0, 1, 5}); }) != "");
        CHECK(ThrownText([&] { Zeth::TriangularBackSub(RowIndexList{0}, M, B); }) != "");
    }

    // Several right-hand sides, in column-major storage.
    {
        FloatSolve s = SolveFloat(MatrixOf<double>(2, 2, {2, 0, 0, 4}, true), MatrixOf<double>(2, 2, {2, 4, 8, 4}, true));
        CHECK((Logical(s.X) == Values{1, 2, 2, 1}));
    }
}

// The rounding of every step: reciprocal then multiply, one fused update.
void TestFloatRounding() {
    // Factor (1/49) * 49 is 0.9999999999999999, not 49 / 49.
    {
        CMatrix<double> M = MatrixOf<double>(2, 2, {49, 1, 49, 0});
        CMatrix<double> B = MatrixOf<double>(2, 1, {0, 0});
        RowIndexList perm;
        CHECK(Zeth::GaussElimination(perm, M, B) == 0);
        const double f = (1.0 / 49.0) * 49.0;
        CHECK(f != 1.0);
        CHECK(SameBits(M.At(1, 1), -f) && SameBits(M.At(1, 0), 0.0));
        CHECK(SameBits(M.At(0, 0), 49.0) && SameBits(M.At(0, 1), 1.0));  // the pivot row stays
    }
    // Back-substitution multiplies by 1/d.
    {
        FloatSolve s = SolveFloat(MatrixOf<double>(1, 1, {49}), MatrixOf<double>(1, 1, {49}));
        CHECK(SameBits(s.X.At(0, 0), (1.0 / 49.0) * 49.0));
    }
    // The update is fused: z - x*f keeps the 2^-61 of x*f = 0.5 + 2^-30 + 2^-61
    // that a separately rounded product loses.
    {
        const double x = 1.0 + std::ldexp(1.0, -30);
        const double e = x / 2;
        const double z = 0.5 + std::ldexp(1.0, -30);
        CMatrix<double> M = MatrixOf<double>(2, 2, {1, x, e, z});
        CMatrix<double> B = MatrixOf<double>(2, 1, {x, z});
        RowIndexList perm;
        CHECK(Zeth::GaussElimination(perm, M, B) == 0);
        CHECK((perm == Perm{0, 1}));
        CHECK(SameBits(M.At(1, 1), -std::ldexp(1.0, -61)));
        CHECK(SameBits(B.At(1, 0), -std::ldexp(1.0, -61)));
    }
    // A zero entry below the pivot is still updated: 0 - x*(-0.0) and the
    // factor's sign reach the bits of the result.
    {
        CMatrix<double> M = MatrixOf<double>(2, 2, {1, 1, -0.0, -0.0});
        CMatrix<double> B = MatrixOf<double>(2, 1, {0, -0.0});
        RowIndexList perm;
        Zeth::GaussElimination(perm, M, B);
        CHECK(SameBits(M.At(1, 1), std::fma(-1.0, (1.0 / 1.0) * -0.0, -0.0)));
        CHECK(SameBits(M.At(1, 1), 0.0));
        CHECK(SameBits(B.At(1, 0), 0.0));
        CHECK(SameBits(M.At(1, 0), 0.0));
    }
}

// Every form of the row update gives the bits of std::fma element by element,
// for every length (vector body and scalar tail) and for special values.
void TestFusedRowUpdate() {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const double specials[] = {0.0, -0.0, INFINITY, -INFINITY, 1e-310, -1e-310, 1e308, 3.0, 1.0 + 0x1p-52};
    for (std::size_t n = 0; n < 40; ++n) {
        for (int round = 0; round < 4; ++round) {
            std::vector<double> x(n), z(n);
            for (std::size_t j = 0; j < n; ++j) {
                x[j] = round == 3 ? specials[(j * 7) % 9] : std::ldexp(uniform(random), int(j % 5) * 10);
                z[j] = round == 3 ? specials[(j * 5 + 1) % 9] : uniform(random);
            }
            const double f = round == 2 ? 1.0 + 0x1p-30 : uniform(random);
            std::vector<double> expected = z;
            for (std::size_t j = 0; j < n; ++j) expected[j] = std::fma(-x[j], f, expected[j]);
            std::vector<double> portable = z, dispatched = z;
            Zeth::detail::FusedRowUpdatePortable(portable.data(), x.data(), f, n);
            Zeth::detail::FusedRowUpdate(dispatched.data(), x.data(), f, n);
            for (std::size_t j = 0; j < n; ++j) {
                CHECK(SameBits(portable[j], expected[j]));
                CHECK(SameBits(dispatched[j], expected[j]));
            }
#if ZETH_ROW_UPDATE_AVX2
            if (Zeth::detail::HasAvx2Fma()) {
                std::vector<double> vector = z;
                Zeth::detail::FusedRowUpdateAvx2(vector.data(), x.data(), f, n);
                for (std::size_t j = 0; j < n; ++j) CHECK(SameBits(vector[j], expected[j]));
            }
#endif
        }
    }
}

// A larger random system against a plain elimination written out here: the
// same pivots, factors and fused updates, element by element.
void TestFloatAgainstPlainLoop() {
    const std::size_t n = 131;
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    Values a(n * n), b(n);
    for (double& v : a) v = random() % 7 == 0 ? 0.0 : std::ldexp(uniform(random), int(random() % 9) - 4);
    for (double& v : b) v = uniform(random);

    std::vector<Values> row(n);
    for (std::size_t i = 0; i < n; ++i) row[i] = Values(a.begin() + long(i * n), a.begin() + long((i + 1) * n));
    Values right = b;
    Perm perm(n);
    for (std::size_t i = 0; i < n; ++i) perm[i] = i;
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t q = c;
        double largest = 0;
        for (std::size_t l = c; l < n; ++l) {
            if (std::fabs(row[perm[l]][c]) > largest) {
                largest = std::fabs(row[perm[l]][c]);
                q = l;
            }
        }
        std::swap(perm[c], perm[q]);
        const double reciprocal = 1.0 / row[perm[c]][c];
        for (std::size_t l = c + 1; l < n; ++l) {
            const double f = reciprocal * row[perm[l]][c];
            for (std::size_t j = c + 1; j < n; ++j) row[perm[l]][j] = std::fma(-row[perm[c]][j], f, row[perm[l]][j]);
            right[perm[l]] = std::fma(-right[perm[c]], f, right[perm[l]]);
            row[perm[l]][c] = 0.0;
        }
    }
    for (std::size_t g = n; g-- > 0;) {
        right[perm[g]] *= 1.0 / row[perm[g]][g];
        for (std::size_t i = g; i-- > 0;) right[perm[i]] = std::fma(-right[perm[g]], row[perm[i]][g], right[perm[i]]);
    }

    FloatSolve s = SolveFloat(MatrixOf<double>(n, n, a), MatrixOf<double>(n, 1, b));
    CHECK(s.elimination == 0 && s.backSubstitution == 0 && s.perm == perm);
    bool same = true;
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) same = same && SameBits(s.M.At(i, j), row[i][j]);
        same = same && SameBits(s.X.At(i, 0), right[perm[i]]);
    }
    CHECK(same);
}

void TestModular() {
    // m = 6, first column (3, 1): the pivot 3 is not invertible modulo 6.
    CHECK(SolveModular(MatrixOf<Int>(2, 2, {3, 0, 1, 1}), MatrixOf<Int>(2, 1, {1, 1}), 6).elimination ==
          Zeth::kSolveNotInvertible);
    // m = 7: ((3, 0), (0, 2)) X = (1, 1) gives X = (-2, -3).
    {
        ModularSolve s = SolveModular(MatrixOf<Int>(2, 2, {3, 0, 0, 2}), MatrixOf<Int>(2, 1, {1, 1}), 7);
        CHECK(s.elimination == 0 && s.backSubstitution == 0 && (Logical(s.X) == Ints{-2, -3}));
    }
    // m = 4: the last diagonal 2 fails in back-substitution.
    {
        ModularSolve s = SolveModular(MatrixOf<Int>(2, 2, {1, 0, 0, 2}), MatrixOf<Int>(2, 1, {1, 1}), 4);
        CHECK(s.elimination == 0 && s.backSubstitution == Zeth::kSolveNotInvertible);
    }
    // m = 0: plain integers with pivots +-1; a pivot 2 fails either way.
    {
        ModularSolve s = SolveModular(MatrixOf<Int>(2, 2, {1, 2, -1, -1}), MatrixOf<Int>(2, 1, {5, -2}), 0);
        CHECK(s.elimination == 0 && s.backSubstitution == 0 && (Logical(s.X) == Ints{-1, 3}));
        CHECK(SolveModular(MatrixOf<Int>(2, 2, {2, 0, 1, 1}), MatrixOf<Int>(2, 1, {1, 1}), 0).elimination == 4);
        CHECK(SolveModular(MatrixOf<Int>(1, 1, {2}), MatrixOf<Int>(1, 1, {1}), 0).backSubstitution == 4);
    }
    // m = 1: every pivot reduces to 0.
    CHECK(SolveModular(MatrixOf<Int>(2, 2, {3, 0, 1, 1}), MatrixOf<Int>(2, 1, {1, 1}), 1).elimination == 4);
    CHECK(SolveModular(MatrixOf<Int>(1, 1, {3}), MatrixOf<Int>(1, 1, {1}), 1).backSubstitution == 4);
    // Overdetermined and inconsistent modulo 5 (1 * x = 1 and 1 * x = 7).
    CHECK(SolveModular(MatrixOf<Int>(2, 1, {1, 1}), MatrixOf<Int>(2, 1, {1, 7}), 5).elimination ==
          Zeth::kSolveInconsistent);
    CHECK(SolveModular(MatrixOf<Int>(2, 1, {1, 1}), MatrixOf<Int>(2, 1, {1, 6}), 5).elimination == 0);

    // Unreduced inputs at the edges of the range: the pivot search compares
    // unsigned magnitudes (kMin is the largest), and every product is formed
    // from reduced operands, so the results are the reduced exact values.
    {
        const Int m = 4294967291LL;  // the largest prime below 2^32
        ModularSolve s = SolveModular(MatrixOf<Int>(2, 2, {kMax, kMin, kMin, kMax}),
                                      MatrixOf<Int>(2, 1, {kMin, kMax}), m);
        CHECK(s.perm[0] == 1);
        CHECK(s.elimination == 0 && s.backSubstitution == 0);
        // Check A X = B modulo m with 128-bit arithmetic.
        const Int a[2][2] = {{kMax, kMin}, {kMin, kMax}};
        const Int b[2] = {kMin, kMax};
        for (int r = 0; r < 2; ++r) {
            __int128 sum = 0;
            for (int c = 0; c < 2; ++c) sum += __int128(a[r][c] % m) * s.X.At(std::size_t(c), 0);
            CHECK(Zeth::ReduceHalfSpace<__int128>(sum - b[r], m) == 0);
        }
    }
    // m = 0 with values that wrap: no undefined behaviour, a defined result.
    {
        ModularSolve s = SolveModular(MatrixOf<Int>(2, 2, {1, kMax, kMin, kMin}), MatrixOf<Int>(2, 1, {kMax, kMin}), 0);
        CHECK(s.elimination == 0 || s.elimination == 4);
    }
}

}  // namespace

int main() {
    TestReduceHalfSpace();
    TestInverseModulo();
    TestFloatBasics();
    TestFloatRounding();
    TestFusedRowUpdate();
    TestFloatAgainstPlainLoop();
    TestModular();
    return galg_test::TestResult("solver unit tests passed");
}
