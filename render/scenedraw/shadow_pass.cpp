// The sun's shadow map: the opaque meshes (those outside the view too)
// drawn by depth alone into each cascade's tile of the map, a cascade that
// cannot hold a mesh's shadow skipping it.
#include "render/scenedraw/scene_passes.h"

namespace engine {

namespace gpu = platform::gpu;

gpu::PipelineDesc ShadowDesc() {
  gpu::PipelineDesc desc = DepthOnlyDesc();
  desc.depthBias = 1.5f;
  return desc;
}

void SceneRenderer::DrawCascades(Frame& f, const ShadowCascades& fitted, const Matrix4& restore) {
  // Each pass binds the meshes' buffers itself: the GPU particles' step,
  // run while the passes are set up, leaves no storage bound.
  device_->BindStorage(bones_);
  device_->BindStorageAt(1, instances_);
  for (int32_t c = 0; c < fitted.count; ++c) {
    const ShadowCascade& cascade = fitted.cascades[c];
    gpu::PassDesc pass;
    pass.depth = shadow_;
    pass.clearDepth = true;
    pass.x = cascade.x, pass.y = cascade.y, pass.width = cascade.size, pass.height = cascade.size;
    device_->BeginPass(pass);
    device_->BindPipeline(PipelineOf(Pipe::Shadow));
    Store(f.block.viewProjection, cascade.viewProjection);
    for (const std::vector<DrawItem>* items : {&f.opaque, &f.casters}) {
      for (const DrawItem& item : *items) {
        // A posed mesh's box follows its first bone only: drawn into every cascade.
        if (item.firstBone >= 0 || CascadeMayHold(cascade, f.boxes.data() + item.firstBox, item.boxCount)) {
          RecordDraw(device_, f.block, item, f.drawn->cameraPosition, false);
        }
      }
    }
    device_->EndPass();
  }
  Store(f.block.viewProjection, restore);
}

}  // namespace engine
