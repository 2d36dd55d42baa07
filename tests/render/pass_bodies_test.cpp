#include <gtest/gtest.h>

#include <vector>

#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

using platform::ContextOp;

class PassBodiesTest : public RenderFixture {
 protected:
  // The context operations of the recorded events, in order.
  std::vector<RenderEvent> Ops(ContextOp op) const {
    std::vector<RenderEvent> out;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      if (e.kind == RenderEventKind::ContextOp && e.op == op) out.push_back(e);
    }
    return out;
  }
  void Begin() { device.BeginFrame(++counter); }
};

TEST_F(PassBodiesTest, TheEffectsResolutionPicksItsModeDepthSourceAndDebugTarget) {
  struct Case {
    const char* text;
    int32_t mode;
  };
  for (const Case& c : {Case{"quarter", 0}, Case{"half", 1}, Case{"full", 2}, Case{"x", 0}, Case{"", 0},
                        Case{nullptr, 0}}) {
    EXPECT_EQ(EffectsResolutionMode(c.text), c.mode) << (c.text != nullptr ? c.text : "null");
  }
  Texture maskB(1, "mask b", 0), geometryA(2, "geometry a", 0), depth(3, "depth", 0);
  ViewPassContext pass;
  pass.maskTargetB = &maskB;
  pass.geometryTargetA = &geometryA;
  pass.depthTarget = &depth;
  const Texture* sources[3] = {&maskB, &geometryA, &depth};
  const uint32_t debugUsage[3] = {4, 2, 1};
  const char* texts[3] = {"q", "h", "f"};
  for (int32_t mode = 0; mode < 3; ++mode) {
    GetRenderSettings().effectsResolution = texts[mode];
    modules.answers.debugView = mode == 1 ? 0 : 52;
    Begin();
    renderer->EffectsResolutionPass(device.Context(), pass);
    const std::vector<RenderEvent> targets = Ops(ContextOp::SetRenderTargets);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0].a, 128u);
    EXPECT_EQ(targets[0].b, sources[mode]->Serial()) << "mode " << mode;
    const auto acquires = Acquires();
    if (mode == 1) {
      EXPECT_TRUE(acquires.empty()) << "no debug target without debug view 52";
      EXPECT_EQ(targets[0].object, nullptr);
    } else {
      ASSERT_EQ(acquires.size(), 1u);
      EXPECT_EQ(acquires[0], std::make_pair(debugUsage[mode], 118u));
    }
    EXPECT_TRUE(HasStep(RenderStep::EffectViewBegin));
    EXPECT_TRUE(HasStep(RenderStep::EffectSystemViewDraw));
    EXPECT_TRUE(device.EndFrame().Clean()) << "the debug target is given back";
  }
}

float Curve(const void* curve, float time) { return *static_cast<const float*>(curve) * time; }
double Now() { return 3.0; }

TEST_F(PassBodiesTest, GpuParticlesEvaluateEmittersWithParticlesAndDrawVisibleBatches) {
  renderer->clock = &Now;
  const float up = 1.0f, down = -1.0f;
  GpuParticleEmitterDraw emitters[3];
  emitters[0].particleCount = 0;  // skipped
  emitters[1].particleCount = 5;
  emitters[1].startTime = 1.0;
  emitters[1].curves[0] = &up;
  emitters[1].curves[1] = &down;  // negative: 0
  emitters[2].particleCount = 1;
  emitters[2].startTime = 2.5;
  emitters[2].curves[0] = &up;
  Texture a(1, "a", 0), b(2, "b", 0);
  GpuParticleBatch batches[3];
  batches[0].visible = true;
  batches[0].indexCount = 36;
  batches[0].textures[0] = &a;
  batches[2].visible = true;
  batches[2].indexCount = 6;
  batches[2].textures[5] = &b;
  Mutex lock;
  lock.Init();
  GpuParticleSet set{"sparks", &lock, &Curve, emitters, 3, batches, 3};
  Begin();
  EXPECT_EQ(renderer->DrawGpuParticles(device.Context(), set), 2);
  EXPECT_STREQ(renderer->gpuParticleLabel, "sparks");
  EXPECT_FLOAT_EQ(renderer->gpuParticleConstants[0][0], 2.0f) << "curve at now - start";
  EXPECT_FLOAT_EQ(renderer->gpuParticleConstants[0][1], 0.0f);
  EXPECT_FLOAT_EQ(renderer->gpuParticleConstants[0][2], 1.0f) << "absent curve";
  EXPECT_FLOAT_EQ(renderer->gpuParticleConstants[1][0], 0.5f);
  const std::vector<RenderEvent> pipelines = Ops(ContextOp::SetPipeline);
  ASSERT_EQ(pipelines.size(), 2u);
  for (const RenderEvent& e : pipelines) {
    EXPECT_EQ(e.a, 6u);
    EXPECT_EQ(e.c, 3u) << "state 0x7C07C00000003, low half";
    EXPECT_EQ(e.serial, 239u);
  }
  const std::vector<RenderEvent> draws = Ops(ContextOp::DrawIndexedInstanced);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].a, 36u);
  EXPECT_EQ(draws[1].a, 6u);
  EXPECT_EQ(device.Context()->BoundTexture(5), &b);
  device.EndFrame();
  lock.Destroy();
}

std::vector<int32_t> g_hookValues;
void Hook(platform::CommandContext*, int32_t value) { g_hookValues.push_back(value); }

TEST_F(PassBodiesTest, HookPassesRunWhileTheSetHasViewsAndEffectsSkipSlotAndTextureViews) {
  g_hookValues.clear();
  renderer->passHooksA[0] = &Hook;
  renderer->passHookCountA = 1;
  renderer->passHooksB[0] = &Hook;
  renderer->passHookCountB = 1;
  Begin();
  renderer->HookPassA(device.Context(), 1, nullptr);  // no views yet
  views.AddView(&camera, MainViewFlags, -1, 1.0f, 1.0f, -1, -1, -1, 3);
  renderer->HookPassA(device.Context(), 2, nullptr);
  renderer->HookPassB(device.Context(), 3, nullptr);
  views.setFlags |= ViewSetSkipBlitAfterFirst;
  renderer->HookPassB(device.Context(), 4, nullptr);
  EXPECT_EQ(g_hookValues, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Markers(), "32,32,31,31") << "each pass is marked, hooks or not";
  device.EndFrame();

  GetRenderSettings().effectMask = true;
  ViewRecord scene, slot, texture, plain;
  scene.viewFlags = ViewScene;
  slot.viewFlags = ViewScene | ViewSlot;
  texture.viewFlags = ViewScene | ViewRenderTexture;
  modules.answers.effectMaskWork = true;
  EXPECT_TRUE(renderer->NeedsEffectMask(&scene));
  EXPECT_FALSE(renderer->NeedsEffectMask(&slot));
  EXPECT_FALSE(renderer->NeedsEffectMask(&texture));
  EXPECT_FALSE(renderer->NeedsEffectMask(&plain));
  GetRenderSettings().effectMask = false;
  EXPECT_FALSE(renderer->NeedsEffectMask(&scene));

  Texture extra(1, "extra", 0), effects(2, "effects", 0);
  Begin();
  EXPECT_FALSE(renderer->DrawEffectGroup(&slot, &extra, &effects, false));
  EXPECT_EQ(CountOps(ContextOp::BindShaderTexture), 0);
  EXPECT_TRUE(renderer->DrawEffectGroup(&scene, &extra, &effects, false));
  EXPECT_EQ(CountOps(ContextOp::BindShaderTexture), 4) << "bound and unbound";
  EXPECT_EQ(device.Context()->BoundTexture(11), nullptr);
  EXPECT_EQ(Steps(), (std::vector<RenderStep>{RenderStep::FirstGroupDraw}));
  device.EndFrame();
}

}  // namespace
}  // namespace engine::testing
