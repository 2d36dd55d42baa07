// The environment's fog over a view's lit meshes (after the decals,
// before the effects): each pixel's distance from the eye found from the
// scene's depth, the fog's share over it 1 - e^(-density x distance).
#include <cmath>

#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/fog_frag.spv.h"
#include "render/shaders/fullscreen_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

namespace {

struct FogConstantsBlock {
  float inverseViewProjection[16];
  float colour[4];
  float eye[4];
  float size[4];
};

}  // namespace

gpu::PipelineDesc FogDesc() {
  gpu::PipelineDesc fog = OneTargetDesc(kSpv_fullscreen_vert, sizeof(kSpv_fullscreen_vert), kSpv_fog_frag,
                                        sizeof(kSpv_fog_frag), gpu::Format::Rgba16F);
  fog.stateWord = gpu::state::BlendAlpha;
  return fog;
}

void SceneRenderer::DrawFog(const SceneView& view, const Matrix4& viewProjection) {
  if (!(view.fogDensity > 0.0f) || !std::isfinite(view.fogDensity)) return;
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, viewProjection)) return;
  gpu::PassDesc pass;
  pass.colours[0] = lit_;
  pass.colourCount = 1;
  if (!join_.Begin(pass)) return;
  device_->BindPipeline(PipelineOf(Pipe::Fog));
  device_->BindTexture(3, depth_);
  FogConstantsBlock constants{};
  Store(constants.inverseViewProjection, inverse);
  Store(constants.colour, view.fogColour, view.fogDensity);
  Store(constants.eye, view.cameraPosition, 0.0f);
  constants.size[0] = static_cast<float>(renderWidth_), constants.size[1] = static_cast<float>(renderHeight_);
  device_->SetUniforms(&constants, sizeof(constants));
  device_->Draw(3);
  join_.End();
}

void AddFogBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using G = FogConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(G, "FogConstants", kSpv_fog_frag, O(G, inverseViewProjection), O(G, colour),
                                     O(G, eye), O(G, size)));
#undef O
}

}  // namespace engine
