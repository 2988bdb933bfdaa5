// Speed reference for the general inverse: a plain Gaussian elimination of an
// n x n row-major matrix with one right-hand side, in the order the library
// uses (partial pivoting by row pointers, reciprocal of the pivot, one fused
// multiply-subtract per element: about n^3/3 of them), then back-substitution.
//
// Usage: elimination_reference N REPEATS. Prints the best time of one solve
// in seconds.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

namespace {

double Solve(std::size_t n, std::vector<double> a, std::vector<double> b) {
    std::vector<double*> row(n);
    std::vector<double*> right(n);
    for (std::size_t i = 0; i < n; ++i) {
        row[i] = &a[i * n];
        right[i] = &b[i];
    }
    for (std::size_t c = 0; c < n; ++c) {
        std::size_t q = c;
        double largest = 0;
        for (std::size_t l = c; l < n; ++l) {
            if (std::fabs(row[l][c]) > largest) {
                largest = std::fabs(row[l][c]);
                q = l;
            }
        }
        if (largest == 0) return NAN;
        std::swap(row[c], row[q]);
        std::swap(right[c], right[q]);
        const double* pivot = row[c];
        const double reciprocal = 1.0 / pivot[c];
        for (std::size_t l = c + 1; l < n; ++l) {
            double* target = row[l];
            const double f = reciprocal * target[c];
            for (std::size_t j = c + 1; j < n; ++j) target[j] = std::fma(-pivot[j], f, target[j]);
            *right[l] = std::fma(-*right[c], f, *right[l]);
            target[c] = 0;
        }
    }
    for (std::size_t g = n; g-- > 0;) {
        *right[g] *= 1.0 / row[g][g];
        for (std::size_t i = g; i-- > 0;) *right[i] = std::fma(-*right[g], row[i][g], *right[i]);
    }
    return *right[0];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t n = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    std::mt19937_64 random(1);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> a(n * n), b(n);
    for (double& x : a) x = uniform(random);
    for (double& x : b) x = uniform(random);
    double best = 1e300, sink = 0;
    for (int r = 0; r < repeats; ++r) {
        const auto start = std::chrono::steady_clock::now();
        sink += Solve(n, a, b);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    std::printf("%.9f %g\n", best, sink);
    return 0;
}
