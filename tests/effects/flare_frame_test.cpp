#include "effects/runtime/flare_frame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/jobs/frame_tick.h"
#include "core/objects/object_removal.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/entry_table_instance.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/flare_module.h"
#include "engine/jobs/core_job.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "render/frame/render_camera.h"
#include "render/frame/render_settings.h"
#include "render/frame/renderer.h"
#include "render/frame/view_set.h"
#include "render/scene/culling_set.h"
#include "render/scene/model_instance.h"
#include "render/scene/render_pass_jobs.h"

#include "tests/support/effect_recorder.h"

namespace engine {
namespace {

using platform::ContextOp;
using platform::RenderEvent;
using platform::RenderEventKind;

// A sprite that counts its updates and keeps the frame time it was given.
class CountingSprite : public FlareSprite {
 public:
  void UpdateValues(FlareInstance* flare, int32_t element, const FlareView& view, int32_t viewIndex, float strengthB,
                    float strengthA, float frameTime) override {
    updates.fetch_add(1, std::memory_order_relaxed);
    lastFrameTime = frameTime;
    FlareSprite::UpdateValues(flare, element, view, viewIndex, strengthB, strengthA, frameTime);
  }
  std::atomic<int32_t> updates{0};
  float lastFrameTime = -1.0f;
};

CountingSprite* AddFlare(FlareManager* manager, const Float3& position) {
  FlareInstance* flare = manager->CreateInstance();
  flare->position = position;
  flare->flags |= FlareEnabled;
  flare->placementSettings.flareRadius = 0.05f;  // a few pixels: measured often
  flare->SizeViewRecords(1);
  auto* sprite = new CountingSprite();
  flare->elements.push_back(new TrackHolder());
  flare->elements.back()->Reset(sprite);
  return sprite;
}

// A renderer over the recording device with two views and the flare modules
// in front of its plain ones.
class FlareFrameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = GetRenderSettings();
    previousDevice_ = platform::SetRenderDevice(&device);
    manager = CreateFlareManager();
    renderer = std::make_unique<Renderer>(&device, &views, GetModuleRenderPassJobs());
    plain = renderer->Modules();
    camera.SetPosition({0.0f, 0.0f, -10.0f});
    camera.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    second.SetPosition({2.0f, 0.0f, -10.0f});
    second.LookAlong({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    second.UpdateMatrices();
    renderer->activeCamera = &camera;
    renderer->Start(nullptr);
    ASSERT_TRUE(InstallFlareRendering(renderer.get()));
    frame_.device = &device;
    SetEffectDrawTarget(&frame_);
  }
  void TearDown() override {
    SetEffectDrawTarget(nullptr);
    RemoveFlareRendering();
    renderer->Stop();
    renderer.reset();
    ReleaseFlareManager();
    platform::SetRenderDevice(previousDevice_);
    GetRenderSettings() = savedSettings_;
  }

  void Frame() {
    device.BeginFrame(++counter);
    views.Clear();
    renderer->SetupViews(&views, false);
    const int32_t index = views.AddView(&second, MainViewFlags & ~ViewMainOutput, -1, 1.0f, 1.0f, -1, -1, -1, 255);
    if (ViewRecord* view = views.View(index)) view->UpdateFromCamera(second);
    renderer->RenderFrame(1);
    device.EndFrame();
  }
  // The positions of the recorded events: quad draws, and the module steps
  // of post colour.
  std::vector<int32_t> Find(ContextOp op, int32_t view = -1) const {
    std::vector<int32_t> found;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      if (e.kind == RenderEventKind::ContextOp && e.op == op && (view < 0 || e.a == static_cast<uint32_t>(view))) {
        found.push_back(i);
      }
    }
    return found;
  }
  std::vector<int32_t> Steps(RenderStep step) const {
    std::vector<int32_t> found;
    for (int32_t i = 0; i < device.EventCount(); ++i) {
      const RenderEvent& e = device.Events()[i];
      if (e.kind == RenderEventKind::ModuleStep && e.a == static_cast<uint32_t>(step)) found.push_back(i);
    }
    return found;
  }

  platform::RenderDevice device{1280, 720};
  ViewSet views;
  RenderCamera camera;
  RenderCamera second;
  std::unique_ptr<Renderer> renderer;
  RenderModules* plain = nullptr;
  FlareManager* manager = nullptr;
  uint32_t counter = 0;
  // The flares issued to the frame, and the recorder's event count at each.
  struct IssuedFlares : EffectRecorder {
    const platform::RenderDevice* device = nullptr;
    std::vector<int32_t> at;
    std::vector<int32_t> queryAt;
    bool Flare(EffectFlare flare) override {
      at.push_back(device->EventCount());
      return EffectRecorder::Flare(std::move(flare));
    }
    bool FlareQuery(const EffectFlareQuery& query) override {
      queryAt.push_back(device->EventCount());
      return EffectRecorder::FlareQuery(query);
    }
    // The recorder's positions of the view's queries issued.
    std::vector<int32_t> QueriesOf(int32_t view) const {
      std::vector<int32_t> found;
      for (size_t k = 0; k < flareQueries.size(); ++k) {
        if (flareQueries[k].view == view) found.push_back(queryAt[k]);
      }
      return found;
    }
    void Clear() {
      flares.clear();
      at.clear();
      flareQueries.clear();
      queryAt.clear();
    }
  } frame_;

 private:
  RenderSettings savedSettings_;
  platform::RenderDevice* previousDevice_ = nullptr;
};

TEST_F(FlareFrameFixture, ThreeFlaresInTwoViewsAreUpdatedOnceQueriedInBothAndDrawnAfterTheirReadBack) {
  CountingSprite* sprites[3] = {AddFlare(manager, {0, 0, 0}), AddFlare(manager, {1, 0, 5}), AddFlare(manager, {-1, 1, 2})};
  FlareRenderModules* modules = InstalledFlareModules();
  ASSERT_NE(modules, nullptr);
  EXPECT_EQ(renderer->Modules(), modules);

  bool queried[2] = {};
  bool readBack[2] = {};
  int32_t issued[2] = {};
  for (int32_t frame = 1; frame <= 8; ++frame) {
    frame_.Clear();
    Frame();
    const FlareRenderModules::FrameCounts counts = modules->LastFrame();
    EXPECT_EQ(counts.updated, 3) << frame;
    for (CountingSprite* sprite : sprites) EXPECT_EQ(sprite->updates.load(), 2 * frame) << frame;  // once per view
    for (int32_t v = 0; v < 2; ++v) {
      queried[v] = queried[v] || !frame_.QueriesOf(v).empty();
      EXPECT_EQ(static_cast<int32_t>(frame_.QueriesOf(v).size()), counts.views[v].issued);
      readBack[v] = readBack[v] || counts.views[v].readBack > 0;
    }
    // Each view takes its three quads in its post-colour step, after that
    // step's read-back, and issues its visible flares to the frame before
    // the step reaches the modules behind; nothing is drawn on the recorder.
    EXPECT_EQ(counts.views[0].drawn, 3);
    EXPECT_EQ(counts.views[1].drawn, 3);
    EXPECT_TRUE(Find(ContextOp::DrawVertices).empty());
    const std::vector<int32_t> postColour = Steps(RenderStep::PostColour);
    ASSERT_EQ(postColour.size(), 2u);
    for (size_t k = 0; k < frame_.flares.size(); ++k) {
      const int32_t v = frame_.flares[k].view;
      ASSERT_TRUE(v == 0 || v == 1);
      EXPECT_LE(frame_.at[k], postColour[v]) << frame;
      if (v == 1) {
        EXPECT_GT(frame_.at[k], postColour[0]) << frame;
      }
      ++issued[v];
    }
    // The queries of a view come after its drawing, to be read in the next frame.
    for (int32_t v = 0; v < 2; ++v) {
      for (int32_t at : frame_.QueriesOf(v)) EXPECT_GT(at, postColour[v]);
    }
  }
  EXPECT_TRUE(queried[0] && queried[1]);
  EXPECT_TRUE(readBack[0] && readBack[1]);
  EXPECT_GT(issued[0], 0);
  EXPECT_GT(issued[1], 0);
  EXPECT_EQ(modules->LastFrame().views[0].queried, 3);  // every flare within the spread of its queries
}

TEST_F(FlareFrameFixture, EachViewOfAFrameReachesTheListedEntryTableStates) {
  // A distance curve that gives the distance itself: the entry keeps the
  // factor of the last view measured, the second camera's.
  EntryTableState state;
  auto* curve = new KeyframeCurve();
  curve->keys = {{0.0f, 0.0f}, {100.0f, 100.0f}};
  state.distanceCurves.curveA = KeyframeCurveRef::Adopt(curve);
  state.floatTripleB.coefD = 1.0f;
  state.entries.resize(1);
  AddEntryTableState(&state);
  Frame();
  RemoveEntryTableState(&state);
  EXPECT_NEAR(state.entries[0].viewFactorA, Length(Float3{2.0f, 0.0f, -10.0f}), 1e-3f);
  EXPECT_EQ(state.entries[0].viewFactorB, 1.0f);
  EXPECT_NE(state.areaFrame, 0u);
  EXPECT_GT(state.areaWidth, 0.0f);
  // Unlisted, the next frame leaves it.
  state.entries[0].viewFactorA = -1.0f;
  Frame();
  EXPECT_EQ(state.entries[0].viewFactorA, -1.0f);
}

TEST_F(FlareFrameFixture, FrozenFramesUpdateWithNoTimeAndReducedFramesSubmitNoJob) {
  CountingSprite* sprite = AddFlare(manager, {0, 0, 0});
  FlareRenderModules* modules = InstalledFlareModules();
  struct Case {
    uint32_t mode;
    int32_t updated;
    bool zeroTime;
  };
  for (const Case& c : {Case{FrameModeRenderB, 1, true}, Case{FrameModePaused, 1, true}, Case{FrameModeReduced, 0, false}}) {
    sprite->lastFrameTime = -1.0f;
    SetFlags(&FrameModeFlags, c.mode);
    Frame();
    ClearFlags(&FrameModeFlags, c.mode);
    EXPECT_EQ(modules->LastFrame().updated, c.updated) << c.mode;
    // Frozen: updated with no time; reduced: not updated at all.
    EXPECT_EQ(sprite->lastFrameTime, c.zeroTime ? 0.0f : -1.0f) << c.mode;
  }
}

TEST_F(FlareFrameFixture, WithoutAManagerTheStepsOnlyPassOnAndRemovalGivesThePlainModulesBack) {
  ReleaseFlareManager();
  manager = nullptr;
  Frame();
  EXPECT_TRUE(Find(ContextOp::DrawVertices).empty());
  EXPECT_EQ(Steps(RenderStep::PostColour).size(), 2u);  // the plain modules still get the step
  EXPECT_FALSE(InstallFlareRendering(renderer.get()));   // once per renderer
  RemoveFlareRendering();
  EXPECT_EQ(renderer->Modules(), plain);
  EXPECT_EQ(InstalledFlareModules(), nullptr);
  EXPECT_FALSE(InstallFlareRendering(nullptr));
  ASSERT_TRUE(InstallFlareRendering(renderer.get()));  // for the fixture's removal
}

// The flare module without a renderer still starts; its shutdown takes the
// flare steps out of a renderer that has them.
TEST_F(FlareFrameFixture, TheModuleStartsWithoutARendererAndItsShutdownRemovesTheSteps) {
  RemoveFlareRendering();
  ASSERT_TRUE(FlareModule::Init());  // no scene front end here: nothing installed
  EXPECT_EQ(InstalledFlareModules(), nullptr);
  EXPECT_EQ(renderer->Modules(), plain);
  ASSERT_TRUE(InstallFlareRendering(renderer.get()));
  AddFlare(GetFlareManager(), {0, 0, 0});
  Frame();
  EXPECT_EQ(InstalledFlareModules()->LastFrame().updated, 1);
  FlareModule::Shutdown();
  EXPECT_EQ(InstalledFlareModules(), nullptr);
  EXPECT_EQ(renderer->Modules(), plain);
  EXPECT_EQ(GetFlareManager(), nullptr);
  Frame();  // no flare step runs
  EXPECT_TRUE(Find(ContextOp::DrawVertices).empty());
  manager = CreateFlareManager();
  ASSERT_TRUE(InstallFlareRendering(renderer.get()));
}

// A sprite that holds the update job inside its update until told to go on,
// and reads its flare's source model there.
class HoldingSprite : public FlareSprite {
 public:
  void UpdateValues(FlareInstance* flare, int32_t element, const FlareView& view, int32_t viewIndex, float strengthB,
                    float strengthA, float frameTime) override {
    if (flare->attachSource != nullptr) sourceX = flare->attachSource->world.GetTranslation().x;
    inside.store(true);
    while (!release.load()) std::this_thread::yield();
    FlareSprite::UpdateValues(flare, element, view, viewIndex, strengthB, strengthA, frameTime);
  }
  std::atomic<bool> inside{false};
  std::atomic<bool> release{false};
  float sourceX = 0.0f;
};

ModelInstance* g_removedModel = nullptr;
EffectOwner* g_removedOwner = nullptr;
ModelInstance* RemovedOwnerModel(EffectOwner* owner) { return owner == g_removedOwner ? g_removedModel : nullptr; }

// An owner removed while the job runs waits for the job to end; then its
// flare lets go of the model, and only then is the model freed.
TEST(FlareUpdateJob, AnOwnerRemovedDuringTheJobWaitsForIt) {
  FlareManager* manager = CreateFlareManager();
  EffectOwnerHooks hooks;
  hooks.modelOf = &RemovedOwnerModel;
  const EffectOwnerHooks previous = SetEffectOwnerHooks(hooks);
  int object = 0;
  g_removedOwner = reinterpret_cast<EffectOwner*>(&object);
  g_removedModel = new ModelInstance(1);
  g_removedModel->world.SetTranslation({3, 0, 0});
  FlareInstance* flare = manager->CreateInstance();
  flare->position = {3, 0, 10};
  flare->SizeViewRecords(1);
  auto* sprite = new HoldingSprite();
  flare->elements.push_back(new TrackHolder());
  flare->elements.back()->Reset(sprite);
  flare->Attach(g_removedModel, nullptr, false);

  FlareViewSet views;
  int32_t counter = 0;
  std::thread job([&] { manager->UpdateInstances(views, &counter, 0.016f, 1); });
  while (!sprite->inside.load()) std::this_thread::yield();
  std::atomic<bool> removed{false};
  std::thread removal([&] {
    ObjectRemovalListeners::Notify(reinterpret_cast<CompositeObject*>(&object));
    delete g_removedModel;  // the object model frees the model after its listeners
    g_removedModel = nullptr;
    removed.store(true);
  });
  EXPECT_FALSE(removed.load());  // the job holds the flare lock
  sprite->release.store(true);
  job.join();
  removal.join();
  EXPECT_EQ(sprite->sourceX, 3.0f);  // read while the model was whole
  EXPECT_EQ(flare->attachSource, nullptr);
  SetEffectOwnerHooks(previous);
  g_removedOwner = nullptr;
  ReleaseFlareManager();
}

// The job on eight workers: every one of 2,000 flares is updated exactly
// once a frame.
TEST(FlareUpdateJob, EightWorkersUpdateEveryFlareOnceAFrame) {
  FlareManager* manager = CreateFlareManager();
  std::vector<CountingSprite*> sprites;
  for (int32_t i = 0; i < 2000; ++i) {
    sprites.push_back(AddFlare(manager, Float3{static_cast<float>(i % 50), 0.0f, 20.0f + static_cast<float>(i / 50)}));
  }
  {
    ThreadPool pool("flare test", 8, 0, 64, -1, 0, false);
    FlareUpdateJob job(&pool);
    FlareViewSet views;
    for (int32_t frame = 1; frame <= 3; ++frame) {
      manager->ResetQuadBatches();
      job.Submit(manager, views, 1.0f / 60.0f, static_cast<uint32_t>(frame));
      job.Wait();
      EXPECT_EQ(job.Workers(), 8);
      EXPECT_EQ(job.Updated(), 2000);
      EXPECT_EQ(manager->QueuedQuads(0), 2000);  // one quad each, none lost between the workers' lists
      int32_t wrong = 0;
      for (CountingSprite* sprite : sprites) wrong += sprite->updates.load() != frame ? 1 : 0;
      EXPECT_EQ(wrong, 0) << frame;
    }
  }
  ReleaseFlareManager();
}

}  // namespace
}  // namespace engine
