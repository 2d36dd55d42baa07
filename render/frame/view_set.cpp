/*
 * Fills the per-view records that a frame's set-up hands to its passes. AddView claims the next
 * free record and resets it, and UpdateFromCamera is a separate later step that copies a camera's
 * matrices into it, so a record's camera block holds defaults until that call.
 */
#include "render/frame/view_set.h"

#include "render/frame/render_camera.h"

namespace engine {

void ViewRecord::UpdateFromCamera(const RenderCamera& source) {
  camera.viewMatrix = source.view;
  camera.projection = source.projection;
  camera.viewProjection = source.viewProjection;
  Matrix4 rotationOnly = source.view;
  rotationOnly.SetTranslation({0.0f, 0.0f, 0.0f});
  // With the translation zeroed, moving the camera leaves this matrix unchanged; only turning or a
  // new projection alters it.
  Matrix4::Multiply(&camera.cameraMatrixC, rotationOnly, source.projection);
  Matrix4::Multiply(&camera.cameraMatrixD, source.world, source.viewProjection);
  camera.position = source.Position();
  camera.fieldOfView = source.fieldOfView;
  camera.nearDistance = source.nearDistance;
  camera.farDistance = source.farDistance;
}

int32_t ViewSet::AddView(RenderCamera* camera, uint32_t viewFlags, int32_t setupValue, float lodScale,
                         float resolutionScale, int32_t slot, int32_t renderTextureIndex, int32_t parentView,
                         uint8_t effectLayer) {
  if (viewCount >= static_cast<uint32_t>(Capacity)) return -1;
  const int32_t index = static_cast<int32_t>(viewCount++);
  ViewRecord& view = views[index];
  // Clear only resets the count, so a reused record still holds the last frame's values until this
  // assignment.
  view = ViewRecord{};
  view.viewFlags = viewFlags;
  view.setupValue = setupValue;
  view.lodScale = lodScale;
  view.resolutionScale = resolutionScale;
  // A negative slot falls back to the index: the third view added with slot -1 gets slot 2.
  view.slot = static_cast<int8_t>(slot >= 0 ? slot : index);
  view.renderTextureIndex = renderTextureIndex;
  view.parentView = parentView;
  view.effectLayer = effectLayer;
  view.source = camera;
  return index;
}

}  // namespace engine
