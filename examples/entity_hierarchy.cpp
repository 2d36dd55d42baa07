// A parent and a child entity: the parent moves, frames run, and the child's
// world transform follows it.
//
// The order a program keeps: the job system first (the entity worlds run one
// job instance per worker), then the entity worlds, then the entities. At
// the end everything goes in the reverse order: entities, worlds, job system.
#include <cmath>
#include <cstdio>

#include "core/entity/entity.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_tick.h"
#include "engine/math.h"

namespace {

int failures = 0;

void Check(bool ok, const char* what) {
  std::printf("%s: %s\n", ok ? "ok" : "FAILED", what);
  if (!ok) ++failures;
}

bool Near(const engine::Float3& a, const engine::Float3& b) {
  return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f;
}

}  // namespace

int main() {
  using engine::Entity;
  using engine::Float3;
  using engine::Matrix4;

  // Worker threads, the main-thread queue and the frame graph.
  if (!engine::StartJobSystem()) return 1;
  // The default world, which new entities join, and its barrier nodes.
  if (!engine::CreateEntityWorlds()) return 1;

  // Entity::Create hands out one count; each is given back with Release.
  Entity* parent = Entity::Create("parent");
  Entity* child = Entity::Create("child");
  Check(parent != nullptr && child != nullptr, "two entities created in the default world");
  if (parent == nullptr || child == nullptr) return 1;

  // The child sits one unit along x from its parent. Matrices are row
  // vectors: world = local x parent.
  parent->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  Check(child->AttachToEntity(parent), "the child is attached to the parent");
  child->SetLocalMatrix(Matrix4::Translation({1, 0, 0}));

  // One frame: the world jobs bring every entity's world matrix up to date.
  engine::TickFrame();
  Check(Near(child->WorldMatrix().GetTranslation(), Float3{11, 0, 0}),
        "after one frame the child is at (11, 0, 0)");

  // Move and turn the parent a quarter turn about y, then run a few frames.
  // The child's offset (1, 0, 0) turns with it to (0, 0, -1).
  Matrix4 moved = Matrix4::RotateY(3.14159265f / 2);
  moved.SetTranslation({0, 5, 0});
  parent->SetWorldMatrix(moved);
  Check(Near(child->WorldMatrix().GetTranslation(), Float3{11, 0, 0}),
        "until the next frame the child keeps its world matrix");
  for (int frame = 0; frame < 3; ++frame) engine::TickFrame();
  const Float3 at = child->WorldMatrix().GetTranslation();
  std::printf("child world position after the parent moved: (%.3f, %.3f, %.3f)\n", at.x, at.y, at.z);
  Check(Near(at, Float3{0, 5, -1}), "the child followed the parent to (0, 5, -1)");
  Check(Near(child->LocalMatrix().GetTranslation(), Float3{1, 0, 0}), "the child's local offset is unchanged");

  // Shutdown in the reverse order.
  child->Release();
  parent->Release();
  engine::DestroyEntityWorlds();
  engine::StopJobSystem();

  std::printf("%s\n", failures == 0 ? "all checks passed" : "some checks failed");
  return failures == 0 ? 0 : 1;
}
