// What the timeline's record writer links against from the transport: its
// trace sequence counter; and the cell grids' probes, which see no physics
// world here.
#include <atomic>
#include <cstdint>

#include "net/transport/transport_clock.h"
#include "world/timeline/grid_probes.h"

namespace engine {

int32_t NextSequenceId() {
  static std::atomic<int32_t> next{0};
  return next.fetch_add(1) + 1;
}

bool ProbeFrontFace(const phx::QueryWorld*, const Float3&, const Float3&, float, GridProbe, float*) { return false; }
bool ProbeBackFace(const phx::QueryWorld*, const Float3&, float, GridProbe, float*) { return false; }
bool ProbeHitBounds(const phx::QueryWorld*, const Float3&, const Float3&, float, GridProbe, Float3*, Float3*) {
  return false;
}

}  // namespace engine
