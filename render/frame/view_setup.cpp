// The view and camera set-up before a frame: the active camera becomes the
// main view with what temporal techniques need (previous-frame matrices,
// motion and cut, reprojection, adjusted projection, sub-pixel jitter), and
// each of the first four render-texture cameras becomes a view of its own.
#include <cmath>

#include "engine/time.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"

namespace engine {

namespace {

// Camera i is marked by bit i + 1 of the eight-bit secondFlags, so four cameras use bits 1 to 4;
// an eighth camera would have no bit left.
constexpr int32_t MaxRenderTextureViews = 4;

// Stands in for the renderer's clock when none is set. Both operands become doubles before the
// division, which keeps the fraction of a second.
double EngineSeconds() {
  return static_cast<double>(GetTimerTicks()) / static_cast<double>(GetTimerFrequency());
}

}  // namespace

// Writes the index in the given base and mirrors its digits behind the point, giving a value from
// 0 up to but not including 1. Index 6 in base 2 is 110, read from the lowest digit: 0 x 0.5 + 1 x
// 0.25 + 1 x 0.125 = 0.375. Successive indices therefore spread evenly instead of clustering.
float RadicalInverse(int32_t index, int32_t base) {
  // A base of 1 would never shrink the index and the loop would not end; a base of 0 would divide
  // by zero.
  if (index <= 0 || base < 2) return 0.0f;
  float f = 1.0f;
  const float inverse = 1.0f / static_cast<float>(base);
  float r = 0.0f;
  while (index > 0) {
    f *= inverse;
    r += static_cast<float>(index % base) * f;
    index /= base;
  }
  return r;
}

// Appends to the set without clearing it, so the caller empties it between frames. The main view
// goes in before the render-texture views, and its previous-frame matrices are carried from call
// to call in the renderer's own members.
void Renderer::SetupViews(ViewSet* views, bool ownOutput) {
  if (views == nullptr) return;
  FollowOutputSize();
  // 1.
  nearDistance = nearSetting;
  farDistance = farSetting;

  RenderCamera* camera = activeCamera;
  if (camera != nullptr) {
    // 2.1 Camera hooks.
    CameraHookList& hooks = GetCameraHooks();
    // Hooks run before the clip planes are written and the matrices rebuilt, so a near or far
    // distance set by a hook is overwritten below.
    for (int32_t i = 0; i < hooks.count; ++i) hooks.hooks[i](camera);
    // 2.2
    camera->nearDistance = nearDistance;
    camera->farDistance = farDistance;
    // 2.3 Timed turn.
    if (turnStartTime >= 0.0f) {
      const double now = clock != nullptr ? clock() : EngineSeconds();
      // The difference is taken in double and narrowed afterwards, so a large clock value does not
      // swallow the small elapsed time.
      const float elapsed = static_cast<float>(now - static_cast<double>(turnStartTime));
      if (elapsed >= TurnDuration) {
        // A negative start time means that no turn is running. The frame that ends the turn leaves
        // the camera's direction as it is.
        turnStartTime = -1.0f;
      } else {
        // The angle is in radians about the up axis: 0 looks along +z, a quarter turn along +x.
        const float angle = elapsed * TurnRate;
        camera->LookAlong({std::sin(angle), 0.0f, std::cos(angle)}, {0.0f, 1.0f, 0.0f});
      }
    }
    camera->UpdateMatrices();
    // 2.4 and 2.5 The main view.
    const int32_t index = views->AddView(camera, MainViewFlags, -1, AddViewLodScale, 1.0f, -1, -1, -1, 255);
    // A full set yields index -1 and so a null view; the stored previous-frame matrices then stay
    // as they were.
    ViewRecord* view = views->View(index);
    if (view != nullptr) {
      view->UpdateFromCamera(*camera);
      CameraBlock& block = view->camera;
      // 2.6 Previous frame.
      if (previousValid != 0) {
        block.lastView = previousView;
        block.lastViewProjection = previousViewProjection;
        block.cameraMotion = camera->Position() - previousCamera.GetTranslation();
        // The squared length is compared, so CutThreshold is a squared distance: a threshold of
        // 100 would mean a jump of 10 units.
        block.cameraCut = LengthSquared(block.cameraMotion) >= CutThreshold ? 1 : 0;
        // The previous camera-to-world matrix times the current world-to-camera matrix leaves just
        // the change between the frames, which is the identity for a camera that did not move.
        const Quaternion turn = Quaternion::FromMatrix(previousCamera * block.viewMatrix);
        block.cameraRotation = {turn.x * RotationFactor, turn.y * RotationFactor, turn.z * RotationFactor};
        Matrix4 inverseViewProjection;
        if (!Matrix4::Invert(&inverseViewProjection, ConvertMatrix(block.viewProjection))) {
          // A view-projection that cannot be inverted counts as the identity, so the reprojection
          // stays defined.
          inverseViewProjection = Matrix4::Identity();
        }
        // Takes a clip-space position back to the world and on into the previous frame's clip
        // space. It is built before the jitter is applied, so neither frame's sub-pixel offset
        // enters it.
        block.reprojection = AdjustMatrix(inverseViewProjection * ConvertMatrix(block.lastViewProjection));
      } else {
        // Without a previous frame the current one stands in for it: no motion, an identity
        // reprojection, and the cut flag tells readers that there is no history.
        block.lastView = block.viewMatrix;
        block.lastViewProjection = block.viewProjection;
        block.cameraCut = 1;
        block.cameraMotion = {};
        block.cameraRotation = {};
        block.reprojection = Matrix4::Identity();
      }
      // 2.7
      previousView = block.viewMatrix;
      // Stored before the jitter below, so the next frame starts from unjittered history.
      previousViewProjection = block.viewProjection;
      previousCamera = camera->world;
      previousValid = 1;
      // 2.8 Adjusted projection.
      const Matrix4 adjusted = AdjustMatrix(block.projection);
      Matrix4 scale;
      // A zero here would make the division below infinite, so 1 takes its place.
      const float p00 = adjusted.m[0][0] != 0.0f ? adjusted.m[0][0] : 1.0f;
      scale.m[1][1] = views->verticalFactor / p00;
      scale.m[2][2] = views->depthFactor;
      // The two depth terms add up to 1; a depthFactor of 1 gives 1 and 0, which leaves depth
      // unchanged.
      scale.m[2][3] = 1.0f - views->depthFactor;
      block.adjustedProjection = AdjustMatrix(scale * adjusted);
      // The unjittered copies have to be taken here, because the loop further down changes the
      // originals in place.
      block.adjustedProjectionUnjittered = block.adjustedProjection;
      block.projectionUnjittered = block.projection;
      block.viewProjectionUnjittered = block.viewProjection;
      block.cameraMatrixDUnjittered = block.cameraMatrixD;
      // 2.9
      block.jitterIndex = views->frameParity & 15;
      // 2.10 Jitter.
      const bool temporal = TemporalAAEnabled();
      const bool checkerboard = CheckerboardEnabled();
      if (temporal || checkerboard) {
        float jx = 0.0f;
        float jy = 0.0f;
        float halfStep = 0.5f;
        if (temporal) {
          // Bases 2 and 3 give the two axes different patterns: index 3 yields 0.75 across and
          // about 0.111 down. The index wraps at 16, and so does the pattern.
          jx = RadicalInverse(block.jitterIndex, 2);
          jy = RadicalInverse(block.jitterIndex, 3);
        }
        // Checkerboard replaces the temporal offsets when both are on. Even indices step in y and
        // odd ones in x.
        if (checkerboard) {
          jx = static_cast<float>(block.jitterIndex % 2) * CheckerboardStep;
          jy = static_cast<float>((block.jitterIndex + 1) % 2) * CheckerboardStep;
          halfStep = CheckerboardStep;
        }
        const RenderTargetPool::Size size = pool_->GetBaseSize();
        // An empty base size counts as 1, which keeps the divisions below finite.
        const float w = size.width > 0 ? static_cast<float>(size.width) : 1.0f;
        const float h = size.height > 0 ? static_cast<float>(size.height) : 1.0f;
        Matrix4 jitter;
        // Clip space is 2 wide, so a pixel spans 2 / w. An offset of 0.75 at width 1920 gives 0.5
        // / 1920, a quarter of a pixel from the centre.
        jitter.m[3][0] = (2.0f * jx - 1.0f) / w;
        jitter.m[3][1] = (2.0f * jy - 1.0f) / h;
        block.jitterOffset = {jx - halfStep, jy - halfStep};
        // The previous view-projection receives this frame's jitter too, so comparing positions
        // between the two frames shows real motion and not the change of jitter.
        Matrix4* jittered[] = {&block.projection,    &block.viewProjection,     &block.cameraMatrixC,
                               &block.cameraMatrixD, &block.lastViewProjection, &block.adjustedProjection};
        for (Matrix4* m : jittered) *m = *m * jitter;
      } else {
        block.jitterOffset = {};
      }
    }
  }

  // 3.
  if (ownOutput) {
    // Just this bit changes; the set's other flags survive.
    views->setFlags |= ViewSetOwnOutput;
  } else {
    views->setFlags &= ~ViewSetOwnOutput;
  }

  // 4.
  if (camera != nullptr) Step(RenderStep::CompanionViews, static_cast<int32_t>(views->viewCount));

  // 5. Render-texture cameras: the first four, no more.
  const int32_t count =
      renderTextureCameraCount < MaxRenderTextureViews ? renderTextureCameraCount : MaxRenderTextureViews;
  for (int32_t i = 0; i < count && renderTextureCameras != nullptr; ++i) {
    const RenderTextureCamera& entry = renderTextureCameras[i];
    // A skipped entry still uses up its number, so the bit set below matches the camera's place in
    // the array.
    if (entry.camera == nullptr) continue;
    entry.camera->nearDistance = nearDistance;
    entry.camera->farDistance = farDistance;
    entry.camera->UpdateMatrices();
    const int32_t index =
        views->AddView(entry.camera, RenderTextureViewFlags, -1, AddViewLodScale, 1.0f, -1, -1, -1, 255);
    ViewRecord* view = views->View(index);
    // A full set cannot take the later cameras either, so the loop ends.
    if (view == nullptr) break;
    view->UpdateFromCamera(*entry.camera);
    // No previous-frame matrices are kept for these cameras, so every frame of theirs is marked as
    // a cut.
    view->camera.cameraCut = 1;
    // Camera 0 sets the value 2, camera 3 the value 16.
    view->secondFlags |= static_cast<uint8_t>(1u << (i + 1));
    view->renderTextureIndex = entry.renderTextureIndex;
    if (RenderTextureSlot* slot = renderTextureSlots.At(entry.renderTextureIndex)) slot->pending = 1;
  }
}

}  // namespace engine
