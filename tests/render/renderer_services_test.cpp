/*
 * Checks smaller renderer services: resize requests, effect times per view, drawing a texture to
 * the screen, the display mode text and the effect update hooks. Results are read from recorded
 * steps and device events, or from stubs that note their calls. Several tests change settings,
 * adapters, hooks or the frame delta that live outside the fixture. Those that install adapters,
 * hooks or a delta put them back before ending, so later tests start from the same state.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "platform/os/displays.h"
#include "render/scene/frame_jobs.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

using platform::ContextOp;

class RendererServicesTest : public RenderFixture {};

TEST_F(RendererServicesTest, AChangedResolutionScaleAsksForAResize) {
  DeviceChangeRequests requests;
  renderer->changeRequests = &requests;
  // Sets a known starting pair, as the settings are shared and the first call must find nothing
  // changed.
  GetRenderSettings().resolutionScale[0] = 1.0f;
  GetRenderSettings().resolutionScale[1] = 1.0f;
  renderer->SetResolutionScale(1.0f, 1.0f);
  EXPECT_EQ(requests.resizePending, 0) << "the same pair changes nothing";
  // Only the second factor differs, so comparing just the first would miss the change.
  renderer->SetResolutionScale(1.0f, 0.5f);
  EXPECT_EQ(requests.resizePending, 1);
  EXPECT_EQ(GetRenderSettings().resolutionScale[1], 0.5f);
  renderer->changeRequests = nullptr;
}

TEST_F(RendererServicesTest, EffectTimesComeFromOrdinaryViewsTheLastOneAnswering) {
  views.Clear();
  // This view and the plain scene view at the end are the two that get asked; the three between
  // them each carry an excluded flag.
  views.AddView(&camera, MainViewFlags, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  views.AddView(&camera, ViewScene | ViewSlot, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  views.AddView(&camera, ViewScene | ViewRenderTexture, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  views.AddView(&camera, ViewScene | ViewBit2, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  views.AddView(&camera, ViewScene, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  modules.answers.effectViewTime = 2.5f;
  BeginFrame(1);
  // Both views asked answer 2.5, and the result is 2.5, not 5: a later answer replaces the earlier
  // one despite the method's name.
  EXPECT_FLOAT_EQ(renderer->SumEffectTimes(), 2.5f);
  int32_t asked = 0;
  for (RenderStep s : Steps()) asked += s == RenderStep::EffectViewTime ? 1 : 0;
  EXPECT_EQ(asked, 2) << "views with bits 2, 3 or 6 are left out";
  EndFrame();
  views.Clear();
  EXPECT_FLOAT_EQ(renderer->SumEffectTimes(), 0.0f);
}

TEST_F(RendererServicesTest, ATextureDrawnToTheScreenIsAQuadOfItsOwnSize) {
  platform::Texture texture(77, "picture", 1);
  texture.SetSize(64, 32, 1, 1);
  BeginFrame(1);
  renderer->DrawTextureToScreen(&texture);
  // The loop below keeps the last pipeline and strip it meets, so anything this null call drew
  // would replace the picture's and fail the checks.
  renderer->DrawTextureToScreen(nullptr);
  const platform::PipelineOptions* pipeline = nullptr;
  std::vector<float> strip;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const RenderEvent& e = device.Events()[i];
    if (e.kind != RenderEventKind::ContextOp) continue;
    if (e.op == platform::ContextOp::SetPipeline) {
      EXPECT_EQ(e.a, 0u);
      pipeline = static_cast<const platform::PipelineOptions*>(e.args);
    }
    if (e.op == platform::ContextOp::DrawStrip) {
      ASSERT_EQ(e.a, 4u) << "one draw, of four vertices";
      const auto* v = static_cast<const float*>(e.args);
      // Four vertices of four floats each: x, y, then the texture coordinates.
      strip.assign(v, v + 16);
    }
  }
  EndFrame();
  ASSERT_NE(pipeline, nullptr);
  EXPECT_EQ(pipeline->textures[0], &texture);
  EXPECT_EQ(pipeline->state, 0x400400001ull);
  EXPECT_EQ(pipeline->stencil, 255u);
  EXPECT_FLOAT_EQ(pipeline->colourFactors[3], 1.0f);
  // The corners run (0, 0), (64, 0), (0, 32), (64, 32), the order in which a strip's two triangles
  // fill the rectangle, with coordinates from 0 to 1 across the texture.
  EXPECT_EQ(strip, (std::vector<float>{0, 0, 0, 0, 64, 0, 1, 0, 0, 32, 0, 1, 64, 32, 1, 1}));
}

TEST(DisplayModeTextTest, JoinsTheModesOfEveryOutputInOrder) {
  // The adapter list is shared by the whole process, so it is saved here and restored at the end.
  const std::vector<platform::DisplayAdapter> saved = platform::GetDisplayAdapters();
  platform::SetDisplayAdapters({});
  EXPECT_EQ(DisplayModeText(), EngineString(""));
  platform::DisplayAdapter adapter;
  adapter.outputs.push_back({"first", {{1920, 1080, 60}, {1280, 720, 60}}});
  adapter.outputs.push_back({"second", {{800, 600, 75}}});
  platform::SetDisplayAdapters({adapter});
  EXPECT_EQ(DisplayModeText(), EngineString("1920x1080 60Hz, 1280x720 60Hz, 800x600 75Hz"));
  platform::SetDisplayAdapters(saved);
}

std::vector<float> g_deltas;
// Writes through the counter, so the update must hand over a valid one.
void Helpers(float dt, std::atomic<int32_t>* counter) {
  g_deltas.push_back(dt);
  counter->fetch_add(1);
}

TEST(EffectFrameJobsTest, TheDeltaIsZeroWhileTimeStandsStillOrTheFrameIsPaused) {
  struct Case {
    uint32_t mode;
    float delta;
  };
  // Paused and render B modes zero the delta; render A with the unclamped flag leaves 0.02 as it
  // is.
  for (const Case& c : {Case{0, 0.02f}, Case{FrameModeRenderB, 0.0f}, Case{FrameModePaused, 0.0f},
                        Case{FrameModeRenderA | FrameModeUnclamped, 0.02f}}) {
    EXPECT_FLOAT_EQ(EffectFrameDelta(0.02f, c.mode), c.delta) << std::hex << c.mode;
  }
  g_deltas.clear();
  RunEffectHelperUpdate();  // no hook: nothing
  EXPECT_TRUE(g_deltas.empty());
  EffectUpdateHooks hooks;
  // Both hooks share one stub, so the two updates below must add two entries in all.
  hooks.helpers = &Helpers;
  hooks.system = &Helpers;
  SetEffectUpdateHooks(hooks);
  const float saved = FrameDeltaTime;
  FrameDeltaTime = 0.25f;
  RunEffectHelperUpdate();
  RunEffectSystemUpdate();
  FrameDeltaTime = saved;
  SetEffectUpdateHooks(EffectUpdateHooks{});
  EXPECT_EQ(g_deltas.size(), 2u);
}

}  // namespace
}  // namespace engine::testing
