/*
 * Passes steps down the module chain whether or not a graph is set to note them.
 */
#include "render/scenedraw/scene_steps.h"

#include "render/scenedraw/render_graph.h"

namespace engine {

void SceneStepModules::SetGraph(RenderGraph* graph) {
  // Done before the exchange, so a worker that loads the new graph finds it already driven.
  if (graph != nullptr) graph->DriveBySteps(true);
  // Setting the same graph again leaves it driven.
  if (RenderGraph* old = graph_.exchange(graph, std::memory_order_acq_rel); old != nullptr && old != graph) {
    old->DriveBySteps(false);
  }
}

void SceneStepModules::Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) {
  if (!detached_) {
    if (RenderGraph* graph = graph_.load(std::memory_order_acquire)) graph->NoteStep(step);
  }
  (next_ != nullptr ? next_ : &plain_)->Step(renderer, step, args);
}

}  // namespace engine
