// The sparse multivector: a precision (its zero threshold) and an ordered map
// from blade id to coefficient holding exactly the blades that were stored.
#pragma once

#include <cstddef>

#include "blade.hpp"
#include "coefficient.hpp"
#include "flat_map.hpp"

namespace Zeth {

// Base of the multivector: the zero threshold of its object.
template <class T>
class CValuePrecision {
public:
    CValuePrecision() = default;
    explicit CValuePrecision(T precision) : m_precision(precision) {}

    T Precision() const { return m_precision; }

    // -precision <= v <= precision
    bool IsWithinPrecision(T v) const { return Zeth::IsWithinPrecision(v, m_precision); }

private:
    T m_precision = DefaultPrecision<T>();
};

}  // namespace Zeth

namespace Zeth::GA {

// The coefficient map, ascending by blade id. Algorithms use the std::map
// operations that FlatMap offers, and its emplace_back to append a result in
// ascending id (std::map's emplace_hint at end() would do the same), so this
// alias is the one place to change it.
template <class T>
using CoefficientMap = FlatMap<BladeId, T>;

template <class T, class Blade>
class CDynamicMultivector : public CValuePrecision<T> {
public:
    using value_type = T;
    using blade_type = Blade;
    using Algebra = AlgebraOf<Blade>;
    using Map = CoefficientMap<T>;

    CDynamicMultivector() = default;
    explicit CDynamicMultivector(T precision) : CValuePrecision<T>(precision) {}

    // Copies take the precision and every entry. Moves take the precision and
    // the entries' storage, so a result handed over by value is not copied;
    // the source keeps its precision and is left without entries.
    CDynamicMultivector(const CDynamicMultivector&) = default;
    CDynamicMultivector& operator=(const CDynamicMultivector&) = default;
    CDynamicMultivector(CDynamicMultivector&&) noexcept = default;
    CDynamicMultivector& operator=(CDynamicMultivector&&) noexcept = default;

    Map& Coefficients() { return m_coefficients; }
    const Map& Coefficients() const { return m_coefficients; }

    bool Empty() const { return m_coefficients.empty(); }
    std::size_t Size() const { return m_coefficients.size(); }

    // True when every stored id is a blade of the algebra (below 2^Dim).
    bool InAlgebra() const {
        return m_coefficients.empty() || m_coefficients.rbegin()->first < Algebra::BladeCount;
    }

    // Adds x to the coefficient of id unless x is within the precision; the
    // sum is stored whatever it is, until the next Prune.
    void AccumulateTerm(BladeId id, T x) {
        if (this->IsWithinPrecision(x)) return;
        auto inserted = m_coefficients.emplace(id, x);
        if (!inserted.second) inserted.first->second = Arith::Add(inserted.first->second, x);
    }

    // Erases every entry whose coefficient is within the precision.
    void Prune() {
        const T p = this->Precision();
        EraseIf(m_coefficients, [p](const auto& entry) { return Zeth::IsWithinPrecision(entry.second, p); });
    }

    // Sets every stored coefficient to 0; the entries stay.
    void ZeroCoefficients() {
        for (auto& entry : m_coefficients) entry.second = T(0);
    }

private:
    Map m_coefficients;
};

// x with its coefficients within its precision erased: how the operations
// that end with a prune hand back the value their algorithm computed.
template <class MV>
MV Pruned(MV x) {
    x.Prune();
    return x;
}

}  // namespace Zeth::GA
