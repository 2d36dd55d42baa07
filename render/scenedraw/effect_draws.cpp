/*
 * Keeps the one process-wide pointer to the effects target, which it does not own, and works out
 * the reaches of billboards and strips.
 */
#include "render/scenedraw/effect_draws.h"

#include <atomic>
#include <cmath>

namespace engine {

namespace {
std::atomic<EffectDrawTarget*> g_target{nullptr};
}  // namespace

// The release store pairs with the acquire load below: a thread that sees the pointer also sees
// the writes made before it was set.
void SetEffectDrawTarget(EffectDrawTarget* target) { g_target.store(target, std::memory_order_release); }
EffectDrawTarget* GetEffectDrawTarget() { return g_target.load(std::memory_order_acquire); }

EffectReach BillboardReach(const EffectBillboard& b) {
  EffectReach reach;
  reach.points[0] = reach.points[1] = reach.points[2] = b.position;
  // A corner lies at most this far from its place, whatever its turn.
  reach.radius = std::fabs(b.halfWidth) * (1.0f + std::fabs(b.pivot[0])) +
                 std::fabs(b.halfHeight) * (1.0f + std::fabs(b.pivot[1]));
  return reach;
}

void AddStripReaches(const EffectStrip& strip, std::vector<EffectReach>* out) {
  const std::vector<EffectVertex>& v = strip.vertices;
  // Adding to i avoids the unsigned wrap of size() - 2 on short strips; 5 vertices give 3
  // triangles.
  for (size_t i = 0; i + 2 < v.size(); ++i) {
    EffectReach reach;
    for (size_t c = 0; c < 3; ++c) reach.points[c] = v[i + c].position;
    out->push_back(reach);
  }
}

}  // namespace engine
