#include "render/scenedraw/scene_steps.h"

#include <gtest/gtest.h>

#include "render/scenedraw/scene_renderer.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class SceneStepsTest : public RenderFixture {};

TEST_F(SceneStepsTest, AFramesStepsAskForTheScenePassesAndAreStillHandedOn) {
  TurnEveryOptionOn(GetRenderSettings());
  SceneStepModules steps(&modules);
  renderer->SetModules(&steps);
  Frame(1);
  EXPECT_EQ(steps.TakePasses(), static_cast<uint32_t>(AllScenePasses));
  EXPECT_EQ(steps.TakePasses(), 0u);  // taken
  // The plain modules behind still record every step.
  EXPECT_TRUE(HasStep(RenderStep::SceneDrawA));
  EXPECT_TRUE(HasStep(RenderStep::CompositionMain));

  // Detached, they pass the steps on and note nothing.
  steps.Detach();
  Frame(1);
  EXPECT_EQ(steps.TakePasses(), 0u);
  EXPECT_TRUE(HasStep(RenderStep::SceneDrawA));
  renderer->SetModules(nullptr);
}

}  // namespace
}  // namespace engine::testing
