// The scene renderer's frame as passes of its render graph: the targets it
// declares, the steps that enable its passes and put its picture out, and
// the run of the graph.
#include <utility>

#include "render/scenedraw/scene_renderer.h"

namespace engine {

namespace gpu = platform::gpu;

void SceneRenderer::MakeGraph() {
  graph_ = std::make_unique<RenderGraph>(device_);
  // The shadow map is the renderer's own image, imported every frame: the
  // graph makes none of it, and its size here is never used.
  graph_->DeclareTarget(scene_targets::Shadow,
                        {gpu::Format::Depth32, GraphSize::Fixed, shadowSize_, shadowSize_, 1, "shadow map"});
  graph_->DeclareTarget(scene_targets::Depth, {gpu::Format::Depth32, GraphSize::Render, 0, 0, 1, "depth"});
  graph_->DeclareTarget(scene_targets::Lit, {gpu::Format::Rgba16F, GraphSize::Render, 0, 0, 1, "lit image"});
  graph_->DeclareTarget(scene_targets::ViewOutput, {gpu::Format::Rgba8, GraphSize::Output, 0, 0, 1, "view output"});
  GraphTargetDesc reduced{gpu::Format::Rgba8, GraphSize::Output, 0, 0, 1, "full-view half-size blur"};
  reduced.divide = 2;
  graph_->DeclareTarget(scene_targets::PostCopy, {gpu::Format::Rgba8, GraphSize::Output, 0, 0, 1, "full-view copy"});
  graph_->DeclareTarget(scene_targets::PostReduced, reduced);
  graph_->SetFrameOutput(scene_targets::ViewOutput);
}

bool SceneRenderer::ResizeGraph(int32_t renderWidth, int32_t renderHeight, int32_t width, int32_t height) {
  // The main view's targets are the graph's: what a frame finds made.
  lit_ = depth_ = output_ = postCopy_ = postReduced_ = nullptr;
  return graph_->SetSizes(renderWidth, renderHeight, width, height) &&
         graph_->MakeImages({scene_targets::Depth, scene_targets::Lit, scene_targets::ViewOutput});
}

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

uint32_t ScenePassesOf(const RenderStepSet& steps) {
  uint32_t passes = 0;
  for (RenderStep step : {RenderStep::CascadeBegin, RenderStep::SceneDrawA, RenderStep::SceneDrawB,
                          RenderStep::TransparentRegion, RenderStep::CompositionMain}) {
    if (steps.Has(step)) passes |= ScenePassOfStep(step);
  }
  return passes;
}

RenderStepSet SceneRenderer::BeginGraphFrame() {
  graph_->BeginFrame();
  // The front end's steps of this frame (its modules hand them on): with
  // no front end driving the graph, none seen runs every pass.
  const RenderStepSet steps = graph_->TakeSteps();
  const bool bySteps = graph_->StepDriven() || !steps.Empty();
  if (bySteps) graph_->EnableSteps(steps);
  // The view's output goes out as the frame's when the front end's output
  // step asks for it; without it nothing needs the passes that feed it.
  graph_->SetFrameOutput(!bySteps || steps.Has(RenderStep::OutputBlit) ? scene_targets::ViewOutput : GraphTarget{});
  // The shadow map stays the renderer's own (its size is set apart).
  graph_->ImportImage(scene_targets::Shadow, shadow_);
  return steps;
}

void SceneRenderer::AddGraphPass(const char* name, std::vector<RenderStep> steps, std::vector<GraphTarget> writes,
                                 std::vector<GraphTarget> reads, std::vector<GraphTarget> loads,
                                 std::function<void()> body, bool external, std::vector<GraphTarget> scratch,
                                 std::vector<GraphBufferUse> buffers) {
  GraphPass pass;
  pass.name = name;
  pass.steps = std::move(steps);
  pass.writes = std::move(writes);
  pass.reads = std::move(reads);
  pass.loads = std::move(loads);
  pass.scratch = std::move(scratch);
  pass.external = external;
  pass.buffers = std::move(buffers);
  pass.body = std::move(body);
  graph_->AddPass(std::move(pass));
}

bool SceneRenderer::RunGraph() {
  graph_->Compile();
  lit_ = graph_->ImageOf(scene_targets::Lit);
  depth_ = graph_->ImageOf(scene_targets::Depth);
  output_ = graph_->ImageOf(scene_targets::ViewOutput);
  postCopy_ = graph_->ImageOf(scene_targets::PostCopy);
  postReduced_ = graph_->ImageOf(scene_targets::PostReduced);
  return graph_->Execute();
}

gpu::Image* SceneRenderer::Output() const {
  return graph_ != nullptr ? graph_->ImageOf(graph_->FrameOutput()) : nullptr;
}

}  // namespace engine
