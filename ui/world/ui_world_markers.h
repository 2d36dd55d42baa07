#pragma once
// World UI: elements placed every frame over points of the 3D world.
//   UiWorldMarker         a flat element (icon) kept inside the screen's
//                         rounded safe area, pinned to its border when its
//                         target is off screen, with animated transitions;
//   UiWorldPanel          an element drawn with a 3D transform at a target;
//   UiWorldMarkerManager  the singleton that places both from the scripts'
//                         arrays, once for everything and once for what
//                         changed (UpdateWorldMarkers).
// The camera, targets and elements are script objects of any class: each
// is resolved to what is needed and skipped when it does not answer.
// Main thread only.
#include <atomic>
#include <cstdint>

#include "engine/math.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

class UiElement;
class UiWorldCamera;
class UiWorldTarget;
class UiWorldMarkerManager;
struct ScriptBindingTable;
class ScriptClass;

// The counted base of the three records.
class UiWorldRecord {
 public:
  virtual ~UiWorldRecord() = default;
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  int32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

 protected:
  bool Drop() { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

 private:
  std::atomic<int32_t> refs_{1};
};

class UiWorldMarker : public UiWorldRecord {
 public:
  static constexpr uint32_t ClassHash = 0xcaba774cu;
  static constexpr uint32_t InTransitionBit = 1, ShownBit = 2, DisabledBit = 4, NeedsRefreshBit = 8;

  UiWorldMarker() = default;
  ~UiWorldMarker() override;
  UiWorldMarker(const UiWorldMarker&) = delete;
  UiWorldMarker& operator=(const UiWorldMarker&) = delete;
  static void Release(UiWorldMarker* marker) {
    if (marker != nullptr && marker->Drop()) delete marker;
  }

  void Show();
  void Hide();
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return (flags & DisabledBit) == 0; }
  void SetElement(ScriptObject* element);
  void Refresh();
  // Shows or hides as the target's place asks; whether to place the marker.
  bool VisibilityStep(UiWorldMarkerManager* manager, bool far);
  void Tick(float deltaSeconds);
  void StartTransition();
  void FinishTransition(bool resetAnimation);
  void ClearAnimation() { currentAnimation = 0; }
  bool IsTargetValid() const;
  float LimitRotation(float angle);
  bool RegisterWithElement();
  void UnregisterFromElement();
  // Plays the element's animation of `bit` when it offers it.
  bool PlayAnimation(uint32_t bit);
  // The method 0x60f04d11: a refresh when one is pending.
  void RefreshIfNeeded() {
    if ((flags & NeedsRefreshBit) != 0) Refresh();
  }
  UiElement* Element() const;

  WeakRef weakSelf;
  Float3 lastPosition{};
  bool forceScale = true;
  bool onScreen = false, wasOnScreen = false;
  bool showOnScreen = false;
  bool pinWhenOffscreen = false;
  bool hideWhenFar = false;
  float visibilityDistance = 0;
  float scaleNear = -1, scaleFar = -1, distanceNear = -1, distanceFar = -1;
  float offsetX = 0, offsetY = 0;
  bool orbit = false;
  float rotationStep = 0;
  float orbitRadius = 100;
  float lastRotation = 0;
  ScriptRef target, pointAt, element, arrowElement;
  uint32_t flags = 0;
  float transitionTime = 0;
  uint32_t supportedAnimations = 0;
  bool registeredWithElement = false;
  uint32_t currentAnimation = 0;
  float lastAngle = 0;
  bool changed = false;

 private:
  void MarkManagerDirty() const;
  bool PlayFirst(uint32_t first, uint32_t second) { return PlayAnimation(first) || PlayAnimation(second); }
};

class UiWorldPanel : public UiWorldRecord {
 public:
  static constexpr uint32_t ClassHash = 0xdf18aa9du;
  static void Release(UiWorldPanel* panel) {
    if (panel != nullptr && panel->Drop()) delete panel;
  }

  WeakRef weakSelf;
  void* reserved = nullptr;
  ScriptRef target;
  ScriptRef element;
  bool enabled = false;
  ScriptRef size;
  ScriptRef clampedSize;
  bool keepWhenBehind = false;
  float referenceDistanceMin = -1, referenceDistanceMax = -1;
  bool faceCamera = false;
};

// What one update reads of the camera, once.
struct UiWorldView {
  UiWorldCamera* camera = nullptr;
  float viewport[4] = {0, 0, 0, 0};
  Float3 cameraPosition{};
  Float3 forwardDirection{}, headingDirection{};
  Float3 anchorPosition{};
  float viewportWidth = 0, viewportHeight = 0;
  float renderWidth = 0, renderHeight = 0;
};

// Counts of the last full update, for the run's summary and tests.
struct UiWorldStats {
  int32_t markersSeen = 0, markersShown = 0, panelsShown = 0;
};

class UiWorldMarkerManager : public UiWorldRecord {
 public:
  static constexpr uint32_t ClassHash = 0xfbd007d9u;

  // Becomes the singleton (replacing an earlier one) and tells the UI
  // runtime hooks' scene-view created callable, when installed (the
  // destructor its destroyed one).
  UiWorldMarkerManager();
  ~UiWorldMarkerManager() override;
  UiWorldMarkerManager(const UiWorldMarkerManager&) = delete;
  UiWorldMarkerManager& operator=(const UiWorldMarkerManager&) = delete;
  static void Release(UiWorldMarkerManager* manager) {
    if (manager != nullptr && manager->Drop()) delete manager;
  }
  static UiWorldMarkerManager* Get();

  virtual void Update(float deltaSeconds, bool changedOnly);

  // The safe area from the corners and the view record's render size.
  void ComputeSafeArea();
  // Normalized screen point of P (view-space V) as the marker and panel
  // passes project it.
  Float2 ProjectToScreen(const Float3& point, const Float3& view, float minDepth, bool clamp) const;
  // True when s lies inside the safe area; otherwise *clamped is where the
  // line from the screen centre to s first crosses its border.
  bool ClampToSafeArea(const Float2& s, Float2* clamped) const;

  WeakRef weakSelf;
  float scaleNear = 1.0f, scaleFar = 0.5f, distanceNear = 100.0f, distanceFar = 500.0f;
  float referenceWidth = 1280.0f, referenceHeight = 720.0f;
  float cornerRoundingY = 0.5f, cornerRoundingX = 0.5f;
  bool dirty = false;
  float panelTiltStart = 15.0f, panelTiltEnd = 60.0f;
  ScriptRef markers, anchor, camera, panelStage, kept, panels, safeTopLeft, safeBottomRight;
  float viewMatrix[4][4] = {};
  float safeLeft = 0, safeBottom = 0, safeRight = 1, safeTop = 1;
  float safeCentreX = 0.5f, safeCentreY = 0.5f, safeHalfWidth = 0.5f, safeHalfHeight = 0.5f;
  float cornerRadiusX = 0, cornerRadiusY = 0, innerHalfWidth = 0, innerHalfHeight = 0;
  float viewportAspect = 0, referenceAspect = 0;
  bool viewportWider = false;
  float aspectRatio = 1;
  UiWorldView view;
  UiWorldStats stats;

 private:
  void MarkerPass(float deltaSeconds, bool changedOnly);
  void PlaceMarker(UiWorldMarker* marker, UiElement* element, float deltaSeconds, bool changedOnly);
  Float2 ScreenPoint(const Float3& point, bool clampToSafe) const;
  void PanelPass();
  void PlacePanel(UiWorldPanel* panel, const Matrix4& cameraWorld, float tilt, float fx, float fy);
};

// The frame step of the singleton, when there is one.
void UpdateWorldMarkers(float deltaSeconds, bool changedOnly);


// Natives of live script objects of the classes; null otherwise.
UiWorldMarker* UiWorldMarkerOf(ScriptObject* object);
UiWorldPanel* UiWorldPanelOf(ScriptObject* object);
UiWorldMarkerManager* UiWorldMarkerManagerOf(ScriptObject* object);

// Script classes: tables and registration (the world rows of the UI
// module's registration); Load* is what the environment runs.
ScriptBindingTable* GetUiWorldMarkerTable();
ScriptBindingTable* GetUiWorldPanelTable();
ScriptBindingTable* GetUiWorldMarkerManagerTable();
ScriptBindingTable* GetUiWorldTargetTable();
void RegisterUiWorldMarkerClass();
void UnregisterUiWorldMarkerClass();
void LoadUiWorldMarkerClass(ScriptClass* scriptClass);
void RegisterUiWorldPanelClass();
void UnregisterUiWorldPanelClass();
void LoadUiWorldPanelClass(ScriptClass* scriptClass);
void RegisterUiWorldMarkerManagerClass();
void UnregisterUiWorldMarkerManagerClass();
void LoadUiWorldMarkerManagerClass(ScriptClass* scriptClass);
// Class Q (0x4a7266db): a target's validity and position for scripts;
// class P (0x3a8db0fa): no members.
inline constexpr uint32_t UiWorldTargetClassHash = 0x4a7266dbu;
inline constexpr uint32_t UiWorldPlainClassHash = 0x3a8db0fau;
// A new target-class object holding `target` (one count), made by the
// global environment's VM; false (out empty) before the class exists.
bool NewUiWorldTargetObject(UiWorldTarget* target, ScriptRef* out);
// A new object of the plain class (no native part of its own).
bool NewUiWorldPlainObject(ScriptRef* out);
void RegisterUiWorldTargetClass();
void UnregisterUiWorldTargetClass();
void LoadUiWorldTargetClass(ScriptClass* scriptClass);
void RegisterUiWorldPlainClass();
void UnregisterUiWorldPlainClass();
void LoadUiWorldPlainClass(ScriptClass* scriptClass);

}  // namespace engine
