// What the timeline's record writer links against from the transport: its
// trace sequence counter; and the cell grids' probes, which see no physics
// world here; and the demo's shown movers, which need entities: none are
// shown.
#include <atomic>
#include <cstdint>

#include "net/transport/transport_clock.h"
#include "world/timeline/grid_probes.h"
#include "world/timeline/timeline_demo.h"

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

struct DemoShownMovers {};
DemoScriptHost::DemoScriptHost() = default;
DemoScriptHost::~DemoScriptHost() = default;
void DemoScriptHost::ShowMovers() {}
void DemoScriptHost::PushSample(TimelineController&, int32_t, const MoverSample&) {}
void DemoScriptHost::ShowFrame(TimelineController&, float, float) {}
bool DemoScriptHost::ShownPosition(int32_t, Float3*) const { return false; }

}  // namespace engine
