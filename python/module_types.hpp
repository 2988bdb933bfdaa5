// The library types of the algebra module being compiled. GALG_INTEGER (1 for
// int64 coefficients, 0 for double), GALG_DIM and GALG_SIG come from CMake.
#pragma once

#include <cstdint>

#include "../ga/multivector.hpp"

namespace galg {

#if GALG_INTEGER
using Coefficient = long long;
#else
using Coefficient = double;
#endif

constexpr bool kIntegerModule = GALG_INTEGER != 0;

using Blade = Zeth::GA::CBlade<GALG_DIM, GALG_SIG>;
using MV = Zeth::GA::CDynamicMultivector<Coefficient, Blade>;
using Algebra = Zeth::GA::AlgebraOf<Blade>;
using BladeId = Zeth::GA::BladeId;

}  // namespace galg
