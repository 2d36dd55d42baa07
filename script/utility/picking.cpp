/*
 * Casts rays from the main view through screen points and projects world points back to the
 * screen. All view access goes through the installed operations in g_ops, and each query starts by
 * asking MainView for the view. PickObjectAt and IsPointerOverSphere share RayThrough for a
 * unit-length ray; the first sends it to the physics world, the second solves the sphere
 * intersection itself.
 */
#include "script/utility/picking.h"

#include <cmath>

#include "platform/physics/physics_engine.h"
#include "script/shared/vector_ops.h"
#include "script/utility/hit_record.h"
#include "script/utility/scene_queries.h"
#include "engine/hook_directory.h"

namespace script {

using namespace engine;

namespace {

PickingViewOps g_ops;
ENGINE_HOOK_SLOT(PickingViewOps, "view module", g_ops.mainView != nullptr);

// Only mainView is tested for null, so operations that provide it must fill in the other pointers
// as well.
const void* MainView() { return g_ops.mainView != nullptr ? g_ops.mainView() : nullptr; }

Vector4 ToVector(const Float3& f) { return {f.x, f.y, f.z, 0}; }

// The ray under a screen point: false when its direction has no length.
bool RayThrough(const void* view, float x, float y, Float3* origin, Float3* dir) {
  *origin = g_ops.screenToWorld(view, x, y);
  *dir = g_ops.screenToDirection(view, x, y);
  const float squared = LengthSquared(*dir);
  // Written as a negated comparison so that a NaN length is rejected too.
  if (!(squared >= kNormalizeThreshold)) return false;
  *dir = *dir * (1.0f / std::sqrt(squared));
  return true;
}

}  // namespace

void SetPickingViewOps(const PickingViewOps* ops) { g_ops = ops != nullptr ? *ops : PickingViewOps{}; }

void InitPickFilter(phx::QueryFilter* filter) {
  filter->Init(0, 0xffffffu, static_cast<uint32_t>(kPhysicsQueryFlagA | kPhysicsQueryFlagB) | kPickQueryFlags, 0);
}

ScriptObject* PickObjectAt(float x, float y) {
  const void* view = MainView();
  if (view == nullptr) return nullptr;
  Float3 origin, dir;
  if (!RayThrough(view, x, y, &origin, &dir)) return nullptr;
  const Float3 end = origin + dir * kPickDistance;
  phx::QueryFilter filter;
  InitPickFilter(&filter);
  // The pick wants the nearest hit itself: the physics world's collect bit
  // would hand pass-through hits to the filter instead.
  filter.flags &= ~phx::QueryCollectAll;
  phx::RayHit hit;
  const phx::QueryWorld* world = GetSceneQueryWorld();
  if (world == nullptr) return nullptr;
  world->CastSegment(ToVector(origin), ToVector(end), filter, &hit);
  if (!hit.HasHit()) return nullptr;
  const phx::Body* body = hit.GetBody();
  return body != nullptr ? body->ownerObject : nullptr;
}

Float3 ProjectToScreen(const Float3& point) {
  Float3 result = kDefaultScreenVector;
  const void* view = MainView();
  if (view == nullptr) return result;
  // The view's operation expects a point relative to the view's position, so that is subtracted
  // first.
  const Float3 relative = point - g_ops.position(view);
  float sx = 0, sy = 0;
  if (g_ops.projectRelative(view, relative, &sx, &sy)) result = {sx, sy, 0.0f};
  return result;
}

Float3 GetPointerPosition() {
  Float3 result = kDefaultScreenVector;
  const void* view = MainView();
  if (view == nullptr) return result;
  float p[7] = {};
  g_ops.pointerValues(view, p);
  // The array counts from 0 where the formula in the header counts from 1. Values 100, 2, 10, 3,
  // 4, 5, 6 give x = 100 - 20 = 80 and y = 7 * 5 + 6 = 41.
  result.x = p[0] - p[1] * p[2];
  result.y = (p[3] + p[4]) * p[5] + p[6];
  return result;
}

bool IsPointerOverSphere(const Float3& center, float radius) {
  const void* view = MainView();
  if (view == nullptr) return false;
  const Float3 pointer = GetPointerPosition();
  Float3 origin, dir;
  if (!RayThrough(view, pointer.x, pointer.y, &origin, &dir)) return false;
  const Float3 m = origin - center;
  const float b = Dot(dir, m);
  // With a unit direction the quadratic's leading factor is 1, so the hits lie at -b ± sqrt(disc);
  // a negative disc means the line misses. A sphere of radius 1 centred 5 ahead has b = -5 and
  // disc = 25 - 24 = 1, giving 4 and 6.
  const float disc = b * b - (Dot(m, m) - radius * radius);
  if (disc < 0.0f) return false;
  const float root = std::sqrt(disc);
  const float t1 = -b - root, t2 = root - b;
  const float nearT = t1 < t2 ? t1 : t2;
  const float farT = t1 < t2 ? t2 : t1;
  // A negative near hit means the origin is inside the sphere or past it. Inside, the far hit is
  // positive and counts; with the sphere behind, both are negative and the test fails.
  const float t = nearT >= 0.0f ? nearT : farT;
  return t > 0.0f;
}

}  // namespace script
