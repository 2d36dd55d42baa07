#include "physics/static_collision.h"

#include <algorithm>
#include <vector>

#include "physics/physics_runtime.h"

namespace engine {

namespace {

float g_countdown = 0.0f;
// Identities only: the lists are remade from their models when the
// rebuild of the level's static collision takes them.
std::vector<const ModelResource*> g_queued;
int32_t g_rebuilds = 0;

}  // namespace

void StaticCollisionRebuild::QueueModelPhysicsRebuild(const ModelResource* resource) {
  if (resource != nullptr && std::find(g_queued.begin(), g_queued.end(), resource) == g_queued.end()) {
    g_queued.push_back(resource);
  }
  g_countdown = RebuildDelay;
}

void StaticCollisionRebuild::RestartRebuildCountdown(ModelObject*) { g_countdown = RebuildDelay; }

void StaticCollisionRebuild::TickRebuildCountdown(float dt) {
  if (!(g_countdown > 0.0f)) return;
  g_countdown -= dt;
  if (g_countdown <= 0.0f) Rebuild();
}

void StaticCollisionRebuild::Rebuild() {
  if (GetPhysicsRuntime().primaryWorld == nullptr) return;
  g_queued.clear();
  ++g_rebuilds;
}

float StaticCollisionRebuild::Countdown() { return g_countdown; }
int32_t StaticCollisionRebuild::QueuedModelLists() { return static_cast<int32_t>(g_queued.size()); }
int32_t StaticCollisionRebuild::RebuildCount() { return g_rebuilds; }

void StaticCollisionRebuild::Reset() {
  g_countdown = 0.0f;
  g_queued.clear();
}

}  // namespace engine
