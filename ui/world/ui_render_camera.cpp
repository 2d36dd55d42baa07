/*
 * Answers the world UI's camera questions from a render camera and a viewport, and resolves script
 * objects to such adapters from a small shared pool. The getters read the camera's stored matrices
 * without updating them, so Refresh must come first after the camera's frame or lens changes.
 * Without a camera they give fixed fallbacks.
 */
#include "ui/world/ui_render_camera.h"

#include <cmath>

#include "views/camera_services.h"

namespace engine {

void UiRenderCameraAdapter::Refresh() {
  if (camera_ != nullptr) camera_->UpdateMatrices();
}

Float3 UiRenderCameraAdapter::Position() const { return camera_ != nullptr ? camera_->Position() : Float3{}; }

Float3 UiRenderCameraAdapter::ForwardDirection() const {
  if (camera_ == nullptr) return {0, 0, 1};
  return {camera_->world.m[2][0], camera_->world.m[2][1], camera_->world.m[2][2]};
}

Float3 UiRenderCameraAdapter::WorldToView(const Float3& point) const {
  return camera_ != nullptr ? camera_->view.TransformPoint(point) : point;
}

// With a projection scale of 1, x 1 at z 2 gives nx 0.5, which in a viewport at 0 of width 1920
// lands on pixel 1440. Points behind the camera (negative z) are projected too, mirrored, so
// callers must check z themselves.
Float2 UiRenderCameraAdapter::ViewToPixels(const Float3& v) const {
  if (camera_ == nullptr || std::fabs(v.z) < 1e-6f) return {viewport_.x, viewport_.y};
  // The projection's x and y scales, then normalized device units (y up).
  const float nx = v.x * camera_->projection.m[0][0] / v.z, ny = v.y * camera_->projection.m[1][1] / v.z;
  return {viewport_.x + (nx + 1.0f) * 0.5f * viewport_.width, viewport_.y + (ny + 1.0f) * 0.5f * viewport_.height};
}

// The inverse of ViewToPixels, with depth measured along the view's z axis and not along the ray:
// pixel 1440 of 1920 gives nx 0.5, which at depth 2 and scale 1 is view x 1.
Float3 UiRenderCameraAdapter::PixelsToWorld(const Float2& pixels, float depth) const {
  if (camera_ == nullptr || viewport_.width <= 0 || viewport_.height <= 0) return {};
  const float nx = (pixels.x - viewport_.x) / viewport_.width * 2.0f - 1.0f;
  const float ny = (pixels.y - viewport_.y) / viewport_.height * 2.0f - 1.0f;
  const float xs = camera_->projection.m[0][0], ys = camera_->projection.m[1][1];
  const Float3 view{xs != 0 ? nx / xs * depth : 0.0f, ys != 0 ? ny / ys * depth : 0.0f, depth};
  return camera_->world.TransformPoint(view);
}

Matrix4 UiRenderCameraAdapter::WorldMatrix() const { return camera_ != nullptr ? camera_->world : Matrix4{}; }
float UiRenderCameraAdapter::NearDistance() const { return camera_ != nullptr ? camera_->nearDistance : 0.1f; }
Matrix4 UiRenderCameraAdapter::ViewMatrix() const { return camera_ != nullptr ? camera_->view : Matrix4{}; }
float UiRenderCameraAdapter::FieldOfView() const {
  return camera_ != nullptr ? camera_->fieldOfView * kRadiansToDegrees : 60.0f;
}
// The reciprocal of the camera's aspect: 1.6 gives 0.625.
float UiRenderCameraAdapter::AspectValue() const {
  return camera_ != nullptr && camera_->aspect > 0 ? 1.0f / camera_->aspect : 0.0f;
}
float UiRenderCameraAdapter::FarDistance() const { return camera_ != nullptr ? camera_->farDistance : 1000.0f; }

namespace {

struct ViewCameraAdapters {
  UiRenderCameraAdapter adapters[UiViewCameraAdapterCount];
  int32_t next = 0;
};

ViewCameraAdapters& Adapters() {
  static ViewCameraAdapters adapters;
  return adapters;
}

}  // namespace

UiWorldCamera* UiViewCameraOf(ScriptObject* object) {
  // The views keep their frames and lenses; the adapter refreshes the
  // derived matrices through the camera it points at.
  View* view = const_cast<View*>(CameraOfObject(object));
  if (view == nullptr) return nullptr;
  const UiWorldViewport viewport{static_cast<float>(view->viewportX), static_cast<float>(view->viewportY),
                                 static_cast<float>(view->viewportWidth), static_cast<float>(view->viewportHeight)};
  ViewCameraAdapters& pool = Adapters();
  UiRenderCameraAdapter* adapter = nullptr;
  for (UiRenderCameraAdapter& candidate : pool.adapters) {
    // A slot is taken only when no adapter matches, so a view sits in at most one of them.
    if (candidate.Camera() == view) adapter = &candidate;
  }
  if (adapter == nullptr) {
    adapter = &pool.adapters[pool.next];
    pool.next = (pool.next + 1) % UiViewCameraAdapterCount;
  }
  // Done on a match as well, since the viewport may have changed since the last call.
  adapter->Point(view, viewport);
  return adapter;
}

}  // namespace engine
