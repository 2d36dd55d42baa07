#include "render/scenedraw/scene_steps.h"

#include "render/scenedraw/scene_renderer.h"

namespace engine {

uint32_t ScenePassOfStep(RenderStep step) {
  switch (step) {
    case RenderStep::CascadeBegin: return ShadowPass;
    case RenderStep::SceneDrawA: return DepthPrePass;
    case RenderStep::SceneDrawB: return OpaquePass;
    case RenderStep::TransparentRegion: return TransparentPass;
    case RenderStep::CompositionMain: return CompositionPass;
    default: return 0;
  }
}

void SceneStepModules::Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) {
  if (!detached_) {
    if (const uint32_t pass = ScenePassOfStep(step)) passes_.fetch_or(pass, std::memory_order_acq_rel);
    if (RenderGraph* graph = graph_.load(std::memory_order_acquire)) graph->NoteStep(step);
  }
  (next_ != nullptr ? next_ : &plain_)->Step(renderer, step, args);
}

}  // namespace engine
