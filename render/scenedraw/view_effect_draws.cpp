// The effects' billboards and strips drawn from a pass's runs, and the items
// issued for one numbered view alone drawn in that view.
#include "render/scenedraw/draw_helpers.h"
#include "render/scenedraw/effect_blocks.h"
#include "render/scenedraw/particle_measure.h"
#include "render/scenedraw/scene_renderer.h"

namespace engine {

namespace gpu = platform::gpu;

void SceneRenderer::DrawEffectRuns(const EffectPass& pass, const std::vector<EffectPass::Run>& runs,
                                   const SceneView& view, const Matrix4& viewProjection, gpu::Image* colour,
                                   gpu::Image* depth, bool strips, bool billboards, bool issuedView,
                                   bool measured) {
  // A run made for the view it was issued for is not drawn in another.
  const auto drawn = [&](const EffectPass::Run& run) {
    return (run.strip ? strips : billboards) && (issuedView || !run.ownView);
  };
  bool any = false;
  for (const EffectPass::Run& run : runs) any = any || drawn(run);
  if (!any) return;
  // Over the colour target, tested against the scene's depth in the shader
  // (which also fades soft particles by it), writing none.
  gpu::PassDesc target;
  target.colours[0] = colour;
  target.colourCount = 1;
  if (!join_.Begin(target)) return;
  device_->BindStorage(pass.Vertices());
  device_->BindIndexBuffer(pass.Indices(), 0);
  device_->BindTexture(3, depth);
  EffectConstantsBlock constants{};
  Store(constants.viewProjection, viewProjection);
  const Matrix4& p = view.projection;
  constants.depthTerms[0] = p.m[2][2], constants.depthTerms[1] = p.m[3][2];
  constants.depthTerms[2] = p.m[2][3], constants.depthTerms[3] = p.m[3][3];
  // The camera's axes in the world: the columns of the view's turn.
  const Matrix4& v = view.view;
  Store(constants.across, Float3{v.m[0][0], v.m[1][0], v.m[2][0]}, 0.0f);
  Store(constants.upward, Float3{v.m[0][1], v.m[1][1], v.m[2][1]}, 0.0f);
  if (measured) particleMeasure_->BeginSamples(colour);
  device_->BindPipeline(PipelineOf(Pipe::Effect));
  for (size_t r = 0; r < runs.size(); ++r) {
    if (!drawn(runs[r])) continue;
    // Runs kept apart only by what this pass draws of both (strips and
    // billboards at the full resolution) go as one draw: on the software
    // device a draw costs about as much as a thousand small triangles.
    EffectPass::Run run = runs[r];
    while (r + 1 < runs.size() && drawn(runs[r + 1]) && runs[r + 1].image == run.image &&
           runs[r + 1].first == run.first + run.count) {
      run.count += runs[++r].count;
    }
    device_->BindTexture(0, run.image);
    device_->SetUniforms(&constants, sizeof(constants));
    if (device_->DrawIndexed(run.count, run.first, 0)) ++lastEffects_.draws;
  }
  if (measured) particleMeasure_->EndSamples();
  device_->BindTexture(0, nullptr);
  join_.End();
  device_->BindStorage(bones_);
}

void SceneRenderer::DrawViewEffects(const SceneView& view, const Matrix4& viewProjection, const EffectPass& effects,
                                    int32_t number) {
  // Only view 1 has items of its own (ForView).
  EffectPass* own = number == 1 ? effects.ViewPass() : nullptr;
  if (own == nullptr) return;
  std::vector<EffectPass::Run> runs;
  own->Build(view.cameraPosition, {}, &runs, &lastEffects_);
  // At the view's own resolution, into its lit image (swapped in).
  DrawEffectRuns(*own, runs, view, viewProjection, lit_, depth_, true, true, true);
}

}  // namespace engine
