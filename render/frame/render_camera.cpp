/*
 * Builds a camera's world matrix from a direction and derives its view and projection matrices
 * from that and the lens. LookAlong writes only the world matrix, so the derived ones stay stale
 * until UpdateMatrices runs. One process-wide list keeps the camera hooks.
 */
#include "render/frame/render_camera.h"

#include <algorithm>
#include <cmath>

namespace engine {

void RenderCamera::LookAlong(const Float3& direction, const Float3& up) {
  const Float3 forward = Normalize(direction);
  const Float3 right = Normalize(Cross(up, forward));
  if (LengthSquared(forward) == 0.0f || LengthSquared(right) == 0.0f) return;
  const Float3 trueUp = Cross(forward, right);
  // Read first, because the identity reset below wipes the translation.
  const Float3 position = Position();
  world = Matrix4::Identity();
  world.m[0][0] = right.x;
  world.m[0][1] = right.y;
  world.m[0][2] = right.z;
  world.m[1][0] = trueUp.x;
  world.m[1][1] = trueUp.y;
  world.m[1][2] = trueUp.z;
  world.m[2][0] = forward.x;
  world.m[2][1] = forward.y;
  world.m[2][2] = forward.z;
  world.SetTranslation(position);
}

void RenderCamera::UpdateMatrices() {
  if (!Matrix4::AffineInverse(&view, world)) view = Matrix4::Identity();
  const float n = nearDistance > 0.0f ? std::min(nearDistance, kMaxNearDistance) : 0.01f;
  // With near capped at 1e6, adding 1 still changes a float, so f - n cannot be zero.
  const float f = farDistance > n ? std::min(farDistance, kMaxFarDistance) : n + 1.0f;
  const float ys = 1.0f / std::tan(0.5f * (fieldOfView > 0.0f ? fieldOfView : 1.0f));
  const float xs = ys / (aspect > 0.0f ? aspect : 1.0f);
  projection = Matrix4{};
  projection.m[0][0] = xs;
  projection.m[1][1] = ys;
  // Near 1 and far 3 give 1.5 here and -1.5 in row 3: distance 1 maps to depth 0, distance 3 to 3
  // / 3 = 1.
  projection.m[2][2] = f / (f - n);
  projection.m[2][3] = 1.0f;
  projection.m[3][2] = -n * f / (f - n);
  projection.m[3][3] = 0.0f;
  Matrix4::Multiply(&viewProjection, view, projection);
}

bool CameraHookList::Add(CameraHook hook) {
  if (hook == nullptr || count >= MaxCameraHooks) return false;
  hooks[count++] = hook;
  return true;
}

bool CameraHookList::Remove(CameraHook hook) {
  for (int32_t i = 0; i < count; ++i) {
    if (hooks[i] != hook) continue;
    // Shifts the later hooks down so that they keep their order.
    for (int32_t j = i + 1; j < count; ++j) hooks[j - 1] = hooks[j];
    hooks[--count] = nullptr;
    return true;
  }
  return false;
}

CameraHookList& GetCameraHooks() {
  static CameraHookList list;
  return list;
}

}  // namespace engine
