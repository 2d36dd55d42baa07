#pragma once
// What the scene renderer's pass bodies share within one frame (each body
// is a file of its own beside its shaders: shadow_pass.cpp,
// depth_prepass.cpp, lit_pass.cpp, fog_pass.cpp, surface_draws.cpp,
// flare_probes.cpp, effects_layer_pass.cpp, composition_pass.cpp,
// full_view_pass.cpp, extra_views_pass.cpp, output_pass.cpp): the meshes the
// frame draws, the scene block the mesh passes fill, the views beside the
// main one, and the pipelines of the mesh and full-view passes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/scenedraw/draw_helpers.h"
#include "render/scenedraw/effects_resolution.h"
#include "render/scenedraw/scene_renderer.h"
#include "render/scenedraw/shadow_cascades.h"

namespace engine {

// std140 twin of SceneConstants (render/shaders/glsl/scene_constants.glsl).
struct SceneConstantsBlock {
  float viewProjection[16];
  float world[16];
  float lightViewProjection[16];
  float baseColour[4];
  float cameraPosition[4];
  float sunDirection[4];
  float sunColour[4];
  float ambient[4];
  float params[4];
  int32_t counts[4];
  struct Light {
    float position[4];
    float direction[4];
    float colour[4];
  } lights[SceneRenderer::MaxLights];
  ShadowCascadeBlock cascades;
};

// std430 twin of mesh.vert's MeshInstance: one copy of an instanced mesh.
struct MeshInstanceBlock {
  float world[16];
  float colour[4];
};

// A mesh the frame draws, uploaded: opaque ones and the casters outside the
// view in their order, transparent ones back to front.
struct SceneRenderer::DrawItem {
  const SceneMesh* mesh;
  GpuMesh* gpu;
  int32_t firstBone;
  float distance;
  // An instanced draw's copies in the frame's instance buffer (none: one
  // copy under the mesh's world).
  uint32_t firstInstance = 0;
  uint32_t instances = 0;
  // Its bounds among the sun's boxes (an opaque mesh's), by which a
  // cascade that cannot hold its shadow skips it.
  uint32_t firstBox = 0;
  uint32_t boxCount = 0;
  // The view's picture its surface shows in the main view instead of its
  // own texture (SceneMesh::picture; null: its own).
  platform::gpu::Image* picture = nullptr;
};

// The flares a view's effects measured, drawn over its picture by its
// composition (light in the camera, after the scene is mapped).
struct SceneRenderer::DueFlares {
  bool due = false;
  Matrix4 viewProjection;
  float focal = 0.0f;  // the projection's vertical scale
  int32_t view = 0;    // EffectFlare::view of those drawn
};

// One frame's state, from Draw's start to its end: made before the passes
// are added, read and moved on by their bodies as the graph runs them.
struct SceneRenderer::Frame {
  const SceneView* view = nullptr;  // the main one
  EffectPass* effects = nullptr;
  UiLayerPass* ui = nullptr;
  std::vector<EffectPass::Run> effectRuns;
  std::vector<DrawItem> opaque;
  std::vector<DrawItem> casters;  // outside the view: the shadow map only
  std::vector<DrawItem> transparent;
  std::vector<Matrix4> skin;
  std::vector<ShadowBox> boxes;
  // The effects' meshes (mesh particles) draw with the scene's: all copies
  // of one mesh in one instanced draw, the see-through ones in another.
  std::vector<SceneMesh> effectMeshes;
  std::vector<MeshInstanceBlock> instanceData;
  struct InstanceRun {
    uint32_t first = 0;
    uint32_t count = 0;
    bool seeThrough = false;
  };
  std::vector<InstanceRun> runs;
  // The largest view depth of what the main view draws (with views beside
  // it): whether another view's far plane would cut any of it.
  double farthest = 0.0;
  Matrix4 viewProjection;
  // The sun's shadow in the main view's cascades (the other views draw
  // their own), and whether the shadow map holds the cascades of the view
  // drawn now.
  ShadowCascades cascades;
  bool shadows = false;
  bool shadowsDrawn = false;
  std::vector<GraphTarget> shadowRead;
  // The views' pictures the main view's meshes show (read by its lit pass).
  std::vector<GraphTarget> picturesRead;
  // The UI layers they show (their places in the UI pass's; drawn first).
  std::vector<int32_t> uiLayersRead;
  // The views beside the main one: those that see the meshes as it does
  // (its lit image composed for each) and those drawn from their cameras.
  std::vector<const ExtraView*> sharedViews;
  std::vector<const ExtraView*> ownViews;
  bool sharedComposed = false;
  SceneConstantsBlock block{};
  // The view whose camera the draws see: the main view's, then each extra view's.
  const SceneView* drawn = nullptr;
  // The full-view passes after the composition's own: a pass of their own
  // for the main view (`postFrom` on), inside the composition for others.
  size_t postFrom = 0;
  bool fullViewOpen = false;  // the group's timer, begun by the composition
  // The main view's effects: the resolution they draw at, the cover of its
  // pixels they may reach and the scene pixels a side of the reduced
  // layer's texel (1: no layer), known before its passes are added.
  int32_t effectsMode = EffectsResolution::Full;
  EffectsResolution::Cover effectsCover;
  int32_t effectsBlock = 1;
  int32_t views = 1;  // drawn so far: the main one and those sharing its picture, then each of the others
  // The flares the main view's effects measured, and those of the view
  // beside it drawn just now, for their compositions.
  DueFlares mainFlares, viewFlares;
};

// The view depth `farthest` grows to every corner of `box` seen from `view`.
void ReachDepth(const Matrix4& view, const ShadowBox& box, double* farthest);

template <typename To>
void SceneRenderer::RecordDraw(To* to, SceneConstantsBlock& block, const DrawItem& item, const Float3& eye,
                               bool lit) {
  const MeshStreams& s = *item.mesh->streams;
  Store(block.world, item.mesh->world);
  std::memcpy(block.baseColour, s.baseColour, sizeof(block.baseColour));
  const Float3& tint = item.mesh->tint;
  block.baseColour[0] *= tint.x, block.baseColour[1] *= tint.y, block.baseColour[2] *= tint.z;
  // The model's own light goes with its draws alone: the view's ambient
  // light comes back after them.
  const float ambient[3] = {block.ambient[0], block.ambient[1], block.ambient[2]};
  const Float3& own = item.mesh->ownLight;
  block.ambient[0] += own.x, block.ambient[1] += own.y, block.ambient[2] += own.z;
  Store(block.cameraPosition, eye, s.roughness);
  block.params[0] = item.firstBone >= 0 ? 1.0f : 0.0f;
  platform::gpu::Image* texture = item.picture != nullptr ? item.picture : item.gpu->texture;
  block.params[1] = lit && texture != nullptr ? 1.0f : 0.0f;
  block.counts[0] = std::max(item.firstBone, 0);
  block.counts[1] = item.instances > 0 ? 1 : 0;
  block.counts[2] = static_cast<int32_t>(item.firstInstance);
  // A block the device refuses draws nothing (the device refuses the draw
  // too), rather than the mesh with another's matrices.
  const bool set = to->SetUniforms(&block, sizeof(block));
  std::memcpy(block.ambient, ambient, sizeof(ambient));
  if (!set) return;
  if (lit) to->BindTexture(0, texture);
  to->BindVertexBuffer(item.gpu->vertices, 0);
  to->BindIndexBuffer(item.gpu->indices, 0);
  to->DrawIndexed(static_cast<uint32_t>(s.indices.size()), 0, 0, std::max(item.instances, 1u));
}

// The graph's images the main view's full-view passes draw into and then
// sample (full_view_pass.cpp): the copy a narrow blur reads, the half-size
// image of a wide one.
std::vector<GraphTarget> FullViewScratch(const SceneView& view);

// Whether the composition's own shader takes all of the view's full-view
// passes (no blur, no more than it holds): no pass of theirs follows it
// (composition_pass.cpp).
bool ComposedWhole(const SceneView& view);

// How the composition shows light (display_light.glsl): the exposure and
// the full-view passes its own shader takes over, up to the first blur;
// `next` is the first pass it leaves to the passes after it.
struct ComposedLight {
  static constexpr int32_t MergedPasses = 4;
  float exposure[4] = {};  // the exposure, 1 to map, 1 to encode, the passes taken
  float passes[2 * MergedPasses][4] = {};
  size_t next = 0;
};
ComposedLight ComposedLightOf(const SceneView& view);

// The graph's images of these extra views, ViewImage `first` to `last`
// (extra_views_pass.cpp).
std::vector<GraphTarget> ExtraViewImages(const std::vector<const SceneRenderer::ExtraView*>& views,
                                         scene_targets::ViewImage first, scene_targets::ViewImage last);

// The passes' pipelines, each described beside its body (Describe asks
// them by SceneRenderer::Pipe).
platform::gpu::PipelineDesc DepthOnlyDesc();                        // depth_prepass.cpp
platform::gpu::PipelineDesc ShadowDesc();                           // shadow_pass.cpp
platform::gpu::PipelineDesc LitDesc(bool depthWrite, bool blend);   // lit_pass.cpp
platform::gpu::PipelineDesc FogDesc();                              // fog_pass.cpp
platform::gpu::PipelineDesc SurfaceDesc();                          // surface_draws.cpp
platform::gpu::PipelineDesc ProbeDesc(bool tested);                 // flare_probes.cpp
platform::gpu::PipelineDesc EffectDesc();        // effects_layer_pass.cpp
platform::gpu::PipelineDesc ComposeDesc();                          // composition_pass.cpp
platform::gpu::PipelineDesc FullViewDesc(ViewPostKind kind);        // full_view_pass.cpp

}  // namespace engine
