#pragma once
// The front end's scene steps as passes of the scene renderer: the cascade
// step asks for the sun's shadow map, the first geometry step for the depth
// pre-pass, the second for the opaque meshes, the transparent region for
// the transparent ones and the main composition for the tone-mapped
// output. SceneStepModules sit in the renderer's module chain, note the
// passes each frame asks for, hand every step to the scene renderer's
// render graph (whose passes the steps enable) and on down the chain.
#include <atomic>
#include <cstdint>

#include "render/frame/render_modules.h"

namespace engine {

// The scene pass a step asks for (ScenePass bits); 0 for other steps.
uint32_t ScenePassOfStep(RenderStep step);

class RenderGraph;

class SceneStepModules : public RenderModules {
 public:
  explicit SceneStepModules(RenderModules* next) : next_(next) {}
  // Steps may come from the pass jobs' workers.
  void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) override;
  // The passes asked for since the last call, and none from then on.
  uint32_t TakePasses() { return passes_.exchange(0, std::memory_order_acq_rel); }
  // The graph the steps go to (null: none).
  void SetGraph(RenderGraph* graph) { graph_.store(graph, std::memory_order_release); }
  // Modules installed in front still hand their steps on: these stay,
  // passing them on and noting nothing more.
  void Detach() {
    detached_ = true;
    SetGraph(nullptr);
  }

 private:
  RenderModules plain_;
  RenderModules* next_;
  std::atomic<uint32_t> passes_{0};
  std::atomic<RenderGraph*> graph_{nullptr};
  bool detached_ = false;
};

}  // namespace engine
