#include "render/scenedraw/scene_steps.h"

#include <gtest/gtest.h>

#include "render/scenedraw/render_graph.h"
#include "render/scenedraw/scene_renderer.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class SceneStepsTest : public RenderFixture {};

TEST_F(SceneStepsTest, AFramesStepsAreNotedOnTheGraphAndStillHandedOn) {
  TurnEveryOptionOn(GetRenderSettings());
  RenderGraph graph(nullptr);
  SceneStepModules steps(&modules);
  steps.SetGraph(&graph);
  EXPECT_TRUE(graph.StepDriven());
  renderer->SetModules(&steps);
  Frame(1);
  const RenderStepSet noted = graph.TakeSteps();
  EXPECT_EQ(ScenePassesOf(noted), static_cast<uint32_t>(AllScenePasses));
  EXPECT_TRUE(noted.Has(RenderStep::OutputBlit));
  EXPECT_TRUE(graph.TakeSteps().Empty());  // taken
  // The plain modules behind still record every step.
  EXPECT_TRUE(HasStep(RenderStep::SceneDrawA));
  EXPECT_TRUE(HasStep(RenderStep::CompositionMain));

  // Detached, they pass the steps on and note nothing; the graph no longer
  // waits for them.
  steps.Detach();
  EXPECT_FALSE(graph.StepDriven());
  Frame(1);
  EXPECT_TRUE(graph.TakeSteps().Empty());
  EXPECT_TRUE(HasStep(RenderStep::SceneDrawA));
  renderer->SetModules(nullptr);
}

}  // namespace
}  // namespace engine::testing
