// Entry-by-entry operations: sums, negation, scaling, restriction, grades.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "blade.hpp"
#include "blade_mask.hpp"
#include "coefficient.hpp"
#include "multivector.hpp"
#include "processor.hpp"

namespace Zeth::GA {

namespace detail {

// a with each entry (c, w) of b combined into it, then pruned, all with a's
// precision p: a w within p is skipped, otherwise combine(stored, w) replaces
// the stored coefficient, or single(w) is inserted. One merge of the two
// ascending maps; the result is what term-by-term accumulation gives.
template <class MV, class Combine, class Single>
MV MergeInto(const MV& a, const MV& b, Combine combine, Single single) {
    using T = typename MV::value_type;
    const T p = a.Precision();  // a local, which the stores of results cannot change
    if (a.Size() == b.Size() && !a.Empty()) {
        // Operands storing the same ids (the common case of two operands of
        // one shape) combine in place in a block copy of a, with no merge.
        MV result(a);
        auto& map = result.Coefficients();
        // Every value is written in place, and the ones within the precision
        // are erased in a second pass only when there are any: a first pass
        // that also compacted would chain each entry to the test of the last.
        int outcome = RunInlined([&map, &b, p, combine] {
            bool anyNegligible = false;
            auto ib = b.Coefficients().begin();
            const auto end = map.end();
            for (auto it = map.begin(); it != end; ++it, ++ib) {
                if (it->first != ib->first) return -1;
                const T w = ib->second;
                const T v = IsWithinPrecision(w, p) ? it->second : combine(it->second, w);
                it->second = v;
                anyNegligible |= IsWithinPrecision(v, p);
            }
            return anyNegligible ? 1 : 0;
        });
        if (outcome == 1) EraseIf(map, [p](const auto& entry) { return IsWithinPrecision(entry.second, p); });
        const bool sameIds = outcome >= 0;
        if (sameIds) return result;
    }
    MV result(p);
    auto& out = result.Coefficients();
    // Room for the larger operand: when the ids differ the storage grows
    // once or twice, and the common case (the same ids) takes half the memory
    // of room for both.
    out.reserve(std::max(a.Size(), b.Size()));
    auto emit = [&out, p](BladeId id, T value) {
        if (!IsWithinPrecision(value, p)) out.emplace_back(id, value);
    };
    auto emitSingle = [&emit, p, single](BladeId id, T w) {
        if (!IsWithinPrecision(w, p)) emit(id, single(w));
    };
    RunInlined([&] {
        auto ia = a.Coefficients().begin(), ea = a.Coefficients().end();
        auto ib = b.Coefficients().begin(), eb = b.Coefficients().end();
        while (ia != ea && ib != eb) {
            const BladeId x = ia->first, y = ib->first;
            if (x == y) {
                const T w = ib->second;
                emit(x, IsWithinPrecision(w, p) ? ia->second : combine(ia->second, w));
                ++ia;
                ++ib;
            } else if (x < y) {
                emit(x, ia->second);
                ++ia;
            } else {
                emitSingle(y, ib->second);
                ++ib;
            }
        }
        for (; ia != ea; ++ia) emit(ia->first, ia->second);
        for (; ib != eb; ++ib) emitSingle(ib->first, ib->second);
    });
    return result;
}

// The entries of a that keep(id) accepts, pruned with a's precision.
template <class MV, class Keep>
MV Restrict(const MV& a, Keep keep) {
    const auto p = a.Precision();
    MV result(p);
    auto& out = result.Coefficients();
    out.reserve(a.Size());
    RunInlined([&] {
        for (const auto& [id, value] : a.Coefficients()) {
            if (keep(id) && !IsWithinPrecision(value, p)) out.emplace_back(id, value);
        }
    });
    return result;
}

}  // namespace detail

template <class MV>
MV add_body(const MV& a, const MV& b) {
    using T = typename MV::value_type;
    return detail::MergeInto(a, b, [](T x, T w) { return Arith::Add(x, w); }, [](T w) { return w; });
}

template <class MV>
MV subtract_body(const MV& a, const MV& b) {
    using T = typename MV::value_type;
    return detail::MergeInto(a, b, [](T x, T w) { return Arith::Sub(x, w); }, [](T w) { return Arith::Neg(w); });
}

// -a with the default precision; every entry kept, zeros included.
template <class MV>
MV neg_body(const MV& a) {
    MV result;
    result.Coefficients() = a.Coefficients();  // one block copy, then negation in place
    for (auto& entry : result.Coefficients()) entry.second = Arith::Neg(entry.second);
    return result;
}

// s a with the default precision, pruned.
template <class MV>
MV scale_body(const MV& a, typename MV::value_type s) {
    MV result;
    const auto p = result.Precision();
    auto& out = result.Coefficients();
    out.reserve(a.Size());
    RunInlined([&] {
        for (const auto& [id, value] : a.Coefficients()) {
            const auto scaled = Arith::Mul(value, s);
            if (!IsWithinPrecision(scaled, p)) out.emplace_back(id, scaled);
        }
    });
    return result;
}

// The entries of a whose ids b stores (b's values are not read).
template <class MV>
MV project_onto_body(const MV& a, const MV& b) {
    const auto& keys = b.Coefficients();
    auto next = keys.begin();
    return detail::Restrict(a, [&](BladeId id) {
        while (next != keys.end() && next->first < id) ++next;
        return next != keys.end() && next->first == id;
    });
}

template <class MV>
MV project_onto_mask_body(const MV& a, const std::vector<BladeId>& ids) {
    const auto mask = MakeBladeMask<typename MV::blade_type>(ids);
    return detail::Restrict(a, [&](BladeId id) { return mask.Contains(id); });
}

// The distinct grades of the entries outside a's precision, ascending.
template <class MV>
std::vector<std::uint32_t> grades_body(const MV& a) {
    std::uint64_t present = 0;  // bit g: grade g occurs (a 32-bit id has grade 0 to 32)
    for (const auto& [id, value] : a.Coefficients()) {
        if (!a.IsWithinPrecision(value)) present |= std::uint64_t(1) << Grade(id);
    }
    std::vector<std::uint32_t> grades;
    for (std::uint32_t g = 0; g <= 32; ++g) {
        if ((present >> g) & 1) grades.push_back(g);
    }
    return grades;
}

}  // namespace Zeth::GA
