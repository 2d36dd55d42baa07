/*
 * Turns a camera into the view that sizes mesh lines and points, and passes each strip or point to
 * whichever effects target is set at the moment of the call. With no target both draws return
 * false; otherwise the answer is the target's own.
 */
#include "render/scenedraw/editable_mesh_sink.h"

#include <cmath>

#include "render/frame/render_camera.h"

namespace engine {

script::MeshProjectionView MeshViewOf(const RenderCamera& camera) {
  script::MeshProjectionView view;
  view.eye = camera.Position();
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) view.rotation.m[r][c] = camera.world.m[c][r];
  const float aspect = camera.aspect > 0 ? camera.aspect : 1.0f;
  // A field of view of 90 degrees gives a half tangent of 1 and a scale of 1; 60 degrees gives
  // about 0.577 and 1.73. A tangent near zero falls back to 1 instead of dividing.
  const float half = std::tan(camera.fieldOfView * 0.5f);
  view.projectionScale = half > 1e-6f ? 1.0f / half : 1.0f;
  view.width = 2.0f * aspect;
  view.height = 2.0f;
  view.xOffset = -aspect;
  view.yOffset = 1.0f;
  return view;
}

bool EditableMeshEffects::Strip(const Float3* points, int32_t count, const float rgba[4]) {
  EffectDrawTarget* target = GetEffectDrawTarget();
  if (target == nullptr || points == nullptr || count < 3) return false;
  strip_.blend = EffectBlend::Alpha;
  strip_.image = nullptr;
  // Nothing here writes uv, so reused vertices still hold its default.
  strip_.vertices.resize(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    EffectVertex& v = strip_.vertices[static_cast<size_t>(i)];
    v.position = points[i];
    for (int32_t c = 0; c < 4; ++c) v.colour[c] = rgba[c];
  }
  return target->Strip(strip_);
}

bool EditableMeshEffects::Point(const Float3& at, float halfSize, const float rgba[4]) {
  EffectDrawTarget* target = GetEffectDrawTarget();
  if (target == nullptr) return false;
  EffectBillboard square;
  square.position = at;
  square.halfWidth = square.halfHeight = halfSize;
  for (int32_t c = 0; c < 4; ++c) square.colour[c] = rgba[c];
  return target->Billboard(square);
}

}  // namespace engine
