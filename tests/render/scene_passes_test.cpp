/*
 * Renders frames through the fixture and checks what was recorded: the device's events show draws
 * and target changes, while the journal gives markers, pool acquires and a report per frame. Tests
 * set settings, frame globals or module answers first, then render a view, then read the records.
 * Marker strings are compared whole, so a pass that moves, vanishes or appears inside the scene
 * block fails a test. ExpandRect is checked alone, without a renderer.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <iterator>
#include <vector>

#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class ScenePassesTest : public RenderFixture {
 protected:
  // With every option on, a case only has to switch off what it wants gone.
  void SetUp() override {
    RenderFixture::SetUp();
    TurnEveryOptionOn(GetRenderSettings());
  }
  // The markers of the scene block: from marker 50 to marker 104 of the first view that
  // has them.
  std::string SceneBlock() const {
    // The closing marker is looked for only after the opening one, and the end + 3 keeps its three
    // digits in the result. If either is missing the block is empty, which fails a comparison with
    // an expected list.
    const std::string all = Markers();
    const size_t start = all.find("50,");
    const size_t end = all.find("104", start);
    if (start == std::string::npos || end == std::string::npos) return {};
    return all.substr(start, end + 3 - start);
  }
  void MainView(uint32_t flags = MainViewFlags) {
    views.Clear();
    views.AddView(&camera, flags, -1, 1.0f, 1.0f, -1, -1, -1, 255);
    View(0);
  }
};

TEST_F(ScenePassesTest, TheSceneBlockRunsItsMarkedPassesInOrder) {
  struct Case {
    const char* name;
    void (*change)(RenderSettings&, RenderFrameGlobals&, RenderModuleAnswers&);
    uint32_t flags;
    const char* markers;
  };
  // Against the first row, the second loses 15, 83, 48, 47 and 84, and the third loses 54 and 0;
  // the remaining markers keep their order.
  const Case cases[] = {
      {"everything", [](RenderSettings&, RenderFrameGlobals&, RenderModuleAnswers&) {}, MainViewFlags,
       "50,54,22,103,15,51,83,0,48,76,20,72,26,47,75,71,84,111,104"},
      {"no cascades, effects or scene jobs",
       [](RenderSettings& s, RenderFrameGlobals& g, RenderModuleAnswers& a) {
         s.cascadeA = false;
         g.sceneJobsOff = true;
         a.firstGroupEffects = 0;
         a.secondGroupEffects = 0;
       },
       MainViewFlags, "50,54,22,103,51,0,76,20,72,26,75,71,111,104"},
      {"no particles, post or layer pass", [](RenderSettings&, RenderFrameGlobals&, RenderModuleAnswers&) {},
       MainViewFlags & ~(ViewParticles | ViewPost | ViewLayerPass), "50,22,103,15,51,83,48,76,20,72,26,47,75,71,84,111,104"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These are copies, not references: the change writes to the shared objects, and the copies
    // put them back so that no case inherits the one before. The checks between are EXPECTs, so a
    // failed one still reaches the restore.
    const RenderSettings settings = GetRenderSettings();
    const RenderFrameGlobals globals = GetRenderFrameGlobals();
    const RenderModuleAnswers answers = modules.answers;
    c.change(GetRenderSettings(), GetRenderFrameGlobals(), modules.answers);
    MainView(c.flags);
    EXPECT_EQ(SceneBlock(), c.markers);
    EXPECT_TRUE(journal.LastReport().Clean());
    GetRenderSettings() = settings;
    GetRenderFrameGlobals() = globals;
    modules.answers = answers;
  }
}

TEST_F(ScenePassesTest, ASlotViewDrawsOnlyItsLightingTargetAndSkipsEffectsLayersAndTemporalPass) {
  extraViews = [](ViewSet& set) {
    set.Clear();
    set.AddView(nullptr, MainViewFlags | ViewSlot, -1, 1.0f, 1.0f, 0, -1, -1, 255);
  };
  const FrameReport report = Frame(0);
  EXPECT_TRUE(report.Clean());
  // The markers are the journal's, the target sets the recorder's: the
  // scene block's sets lie between the steps that open and close it (the
  // particles' draw preparation before marker 50, the effect system's view
  // draw inside 104).
  bool inBlock = false;
  int32_t sets = 0;
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const RenderEvent& e = device.Events()[i];
    const bool step = e.kind == RenderEventKind::ModuleStep;
    // The flag is updated before the target set check below, so sets count from the preparation
    // step until the effect system's view draw.
    if (step && e.a == static_cast<uint32_t>(RenderStep::ParticleDrawPrepare)) inBlock = true;
    if (step && e.a == static_cast<uint32_t>(RenderStep::EffectSystemViewDraw)) inBlock = false;
    if (inBlock && e.kind == RenderEventKind::ContextOp && e.op == platform::ContextOp::SetRenderTargetSet) {
      ++sets;
      EXPECT_EQ(e.c, 1u) << "set " << sets << " has more colours than the lighting target";
    }
  }
  // Guards the loop above, which would pass without checking anything if no target set fell inside
  // the block.
  EXPECT_GT(sets, 5);
  // The full main view list without 48, 20, 26 and 47.
  EXPECT_EQ(SceneBlock(), "50,54,22,103,15,51,83,0,76,72,75,71,84,111,104");
  EXPECT_EQ(CountOps(platform::ContextOp::DrawRect), 0) << "no effect copies";
}

TEST_F(ScenePassesTest, CompositeDebugViewsReplaceLayerAndTemporalPassesAndFreeTheHistory) {
  for (uint32_t debugView : {35u, 37u, 38u, 39u, 42u}) {
    SCOPED_TRACE(debugView);
    modules.answers.debugView = debugView;
    views.Clear();
    views.AddView(&camera, MainViewFlags, -1, 1.0f, 1.0f, -1, -1, -1, 255);
    // The frame is opened by hand because the history has to be placed in the pass context after
    // BeginFrame and before RenderView.
    ++counter;
    BeginFrame(counter);
    renderer->passContext = ViewPassContext{};
    // Kept locally as well, so the hold counts can still be read after the frame, whatever the
    // renderer does with its own pointers.
    Texture* history[4];
    for (int32_t i = 0; i < 4; ++i) {
      history[i] = journal.Pool()->Acquire(0x20001, 200 + static_cast<uint32_t>(i), true);
      renderer->passContext.temporalHistory[i] = history[i];
    }
    renderer->RenderView(0, 0);
    RenderTargetPool::SetRetained(renderer->passContext.outputTarget, true);
    EXPECT_TRUE(EndFrame().Clean());
    const std::string block = SceneBlock();
    // Commas on both sides keep the search from matching digits inside a longer number, such as
    // 120.
    EXPECT_EQ(block.find(",20,"), std::string::npos) << block;
    EXPECT_EQ(block.find(",26,"), std::string::npos) << block;
    EXPECT_FALSE(HasStep(RenderStep::TemporalPass));
    EXPECT_TRUE(HasStep(RenderStep::DebugComposite));
    for (Texture* target : history) EXPECT_EQ(target->holdCount, 0);
  }
}

TEST(ExpandRectTest, GrowsByPixelsOfTheTargetAndClampsToTheUnitSquare) {
  struct Case {
    EffectRegion in;
    float margin[2];
    int32_t width, height;
    EffectRegion out;
  };
  // Margins are pixels divided by the target's size: 10 of 100 and 20 of 200 are both 0.1, so 0.25
  // becomes 0.15 and 0.75 becomes 0.85. In the second row 0.05 - 0.1 falls below zero and is
  // clamped to 0. With no margin an empty rectangle stays as it is.
  const Case cases[] = {
      {{0.25f, 0.25f, 0.75f, 0.75f}, {10.0f, 20.0f}, 100, 200, {0.15f, 0.15f, 0.85f, 0.85f}},
      {{0.05f, 0.0f, 0.95f, 1.0f}, {10.0f, 1.0f}, 100, 100, {0.0f, 0.0f, 1.0f, 1.0f}},
      {{0.5f, 0.5f, 0.5f, 0.5f}, {0.0f, 0.0f}, 64, 64, {0.5f, 0.5f, 0.5f, 0.5f}},
  };
  for (const Case& c : cases) {
    const EffectRegion r = ExpandRect(c.in, c.margin, c.width, c.height);
    EXPECT_FLOAT_EQ(r.x0, c.out.x0);
    EXPECT_FLOAT_EQ(r.y0, c.out.y0);
    EXPECT_FLOAT_EQ(r.x1, c.out.x1);
    EXPECT_FLOAT_EQ(r.y1, c.out.y1);
  }
}

// The effect groups' regions: the lit colour copied into the effects
// target over the region grown by the blur's reach, then (with cascades)
// each blurred mip drawn from the one above it and twice through the
// temporary's mip above it.
TEST_F(ScenePassesTest, EffectRegionsCopyTheLitColourAndBlurTheMipsUpToTheLimit) {
  struct Case {
    int32_t mipLimit;
    bool cascades;
    int32_t drawsPerRegion;
  };
  // A limit of 3 gives one copy, two downsamples and two blur draws for each of the two lower
  // mips, 7 in all. A limit of 1 leaves no lower mip, and without cascades the limit does not
  // matter, so only the copy remains.
  const Case cases[] = {{3, true, 1 + 2 + 2 * 2}, {1, true, 1}, {3, false, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.mipLimit);
    // Both settings are written on every pass, so nothing carries over from the case before.
    GetRenderSettings().effectMipLimit = k.mipLimit;
    GetRenderSettings().cascadeA = k.cascades;
    MainView();
    std::vector<platform::RectArguments> rects;
    std::vector<std::pair<const void*, uint32_t>> levels;
    const Texture* effects = nullptr;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      if (e.kind != RenderEventKind::ContextOp) continue;
      if (e.op == platform::ContextOp::DrawRect) rects.push_back(*static_cast<const platform::RectArguments*>(e.args));
      if (e.op == platform::ContextOp::SetTargetLevel) levels.emplace_back(e.object, e.a);
    }
    for (int32_t i = 0; i < journal.EventCount(); ++i) {
      const RenderEvent& e = journal.Events()[i];
      // A later matching acquire replaces an earlier one, so the last one in the journal is used.
      if (e.kind == RenderEventKind::Acquire && e.b == 119) effects = static_cast<const Texture*>(e.object);
    }
    ASSERT_NE(effects, nullptr);
    // The first group, the second and the transparent effects.
    ASSERT_EQ(static_cast<int32_t>(rects.size()), 3 * k.drawsPerRegion);
    // The copy: 2^n + half a texel around {0.25, 0.25, 0.75, 0.75}.
    const int32_t n = std::min(effects->Levels(), k.mipLimit);
    // The reach is 8.5 texels for n = 3 and 2.5 for n = 1. On a target 100 wide, 8.5 texels move
    // the left edge from 0.25 to 0.165, and the cast cuts 16.5 down to pixel 16.
    const float reach = static_cast<float>(1 << n) + 0.5f;
    const int32_t w = effects->Width(), h = effects->Height();
    const int32_t x0 = static_cast<int32_t>(w * (0.25f - reach / w));
    const int32_t y1 = static_cast<int32_t>(h * (0.75f + reach / h));
    EXPECT_EQ(rects[0].x, x0);
    EXPECT_EQ(rects[0].y + rects[0].height, y1);
    // The source coordinate comes from the truncated pixel, not from the exact edge, so the copy
    // reads the same place it writes.
    EXPECT_FLOAT_EQ(rects[0].uv[0], static_cast<float>(x0) / w);
    if (k.drawsPerRegion > 1) {
      // Downsample into mips 1 and 2, then mip 0 of the temporary and mip
      // 1 of the target, mip 1 of the temporary and mip 2.
      std::vector<uint32_t> order;
      // Six level changes make up the first region: two downsamples, then two blur passes for each
      // of two mips.
      for (size_t i = 0; i < 6; ++i) order.push_back(levels[i].second);
      EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 0, 1, 1, 2}));
      EXPECT_EQ(levels[0].first, effects);
      EXPECT_NE(levels[2].first, effects) << "the blur's first pass draws into the temporary";
    } else {
      // A lone copy must not select any mip level.
      EXPECT_TRUE(levels.empty());
    }
    EXPECT_TRUE(journal.LastReport().Clean());
  }
}

}  // namespace
}  // namespace engine::testing
