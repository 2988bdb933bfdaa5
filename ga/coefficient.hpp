// Arithmetic on coefficients.
//
// Doubles use IEEE arithmetic. Signed integers use two's-complement arithmetic
// that wraps on overflow, done in the unsigned type so that no input can reach
// undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace Zeth {

template <class T>
constexpr T DefaultPrecision() {
    if constexpr (std::is_floating_point_v<T>) {
        return T(1e-12);
    } else {
        return T(0);
    }
}

// The zero test: -p <= v <= p, both bounds included. NaN is never within.
// For doubles |v| <= p is the same test, with one comparison instead of a
// branch on the sign of v.
template <class T>
constexpr bool IsWithinPrecision(T v, T p) {
    if constexpr (std::is_floating_point_v<T>) {
        return std::fabs(v) <= p;
    } else {
        return -p <= v && v <= p;
    }
}

namespace Arith {

template <class T>
using Unsigned = std::make_unsigned_t<T>;

template <class T>
constexpr T Add(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        return T(Unsigned<T>(a) + Unsigned<T>(b));
    } else {
        return a + b;
    }
}

template <class T>
constexpr T Sub(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        return T(Unsigned<T>(a) - Unsigned<T>(b));
    } else {
        return a - b;
    }
}

template <class T>
constexpr T Mul(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        return T(Unsigned<T>(a) * Unsigned<T>(b));
    } else {
        return a * b;
    }
}

template <class T>
constexpr T Neg(T a) {
    if constexpr (std::is_integral_v<T>) {
        return T(Unsigned<T>(0) - Unsigned<T>(a));
    } else {
        return -a;
    }
}

// Without a branch: the sign of a product term is data, not a pattern.
template <class T>
inline T NegateIf(T a, bool negate) {
    if constexpr (std::is_integral_v<T>) {
        const Unsigned<T> mask = Unsigned<T>(0) - Unsigned<T>(negate);
        return T((Unsigned<T>(a) ^ mask) + Unsigned<T>(negate));
    } else {
        static_assert(sizeof(T) == sizeof(std::uint64_t), "double coefficients expected");
        std::uint64_t bits;
        std::memcpy(&bits, &a, sizeof bits);
        bits ^= std::uint64_t(negate) << 63;
        std::memcpy(&a, &bits, sizeof bits);
        return a;
    }
}

// s + x*y: one fused multiply-add for doubles, wrapping arithmetic for integers.
template <class T>
T MulAdd(T x, T y, T s) {
    if constexpr (std::is_integral_v<T>) {
        return Add(s, Mul(x, y));
    } else {
        return std::fma(x, y, s);
    }
}

// Integer division truncates toward zero; the most negative value divided by
// -1 wraps to itself, and a zero divisor is refused.
template <class T>
T Div(T a, T b) {
    if constexpr (std::is_integral_v<T>) {
        if (b == 0) throw std::runtime_error("Integer division by zero");
        if (b == -1) return Neg(a);
        return a / b;
    } else {
        return a / b;
    }
}

}  // namespace Arith
}  // namespace Zeth
