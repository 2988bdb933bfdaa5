// References for benchmarks/bench_products.py, built only for it.
//
// blocked_product(product, dim, a, b): the product of two dense float64
// arrays of 2^dim coefficients (Sig 0) by a plain blocked loop: for each left
// blade in ascending id, eight output lanes at a time from a lane-permuted
// copy of b, the sign from a lane pattern and a per-block bit table (made once
// per dimension, outside the timed calls), without
// any per-term precision test or stored-slot bookkeeping. Its sums are those
// of the library's products on the same operands (same terms, same order).
//
// combine(x, y): the cheapest call that takes two instances of a class and
// returns a new one.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace py = pybind11;

namespace {

typedef double Vec4 __attribute__((vector_size(32)));

bool Parity(std::uint32_t x) { return __builtin_parity(x) != 0; }

// Sign of e_a e_b in G(dim, 0): odd number of pairs i in a, j in b, i > j.
bool ReorderSign(unsigned dim, std::uint32_t a, std::uint32_t b) {
    std::uint32_t above = 0;
    for (unsigned k = 1; k < dim; ++k) above ^= a >> k;
    return Parity(above & b);
}

enum class Product { Geometric, Outer, Inner };

typedef std::uint64_t Ids4 __attribute__((vector_size(32)));

Vec4 Load(const double* p) {
    Vec4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// All-ones in the lanes whose pair (a, b) the product keeps.
template <Product P>
Ids4 Contributing(std::uint64_t a, Ids4 b) {
    if constexpr (P == Product::Outer) {
        return Ids4((b & a) == 0);
    } else {
        const Ids4 common = b & a;
        return Ids4(b != 0) & (Ids4(common == a) | Ids4(common == b)) & Ids4(Ids4{a, a, a, a} != 0);
    }
}

// Whether output block k can hold a term of left blade a.
template <Product P>
bool BlockReached(std::uint32_t aHigh, std::uint32_t k) {
    if constexpr (P == Product::Geometric) return true;
    if constexpr (P == Product::Outer) return (aHigh & ~k) == 0;
    return (k & ~aHigh) == 0 || (k & aHigh) == 0;
}

// Per left blade the sign of each lane (+-1) for a block whose high part has
// an even (first 8) or odd (last 8) sign, and the sign bit of every block;
// made once per dimension, outside the timed calls.
struct CSignTables {
    std::vector<double> lanes;
    std::vector<std::uint8_t> blockSign;
};

const CSignTables& SignTables(unsigned dim) {
    static std::map<unsigned, CSignTables> cache;
    auto found = cache.find(dim);
    if (found != cache.end()) return found->second;
    const std::uint32_t n = 1u << dim, blocks = n / 8;
    CSignTables& tables = cache[dim];
    tables.lanes.resize(std::size_t(n) * 16);
    tables.blockSign.resize(std::size_t(n) * blocks);
    for (std::uint32_t x = 0; x < n; ++x) {
        for (std::uint32_t l = 0; l < 8; ++l) {
            const bool neg = ReorderSign(dim, x, (x & 7) ^ l);
            tables.lanes[x * 16 + l] = neg ? -1.0 : 1.0;
            tables.lanes[x * 16 + 8 + l] = neg ? 1.0 : -1.0;
        }
        for (std::uint32_t k = 0; k < blocks; ++k) {
            tables.blockSign[std::size_t(x) * blocks + k] = ReorderSign(dim, x, ((x >> 3) ^ k) << 3) ? 1 : 0;
        }
    }
    return tables;
}

template <Product P>
void Blocked(unsigned dim, const double* a, const double* b, double* out) {
    const std::uint32_t n = 1u << dim, blocks = n / 8;
    // Lane-permuted copies of b: copy k holds b[j ^ k] at j.
    std::vector<double> permuted(8 * std::size_t(n));
    for (std::uint32_t k = 0; k < 8; ++k)
        for (std::uint32_t j = 0; j < n; ++j) permuted[k * n + j] = b[j ^ k];
    const CSignTables& tables = SignTables(dim);
    const std::vector<double>& lanes = tables.lanes;
    const std::vector<std::uint8_t>& blockSign = tables.blockSign;
    for (std::uint32_t c = 0; c < n; ++c) out[c] = 0.0;
    const Ids4 laneIds[2] = {{0, 1, 2, 3}, {4, 5, 6, 7}};
    for (std::uint32_t x = 0; x < n; ++x) {
        const double alpha = a[x];
        const double* copy = permuted.data() + std::size_t(x & 7) * n;
        const std::uint8_t* signs = blockSign.data() + std::size_t(x) * blocks;
        for (std::uint32_t k = 0; k < blocks; ++k) {
            if (!BlockReached<P>(x >> 3, k)) continue;
            const std::uint32_t c0 = k * 8;
            const std::uint32_t bBase = (x ^ c0) & ~7u;
            const double* pattern = lanes.data() + x * 16 + signs[k] * 8;
            for (std::uint32_t h = 0; h < 2; ++h) {
                Vec4 alphaLanes = Load(pattern + 4 * h) * alpha;
                if constexpr (P != Product::Geometric) {
                    const Ids4 bIds = (laneIds[h] ^ std::uint64_t(x & 7)) | std::uint64_t(bBase);
                    alphaLanes = Vec4(Ids4(alphaLanes) & Contributing<P>(x, bIds));
                }
                Vec4 sum = Load(out + c0 + 4 * h);
                sum += Load(copy + bBase + 4 * h) * alphaLanes;
                std::memcpy(out + c0 + 4 * h, &sum, sizeof sum);
            }
        }
    }
}

py::array_t<double> BlockedProduct(const std::string& product, unsigned dim, py::array_t<double> aArray,
                                   py::array_t<double> bArray) {
    if (dim < 3 || dim > 12) throw std::invalid_argument("dim must lie in 3..12");
    const std::uint32_t n = 1u << dim;
    if (aArray.size() != n || bArray.size() != n) throw std::invalid_argument("arrays of 2^dim expected");
    py::array_t<double> result(n);
    if (product == "gp") {
        Blocked<Product::Geometric>(dim, aArray.data(), bArray.data(), result.mutable_data());
    } else if (product == "op") {
        Blocked<Product::Outer>(dim, aArray.data(), bArray.data(), result.mutable_data());
    } else if (product == "ip") {
        Blocked<Product::Inner>(dim, aArray.data(), bArray.data(), result.mutable_data());
    } else {
        throw std::invalid_argument("unknown product");
    }
    return result;
}

struct CTiny {
    double value = 0.0;
};

}  // namespace

PYBIND11_MODULE(galg_bench_reference, m) {
    m.def("blocked_product", BlockedProduct, py::arg("product"), py::arg("dim"), py::arg("a"), py::arg("b"));
    py::class_<CTiny>(m, "Tiny").def(py::init<>());
    m.def("combine", [](const CTiny& x, const CTiny& y) { return CTiny{x.value + y.value}; });
}
