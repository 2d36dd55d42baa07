#pragma once
// Start values of the navigation records and the module's vector constants.
#include "engine/math.h"

namespace engine {

inline constexpr Float3 NavUpAxis{0.0f, 1.0f, 0.0f};
inline constexpr Float3 NavUnsetPoint{888.888f, 888.888f, 888.888f};
inline constexpr Float3 NavExtentVector{0.5f, 2.0f, 0.5f};
inline constexpr Float3 NavReferenceAxis{0.0f, 0.0f, 1.0f};
inline constexpr float NavUnsetFloat = 888.888f;  // bits 0x445e38d5
inline constexpr float NavLibraryExtent = 1000.0f;

}  // namespace engine
