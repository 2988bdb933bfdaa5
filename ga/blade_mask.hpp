// Sets of blade ids as bit masks: bit (id mod 32) of word (id div 32).
//
// Only the blades of the algebra (ids below 2^Dim) can be members; a larger id
// is never a member and never indexes a word.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "blade.hpp"
#include "errors.hpp"

namespace Zeth::GA {

template <class Blade>
struct CBladeMask {
    static constexpr BladeId kCandidates = AlgebraOf<Blade>::BladeCount;
    static constexpr std::size_t kWords = kCandidates / 32 > 0 ? kCandidates / 32 : 1;

    // The bits of a word that stand for blades: all 32, or the low 2^Dim when
    // the algebra has fewer than 32 blades.
    static constexpr std::uint32_t kBitsInUse =
        kCandidates >= 32 ? ~std::uint32_t(0) : (std::uint32_t(1) << (kCandidates % 32)) - 1;

    std::array<std::uint32_t, kWords> words{};

    bool Contains(BladeId id) const {
        return id < kCandidates && ((words[id / 32] >> (id % 32)) & 1u) != 0;
    }

    // The number of members.
    std::uint32_t Count() const {
        std::uint32_t count = 0;
        for (const std::uint32_t word : words) count += Popcount(word & kBitsInUse);
        return count;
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

struct CBladeMaskIndex {
    bool present;            // the id is a member
    std::uint32_t position;  // the number of members below the id
};

// Position of id among the members, whether or not it is one. An id outside
// the algebra has no position and is refused, so no word beyond the mask is
// ever read.
template <class Blade>
CBladeMaskIndex GetIndex(const CBladeMask<Blade>& mask, BladeId id) {
    if (id >= CBladeMask<Blade>::kCandidates) ThrowError("GetIndex", 188, "Corrupted CBladeMask instance");
    const std::size_t w = id / 32;
    const std::uint32_t bit = std::uint32_t(1) << (id % 32);
    std::uint32_t position = 0;
    for (std::size_t k = 0; k < w; ++k) position += Popcount(mask.words[k]);
    position += Popcount(mask.words[w] & (bit - 1));
    return {(mask.words[w] & bit) != 0, position};
}

// Calls visit(position, id) for every member in ascending id; the k-th member
// visited has position k.
template <class Blade, class Visit>
void ForEachMember(const CBladeMask<Blade>& mask, Visit&& visit) {
    std::uint32_t position = 0;
    for (std::size_t w = 0; w < CBladeMask<Blade>::kWords; ++w) {
        std::uint32_t bits = mask.words[w] & CBladeMask<Blade>::kBitsInUse;
        while (bits != 0) {
            const BladeId id = BladeId(w * 32 + unsigned(__builtin_ctz(bits)));
            visit(position++, id);
            bits &= bits - 1;
        }
    }
}

}  // namespace Zeth::GA
