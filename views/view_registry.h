#pragma once
// The registry of camera views that every module reads: slot 0 is the main
// view (the camera the frame renders), slots 1..15 are numbered views.
// Camera components carry a view of their own and ask for a slot; the
// per-frame upkeep (camera_services.h) moves their views there.
//
// A view counted into a slot adds one to the count of the view job (a
// FrontJobNode at the front of the frame list); main views registered
// uncounted wait in a sorted pending list instead. Everything here runs on the main thread.
#include <cstdint>

#include "core/entity/entity_component.h"
#include "core/entity/transform_attachment.h"
#include "engine/array.h"
#include "engine/math.h"
#include "render/frame/render_camera.h"
#include "engine/script/values/script_object.h"

namespace engine {

class CountedJobNode;
class ModelInstance;
class FrontJobNode;
struct ServiceRegistry;

// The engine camera of one view: the render front end's camera (so the main
// view is what the frame renders) with its slot, lens in degrees and
// viewport.
struct View : RenderCamera {
  int32_t viewIndex = -1;  // the slot the view occupies, -1 in none
  float heightOverWidth = 9.0f / 16.0f;
  float verticalFovDegrees = 60.0f;
  int32_t viewportX = 0, viewportY = 0;
  int32_t viewportWidth = 1280, viewportHeight = 720;
  // Offsets added to normalised viewport coordinates by the screen tests.
  float rectBiasX = 0.0f, rectBiasY = 0.0f;

  View();
  // False (nothing changes) for an angle that is not finite or not inside
  // (0, 180) degrees.
  bool SetVerticalFov(float degrees);
  // The horizontal angle at the current aspect, as a vertical one.
  bool SetHorizontalFov(float degrees);
  // Height over width; values that are not finite and above 0 are refused.
  bool SetAspect(float heightOverWidthRatio);
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
  // Position and axes: up, left (the negated right axis) and forward.
  void SetFrame(const Float3& position, const Float3& up, const Float3& left, const Float3& forward);

  // Pixel coordinates in the viewport (y down) of a point given relative to
  // the camera position; a point behind the camera gives {0, 0}.
  Float2 ProjectRelative(const Float3& relative) const;
  // The unnormalised direction through a pixel.
  Float3 ScreenToDirection(const Float2& screen) const;
  // The point on the near plane under a pixel.
  Float3 ScreenToWorld(const Float2& screen) const;
  // The point under a pixel at the depth (along the forward axis) of `point`.
  Float3 ScreenToWorldAt(float x, float y, const Float3& point) const;
  // Normalised viewport coordinates (0..1, y up) of a pixel.
  Float2 NormalisedFromScreen(const Float2& screen) const;
  // Normalised viewport coordinates of a world point; false when it lies
  // behind the camera.
  bool NormalisedFromWorld(const Float3& point, Float2* out) const;
};

inline constexpr int32_t ViewSlotCount = 16;  // slots 0..15
static_assert(ViewSlotCount == ViewAttachmentSlots, "a view attachment follows a slot of the registry");
inline constexpr float FovMax = 170.0f;

struct NumberedViewSlot {
  View* view = nullptr;
  int32_t value = -1;
};

int32_t CountViews();
// The setting views.scriptedMain: the run's scripted orbit view takes the
// main view (the one drawn) in place of the camera that follows the
// player's character, which then takes the view after it.
bool ScriptedViewIsMain();
// The view index the player's camera requests, and the scripted one's.
int32_t PlayerViewIndex();
int32_t ScriptedViewIndex();
View* GetView(int32_t index);
View* GetMainView();
inline View* GetMainViewB() { return GetMainView(); }
inline View* GetMainViewC() { return GetMainView(); }
// Places a view into slot i (null clears it). Slots outside 0..15 are
// refused with a level-5 message (false).
bool SetView(int32_t index, View* view, bool counted);
bool SetViewValue(int32_t index, int32_t value);
const EngineArray& GetNumberedViews();
int32_t NumberedViewCount();
const NumberedViewSlot* GetNumberedViewSlot(int32_t index);  // slot i >= 1
// Main views registered uncounted, ascending by address.
int32_t PendingMainViewCount();
// Counted registrations (the view job's count).
int32_t GetViewCount();
FrontJobNode* GetViewJob();
// The job that camera components signal after they set the frame of a view
// in a slot (the engine's view update job; null: none is signalled).
void SetViewUpdateJob(CountedJobNode* job);
CountedJobNode* GetViewUpdateJob();

void SetViewMatrix(const Matrix4& matrix);
const Matrix4* GetViewMatrix();
float SetViewSettingA(float value);
float GetViewSettingA();
float SetViewSettingB(float value);
float GetViewSettingB();
float SetViewSettingC(float value);
float GetViewSettingC();

// The visibility service the module installs for the animated models: a
// model is seen when its world bounds may lie inside the volume of a view in
// a slot. The volumes are taken on the main thread before every frame graph
// (TakeViewVolumes), so the models' update job reads them from its workers
// while the views change.
void TakeViewVolumes();
bool ModelSeenByAView(const ModelInstance* model);
// The node seen test the module installs for the model objects: a view
// within `range` of the point whose volume may hold it.
bool PointSeenByAView(const Float3& point, float range);

// Views released by destroyed camera components, freed by the next upkeep.
int32_t SpareViewCount();
void FreeSpareViews();

class CameraComponent : public EntityComponent {
 public:
  CameraComponent();
  ~CameraComponent() override;

  // Moves the owned view from its slot to the requested one.
  void ApplyRequestedView();
  // fieldOfView alone without a live driver; with one, the sum with the
  // driver's value clamped to [1, FovMax].
  float GetEffectiveFieldOfView() const;
  virtual void SetFieldOfView(float degrees) { fieldOfView = degrees; }
  virtual void SetSecondaryAngle(float value) { secondaryAngle = value; }

  // Frame, projection and field of view (camera_services.cpp).
  void SetFrameFromMatrix(const Matrix4& matrix);
  void UpdateProjection();
  void ApplyFov(bool force);
  float GetVerticalFov() const;
  virtual void OnFrameChanged() {}
  virtual void OnViewChanged(int32_t) {}

  View* OwnedView() const { return view_; }
  // Counted as scripts hold it; the last release deletes the component.
  void AddRef() { ++useCount_; }
  static void Release(CameraComponent* component) {
    if (component != nullptr && --component->useCount_ <= 0) delete component;
  }

  int32_t requestedViewIndex = -1;
  AttachmentRef attachment;  // the frame is relative to its matrix when set
  bool fovIsVertical = false;
  float verticalShift = 0.0f;
  ScriptRef owner;
  ScriptRef fovDriver;  // a curve whose value at driverParameter adds to the angle
  float driverParameter = 0.0f;
  int32_t fixedWidth = 0, fixedHeight = 0;  // 0: follow the display
  float fieldOfView = 60.0f;                // degrees
  float secondaryAngle = 0.0f;

 private:
  View* view_ = nullptr;
};

View* GetOwnerView(const CameraComponent* component);
const EngineArray& GetCameraComponents();  // CameraComponent*, construction order

struct ViewModule {
  static bool Init(ServiceRegistry* registry);
  static void Shutdown(ServiceRegistry* registry);
};

// The class handler of the curve motion component (only the handler part
// of the module's init and shutdown).
struct CurveMotionClassHandler {
  static bool Register();
  static void Unregister();
};

}  // namespace engine
