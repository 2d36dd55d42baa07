#pragma once
// The world UI's camera over the engine's render camera (the views of the
// game and their slots are render cameras): its frame, lens and matrices,
// with the viewport the camera's image fills on the screen.
#include "render/frame/render_camera.h"
#include "ui/world/ui_world_objects.h"

namespace engine {

class UiRenderCameraAdapter : public UiWorldCamera {
 public:
  UiRenderCameraAdapter() = default;
  UiRenderCameraAdapter(RenderCamera* camera, const UiWorldViewport& viewport) : camera_(camera), viewport_(viewport) {}
  void Point(RenderCamera* camera, const UiWorldViewport& viewport) {
    camera_ = camera;
    viewport_ = viewport;
  }

  // Brings the camera's matrices up to date with its frame and lens.
  void Refresh() override;
  bool IsActive() const override { return camera_ != nullptr; }
  RenderCamera* Camera() const { return camera_; }
  Float3 Position() const override;
  Float3 ForwardDirection() const override;
  UiWorldViewport Viewport() const override { return viewport_; }
  Float3 WorldToView(const Float3& point) const override;
  Float2 ViewToPixels(const Float3& view) const override;
  Float3 PixelsToWorld(const Float2& pixels, float depth) const override;
  Matrix4 WorldMatrix() const override;
  float NearDistance() const override;
  Matrix4 ViewMatrix() const override;
  float FieldOfView() const override;
  float AspectValue() const override;
  float FarDistance() const override;

 private:
  RenderCamera* camera_ = nullptr;
  UiWorldViewport viewport_;
};

// The camera resolver for the views' camera objects (camera components and
// camera holders): one of a few adapters kept here, pointed at the object's
// view and its viewport on each call; null for any other object and for a
// camera without a view. Not counted: valid until the adapter is pointed at
// another view (a handful of views in turn share the adapters).
UiWorldCamera* UiViewCameraOf(ScriptObject* object);
inline constexpr int32_t UiViewCameraAdapterCount = 4;

}  // namespace engine
