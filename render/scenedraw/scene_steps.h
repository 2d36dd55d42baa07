#pragma once
// The front end's steps as the scene renderer's passes: SceneStepModules
// sit in the renderer's module chain and note each step on the scene
// renderer's render graph, the one record of what the frame enables (its
// passes, and the scene passes of the steps, ScenePassOfStep), before
// handing it on down the chain. A graph given to them is driven by the
// steps: a frame with none noted draws nothing.
#include <atomic>
#include <cstdint>

#include "render/frame/render_modules.h"

namespace engine {

class RenderGraph;

class SceneStepModules : public RenderModules {
 public:
  explicit SceneStepModules(RenderModules* next) : next_(next) {}
  // Steps may come from the pass jobs' workers.
  void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) override;
  // The graph the steps go to (null: none), driven by them from then on.
  void SetGraph(RenderGraph* graph);
  // Modules installed in front still hand their steps on: these stay,
  // passing them on and noting nothing more.
  void Detach() {
    detached_ = true;
    SetGraph(nullptr);
  }

 private:
  RenderModules plain_;
  RenderModules* next_;
  std::atomic<RenderGraph*> graph_{nullptr};
  bool detached_ = false;
};

}  // namespace engine
