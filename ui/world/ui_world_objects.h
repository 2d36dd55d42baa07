#pragma once
// What the world UI asks of the objects it places things over, whatever
// their script class: a tracked target (validity, position, orientation)
// and the camera it projects with. Other modules give their script objects
// a native part that holds one of these interfaces (CountedNativeHolder of
// the interface), or install a resolver for their own classes; an object
// that answers neither is skipped.
#include <atomic>
#include <cstdint>

#include "engine/math.h"

namespace engine {

class ScriptObject;

// A counted interface: natives that implement it keep their own count.
class UiWorldCounted {
 public:
  virtual ~UiWorldCounted() = default;
  void AddRef() { refs_.fetch_add(1, std::memory_order_relaxed); }
  static void Release(UiWorldCounted* object) {
    if (object != nullptr && object->refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete object;
  }
  int32_t RefCount() const { return refs_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> refs_{1};
};

// A tracked object: markers, panels and the marker manager's anchor.
class UiWorldTarget : public UiWorldCounted {
 public:
  virtual bool IsValid() const = 0;
  virtual Float3 Position() const = 0;
  // Angles in degrees (x, y, z), as Matrix4::FromAngles takes them.
  virtual Float3 Orientation() const { return {}; }
  static void Release(UiWorldTarget* object) { UiWorldCounted::Release(object); }
};

struct UiWorldViewport {
  float x = 0, y = 0, width = 0, height = 0;
};

// The camera the world UI projects with; one adapter per camera kind.
class UiWorldCamera : public UiWorldCounted {
 public:
  // The per-frame refresh before anything is read.
  virtual void Refresh() {}
  // False for a mirrored frame: the right vector of the yaw frame flips.
  virtual bool RightHanded() const { return true; }
  virtual bool IsActive() const = 0;
  virtual Float3 Position() const = 0;
  // The view direction, and the direction the yaw frame is built from
  // (the view direction unless the camera says otherwise).
  virtual Float3 ForwardDirection() const = 0;
  virtual Float3 HeadingDirection() const { return ForwardDirection(); }
  virtual UiWorldViewport Viewport() const = 0;
  // World point to view space (z grows along the view direction).
  virtual Float3 WorldToView(const Float3& point) const = 0;
  // View-space point to viewport pixels, y up from the viewport's bottom
  // edge (as the normalized screen units of the world UI).
  virtual Float2 ViewToPixels(const Float3& view) const = 0;
  // Viewport pixels (the same convention) at a view depth back to a world
  // point.
  virtual Float3 PixelsToWorld(const Float2& pixels, float depth) const = 0;
  // The camera's own world matrix (its orientation and position).
  virtual Matrix4 WorldMatrix() const = 0;
  virtual float NearDistance() const = 0;
  // For a 3D stage: the world-to-view matrix, the vertical field of view
  // (degrees), the height over width ratio and the two clip distances.
  virtual Matrix4 ViewMatrix() const = 0;
  virtual float FieldOfView() const = 0;
  virtual float AspectValue() const = 0;
  virtual float FarDistance() const = 0;
  static void Release(UiWorldCamera* object) { UiWorldCounted::Release(object); }
};

// Resolvers a module installs for classes whose natives are no holders of
// these interfaces; null removes it. Not counted results. The map HUD
// installs the views' cameras (ui_render_camera.h) and the entity side's
// attachment and entity objects as targets (ui_attachment_target.h).
using UiWorldTargetResolver = UiWorldTarget* (*)(ScriptObject* object);
using UiWorldCameraResolver = UiWorldCamera* (*)(ScriptObject* object);
void SetUiWorldTargetResolver(UiWorldTargetResolver resolver);
// Answers the resolver installed before, so a temporary one can be undone.
UiWorldCameraResolver SetUiWorldCameraResolver(UiWorldCameraResolver resolver);
// Removes the camera resolver only while it is still `resolver`.
void RemoveUiWorldCameraResolver(UiWorldCameraResolver resolver);

// Null for a null or destroyed object and for every object that answers
// neither a holder of the interface nor the installed resolver.
UiWorldTarget* UiWorldTargetOf(ScriptObject* object);
UiWorldCamera* UiWorldCameraOf(ScriptObject* object);

}  // namespace engine
