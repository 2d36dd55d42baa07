// The depth pre-pass: a view's opaque meshes by depth alone, so that the
// lit pass shades each pixel once. Without it the lit pass clears the
// depth itself and writes it. It pays even on the processor's rasteriser:
// without it the run's frame took about a third more processor time (the
// lit pass shading the pixels it then draws over), for the pass it saves.
#include "render/scenedraw/scene_passes.h"
#include "render/shaders/mesh_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

gpu::PipelineDesc DepthOnlyDesc() {
  gpu::PipelineDesc mesh;
  mesh.vertexCode = kSpv_mesh_vert;
  mesh.vertexBytes = sizeof(kSpv_mesh_vert);
  mesh.hasDepth = true;
  mesh.stateWord = gpu::state::MeshInput | gpu::state::DepthTest | gpu::state::DepthWrite;
  return mesh;
}

void SceneRenderer::BindMeshBuffers() {
  device_->BindStorageAt(1, instances_);
  device_->BindStorage(bones_);
}

void SceneRenderer::DrawDepthPrePass(Frame& f, const std::vector<DrawItem>& solid, bool main) {
  // A pass that only clears costs the processor's rasteriser as much as a
  // pass over the whole target: none without the pre-pass.
  if ((framePasses_ & DepthPrePass) == 0) return;
  if (main) BeginGroup(PassGroup::Depth);
  gpu::PassDesc pass;
  pass.depth = depth_;
  pass.clearDepth = true;
  device_->BeginPass(pass);
  device_->BindPipeline(PipelineOf(Pipe::PrePass));
  for (const DrawItem& item : solid) RecordDraw(device_, f.block, item, f.drawn->cameraPosition, false);
  device_->EndPass();
  if (main) EndGroup(PassGroup::Depth);
}

}  // namespace engine
