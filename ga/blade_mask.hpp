// Sets of blade ids as bit masks: bit (id mod 32) of word (id div 32).
//
// Only the blades of the algebra (ids below 2^Dim) can be members; a larger id
// is never a member and never indexes a word.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "blade.hpp"

namespace Zeth::GA {

template <class Blade>
struct CBladeMask {
    static constexpr BladeId kCandidates = AlgebraOf<Blade>::BladeCount;
    static constexpr std::size_t kWords = kCandidates / 32 > 0 ? kCandidates / 32 : 1;

    std::array<std::uint32_t, kWords> words{};

    bool Contains(BladeId id) const {
        return id < kCandidates && ((words[id / 32] >> (id % 32)) & 1u) != 0;
    }

    friend bool operator==(const CBladeMask& a, const CBladeMask& b) { return a.words == b.words; }
    friend bool operator!=(const CBladeMask& a, const CBladeMask& b) { return !(a == b); }
};

// The set of the listed ids; repeats collapse and order does not matter. Ids
// outside the algebra are left out.
template <class Blade>
CBladeMask<Blade> MakeBladeMask(const std::vector<BladeId>& ids) {
    CBladeMask<Blade> mask;
    for (const BladeId id : ids) {
        if (id < CBladeMask<Blade>::kCandidates) mask.words[id / 32] |= 1u << (id % 32);
    }
    return mask;
}

}  // namespace Zeth::GA
