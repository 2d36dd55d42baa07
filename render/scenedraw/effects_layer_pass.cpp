// A view's effects over its lit meshes: the flares' probes, the decals,
// the fog, the surfaces, the billboards and strips and the GPU particles,
// seen from its camera (the flares' sprites follow in its composition). The main view's billboards
// and GPU particles go at the effects' resolution, asked each frame: into
// the lit image, or a reduced layer laid over it (EffectsResolution);
// another view's into its lit image.
#include <tuple>
#include <vector>

#include "render/frame/render_settings.h"
#include "render/scenedraw/effect_blocks.h"
#include "render/scenedraw/effects_resolution.h"
#include "render/scenedraw/gpu_particle_pool.h"
#include "render/scenedraw/particle_measure.h"
#include "render/scenedraw/scene_passes.h"
#include "render/scenedraw/shader_blocks.h"
#include "render/shaders/effect_frag.spv.h"
#include "render/shaders/effect_vert.spv.h"

namespace engine {

namespace gpu = platform::gpu;

// The effects read the scene's depth in their shader (no depth target),
// and lay premultiplied colour over the target whatever their blend
// (EffectPass's colours).
gpu::PipelineDesc EffectDesc() {
  gpu::PipelineDesc effect = OneTargetDesc(kSpv_effect_vert, sizeof(kSpv_effect_vert), kSpv_effect_frag,
                                           sizeof(kSpv_effect_frag), gpu::Format::Rgba16F);
  effect.stateWord = gpu::state::BlendPremultiplied;
  return effect;
}

std::vector<GraphTarget> SceneRenderer::PlanEffectsLayer(Frame& f) {
  // The cover only matters to a reduced layer. The GPU particles (alive
  // by the last count read back, or not yet counted) lie within the
  // pool's reaches, known for this frame from their spawns.
  const bool particles = gpuParticles_ != nullptr && gpuParticles_->LiveCount() != 0;
  f.effectsMode = EffectsResolutionMode(GetRenderSettings().effectsResolution);
  // Strips alone need no layer: they draw at the full resolution (below).
  bool anyBillboards = false;
  for (const EffectPass::Run& run : f.effectRuns) anyBillboards = anyBillboards || !run.strip;
  EffectsResolution::Cover& cover = f.effectsCover;
  if (f.effectsMode != EffectsResolution::Full && particles && gpuParticles_->ReachesWhole()) {
    cover.bounds = EffectsResolution::Area{0, 0, renderWidth_, renderHeight_};
    cover.rects.push_back(cover.bounds);
  } else if (f.effectsMode != EffectsResolution::Full && (particles || anyBillboards)) {
    std::vector<EffectReach> reaches;
    if (anyBillboards) reaches = f.effects->Reaches();
    if (particles) gpuParticles_->AddReaches(&reaches);
    cover = EffectsResolution::ScreenCover(reaches, f.viewProjection, renderWidth_, renderHeight_);
  }
  f.effectsBlock = effectsLayer_->BlockFor(renderWidth_, renderHeight_, f.effectsMode, cover);
  if (f.effectsBlock == 1) return {};
  // The layer's images at the render size over its texel (a description
  // changed with the mode holds from this frame's compile on).
  for (const auto& [target, format, name] :
       {std::tuple{scene_targets::EffectsColour, gpu::Format::Rgba16F, "effects layer"},
        std::tuple{scene_targets::EffectsDepth, gpu::Format::Depth32, "effects layer depth"},
        std::tuple{scene_targets::EffectsDistance, gpu::Format::Rgba16F, "effects layer distances"}}) {
    GraphTargetDesc desc{format, GraphSize::Render, 0, 0, 1, name};
    desc.divide = f.effectsBlock;
    graph_->DeclareTarget(target, desc);
  }
  return {scene_targets::EffectsColour, scene_targets::EffectsDepth, scene_targets::EffectsDistance};
}

void SceneRenderer::DrawEffectsLayer(Frame& f, const SceneView& view, const Matrix4& viewProjection,
                                     int32_t flareView, bool main) {
  EffectPass* effects = f.effects;
  // From the decals to the GPU particles the draws over the lit image go
  // as one device pass where nothing stands between them (pass_join.h).
  PassJoinScope joined(&join_);
  // The flares' queries and probes before them: they test the scene's
  // depth alone, which nothing after them draws into, and in their own
  // depth-only pass they would split the lit image's. The queries first: a
  // flare measured by them draws no probe of its own.
  if (effects != nullptr && !effects->FlareQueries().empty()) MeasureFlareQueries(*effects, flareView);
  if (effects != nullptr && !effects->Flares().empty()) ProbeFlares(view, viewProjection, *effects, flareView);
  if (effects != nullptr && !effects->Decals().empty()) DrawDecals(viewProjection, *effects);
  DrawFog(view, viewProjection);
  if (surfacesUploaded_ > 0) DrawSurfaces(view, viewProjection, *effects);
  const bool particles = gpuParticles_ != nullptr && gpuParticles_->LiveCount() != 0;
  // The main view's layer in the graph's images (none when it draws
  // straight into the lit image).
  const EffectsResolution::Images layer{graph_->ImageOf(scene_targets::EffectsColour),
                                        graph_->ImageOf(scene_targets::EffectsDepth),
                                        graph_->ImageOf(scene_targets::EffectsDistance)};
  // A reduced layer's passes are the layer's own.
  if (main && f.effectsBlock != 1) join_.Close();
  const EffectsResolution::Layer fx =
      !main ? EffectsResolution::Layer{lit_, depth_}
            : effectsLayer_->Begin(lit_, depth_, view.projection, f.effectsMode, f.effectsCover, &layer);
  // A strip (a ribbon's, a trail's, a bolt's band) is a few centimetres
  // across: in a reduced layer it kept a texel or two of it, laid over the
  // view as blocks along its edges. Strips go over the layer at the full
  // resolution, billboards (broad and soft, where the layer saves most)
  // into it; a strip behind a billboard of the layer shows over it.
  const bool reduced = fx.colour != lit_;
  // A view with items of its own (view 1's strands) draws those instead of
  // the ones made for the main view's eye.
  const bool ownItems = !main && flareView == 1 && effects != nullptr && effects->ViewPass() != nullptr;
  // The main view's particle draws are the frame's measured particle step:
  // the emitters thin their spawns by the share of the view they cover.
  // On the frames the pass groups are timed, their GPU time too.
  ParticleStepMeasure* measure = main ? particleMeasure_.get() : nullptr;
  if (measure != nullptr) measure->Begin((frame_ - 1) % GroupTimedEvery == 0);
  auto drawRuns = [&](gpu::Image* colour, gpu::Image* depth, bool strips, bool billboards) {
    if (effects != nullptr) {
      DrawEffectRuns(*effects, f.effectRuns, view, viewProjection, colour, depth, strips, billboards, !ownItems,
                     measure != nullptr);
    }
  };
  drawRuns(fx.colour, fx.depth, !reduced, true);
  // The GPU particles at the effects' resolution too.
  if (particles) {
    gpuParticles_->Draw(fx.colour, fx.depth, viewProjection, view.view, view.projection, measure, &join_);
    device_->BindStorage(bones_);
  }
  if (main && reduced) {
    join_.Close();
    effectsLayer_->End();
  }
  if (reduced) drawRuns(lit_, depth_, true, false);
  if (measure != nullptr) measure->End();
  // The shared views' compositions sample the lit image: it is done.
  join_.Close();
  if (main) ComposeShared(f);
  // The flares' sprites go over the view's picture in its composition.
  if (effects != nullptr && !effects->Flares().empty()) {
    (main ? f.mainFlares : f.viewFlares) = DueFlares{true, viewProjection, view.projection.m[1][1], flareView};
  }
}

void AddEffectsLayerBlockLayouts(std::vector<ShaderBlockLayout>* out) {
#define O ENGINE_BLOCK_OFFSET
  using E = EffectConstantsBlock;
  out->push_back(ENGINE_BLOCK_LAYOUT(E, "EffectConstants", kSpv_effect_vert, O(E, viewProjection), O(E, range),
                                     O(E, depthTerms), O(E, across), O(E, upward)));
  out->push_back(ENGINE_BLOCK_LAYOUT(E, "EffectConstants", kSpv_effect_frag, O(E, viewProjection), O(E, range),
                                     O(E, depthTerms), O(E, across), O(E, upward)));
  using V = EffectGpuVertex;
  out->push_back(ENGINE_BLOCK_LAYOUT(V, "EffectVertex", kSpv_effect_vert, O(V, position), O(V, colour), O(V, shape),
                                     O(V, uv), O(V, offset), O(V, axis), O(V, sheet)));
#undef O
}

}  // namespace engine
