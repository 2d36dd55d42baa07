#pragma once
// The engine's set of views: one record per view of the frame, filled by the
// view and camera set-up and read by the per-view pass sequence.
#include <cstdint>

#include "engine/math.h"

namespace engine {

struct RenderCamera;

// Bits of ViewRecord::viewFlags.
enum ViewFlagBits : uint32_t {
  ViewPreOutput = 1u << 0,       // the pre-output draw
  ViewScene = 1u << 1,           // draws the 3D scene
  ViewBit2 = 1u << 2,            // not an ordinary view
  ViewSlot = 1u << 3,            // draws into the frame's slot targets
  ViewMainOutput = 1u << 4,      // overlay job submission, external output
  ViewRenderTexture = 1u << 6,   // result copied into its render texture
  ViewCapture = 1u << 14,        // capture and overlay
  ViewAuxLighting = 1u << 15,    // the auxiliary lighting pass
  ViewPost = 1u << 17,           // the post-processing chain
  ViewParticles = 1u << 18,      // particle view data
  ViewExtraSceneJobs = 1u << 19, // the two extra scene jobs
  ViewExtraPass = 1u << 22,      // the scene-draw module's extra pass
  ViewLayerPass = 1u << 23,      // the scene-draw module's layer pass
  ViewResolve = 1u << 25,        // the resolve
  ViewBit28 = 1u << 28,          // not an ordinary view
};
// Flags of the views the set-up adds.
constexpr uint32_t MainViewFlags = 0x3FFC013u;
constexpr uint32_t RenderTextureViewFlags = 0x970063u;
// Views with any of these bits are not ordinary views.
constexpr uint32_t NotOrdinaryViewMask = 0x1000004Cu;

// Bits of ViewSet::setFlags.
constexpr uint32_t ViewSetOwnOutput = 1u << 0;    // views carry an output slot of their own
constexpr uint32_t ViewSetSkipBlitAfterFirst = 1u << 1;

struct CameraBlock {
  Matrix4 viewMatrix;
  Matrix4 projection;
  Matrix4 projectionUnjittered;
  Matrix4 viewProjection;
  Matrix4 viewProjectionUnjittered;
  Matrix4 cameraMatrixC;  // rotation-only view x projection (sky and far geometry)
  Matrix4 cameraMatrixD;  // inverse view x view-projection (world-space reconstruction)
  Matrix4 cameraMatrixDUnjittered;
  Matrix4 adjustedProjection;
  Matrix4 adjustedProjectionUnjittered;
  Matrix4 lastView;
  Matrix4 lastViewProjection;
  Matrix4 reprojection;
  Float3 position;
  uint8_t cameraCut = 0;
  Float3 cameraMotion;
  Float3 cameraRotation;
  int32_t jitterIndex = 0;
  Float2 jitterOffset;
  float fieldOfView = 0.0f;
  float nearDistance = 0.0f;
  float farDistance = 0.0f;
};

struct ViewRecord {
  uint32_t viewFlags = 0;
  int8_t slot = 0;
  uint8_t effectLayer = 255;
  uint8_t secondFlags = 0;  // bit (i + 1): render-texture camera i
  int32_t setupValue = -1;
  int32_t renderTextureIndex = -1;
  int32_t parentView = -1;
  float lodScale = 1.0f;
  float resolutionScale = 1.0f;
  RenderCamera* source = nullptr;
  CameraBlock camera;

  // Copies the camera's matrices into the block (view, projection,
  // view-projection and the two further camera matrices).
  void UpdateFromCamera(const RenderCamera& camera);
};

class ViewSet {
 public:
  static constexpr int32_t Capacity = 16;

  // Adds a view: (camera, flags, set-up value, level-of-detail scale,
  // resolution scale, slot (-1: the view's index), render-texture index,
  // parent view, effect layer). Returns the new index, -1 when full.
  int32_t AddView(RenderCamera* camera, uint32_t viewFlags, int32_t setupValue, float lodScale,
                  float resolutionScale, int32_t slot, int32_t renderTextureIndex, int32_t parentView,
                  uint8_t effectLayer);
  // Empties the set for the next frame's set-up.
  void Clear() { viewCount = 0; currentView = nullptr; currentSlot = 0; }
  ViewRecord* View(int32_t index) { return index >= 0 && index < static_cast<int32_t>(viewCount) ? &views[index] : nullptr; }
  const ViewRecord* View(int32_t index) const {
    return index >= 0 && index < static_cast<int32_t>(viewCount) ? &views[index] : nullptr;
  }

  uint32_t setFlags = 0;
  ViewRecord* currentView = nullptr;
  ViewRecord views[Capacity];
  uint32_t viewCount = 0;
  int32_t frameParity = 0;
  int32_t currentSlot = 0;
  // Factors of the adjusted projection.
  float verticalFactor = 1.0f;
  float depthFactor = 1.0f;
};

}  // namespace engine
