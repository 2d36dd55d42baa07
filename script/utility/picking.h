#pragma once
// Screen picking and projection over the main view (view 0): the object
// under a screen point, the screen position of a world point, the view's
// pointer position and whether the pointer's ray passes through a sphere.
// The view belongs to the view module, which installs its operations here;
// without them (or without a main view) picking gives null, projection and
// pointer position the default vector, the sphere test false.
#include "engine/math.h"

namespace engine {
class ScriptObject;
namespace phx {
struct QueryFilter;
}
}  // namespace engine

namespace script {

// What the picking functions ask of the main view. `view` is the opaque
// view that mainView answered.
struct PickingViewOps {
  // The main view, null when there is none.
  const void* (*mainView)() = nullptr;
  engine::Float3 (*screenToWorld)(const void* view, float x, float y) = nullptr;
  engine::Float3 (*screenToDirection)(const void* view, float x, float y) = nullptr;
  // Screen coordinates of a point given relative to the view's position;
  // false when it cannot be projected (behind the view).
  bool (*projectRelative)(const void* view, const engine::Float3& relative, float* x, float* y) = nullptr;
  engine::Float3 (*position)(const void* view) = nullptr;
  // p1..p7 of the pointer position: x = p1 - p2 * p3, y = (p4 + p5) * p6 + p7.
  void (*pointerValues)(const void* view, float out[7]) = nullptr;
};
// Copies the operations (null removes them).
void SetPickingViewOps(const PickingViewOps* ops);

// How far a pick reaches from the view, and the vector projection and the
// pointer position give without a view.
inline constexpr float kPickDistance = 1000.0f;
inline constexpr engine::Float3 kDefaultScreenVector{-1.0f, -1.0f, 0.0f};

// The filter of a pick: group 0, every collision layer, the query flags of
// both flag groups and the pick flags.
void InitPickFilter(engine::phx::QueryFilter* filter);
inline constexpr uint32_t kPickQueryFlags = 0x1ebfu;

// The script object of the owner of what lies under the screen point (not
// counted), or null.
engine::ScriptObject* PickObjectAt(float x, float y);
engine::Float3 ProjectToScreen(const engine::Float3& point);
engine::Float3 GetPointerPosition();
bool IsPointerOverSphere(const engine::Float3& center, float radius);

}  // namespace script
