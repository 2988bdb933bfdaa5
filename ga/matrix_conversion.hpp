// Multivectors as coefficient columns over a blade mask: row j of the column
// holds the coefficient of the member at position j, so rows run in ascending
// blade id.
#pragma once

#include <cstdint>

#include "blade_mask.hpp"
#include "errors.hpp"
#include "matrix.hpp"
#include "multivector.hpp"

namespace Zeth::GA {

// The stored coefficient of id, whatever its size; an id without an entry is
// refused.
template <class T, class Blade>
T GetValue(const CDynamicMultivector<T, Blade>& x, BladeId id) {
    const auto it = x.Coefficients().find(id);
    if (it == x.Coefficients().end()) ThrowError("GetValue", 266, "Invalid blade index");
    return it->second;
}

// Calls visit(position, coefficient) for every member of the mask that x
// stores, in ascending id; members without an entry are skipped. One walk
// over the mask and the coefficient map together.
template <class T, class Blade, class Visit>
void ForEachStoredMember(const CBladeMask<Blade>& mask, const CDynamicMultivector<T, Blade>& x, Visit&& visit) {
    const auto& coefficients = x.Coefficients();
    auto it = coefficients.begin();
    ForEachMember(mask, [&](std::uint32_t position, BladeId id) {
        while (it != coefficients.end() && it->first < id) ++it;
        if (it != coefficients.end() && it->first == id) visit(position, it->second);
    });
}

// m becomes the coefficient column of x over the mask (count x 1, zero where x
// has no entry; the empty matrix for an empty mask). Values are copied as
// stored, without a precision test.
template <class T, class Blade>
void ToMatrix(CMatrix<T>& m, const CDynamicMultivector<T, Blade>& x, const CBladeMask<Blade>& mask) {
    Guarded("ToMatrix", 162, "Error converting multivector to matrix", [&] { m.SetSize(mask.Count(), 1); });
    m.Fill(T(0));
    ForEachStoredMember(mask, x, [&](std::uint32_t j, T value) { m.At(j, 0) = value; });
}

// Writes column 0 of m into x's coefficients of the mask's members: inserted
// when absent, overwritten when present, zeros included. Entries of x outside
// the mask stay. m must have one row per member.
template <class T, class Blade>
void ToMultivector(CDynamicMultivector<T, Blade>& x, const CMatrix<T>& m, const CBladeMask<Blade>& mask) {
    Guarded("ToMultivector", 216, "Error converting multivector to matrix", [&] {
        const std::size_t rows = m.Rows();
        if (rows != mask.Count()) ThrowError("ToMultivector", 199, "Incompatible blade mask");
        auto& coefficients = x.Coefficients();
        ForEachMember(mask, [&](std::uint32_t j, BladeId id) {
            if (j >= rows) ThrowError("operator()", 206, "Invalid blade mask");
            coefficients.insert_or_assign(id, m.At(j, 0));
        });
    });
}

}  // namespace Zeth::GA
