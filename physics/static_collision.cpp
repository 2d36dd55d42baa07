#include "physics/static_collision.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/scene/model_instance.h"
#include "physics/body_groups.h"
#include "physics/model_physics.h"
#include "physics/physics_runtime.h"

namespace engine {

namespace {

float g_countdown = 0.0f;
// Identities only: the lists of the models made from them are remade when
// the rebuild of the level's static collision takes them.
std::vector<const ModelResource*> g_queued;
std::vector<StaticModelCollider*> g_colliders;
// Kept between rebuilds so that a rebuild reuses its storage.
std::vector<PlacedObject> g_records;
int32_t g_rebuilds = 0;
bool g_split = false;
// The per-element shapes of the last split rebuild (one count each; the
// level group holds its own).
std::vector<phx::Shape*> g_splitShapes;

void ReleaseSplitShapes() {
  for (phx::Shape* shape : g_splitShapes) shape->RemoveReference();
  g_splitShapes.clear();
}


// A box around one triangle, centred where it is; null for a triangle that
// is not finite.
phx::Shape* ElementShape(const Float3* corners, Matrix4* offset) {
  Float3 lo = corners[0], hi = corners[0];
  for (int i = 0; i < 3; ++i) {
    if (!IsFinite(corners[i])) return nullptr;
    lo = {std::min(lo.x, corners[i].x), std::min(lo.y, corners[i].y), std::min(lo.z, corners[i].z)};
    hi = {std::max(hi.x, corners[i].x), std::max(hi.y, corners[i].y), std::max(hi.z, corners[i].z)};
  }
  *offset = Matrix4::Translation({(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f});
  return new phx::BoxShape({(hi.x - lo.x) * 0.5f, (hi.y - lo.y) * 0.5f, (hi.z - lo.z) * 0.5f, 0});
}
int32_t g_lastRecords = 0;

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

void StaticCollisionRebuild::RegisterStaticCollider(StaticModelCollider* collider, ModelInstance* model) {
  if (collider == nullptr) return;
  collider->model.Assign(model);
  if (model != nullptr) {
    ModelPhysics::PrepareModelPhysics(ModelPhysics::ListOf(model));
    model->flags |= ModelStaticFlag;
  }
  if (std::find(g_colliders.begin(), g_colliders.end(), collider) == g_colliders.end()) g_colliders.push_back(collider);
  g_countdown = RebuildDelay;
}

void StaticCollisionRebuild::UnregisterStaticCollider(StaticModelCollider* collider) {
  if (collider == nullptr) return;
  auto it = std::find(g_colliders.begin(), g_colliders.end(), collider);
  if (it != g_colliders.end()) {
    *it = g_colliders.back();
    g_colliders.pop_back();
  }
  g_countdown = RebuildDelay;
  collider->model.Release();
}

int32_t StaticCollisionRebuild::StaticColliderCount() { return static_cast<int32_t>(g_colliders.size()); }

void StaticCollisionRebuild::Rebuild() {
  if (GetPhysicsRuntime().primaryWorld == nullptr) return;
  BodyGroup& level = GetLevelPhysicsData().levelGroup;
  RemoveBodyGroup(level);
  for (const ModelResource* resource : g_queued) ModelPhysics::RebuildListsOf(resource);
  g_queued.clear();
  ++g_rebuilds;

  // The level's own objects first: the group is filled whole again, and
  // without them a rebuild (any model's change starts one) took the level's
  // floor and walls out of the worlds for good.
  const LevelPhysicsData& levelData = GetLevelPhysicsData();
  g_records.assign(levelData.levelObjects.begin(), levelData.levelObjects.end());
  g_records.reserve(levelData.levelObjects.size() + g_colliders.size());
  ReleaseSplitShapes();
  for (StaticModelCollider* collider : g_colliders) {
    auto* model = collider->model.GetAs<ModelInstance>();
    ModelPhysicsList* list = ModelPhysics::ListOf(model);
    // Lists go with the scene; a collider that outlived one makes its own again.
    if (!ModelPhysics::PrepareModelPhysics(list)) continue;
    for (const ModelPhysicsEntry& entry : list->entries) {
      const SceneNode* node = entry.part != -1 ? model->Nodes().At(entry.part) : nullptr;
      if (node == nullptr || entry.shape == nullptr) continue;
      if (g_split) {
        const size_t corners = std::min(node->meshTriangles.size(), ModelPhysicsList::MaxPartTriangles * 3);
        for (size_t j = 0; j + 3 <= corners; j += 3) {
          Matrix4 offset;
          phx::Shape* shape = ElementShape(&node->meshTriangles[j], &offset);
          if (shape == nullptr) continue;
          g_splitShapes.push_back(shape);
          PlacedObject record;
          record.shapes[0] = shape;
          record.placement = phx::Matrix4ToTransform(offset * node->world);
          g_records.push_back(record);
        }
        continue;
      }
      PlacedObject record;
      record.shapes[0] = entry.shape;
      record.placement = phx::Matrix4ToTransform(entry.offset * node->world);
      g_records.push_back(record);
    }
  }
  g_lastRecords = static_cast<int32_t>(g_records.size() - levelData.levelObjects.size());
  if (g_records.empty()) {
    g_records.shrink_to_fit();
    return;
  }
  // The level holds every part of its static colliders: its slots grow to
  // the rebuild's part count instead of leaving parts out.
  level.slotCapacity = std::max(BodyGroupSlotCapacity, static_cast<int32_t>(g_records.size()));
  FillBodyGroup(g_records, level);
  SceneLevelBodies(level);
}

void StaticCollisionRebuild::SetSplitStaticParts(bool split) { g_split = split; }

float StaticCollisionRebuild::Countdown() { return g_countdown; }
int32_t StaticCollisionRebuild::QueuedModelLists() { return static_cast<int32_t>(g_queued.size()); }
int32_t StaticCollisionRebuild::RebuildCount() { return g_rebuilds; }
int32_t StaticCollisionRebuild::LastRecordCount() { return g_lastRecords; }

void StaticCollisionRebuild::Reset() {
  g_countdown = 0.0f;
  g_queued.clear();
  g_colliders.clear();  // not owned: their owners may be gone already
  g_records.clear();
  ReleaseSplitShapes();
  g_split = false;
}

}  // namespace engine
