#pragma once
// The timeline's flag bits: the module's own tag bit, which scripts set on
// objects whose bodies the timeline's probes may hit, and the two query flag
// words of the cell grids' probes, which the module's query-flag hook adds
// to physics records named for grids (SnapshotTimelineModule::AddQueryFlags).
#include <cstdint>
#include <string_view>

#include "engine/math.h"

namespace engine {

class ScriptObject;

// The module's tag bit: taken from the shared allocator by the first caller
// (any thread), the same value afterwards.
uint32_t GetTimelineFlagBit();

// ORs the module's tag bit into the tag word of a live object's native;
// false (nothing changed) for null, destroyed or native-less objects and
// natives without a tag word.
bool TagObjectForTimeline(ScriptObject* object);

// The probe flag words of the cell grids (CellGrid derives from it).
class CellGridProbes {
 public:
  // The flag word of the grids' centre and covered-cell probes, and that of
  // their roof and surface probes; each taken once, on first use.
  static uint32_t GetProbeFlags();
  static uint32_t GetProbeFlagsB();
};

// The fixed direction of the grids' probes: up, the way a ground probe
// also starts above its point.
inline constexpr Float3 kGridProbeDirection{0.0f, 1.0f, 0.0f};

// Names of physics records the grid probes look for ('*' any run of
// characters): records named for grid surfaces get GetProbeFlagsB, those
// named for grid cover GetProbeFlags; a name may match both.
inline constexpr std::string_view kGridSurfacePattern = "*gridsurface*";
inline constexpr std::string_view kGridCoverPattern = "*gridcover*";

}  // namespace engine
