#pragma once
// The camera input of the view set-up: a plain camera record (its world
// matrix and lens) from which the set-up derives the view matrices. The
// active camera and the render-texture cameras are handed to the renderer
// by whoever owns the cameras (the entity side's camera components).
#include <cstdint>

#include "engine/math.h"

namespace engine {

struct RenderCamera {
  // Camera to world: rows 0-2 right, up and forward, row 3 the position.
  Matrix4 world;
  float fieldOfView = 1.0471976f;  // vertical, radians
  float aspect = 16.0f / 9.0f;
  float nearDistance = 0.1f;
  float farDistance = 1000.0f;

  // Derived by UpdateMatrices.
  Matrix4 view;
  Matrix4 projection;
  Matrix4 viewProjection;

  Float3 Position() const { return world.GetTranslation(); }
  void SetPosition(const Float3& position) { world.SetTranslation(position); }
  // Turns the camera to look along `direction` with `up` as the up hint,
  // keeping its position; a zero direction, or one along `up`, changes
  // nothing.
  void LookAlong(const Float3& direction, const Float3& up);
  // view = inverse(world); projection from the lens (depth 0 at the near
  // plane, 1 at the far plane); viewProjection = view x projection. The
  // distances come from settings files: a near distance is held to
  // (0, kMaxNearDistance] and a far one to kMaxFarDistance, and a far
  // distance not beyond the near one is one unit past it, so that the depth
  // range is never empty and the projection stays finite.
  void UpdateMatrices();

  static constexpr float kMaxNearDistance = 1.0e6f;
  static constexpr float kMaxFarDistance = 1.0e9f;
};

// An entry of the render-texture camera list.
struct RenderTextureCamera {
  RenderCamera* camera = nullptr;
  int32_t renderTextureIndex = -1;
};

// The camera-hook list: functions run with the active camera before each
// view set-up.
using CameraHook = void (*)(RenderCamera* camera);
constexpr int32_t MaxCameraHooks = 8;
struct CameraHookList {
  CameraHook hooks[MaxCameraHooks] = {};
  int32_t count = 0;
  bool Add(CameraHook hook);
  bool Remove(CameraHook hook);
};
CameraHookList& GetCameraHooks();

}  // namespace engine
