/*
 * Renders whole frames through the fixture and checks what the renderer does across a set of
 * views: overlay, view textures, render-texture slots, history and the video path. A test sets
 * options or the extraViews callback, calls Frame, then reads the journal's events for passes and
 * targets and the device's events for context operations. The renderer keeps slots, history and
 * video planes between frames, so those tests run further frames to see them reused or given back.
 * Hook lists and the scene are global and are undone by the test that changes them.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/events/engine_hooks.h"
#include "core/scene/scene.h"
#include "render/scenedraw/video_plane.h"
#include "tests/render/render_fixture.h"

namespace engine::testing {
namespace {

class FrameOverViewsTest : public RenderFixture {
 protected:
  // Flags and id must match in the same acquire, because one id can be acquired under different
  // flags.
  bool Acquired(uint32_t flags, uint32_t id) const {
    for (const auto& row : Acquires()) {
      if (row.first == flags && row.second == id) return true;
    }
    return false;
  }
  // Kind must be one of the job kinds, since the event's object is cast to a pass job before
  // anything else is read. A finish event carries the tag in its field b; for the others the job
  // itself is asked, so it has to be alive still when this is called.
  int32_t Jobs(RenderEventKind kind, uint32_t tag) const {
    int32_t n = 0;
    for (int32_t i = 0; i < journal.EventCount(); ++i) {
      const RenderEvent& e = journal.Events()[i];
      if (e.kind != kind) continue;
      const auto* job = static_cast<const RenderPassJob*>(e.object);
      n += (kind == RenderEventKind::JobFinish ? e.b : job->Tag()) == tag ? 1 : 0;
    }
    return n;
  }
  // Reads the device's events, not the journal's: stage marks are context operations.
  int32_t StageMarks(uint32_t value) const {
    int32_t n = 0;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      n += e.kind == RenderEventKind::ContextOp && e.op == platform::ContextOp::StageMark && e.a == value ? 1 : 0;
    }
    return n;
  }
};

TEST_F(FrameOverViewsTest, TheOverlayIsPreparedAndComposedOnlyWithFrameFlagBit0) {
  // On for both frames, so that frame flag bit 0 is the one difference between them.
  GetRenderSettings().pooledOverlay = true;
  Frame(0);
  EXPECT_EQ(Jobs(RenderEventKind::JobPrepare, OverlayPassTag), 0);
  EXPECT_FALSE(Acquired(0x800000, 74));
  EXPECT_EQ(StageMarks(9), 0);
  EXPECT_TRUE(journal.LastReport().Clean());

  const FrameReport report = Frame(1);
  EXPECT_EQ(Jobs(RenderEventKind::JobPrepare, OverlayPassTag), 1);
  EXPECT_EQ(Jobs(RenderEventKind::JobFinish, OverlayPassTag), 1);
  EXPECT_EQ(Jobs(RenderEventKind::JobSubmit, OverlayPassTag), 1) << "submitted by the main view only";
  EXPECT_TRUE(Acquired(0x800000, 74));
  EXPECT_TRUE(Acquired(0, 124));
  EXPECT_EQ(StageMarks(9), 1);
  EXPECT_TRUE(report.Clean());
}

TEST_F(FrameOverViewsTest, ExternalOutputSyncsTheQueuesAndComposesNothingOnTheRecorder) {
  GetRenderSettings().pooledOverlay = true;
  device.SetExternalOutput(true);
  Frame(1);
  const int32_t dispatches = CountOps(platform::ContextOp::Dispatch);
  std::vector<std::pair<uint32_t, uint32_t>> syncs;  // (side, id) of the syncs of the frame's end
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const RenderEvent& e = journal.Events()[i];
    if (e.kind == RenderEventKind::SyncBegin) syncs.emplace_back(e.b, e.c);
  }
  EXPECT_EQ(dispatches, 0) << "the drawing device's UI pass draws the overlay";
  // Compared as a sequence, so the order of the begins counts as well as their number. Ends are
  // not collected here.
  const std::vector<std::pair<uint32_t, uint32_t>> expected = {{0, 9}, {1, 10}, {1, 1}};
  EXPECT_EQ(syncs, expected);
  EXPECT_TRUE(journal.LastReport().Clean());
}

// What the view-texture hooks heard, in order.
std::string g_viewTextureCalls;
// The hooks are plain functions with no context, so all four append to one global string, which
// keeps their order across the different hook lists.
void RecordAttach(void* attachment) {
  const auto* a = static_cast<const ViewTextureAttachment*>(attachment);
  g_viewTextureCalls += "attach(" + std::to_string(a->mask) + ") ";
}
void RecordAssign(int32_t passes) { g_viewTextureCalls += "assign(" + std::to_string(passes) + ") "; }
void RecordRender(int32_t pass) { g_viewTextureCalls += "render(" + std::to_string(pass) + ") "; }
// Without a trailing space, as this is expected to be the last step; anything called after it
// would show up glued to the word.
void RecordReset() { g_viewTextureCalls += "reset"; }

TEST_F(FrameOverViewsTest, TheFrameAttachesShownViewTextureNodesAssignsRendersEachViewAndResets) {
  ModelResource resource;
  resource.nodes.resize(3);
  for (ModelNodeTemplate& node : resource.nodes) node.hasMesh = true;
  ModelInstance* model = GetGlobalScene()->CreateModelInstance(&resource, Matrix4{}, false);
  ASSERT_NE(model, nullptr);
  model->flagsA |= ModelInstance::VisibleBit;
  // One of three nodes gets the bit, so exactly one attach is expected although the whole model is
  // visible.
  model->Nodes().At(1)->SetStateFlags(ViewTextureShowNodeBit, true);
  ASSERT_TRUE(AppendHookFunction(ViewTextureAttachHooks(), &RecordAttach));
  ASSERT_TRUE(AppendHookFunction(ViewTextureAssignHooks(), &RecordAssign));
  ASSERT_TRUE(AppendHookFunction(ViewTextureRenderHooks(), &RecordRender));
  ASSERT_TRUE(AppendHookFunction(ViewTextureResetHooks(), &RecordReset));
  // The added view makes two with the main one, which is where assign(2) and the two render calls
  // come from.
  extraViews = [](ViewSet& set) { set.AddView(nullptr, MainViewFlags, -1, 1.0f, 1.0f, 0, -1, -1, 255); };

  g_viewTextureCalls.clear();
  EXPECT_TRUE(Frame(1).Clean());
  EXPECT_EQ(views.viewCount, 2u);
  EXPECT_EQ(g_viewTextureCalls, "attach(3) assign(2) render(0) render(1) reset");

  // A hidden model's nodes show nothing; the other steps still run.
  model->flagsA &= ~ModelInstance::VisibleBit;
  g_viewTextureCalls.clear();
  Frame(1);
  EXPECT_EQ(g_viewTextureCalls, "assign(2) render(0) render(1) reset");

  // The lists outlive the fixture. Left in place, these functions would be called by the frames of
  // later tests.
  RemoveFirstHookFunction(ViewTextureAttachHooks(), &RecordAttach);
  RemoveFirstHookFunction(ViewTextureAssignHooks(), &RecordAssign);
  RemoveFirstHookFunction(ViewTextureRenderHooks(), &RecordRender);
  RemoveFirstHookFunction(ViewTextureResetHooks(), &RecordReset);
  // Done while the local resource that the model was created from still exists.
  GetGlobalScene()->RemoveObject(model);
}

TEST_F(FrameOverViewsTest, ViewsRenderInTheOrderRenderTextureSlotThenOrdinary) {
  const int32_t slot = renderer->CreateRenderTextureSlot(128, 128);
  // Static because the renderer is left pointing at the entry when the test body ends. The entry
  // is filled anew on each run, as the slot comes from that run's renderer.
  static RenderCamera other;
  static RenderTextureCamera entry;
  entry = {&other, slot};
  renderer->renderTextureCameras = &entry;
  renderer->renderTextureCameraCount = 1;
  extraViews = [](ViewSet& set) { set.AddView(nullptr, MainViewFlags | ViewSlot, -1, 1.0f, 1.0f, 0, -1, -1, 255); };
  GetRenderSettings().outputScaling = true;  // the main view's output blit step
  const FrameReport report = Frame(1);
  EXPECT_TRUE(report.Clean());
  const std::string markers = Markers();
  const size_t textureView = markers.find("45");
  // The brace restricts the search to a marker 42 that has children.
  const size_t slotView = markers.find("42{");
  const size_t mainOutput = markers.find("28");
  ASSERT_NE(textureView, std::string::npos);
  ASSERT_NE(slotView, std::string::npos);
  ASSERT_NE(mainOutput, std::string::npos);
  // A reverse search limited to position 0 succeeds only if the text begins with this marker.
  EXPECT_EQ(markers.rfind("125,", 0), 0u);
  EXPECT_LT(textureView, slotView);
  EXPECT_LT(slotView, mainOutput);
}

TEST_F(FrameOverViewsTest, ARenderTextureSlotReleasedWhileItsViewRendersGoesInALaterFrame) {
  const int32_t slot = renderer->CreateRenderTextureSlot(64, 32);
  const uint64_t key = RenderTextureSizeKey(64, 32);
  RenderCamera other;
  const RenderTextureCamera entry{&other, slot};
  renderer->renderTextureCameras = &entry;
  renderer->renderTextureCameraCount = 1;
  // Asked for before the frame, while a camera still renders into the slot, so the release has to
  // be put off.
  renderer->RequestRenderTextureRelease(slot);
  Frame(1);  // the set-up marks the slot pending: it stays this frame
  EXPECT_NE(renderer->renderTextureSlots.At(slot)->texture, nullptr);
  EXPECT_TRUE(journal.Pool()->HasKey(key));
  // With no camera using the slot, the next frame carries out the release, and the size key leaves
  // the pool along with the texture. It also keeps the renderer from reading the local entry
  // again.
  renderer->renderTextureCameraCount = 0;
  Frame(1);
  EXPECT_EQ(renderer->renderTextureSlots.At(slot)->texture, nullptr);
  EXPECT_FALSE(journal.Pool()->HasKey(key));
  EXPECT_EQ(renderer->CreateRenderTextureSlot(16, 16), slot) << "the index is reused";
}

TEST_F(FrameOverViewsTest, SlotTargetsStayBoundedWithManyViewsAndOddSlots) {
  TurnEveryOptionOn(GetRenderSettings());
  extraViews = [](ViewSet& set) {
    // The main-output bit is taken out so that these views do not act as a second main view.
    for (int32_t i = 0; i < 4; ++i) set.AddView(nullptr, MainViewFlags & ~ViewMainOutput, -1, 1.0f, 1.0f, -1, -1, -1, 255);
    set.AddView(nullptr, MainViewFlags | ViewSlot, -1, 1.0f, 1.0f, 5, -1, -1, 255);
    set.AddView(nullptr, MainViewFlags | ViewSlot, -1, 1.0f, 1.0f, 1, -1, -1, 255);
  };
  // Several frames, because a target left over from one would show in the report of a later one.
  for (int32_t frame = 0; frame < 3; ++frame) {
    const FrameReport report = Frame(1);
    EXPECT_TRUE(report.Clean()) << "frame " << frame << ": " << report.heldTargets << " held, "
                                << report.refusedReleases << " refused";
  }
  // The main view, four ordinary views and two slot views make seven, each with a history of its
  // own. Slot targets do not grow like that: slot 5 falls on index 1, and -1, meaning no slot, on
  // index 0.
  EXPECT_EQ(renderer->HistoryCount(), 7);
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(renderer->SlotTargetsAt(i).colour, nullptr) << "released at the end";
  EXPECT_EQ(SlotTargetIndex(5), 1);
  EXPECT_EQ(SlotTargetIndex(-1), 0);
}

TEST_F(FrameOverViewsTest, HistoryOfViewsThatAreGoneIsGivenBack) {
  // Makes the views keep their output for the next frame, which gives the history something to
  // hold.
  GetRenderSettings().temporalAA = true;
  extraViews = [](ViewSet& set) { set.AddView(nullptr, MainViewFlags & ~ViewMainOutput, -1, 1.0f, 1.0f, -1, -1, -1, 255); };
  Frame(1);
  Texture* kept = renderer->HistoryAt(1)->outputTarget;
  ASSERT_NE(kept, nullptr);
  // One id gives one target within a frame: both views keep the same output.
  EXPECT_EQ(kept, renderer->HistoryAt(0)->outputTarget);
  // One hold for each of the two views sharing it, so the target is free only after both have let
  // go.
  EXPECT_EQ(kept->holdCount, 2);
  extraViews = nullptr;
  EXPECT_TRUE(Frame(1).Clean());
  EXPECT_EQ(renderer->HistoryAt(1)->outputTarget, nullptr);
  // The hold of the view that is gone was given back, and the main view has let go of this target
  // as well.
  EXPECT_EQ(kept->holdCount, 0);
}

TEST_F(FrameOverViewsTest, TheMainViewEndsQueueSync10EveryFrame) {
  Frame(1);
  int32_t ends = 0;
  for (int32_t i = 0; i < journal.EventCount(); ++i) {
    const RenderEvent& e = journal.Events()[i];
    // Ends are counted alone, because the journal records syncs without pairing them.
    ends += e.kind == RenderEventKind::SyncEnd && e.c == 10 ? 1 : 0;
  }
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(journal.LastReport().Clean()) << "an unmatched sync is no fault";
}

// A player under the test's control: finished is set by hand, while stopped is set when the
// renderer calls Stop. The planes and the scale passed to the decoder are kept for checking after
// the frame.
class FakeVideo : public VideoFrameSource {
 public:
  bool Finished() const override { return finished; }
  bool Stopped() const override { return stopped; }
  void Stop() override { stopped = true; }
  void DecodeFrame(platform::CommandContext*, uint32_t, VideoPlane* const planes[4], const float scale[2]) override {
    ++decoded;
    for (int32_t i = 0; i < 4; ++i) seen[i] = planes[i];
    scaleSeen = scale[0] == 1.0f && scale[1] == 1.0f;
  }
  bool finished = false;
  bool stopped = false;
  int32_t decoded = 0;
  VideoPlane* seen[4] = {};
  bool scaleSeen = false;
};

TEST_F(FrameOverViewsTest, TheVideoFrameDrawsTheDecodedPlanesUntilThePlayerFinishes) {
  renderer->RenderVideoFrame();  // no player: nothing
  FakeVideo video;
  renderer->videoPlayer = &video;
  renderer->videoWidth = 64;
  renderer->videoHeight = 32;
  const int32_t textures = platform::GetTextureRegister()->TextureCount();
  // RenderVideoFrame is called directly here, so the test opens and closes the frame around it
  // itself.
  BeginFrame(1);
  renderer->RenderVideoFrame();
  EndFrame();
  ASSERT_EQ(renderer->videoPlaneCount, 4);
  EXPECT_EQ(platform::GetTextureRegister()->TextureCount(), textures) << "the planes are the renderer's CPU planes";
  EXPECT_EQ(video.decoded, 1);
  EXPECT_TRUE(video.scaleSeen);
  EXPECT_EQ(video.seen[0]->Width(), 64);
  // Planes 1 and 2 are half the size of the video in both directions, 32 by 16 for 64 by 32, while
  // 0 and 3 have the full size.
  EXPECT_EQ(video.seen[1]->Width(), 32);
  EXPECT_EQ(video.seen[2]->Height(), 16);
  EXPECT_EQ(video.seen[3]->Height(), 32);
  EXPECT_EQ(CountOps(platform::ContextOp::DrawStrip), 0) << "the drawing device draws it";
  // What the GPU's frame shows: the output's width, the planes' height in
  // the middle of the output's.
  EXPECT_TRUE(renderer->videoFrameDrawn);
  // Whole-number division, converted afterwards: an output 360 high gives 180 - 16 = 164, and the
  // picture ends at 196. The rectangle is left, top, right, bottom.
  const float top = static_cast<float>(renderer->OutputHeight() / 2 - 32 / 2);
  const float rect[4] = {0.0f, top, static_cast<float>(renderer->OutputWidth()), top + 32.0f};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(renderer->videoRect[i], rect[i]) << i;
  const VideoPlane* first = renderer->videoPlanes[0];
  BeginFrame(2);
  renderer->RenderVideoFrame();
  EndFrame();
  // The same pointer in the second frame shows that the planes were kept, not made again.
  EXPECT_EQ(renderer->videoPlanes[0], first) << "the planes are made once";
  video.finished = true;
  BeginFrame(3);
  renderer->RenderVideoFrame();
  EndFrame();
  EXPECT_TRUE(video.stopped);
  // Two decodes for the first two frames; the third finds the player finished, stops it and does
  // not decode.
  EXPECT_EQ(video.decoded, 2);
  EXPECT_FALSE(renderer->videoFrameDrawn) << "a finished video's frame draws no picture";
  // The path for a finished video must also close the scopes it opened in the journal.
  EXPECT_EQ(journal.LastReport().openScopes, 0);
  // An ordinary frame destroys the planes.
  renderer->videoPlayer = nullptr;
  Frame(1);
  EXPECT_EQ(renderer->videoPlaneCount, 0);
  EXPECT_FALSE(renderer->videoFrameDrawn);
}

}  // namespace
}  // namespace engine::testing
