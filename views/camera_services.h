#pragma once
// Services around the camera views: the display description that cameras
// follow, camera holders (script-made cameras with a slot of their own), the
// two per-frame tasks (view slot upkeep and holder projections), screen and
// world conversions, screen-rectangle tests and copies of a view's frame.
#include <cstdint>

#include "views/view_registry.h"
#include "engine/array.h"
#include "engine/math.h"

namespace engine {

class Entity;
class ScriptRef;
class ScriptEnvironment;

// The display the cameras follow.
struct DisplayDescription {
  float pixelAspect = 1.0f;
  int32_t renderWidth = 1280, renderHeight = 720;
  int32_t viewportWidth = 1280, viewportHeight = 720;
  int32_t originX = 0, originY = 0;
  bool fixedHeightFactor = false;  // the height is scaled by DisplayHeightFactor
};
inline constexpr float DisplayHeightFactor = 0.5f;
DisplayDescription& GetDisplayDescription();

// The renderer may take over the frame of a camera in a view slot; when it
// accepts, SetFrameFromMatrix leaves the camera alone. Null: never.
using CameraOverride = bool (*)(View* view);
void SetCameraOverride(CameraOverride override);

class CameraHolder {
 public:
  // Listed in the holder list from construction to Unregister (or
  // destruction).
  CameraHolder();
  ~CameraHolder();
  CameraHolder(const CameraHolder&) = delete;
  CameraHolder& operator=(const CameraHolder&) = delete;

  void Unregister();
  // Stored and applied only when finite and within FovMax.
  void SetFov(float degrees);
  void SetFovIsVertical(bool vertical);
  void AssignToView(int32_t slot);
  void UpdateProjection();
  int32_t GetViewIndex() const { return camera.viewIndex; }
  void SetViewportSize(int32_t width, int32_t height) { camera.SetViewport(0, 0, width, height); }
  // The frame of a transform: position = row 3, up = row 1, left = -row 0,
  // forward = row 2.
  void SetTransform(const Matrix4& transform);
  // The script form: a boxed matrix; a missing one logs a level-5 message
  // and raises a script error.
  void SetTransform(const ScriptRef& transform);
  Matrix4 GetTransform() const { return camera.world; }

  void AddRef() { ++count; }
  static void Release(CameraHolder* holder) {
    if (holder != nullptr && --holder->count <= 0) delete holder;
  }

  int32_t count = 1;
  bool fovIsVertical = false;
  float fov = 50.0f;
  View camera;

 private:
  void ApplyStoredFov();
};
const EngineArray& GetCameraHolders();  // CameraHolder*

// The per-frame tasks.
void UpdateViewAssignments();
void UpdateCameraHolders();

// The view's frame as a transform (rows right, up, forward, position);
// false for an empty or out-of-range slot.
bool GetViewTransform(int32_t slot, Matrix4* out);
// A copy of a camera's frame as a new boxed matrix object (null without a
// camera or a matrix class).
void NewCameraTransformObject(const View* camera, ScriptRef* out);

// Screen-rectangle tests: whether a point (or an entity's position) lies in
// the rectangle of two screen points, in either order, in front of the
// camera. False for a missing camera or a zero-sized viewport.
bool IsPointInScreenRect(const Float2& a, const Float2& b, const View* camera, const Float3& point);
bool IsObjectInScreenRect(const Float2& a, const Float2& b, const View* camera, const Entity* object);

// Script-facing conversions on a camera (null: the component or holder has
// none). Each writes a new vector object into `out`; a missing argument
// logs a level-5 message, raises a script error and leaves `out` null.
void ScriptScreenToWorldAt(const View* camera, float x, float y, const ScriptRef& point, ScriptRef* out);
void ScriptWorldToScreen(const View* camera, const ScriptRef& point, ScriptRef* out);
void ScriptScreenToWorld(const View* camera, const ScriptRef& screen, ScriptRef* out);
void ScriptScreenToDirection(const View* camera, const ScriptRef& screen, ScriptRef* out);
void ScriptGetViewportSize(const View* camera, ScriptRef* out);

// The view of a live camera component or camera holder object; null for
// any other object.
const View* CameraOfObject(ScriptObject* object);

// The module's registrations: the two class handlers, the three global
// functions and the per-frame tasks.
bool RegisterViewModule();
// The two class handlers alone, on an environment of a scene's own whose
// camera objects are read through CameraOfObject (nothing without one).
// The class last built takes the camera classes' slots.
void RegisterCameraClasses(ScriptEnvironment* environment);
void UnregisterViewModule();

inline constexpr uint32_t CameraComponentClassHash = 0xDAC15C95u;
inline constexpr uint32_t CameraHolderClassHash = 0x3CAE1694u;
inline constexpr uint32_t GetViewTransformHash = 0x41E62139u;
inline constexpr uint32_t IsObjectInScreenRectHash = 0x582351F2u;
inline constexpr uint32_t IsPointInScreenRectHash = 0x97F6164Cu;

// The binding table of the camera holder's script class.
struct ScriptBindingTable;
ScriptBindingTable* CameraHolderBindingTable();
ScriptBindingTable* CameraComponentBindingTable();

}  // namespace engine
