/*
 * These tests call one pass body of the renderer at a time and compare what it left in the
 * recording device and the journal with an exact expectation. Render settings, view flags and the
 * canned replies in modules.answers choose the branch before the call. Most checks read between
 * Begin and EndFrame: context operations and module steps come from the device's events, markers
 * and target acquires from the journal. The report EndFrame returns then shows whether scopes and
 * pooled targets were given back. The hook values and the pass statistics slots live outside the
 * fixture, so the tests using them reset them by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "render/frame/pass_statistics.h"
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
      // Module steps sit in the same record as context operations, so the kind has to match as
      // well as the operation.
      if (e.kind == RenderEventKind::ContextOp && e.op == op) out.push_back(e);
    }
    return out;
  }
  // The counter is the one Frame() uses, so both ways of running a frame can be mixed in a test
  // without a frame number coming twice.
  void Begin() { BeginFrame(++counter); }
};

// The mode indexes all three tables below: mode 0 is expected to bind mask b as depth, mode 1
// geometry a, mode 2 the depth target.
TEST_F(PassBodiesTest, TheEffectsResolutionPicksItsModeDepthSourceAndDebugTarget) {
  struct Case {
    const char* text;
    int32_t mode;
  };
  // Text that is unknown, empty or null falls back to mode 0, the same answer as "quarter".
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
  // The middle entry is not compared, because mode 1 runs with the debug view off and acquires
  // nothing.
  const uint32_t debugUsage[3] = {4, 2, 1};
  // One letter is enough here: "h" must pick the same source as mode 1 and "f" the same as mode 2.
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
    EXPECT_TRUE(EndFrame().Clean()) << "the debug target is given back";
  }
}

// Hook is a plain function with no state of its own, so it leaves its values in this global; the
// test clears it before installing the hook.
std::vector<int32_t> g_hookValues;
void Hook(platform::CommandContext*, int32_t value) { g_hookValues.push_back(value); }

TEST_F(PassBodiesTest, HookPassesRunWhileTheSetHasViewsAndEffectsSkipSlotAndTextureViews) {
  g_hookValues.clear();
  renderer->passHooksA[0] = &Hook;
  renderer->passHookCountA = 1;
  renderer->passHooksB[0] = &Hook;
  renderer->passHookCountB = 1;
  Begin();
  // The value passed serves as the call's identity: 1 must be missing from g_hookValues, since the
  // view set is still empty.
  renderer->HookPassA(device.Context(), 1, nullptr);  // no views yet
  views.AddView(&camera, MainViewFlags, -1, 1.0f, 1.0f, -1, -1, -1, 3);
  renderer->HookPassA(device.Context(), 2, nullptr);
  renderer->HookPassB(device.Context(), 3, nullptr);
  // With this flag set the B hook is skipped although the set has a view, so value 4 is missing
  // too and only 2 and 3 remain.
  views.setFlags |= ViewSetSkipBlitAfterFirst;
  renderer->HookPassB(device.Context(), 4, nullptr);
  EXPECT_EQ(g_hookValues, (std::vector<int32_t>{2, 3}));
  EXPECT_EQ(Markers(), "32,32,31,31") << "each pass is marked, hooks or not";
  EndFrame();

  GetRenderSettings().effectMask = true;
  ViewRecord scene, slot, texture, plain;
  scene.viewFlags = ViewScene;
  slot.viewFlags = ViewScene | ViewSlot;
  texture.viewFlags = ViewScene | ViewRenderTexture;
  // The module reports mask work for all four views, so the differing answers below come from the
  // view flags alone; plain fails because it lacks ViewScene.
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
  // The count covers the whole frame: the refused slot view added 0, then two textures bound and
  // unbound make 2 + 2 = 4.
  EXPECT_EQ(CountOps(ContextOp::BindShaderTexture), 4) << "bound and unbound";
  EXPECT_EQ(device.Context()->BoundTexture(11), nullptr);
  EXPECT_EQ(Steps(), (std::vector<RenderStep>{RenderStep::FirstGroupDraw}));
  // Each group answers with its own draw's result, not with whether it has
  // effects at all.
  modules.answers.secondGroupEffects = 1;
  modules.answers.secondGroupDrew = false;
  EXPECT_FALSE(renderer->DrawEffectGroup(&scene, &extra, &effects, true));
  // The two replies are now the reverse of each other, so the last argument decides: false returns
  // the first group's result, true the second's.
  modules.answers.firstGroupDrew = false;
  modules.answers.secondGroupDrew = true;
  EXPECT_FALSE(renderer->DrawEffectGroup(&scene, &extra, &effects, false));
  EXPECT_TRUE(renderer->DrawEffectGroup(&scene, &extra, &effects, true));
  EndFrame();
}

TEST_F(PassBodiesTest, TheStencilPreparationDrawsOnceOrClearsAndDrawsOncePerReference) {
  Texture depth(7, "depth", 0);
  struct Case {
    bool option;
    bool singlePass;
    int32_t clears;
    std::vector<uint32_t> options;
    std::vector<uint32_t> stencils;
  };
  // Without the single pass there is one stencil clear, then options 1 to 4 with references 1, 2,
  // 4 and 8, one bit each. The single pass uses option 5 with 255, all eight bits, and no clear.
  // The last case repeats it after the four draws, so state left by them would show.
  for (const Case& c : {Case{false, false, 0, {}, {}}, Case{true, true, 0, {5}, {255}},
                        Case{true, false, 1, {1, 2, 3, 4}, {1, 2, 4, 8}},
                        Case{true, true, 0, {5}, {255}}}) {
    GetRenderSettings().stencilPreparation = c.option;
    renderer->singlePassStencil = c.singlePass;
    Begin();
    renderer->PrepareDepthStencil(&depth);
    // For a pipeline event the recorder keeps the option in reserved and the stencil reference in
    // serial.
    std::vector<uint32_t> options, stencils;
    for (const RenderEvent& e : Ops(ContextOp::SetPipeline)) {
      EXPECT_EQ(e.a, 44u);
      EXPECT_EQ(e.c, 0x00400001u) << "the packed state's low word";
      options.push_back(e.reserved);
      stencils.push_back(e.serial);
    }
    EXPECT_EQ(options, c.options) << "option " << c.option << " single " << c.singlePass;
    EXPECT_EQ(stencils, c.stencils);
    EXPECT_EQ(CountOps(ContextOp::Clear), c.clears);
    EXPECT_EQ(CountOps(ContextOp::DrawFullscreen), static_cast<int32_t>(c.options.size()));
    const std::vector<RenderEvent> targets = Ops(ContextOp::SetRenderTargets);
    if (c.option) {
      ASSERT_EQ(targets.size(), 1u);
      EXPECT_EQ(targets[0].object, nullptr) << "no colour";
      EXPECT_EQ(targets[0].b, depth.Serial());
    } else {
      EXPECT_TRUE(targets.empty());
    }
    for (const RenderEvent& e : Ops(ContextOp::Clear)) EXPECT_EQ(e.a, 4u) << "the stencil alone";
    EXPECT_TRUE(EndFrame().Clean()) << "its scope is closed";
  }
  // The view sequence's first pass runs it for a scene view.
  GetRenderSettings().stencilPreparation = true;
  // The last case above left the single pass on; it has to be off for the frame to give four
  // draws.
  renderer->singlePassStencil = false;
  EXPECT_TRUE(Frame().Clean());
  int32_t stencilDraws = 0;
  // A whole frame sets other pipelines too, so only number 44 is counted. A total of 4 also means
  // the preparation ran for one view only.
  for (const RenderEvent& e : Ops(ContextOp::SetPipeline)) stencilDraws += e.a == 44u ? 1 : 0;
  EXPECT_EQ(stencilDraws, 4);
}

// Records the arguments each module step is handed.
class ArgumentsSeen : public RenderModules {
 public:
  struct Seen {
    RenderStep step;
    int32_t value;
    int32_t secondValue;
    bool operator==(const Seen&) const = default;
  };
  // Passing the step on to the base keeps its normal recording and replies, so watching the
  // arguments does not change the run.
  void Step(Renderer& renderer, RenderStep step, const RenderStepArgs& args) override {
    seen.push_back({step, args.value, args.secondValue});
    RenderModules::Step(renderer, step, args);
  }
  std::vector<Seen> seen;
};

TEST_F(PassBodiesTest, TheKindOneEffectDrawTakesItsLayerAndValueAndDrawsParticlesOnlyWithTheirViewData) {
  ArgumentsSeen seen;
  // The fixture's renderer is tied to the fixture's modules, so a second one is built over the
  // same device and views. Begin and EndFrame still go through the fixture's renderer.
  Renderer drawing(&device, &views, GetModuleRenderPassJobs(), &seen);
  ViewRecord particles, plain;
  particles.viewFlags = ViewScene | ViewParticles;
  plain.viewFlags = ViewScene;
  using S = ArgumentsSeen::Seen;
  struct Case {
    ViewRecord* view;
    std::vector<S> steps;
    std::string markers;
  };
  // Layer 4 reaches the first draw together with value 9, and the particle draw with 0. The
  // transparent step gets 1 whatever the layer. Marker 55 appears only with the particle draw.
  for (const Case& c :
       {Case{&particles,
             {S{RenderStep::EffectKind1Draw, 4, 9}, S{RenderStep::ParticleLayerDraw, 4, 0},
              S{RenderStep::EffectTransparent, 1, 0}},
             "55,8"},
        Case{&plain, {S{RenderStep::EffectKind1Draw, 4, 9}, S{RenderStep::EffectTransparent, 1, 0}}, "8"}}) {
    seen.seen.clear();
    Begin();
    drawing.DrawEffectsKind1(c.view, 4, 9);
    EXPECT_EQ(seen.seen, c.steps);
    EXPECT_EQ(Markers(), c.markers);
    EndFrame();
  }
}

// The measured effect block draws in its fixed order and measures slots 1
// to 3 only for layer 0; without particle view data only the device layer's
// final draw runs, and only its slot is measured.
TEST_F(PassBodiesTest, TheMeasuredEffectBlockMeasuresItsThreeStepsOnlyForLayerZero) {
  PassStatisticsSlots& slots = GetPassStatisticsSlots();
  // The slots are shared by the whole process, so queries from an earlier user are dropped before
  // the first check.
  ReleasePassStatisticsSlots(slots, &device);
  Texture target(1, "target", 0), depth(2, "depth", 0);
  // The target's 8 x 4 size is where the expected pixel count of 32 comes from.
  target.SetSize(8, 4, 1, 0);
  ViewRecord particles, plain;
  particles.viewFlags = ViewScene | ViewParticles;
  particles.effectLayer = 3;
  plain.viewFlags = ViewScene;
  struct Case {
    ViewRecord* view;
    int32_t layer;
    std::vector<RenderStep> steps;
    std::string markers;
    // Indexed by measured step; entry 0 stays false because this block does not open that slot.
    bool measured[MeasuredStepCount];
  };
  const std::vector<RenderStep> all{RenderStep::MeasuredEffectFirstDraw, RenderStep::MeasuredEffectSecondDraw,
                                    RenderStep::MeasuredEffectLayerDraw, RenderStep::DeviceLayerFinalDraw};
  // The order matters at the end: the last case measures three steps, and the gathering after the
  // loop reads what it left.
  const Case cases[] = {
      {&particles, 1, all, "53", {false, false, false, false}},
      {&plain, 0, {RenderStep::DeviceLayerFinalDraw}, "", {false, false, false, true}},
      {&particles, 0, all, "53", {false, true, true, true}},
  };
  for (const Case& c : cases) {
    // A slot keeps its query after closing, so without this release a query from the previous case
    // would pass for one opened by this case.
    ReleasePassStatisticsSlots(slots, &device);
    Begin();
    renderer->DrawEffectsMeasured(c.view, c.layer, &target, &depth);
    EXPECT_EQ(Steps(), c.steps) << "layer " << c.layer;
    EXPECT_EQ(Markers(), c.markers);
    for (int32_t step = 0; step < MeasuredStepCount; ++step) {
      EXPECT_EQ(slots.samples[step].query != nullptr, c.measured[step]) << "step " << step;
      EXPECT_EQ(slots.timers[step].query != nullptr, c.measured[step]) << "step " << step;
      EXPECT_EQ(slots.samples[step].open, 0) << "closed again";
      if (c.measured[step]) {
        EXPECT_EQ(slots.samples[step].pixelCount, 32);
        EXPECT_EQ(slots.timers[step].ticksPerSecond, device.GetGpuTicksPerSecond());
      }
    }
    EXPECT_TRUE(EndFrame().Clean());
  }
  // The last frame's measurements reach the gathering.
  EXPECT_GT(GatherPassStatistics(slots).passCoverage, 0.0f);
  // The slots outlive this test's device, so their queries are released while it still exists.
  ReleasePassStatisticsSlots(slots, &device);
}

}  // namespace
}  // namespace engine::testing
