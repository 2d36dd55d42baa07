// The demo's movers shown on entities: one follower per mover on each
// side, fed by the motion's samples, so the run can compare what the two
// sides show.
#include "core/entity/entity.h"
#include "world/timeline/timeline_demo.h"
#include "world/timeline/timeline_natives.h"

namespace engine {

// Shows the demo's movers on entities. ShowMovers switches it on; until then pushes, frames and
// position queries do nothing. PushSample creates a mover's entity and follower at its first
// sample, and ShowFrame moves each follower along its samples at the controller's display time.
struct DemoShownMovers {
  struct Shown {
    MoverFollower follower;
    Entity* entity = nullptr;
  };
  std::map<int32_t, std::unique_ptr<Shown>> movers;
  // The follower lets go of the entity before the reference from Entity::Create is released.
  ~DemoShownMovers() {
    for (auto& [index, shown] : movers) {
      shown->follower.ReleaseEntity();
      if (shown->entity != nullptr) shown->entity->Release();
    }
  }
};

// Both are defaulted here because DemoShownMovers is a complete type here.
DemoScriptHost::DemoScriptHost() = default;
DemoScriptHost::~DemoScriptHost() = default;

void DemoScriptHost::ShowMovers() {
  if (shown == nullptr) shown = std::make_unique<DemoShownMovers>();
}

void DemoScriptHost::PushSample(TimelineController&, int32_t row, const MoverSample& sample) {
  if (shown == nullptr || row < 0) return;
  std::unique_ptr<DemoShownMovers::Shown>& entry = shown->movers[row];
  // operator[] has just added an empty entry for a new row, so this runs once per mover.
  if (entry == nullptr) {
    entry = std::make_unique<DemoShownMovers::Shown>();
    entry->entity = Entity::Create("shown mover");
    entry->follower.SetEntity(entry->entity);
    entry->follower.smoothing = 1;
    entry->follower.activeFrom = -1.0f;  // shown from the first frame
  }
  entry->follower.PushSample(sample);
}

void DemoScriptHost::ShowFrame(TimelineController& controller, float dt, float now) {
  if (shown == nullptr) return;
  for (auto& [index, entry] : shown->movers) {
    entry->follower.TrimSamples(controller.DisplayTime());
    FollowerUpdateContext context;
    context.dt = dt;
    if (entry->entity != nullptr) context.referencePosition = entry->entity->WorldMatrix().GetTranslation();
    entry->follower.UpdateAt(context, now, controller.DisplayTime(), nullptr, controller.Settings());
  }
}

bool DemoScriptHost::ShownPosition(int32_t mover, Float3* out) const {
  if (shown == nullptr) return false;
  const auto it = shown->movers.find(mover);
  // With fewer than two samples there is nothing to compare yet, so the answer is false and out
  // stays untouched.
  if (it == shown->movers.end() || it->second->follower.samples.count < 2 || it->second->entity == nullptr) return false;
  *out = it->second->entity->WorldMatrix().GetTranslation();
  return true;
}

}  // namespace engine
