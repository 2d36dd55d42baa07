/*
 * Runs whole frames or single views through the renderer, then reads what they left behind: the
 * journal's acquires, releases, keys and jobs, the device's events, the marker text and the frame
 * report. A test therefore puts its settings, module answers and views in place first, then calls
 * Frame or View, and only then compares. A test that calls View fills the view set itself
 * beforehand, through SetupViews or AddView. The sequence tests compare ordered lists, so a pass
 * that moved fails just as a missing one does.
 */
#include <gtest/gtest.h>

#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

using Row = std::pair<uint32_t, uint32_t>;

// Each test starts from every option switched on and a 1024 by 576 scene. A test that needs less
// changes the setting itself, so the optional passes belong in the expected lists by default.
class ViewPassSequenceTest : public RenderFixture {
 protected:
  void SetUp() override {
    // The fixture's own set-up runs first, because the lines after it work on the fixture's
    // renderer and lay the options over whatever settings it leaves.
    RenderFixture::SetUp();
    TurnEveryOptionOn(GetRenderSettings());
    // The scene smaller than the output: the output is scaled.
    renderer->videoWidth = 1024;
    renderer->videoHeight = 576;
  }

  // The acquires of one view without the scene block's own (119, 30, 67).
  std::vector<Row> ViewRows() const {
    // Only the second number of a row, the pool id, decides whether it is dropped: {1, 119} goes
    // whatever its first number is, while {1, 63} stays. The order of the acquires is kept, as the
    // caller compares the rows in sequence.
    std::vector<Row> rows;
    for (const Row& row : Acquires()) {
      if (row.second != 119 && row.second != 30 && row.second != 67) rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(ViewPassSequenceTest, MainViewWithEveryOptionOnRunsTheFullMarkerSequence) {
  const FrameReport report = Frame(1);
  // A marker's children stand in braces behind it: 124{9,40,21,5,78,74} is one marker with six
  // children, 46{6} one with a single child. A marker that moved in or out of its parent changes
  // the text.
  EXPECT_EQ(Markers(),
            "125,"                                    // the frame's view preparation
            "16,80,122,124{9,40,21,5,78,74},123,36,102,79,"
            "50,54,22,103,15,51,83,0,48,76,20,72,26,47,75,71,84,111,104,"  // the scene block
            "7,49,73,18,46{6},28,113");
  EXPECT_TRUE(report.Clean()) << report.heldTargets << " held, " << report.unbalancedMarkers << " unbalanced";
  // The second frame consumes the first frame's output and is clean too.
  const FrameReport second = Frame(1);
  // The first frame has no earlier output to resolve from and the second has one. Comparing the
  // two reports shows that this difference adds no marker and drops none.
  EXPECT_TRUE(second.Clean());
  EXPECT_EQ(second.markers, report.markers);
}

// The sequence keeps the state it decides by (targets, scopes, stages) on
// its context whether or not a recorder stands behind it: without one its
// markers and pool requests are the same, and the frame is clean.
TEST_F(ViewPassSequenceTest, WithoutARecorderTheSequenceIsTheSame) {
  // The results with a recorder are copied into locals before the switch, because Markers and
  // Acquires are asked again after the second frame.
  const FrameReport withRecorder = Frame(1);
  const std::string markers = Markers();
  const std::vector<Row> acquires = Acquires();
  // Proves that the sequence opens scopes at all. Without this, a scope depth of 0 at the end
  // would also hold for a frame that never opened one.
  ASSERT_GT(CountOps(platform::ContextOp::BeginScope), 0);
  UseNoRecorder();
  // The scene size is given again after the switch, with the values of SetUp, so both frames scale
  // to the output alike.
  renderer->videoWidth = 1024;
  renderer->videoHeight = 576;
  // Read after the switch and before the frame, so the final comparison covers exactly the events
  // the second frame could have added.
  const int32_t recorded = device.EventCount();
  // The parity chooses between pool ids 19 and 20 for the temporal output, so a frame of the other
  // parity would ask for a different row and the acquires would not match.
  counter = 0;  // the same frame's parity
  const FrameReport without = Frame(1);
  EXPECT_EQ(Markers(), markers);
  EXPECT_EQ(Acquires(), acquires);
  EXPECT_EQ(without.markers, withRecorder.markers);
  EXPECT_EQ(without.targetsUsed, withRecorder.targetsUsed);
  EXPECT_TRUE(without.Clean()) << without.heldTargets << " held, " << without.unbalancedMarkers << " unbalanced";
  EXPECT_EQ(renderer->Context()->ScopeDepth(), 0);
  EXPECT_EQ(renderer->Context()->GetBackBuffer(), nullptr);
  EXPECT_EQ(device.EventCount(), recorded) << "nothing reaches a recorder";
}

// Builds the expected rows in the order the view asks for them. The plain case has 28 rows. The
// second has 31: the debug row stands after {0x102, 57}, and the external and checkerboard rows
// close the list in that order.
TEST_F(ViewPassSequenceTest, PoolRequestsFollowTheTableOfTheSequence) {
  views.Clear();
  renderer->SetupViews(&views, false);
  struct Case {
    const char* name;
    uint32_t debugView;
    bool external;
    bool checkerboard;
    std::vector<Row> extra;  // rows the case adds, in their places below
  };
  const Row debug{1, 58};
  const Row scaledExternal{0x100 | 1, 125};
  const Row checkerboardOutput{0x20001, 19};
  for (const Case& c : {Case{"plain", 0, false, false, {}},
                        Case{"debug 10, external, checkerboard", 10, true, true, {}}}) {
    SCOPED_TRACE(c.name);
    // The answer, the device's output and the setting are all in place before View runs, and each
    // case writes all three, so nothing carries over from the case before.
    modules.answers.debugView = c.debugView;
    device.SetExternalOutput(c.external);
    GetRenderSettings().checkerboard = c.checkerboard;
    View(0);
    std::vector<Row> expected = {
        {0x4000001, 97}, {0x800004, 76}, {1, 77}, {0x400001, 78},             // 1
        {0x4000002, 70}, {0x4000002, 72}, {0x800004, 75}, {2, 68},            // 3
        {0x100 | 0x80001, 52}, {0x100 | 2, 57}};                              // 12
    // Added between the two fixed blocks and not at the end, since the comparison is by position.
    if (c.debugView == 10) expected.push_back(debug);
    // One row here depends on the frame: an even parity expects pool id 19 and an odd one 20. It
    // is taken from the view set that View draws, so the test holds for either.
    const std::vector<Row> rest = {
        {1, 65}, {1, 63},                                                     // 14
        {0x20001, 43}, {1, 104},                                              // 16: the job set
        {0x20001, 43}, {1, 104}, {0x80001, 105}, {0x80001, 79},               // 23
        {1, 66},                                                              // 26
        {2, 50}, {0x40002, 49},                                               // 28
        {0x20001, 43},                                                        // 31
        {0x20001, 17},                                                        // 34
        {0x20001, 19 + (views.frameParity & 1)},                              // 36
        {0x20001, 17},                                                        // 37
        {1, 46}, {0x20002, 16},                                               // 39
        {1, 47}};                                                             // 40
    expected.insert(expected.end(), rest.begin(), rest.end());
    if (c.external) expected.push_back(scaledExternal);
    if (c.checkerboard) expected.push_back(checkerboardOutput);
    EXPECT_EQ(ViewRows(), expected);
    EXPECT_EQ(journal.LastReport().refusedReleases, 0);
  }
}

// The default depth target slot is the front end's journal's: each view
// takes the pool's depth target 97 into it at its start, the particle
// layer's draws are handed it, and it is given back and the slot cleared
// at the view's end.
TEST_F(ViewPassSequenceTest, TheParticleLayerDrawsAgainstTheJournalsDefaultDepthTarget) {
  Frame(1);
  const void* acquired = nullptr;
  int32_t releases = 0, layerDraws = 0, elsewhere = 0;
  // Events are in the order they happened. The first acquire of 97 fixes the object, and releases
  // count only from there on. Objects are matched by address, so the release of another target is
  // not mistaken for this one.
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const RenderEvent& e = journal.Events()[i];
    if (e.kind == RenderEventKind::Acquire && e.b == 97 && acquired == nullptr) acquired = e.object;
    if (e.kind == RenderEventKind::Release && acquired != nullptr && e.object == acquired) ++releases;
  }
  ASSERT_NE(acquired, nullptr);
  EXPECT_EQ(journal.defaultDepthTarget, nullptr);
  EXPECT_EQ(releases, 1) << "given back at the view's end";
  // The draws are looked up in the device's log, not the journal's, and each one is sorted by
  // whether it was handed the very object acquired above.
  for (int32_t i = 0; i < device.EventCount(); ++i) {
    const RenderEvent& e = device.Events()[i];
    if (e.kind != RenderEventKind::ModuleStep || e.a != static_cast<uint32_t>(RenderStep::ParticleLayerDraw)) continue;
    (e.object == acquired ? layerDraws : elsewhere) += 1;
  }
  // At least one draw is required, or the zero below would hold for a frame in which the layer
  // never drew.
  EXPECT_GT(layerDraws, 0);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(ViewPassSequenceTest, AViewWithoutTheSceneBitOnlyClearsDepthInItsFirstPass) {
  views.Clear();
  // Only the scene bit is taken out of the main view's flags, so whatever differs from a main view
  // comes from that bit.
  views.AddView(&camera, MainViewFlags & ~ViewScene, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  View(0);
  const std::string markers = Markers();
  // This searches the digits anywhere in the text, so a longer id containing 16 would fail it too.
  // The check for 102 is narrower: rfind from position 0 matches only at the very start.
  EXPECT_EQ(markers.find("16"), std::string::npos);
  EXPECT_EQ(markers.find("124"), std::string::npos);
  EXPECT_EQ(markers.rfind("102", 0), 0u) << markers;
  for (const Row& row : Acquires()) {
    EXPECT_NE(row.second, 70u);
    EXPECT_NE(row.second, 68u);
  }
  int32_t jobs = 0;
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const RenderEvent& e = journal.Events()[i];
    if (e.kind == RenderEventKind::JobWork && (e.a == DepthSliceTag || e.a == GeometryPassTag || e.a == CascadePassTag)) {
      ++jobs;
    }
  }
  EXPECT_EQ(jobs, 0) << "no slices, geometry or cascade jobs";
  const FrameReport& report = journal.LastReport();
  EXPECT_TRUE(report.Clean()) << report.heldTargets << " held, " << report.refusedReleases << " refused, "
                              << report.unbalancedMarkers << " unbalanced, " << report.openScopes << " scopes";
}

TEST_F(ViewPassSequenceTest, ASlotViewStopsAfterTheTransparentBlockAndIsWrappedInMarker42) {
  // The extra view is added through a callback, as Frame builds the view set itself and the test
  // never fills it here.
  extraViews = [](ViewSet& set) { set.AddView(nullptr, MainViewFlags | ViewSlot, -1, 1.0f, 1.0f, 1, -1, -1, 255); };
  const FrameReport report = Frame(0);
  const FrameTree tree = Tree();
  const MarkerNode* slot = FindMarker(tree.roots, 42);
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->closed);
  const std::string inside = FormatMarkers(slot->children);
  EXPECT_EQ(inside.rfind("16,80,122,", 0), 0u) << inside;
  // The last eight characters are exactly the length of "18,46{6}". In the full main view the
  // markers 28 and 113 follow that text, and here nothing may.
  EXPECT_EQ(inside.substr(inside.size() - 8), "18,46{6}") << "no output steps after the transparent block";
  // Slot views come before the ordinary views.
  EXPECT_EQ(tree.roots[1].id, 42u);
  // Never a post target, and the slot targets serve as depth and colour.
  bool sawPost = false;
  // The search stops at the end of marker 42, because an ordinary view drawn afterwards may
  // rightly acquire the post target 46.
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const RenderEvent& e = journal.Events()[i];
    if (e.kind == RenderEventKind::Acquire && e.b == 46) sawPost = true;
    if (e.kind == RenderEventKind::EndMarker && e.a == 42) break;
  }
  EXPECT_FALSE(sawPost);
  EXPECT_TRUE(report.Clean()) << report.heldTargets << " held, " << report.refusedReleases << " refused, "
                              << report.unbalancedMarkers << " unbalanced, " << report.openScopes << " scopes";
}

// The combined target {1, 63} is acquired with 0 cascades as well as with 3, so later passes have
// it in both cases. Only the step that combines into it depends on the count.
TEST_F(ViewPassSequenceTest, CascadeResultIsAlwaysTheCombinedTargetButCombinesOnlyWithCascades) {
  for (int32_t cascades : {0, 3}) {
    SCOPED_TRACE(cascades);
    modules.answers.cascadeCounts[0] = cascades;
    views.Clear();
    renderer->SetupViews(&views, false);
    View(0);
    std::vector<Row> rows = Acquires();
    bool combinedAcquired = false;
    for (const Row& row : rows) combinedAcquired = combinedAcquired || row == Row{1, 63};
    EXPECT_TRUE(combinedAcquired);
    EXPECT_EQ(HasStep(RenderStep::CascadeCombine), cascades > 0);
    // Split masks of the jobs: 0x01, 0x06 and 0xF8 of the cascade bits.
    std::vector<uint32_t> masks;
    for (int32_t i = 0; i < journal.EventCount(); ++i) {
      const RenderEvent& e = journal.Events()[i];
      if (e.kind == RenderEventKind::JobWork && e.a == CascadePassTag) masks.push_back(e.c);
    }
    // Three cascades set bits 0 to 2, which is 0x07. Cut by the split masks this gives 0x01, 0x06
    // and nothing for 0xF8, so two jobs do work and the third records none.
    const std::vector<uint32_t> expectedMasks =
        cascades == 3 ? std::vector<uint32_t>{0x01, 0x06} : std::vector<uint32_t>{};
    EXPECT_EQ(masks, expectedMasks);
  }
}

TEST_F(ViewPassSequenceTest, TheQualityPresetSetsTheCascadesTheFrameDrawsAndTheEffectsResolution) {
  const char* const savedResolution = GetRenderSettings().effectsResolution;
  struct Case {
    int32_t tier;
    // The same three splits apply to each tier. Bits 0x01 leave one job, 0x03 leaves 0x01 and
    // 0x02, and 0x0F leaves 0x01, 0x06 and 0x08.
    std::vector<uint32_t> masks;  // the cascade jobs' bits of a split set
    int32_t effectsMode;
  } cases[] = {{0, {0x01}, 0}, {1, {0x01, 0x02}, 1}, {2, {0x01, 0x06, 0x08}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tier);
    // The preset writes the module answers as well as the settings, so it has to run before the
    // views are set up and drawn.
    ApplyQualityPreset(c.tier, &modules.answers);
    views.Clear();
    renderer->SetupViews(&views, false);
    View(0);
    std::vector<uint32_t> masks;
    for (int32_t i = 0; i < journal.EventCount(); ++i) {
      const RenderEvent& e = journal.Events()[i];
      if (e.kind == RenderEventKind::JobWork && e.a == CascadePassTag) masks.push_back(e.c);
    }
    EXPECT_EQ(masks, c.masks);
    EXPECT_EQ(EffectsResolutionMode(GetRenderSettings().effectsResolution), c.effectsMode);
  }
  // The settings outlive this test, so the resolution saved at the start is put back once the last
  // tier is done.
  GetRenderSettings().effectsResolution = savedResolution;
}

TEST_F(ViewPassSequenceTest, RenderPassJobsFinishInTheSequencesOrder) {
  views.Clear();
  renderer->SetupViews(&views, false);
  View(0);
  std::vector<uint32_t> finished;
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const RenderEvent& e = journal.Events()[i];
    // A finish event carries the job's tag in b, while the work events of the other tests carry it
    // in a.
    if (e.kind == RenderEventKind::JobFinish) finished.push_back(e.b);
  }
  // Repeated tags are separate jobs: three depth slices, three cascades and two scene splits among
  // the 17 finishes. ExtraScenePassTag comes twice, on either side of the full scene passes, so
  // its place matters as well as its count.
  const std::vector<uint32_t> expected = {
      DepthSliceTag,     DepthSliceTag,     DepthSliceTag,     GeometryPassTag,  GeometryPrePassTag,
      CascadePassTag,    CascadePassTag,    CascadePassTag,    SceneSplitPassTag, SceneSplitPassTag,
      SceneCPassTag,     SceneDPassTag,     ExtraScenePassTag, FullScenePassFTag, FullScenePassETag,
      ExtraScenePassTag, OpaqueClearPassTag};
  EXPECT_EQ(finished, expected);
}

TEST_F(ViewPassSequenceTest, TemporalOutputIsKeptAsTheNextFramesResolveSource) {
  Frame(1);
  ViewHistory* history = renderer->HistoryAt(0);
  ASSERT_NE(history, nullptr);
  Texture* firstOutput = history->outputTarget;
  ASSERT_NE(firstOutput, nullptr);
  // The pool id follows the counter: an odd value gives 20, an even one 19. The single hold is
  // what carries the target over to the next frame.
  EXPECT_EQ(firstOutput->poolId, 19u + (counter & 1));
  EXPECT_EQ(firstOutput->holdCount, 1);
  Frame(1);
  // The old pointer is read after the second frame, so the texture object has to outlive its last
  // hold. A hold still counted here would mean the resolve did not give its source back.
  EXPECT_EQ(firstOutput->holdCount, 0) << "consumed by the resolve of the next frame";
  Texture* secondOutput = renderer->HistoryAt(0)->outputTarget;
  ASSERT_NE(secondOutput, nullptr);
  EXPECT_NE(secondOutput, firstOutput);
  EXPECT_EQ(secondOutput->poolId, 19u + (counter & 1));
  // Without temporal AA the view keeps no output.
  GetRenderSettings().temporalAA = false;
  EXPECT_TRUE(Frame(1).Clean());
  EXPECT_EQ(renderer->HistoryAt(0)->outputTarget, nullptr);
}

TEST_F(ViewPassSequenceTest, AResolveTargetTakenWithoutAHoldIsNotGivenBack) {
  GetRenderSettings().resolveTarget = true;
  const FrameReport report = Frame(1);
  // A target the sequence took without a hold must not be released at the end. The journal counts
  // a release it refuses, so such a call would show here.
  EXPECT_EQ(report.refusedReleases, 0);
  EXPECT_TRUE(report.Clean());
}

TEST_F(ViewPassSequenceTest, RenderTextureViewsRenderAtTheirTextureSizeAndDrawNothingOnTheRecorder) {
  const int32_t slot = renderer->CreateRenderTextureSlot(256, 128);
  RenderCamera other;
  struct Case {
    const char* name;
    int32_t index;
    bool scaled;  // no destination: no size key of the slot's
  };
  for (const Case& c : {Case{"own slot", slot, false}, Case{"index out of range", 7, true}}) {
    SCOPED_TRACE(c.name);
    // The renderer keeps a pointer to this local entry. It is valid only within one pass of the
    // loop, so the next pass replaces it and the end of the test clears it.
    const RenderTextureCamera entry{&other, c.index};
    renderer->renderTextureCameras = &entry;
    renderer->renderTextureCameraCount = 1;
    const FrameReport report = Frame(0);
    EXPECT_TRUE(report.Clean());
    ASSERT_NE(FindMarker(Tree().roots, 45), nullptr);
    // The drawing device draws and shows the view: the recorder is given
    // no draw and no copy of it.
    EXPECT_EQ(CountOps(platform::ContextOp::DrawStrip), 0);
    EXPECT_EQ(CountOps(platform::ContextOp::DrawFullscreen), 0);
    // Follows the journal's push and pop of size keys, so that only a post target 46 acquired
    // between them is measured. The case with an index out of range has no slot to take a size
    // from and skips the width check.
    bool keyed = false;  // inside the render-texture view's size key
    for (int32_t i = 0; i < journal.EventCount(); ++i) {
      const RenderEvent& e = journal.Events()[i];
      if (e.kind == RenderEventKind::PushKey) keyed = true;
      if (e.kind == RenderEventKind::PopKey) keyed = false;
      if (keyed && e.kind == RenderEventKind::Acquire && e.b == 46 && !c.scaled) {
        EXPECT_EQ(static_cast<const Texture*>(e.object)->Width(), 256) << "the slot's size key";
      }
    }
    EXPECT_EQ(CountOps(platform::ContextOp::CopyTexture), 0);
  }
  renderer->renderTextureCameras = nullptr;
  renderer->renderTextureCameraCount = 0;
}

TEST_F(ViewPassSequenceTest, DebugViewsMapToCompositeModes) {
  struct Case {
    uint32_t view;
    uint32_t mode;
  };
  // The mapping has gaps: 35 gives 1, 37 to 39 give 2 to 4, 42 gives 5 and 48 to 51 give 6 to 9.
  // Views between those, such as 36, and unknown ones, such as 99, fall back to 0.
  for (const Case& c : {Case{35, 1}, Case{37, 2}, Case{38, 3}, Case{39, 4}, Case{42, 5}, Case{48, 6}, Case{49, 7},
                        Case{50, 8}, Case{51, 9}, Case{36, 0}, Case{0, 0}, Case{99, 0}}) {
    EXPECT_EQ(DebugCompositeMode(c.view), c.mode) << c.view;
  }
  // A render-texture view counts as debug view 0 whatever is selected.
  modules.answers.debugView = 35;
  views.Clear();
  views.AddView(&camera, RenderTextureViewFlags, -1, 1.0f, 1.0f, -1, -1, -1, 255);
  View(0);
  EXPECT_EQ(GetRenderFrameGlobals().debugCompositeMode, 0u);
  views.Clear();
  // The same selection with the main view gives mode 1. This shows that the 0 above came from the
  // kind of view and not from a selection that was never read.
  renderer->SetupViews(&views, false);
  View(0);
  EXPECT_EQ(GetRenderFrameGlobals().debugCompositeMode, 1u);
}

}  // namespace
}  // namespace engine::testing
