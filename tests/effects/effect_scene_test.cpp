// The run's effect scene as the start world shows it: its effects play
// where the world's lamp and fire are, its test bench stays away unless
// asked for, and its scorches live by their fade curve, never more of them
// than their lifetime allows (and never more than the manager holds).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/globals/test_bench_setting.h"
#include "effects/decals/decal_demo.h"
#include "effects/decals/decal_frame_draws.h"
#include "effects/decals/decal_manager.h"
#include "effects/particles/particle_update_job.h"
#include "effects/ribbons/ribbon_effect.h"
#include "effects/ribbons/ribbon_renderer.h"
#include "effects/ribbons/trail_effect.h"
#include "effects/runtime/effect_owner.h"
#include "effects/runtime/effect_scene_sources.h"
#include "effects/runtime/effect_system.h"
#include "effects/runtime/effects_demo.h"
#include "effects/runtime/flare_manager.h"
#include "effects/runtime/flare_module.h"
#include "engine/script/script_environment.h"
#include "platform/render/render_device.h"
#include "platform/scriptvm/script_vm.h"
#include "render/scenedraw/effect_draws.h"
#include "tests/support/effect_recorder.h"
#include "views/view_registry.h"

namespace engine {
namespace {

// The test bench's setting as each test leaves it: off.
class TestBench {
 public:
  explicit TestBench(bool shown) { SetTestBenchShown(shown); }
  ~TestBench() { SetTestBenchShown(false); }
  TestBench(const TestBench&) = delete;
  TestBench& operator=(const TestBench&) = delete;
};

// The places a world hands over, away from the scene's own.
const Float3 WorldLamp{12.0f, 2.7f, -5.0f};
const Float3 WorldFoot{12.0f, 0.0f, -5.0f};
const Float3 WorldFire{-6.0f, 0.35f, 9.0f};

class EffectScene : public ::testing::Test {
 protected:
  void SetUp() override {
    previousEnvironment_ = SetScriptEnvironment(&environment_);
    ASSERT_TRUE(EffectSystem::Init());
    ASSERT_TRUE(FlareModule::Init());
    SetEffectSceneLamp(WorldLamp, WorldFoot);
    SetEffectSceneFire(WorldFire);
    StartParticleUpdateJob(nullptr);
    // The effects find their owners' places through the object model.
    InstallObjectOwnerHooks();
  }
  void TearDown() override {
    StopEffectsDemo(false);
    StopParticleUpdateJob();
    RemoveObjectOwnerHooks();
    ResetEffectSceneSources();
    FlareModule::Shutdown();
    EffectSystem::Shutdown();
    SetScriptEnvironment(previousEnvironment_);
  }

  // A frame: the scene's step, then the particles' update as the frame's
  // jobs run it (the emitters take their owners' places there).
  void Frame() {
    StepEffectsDemo(1.0f / 60.0f);
    ParticleUpdateJob* job = GetParticleUpdateJob();
    ASSERT_NE(job, nullptr);
    job->PrepareFrame();
    for (int32_t i = 0; i < job->TotalCount(); ++i) job->RunItem(i);
  }

  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previousEnvironment_ = nullptr;
};

TEST_F(EffectScene, TheLampsAndTheFiresEffectsPlayWhereTheWorldDrawsThemAndNoTestFlareStands) {
  struct Case {
    bool testBench;
    int32_t rowFlares;
  };
  for (const Case& c : {Case{false, 0}, Case{true, 11}}) {
    const TestBench bench(c.testBench);
    ASSERT_TRUE(StartEffectsDemo());
    for (int32_t frame = 0; frame < 30; ++frame) Frame();
    const EffectsDemoPlaces places = EffectsDemoState();
    // Every emitter of the lamp's system at its light, the smoke's at the
    // fire, far apart as the world placed them.
    EXPECT_GE(places.sparksFromLamp, 0.0f) << c.testBench;
    EXPECT_LT(places.sparksFromLamp, 0.1f) << c.testBench;
    EXPECT_GE(places.smokeFromFire, 0.0f) << c.testBench;
    EXPECT_LT(places.smokeFromFire, 0.1f) << c.testBench;
    EXPECT_EQ(places.rowFlares, c.rowFlares) << c.testBench;
    // The manager holds the lamp's own flare and the row's, nothing else.
    ASSERT_NE(GetFlareManager(), nullptr);
    EXPECT_EQ(GetFlareManager()->InstanceCount(), 1 + c.rowFlares) << c.testBench;
    StopEffectsDemo(false);
  }
}

TEST_F(EffectScene, WithoutAWorldTheSceneKeepsItsOwnPlaces) {
  ResetEffectSceneSources();
  const EffectSceneSources own = GetEffectSceneSources();
  EXPECT_FALSE(own.lampFromWorld);
  EXPECT_FALSE(own.fireFromWorld);
  ASSERT_TRUE(StartEffectsDemo());
  for (int32_t frame = 0; frame < 3; ++frame) Frame();
  EXPECT_GE(EffectsDemoState().sparksFromLamp, 0.0f);
  EXPECT_LT(EffectsDemoState().sparksFromLamp, 0.1f);
  EXPECT_GE(EffectsDemoState().smokeFromFire, 0.0f);  // -1: no smoke at all
  EXPECT_LT(EffectsDemoState().smokeFromFire, 0.1f);
}

// The frame's renderer ticks the ribbons on its own schedule, which may come
// before the scene's step in a frame: the lamp's trail is at the lamp's
// light from its first tick on, not drawn from the world's origin to it.
TEST_F(EffectScene, TheLampsTrailLiesAtTheLampFromTheRenderersFirstTick) {
  ASSERT_TRUE(StartEffectsDemo());
  RibbonRenderer& renderer = GetRibbonRenderer();
  const Float3 eye = WorldLamp + Float3{0.0f, 0.0f, -6.0f};
  for (int32_t frame = 0; frame < 4; ++frame) {
    renderer.BeginFrame();
    std::atomic<int32_t> counter{0};
    renderer.UpdateSlots(&counter, RibbonFrame{&eye, 1, 0.0f}, 1.0f / 60.0f);
    int32_t trails = 0;
    for (int32_t slot = 0; slot < RibbonRenderer::SlotCount; ++slot) {
      const auto* trail = dynamic_cast<const TrailEffect*>(renderer.EffectAt(slot));
      if (trail == nullptr || trail->segments.count == 0) continue;
      ++trails;
      const RibbonPointRing& points = trail->segments.At(0).points;
      ASSERT_GT(points.count, 0) << frame;
      // Round the light at the circle's radius, a little farther as the
      // committed points fly on.
      for (int32_t i = 0; i < points.count; ++i) {
        EXPECT_LT(Length(points.At(i).position - WorldLamp), 1.0f) << "frame " << frame << " point " << i;
      }
    }
    EXPECT_EQ(trails, 1) << frame;
    Frame();
  }
}

// A ribbon that counts the times the renderer's lists draw it.
class CountedRibbon : public RibbonEffect {
 public:
  explicit CountedRibbon(RibbonSettings* settings) {
    descriptor = CatalogueDescriptorRef::Adopt(settings);
    state |= EffectPlaying;
    segments.Append(RibbonSegment());
    for (int32_t i = 0; i < 3; ++i) AddPoint(0, {static_cast<float>(i), 1.0f, 0.0f});
  }
  void Draw(const RibbonDrawContext& context, const RibbonView& view, RibbonRenderRecord& record) override {
    ++draws;
    RibbonEffect::Draw(context, view, record);
  }
  int32_t draws = 0;
};

// The scene's frame draws every list a ribbon's settings may choose: the
// bounded ribbons' pass, the plain one and the late one, their strips
// reaching the frame's effects target, with a recorder in the run or none
// (the drawing device's alone).
TEST_F(EffectScene, TheScenesFrameDrawsTheBoundedPlainAndLateRibbons) {
  platform::RenderDevice device(320, 200);
  for (bool recorder : {true, false}) {
    platform::RenderDevice* previous = platform::SetRenderDevice(recorder ? &device : nullptr);
    device.BeginFrame(1);
    ASSERT_TRUE(StartEffectsDemo());
    RibbonRenderer& renderer = GetRibbonRenderer();
    CountedRibbon* ribbons[3] = {};
    for (int32_t list = 0; list < 3; ++list) {
      auto* settings = new RibbonSettings();
      settings->lifetime = 1000.0f;
      settings->bounded = list == 1;
      settings->late = list == 2;
      ribbons[list] = new CountedRibbon(settings);
      ribbons[list]->rendererSlot = renderer.Register(ribbons[list]);
      ASSERT_NE(ribbons[list]->rendererSlot, -1);
    }
    EffectRecorder frame;
    SetEffectDrawTarget(&frame);
    Frame();
    SetEffectDrawTarget(nullptr);
    for (int32_t list = 0; list < 3; ++list) EXPECT_EQ(ribbons[list]->draws, 1) << list << " " << recorder;
    EXPECT_GE(frame.strips.size(), 3u) << recorder;
    for (CountedRibbon* ribbon : ribbons) {
      renderer.Unregister(ribbon);
      RibbonEffect::Release(ribbon);
    }
    StopEffectsDemo(false);
    device.EndFrame();
    platform::SetRenderDevice(previous);
  }
}

// The decal scene over a ground of its own, its manager updated each frame
// on a recording device.
class ScorchScene : public ::testing::Test {
 protected:
  void SetUp() override {
    previousDevice_ = platform::SetRenderDevice(&device_);
    device_.BeginFrame(frame_);
    GetDecalReceiverIndex().Clear();
    ASSERT_TRUE(ParticleRuntimeInit());
    SetDecalTime(0.0f);
    SetEffectSceneLamp(WorldLamp, WorldFoot);
  }
  void TearDown() override {
    StopDecalDemo(false);
    ParticleRuntimeShutdown();
    SetDecalTime(-1.0f);
    ResetEffectSceneSources();
    GetDecalReceiverIndex().Clear();
    platform::SetRenderDevice(previousDevice_);
  }
  // One frame of `seconds` on the decal clock; the live static decals.
  int32_t Frame(float seconds) {
    now_ += seconds;
    SetDecalTime(now_);
    StepDecalDemo(seconds);
    GetDecalManager()->Update();
    device_.BeginFrame(++frame_);
    return GetDecalManager()->ActiveStatic().count;
  }

  platform::RenderDevice device_{320, 200};
  platform::RenderDevice* previousDevice_ = nullptr;
  uint32_t frame_ = 1;
  float now_ = 0.0f;
};

TEST_F(ScorchScene, ScorchesFadeAndGoByTheirLifetimeAndNeverOutnumberIt) {
  ASSERT_TRUE(StartDecalDemo());
  DecalManager* manager = GetDecalManager();
  ASSERT_NE(manager, nullptr);
  const int32_t bound = static_cast<int32_t>(DecalDemoLifetimeSeconds / DecalDemoSecondsApart) + 1;
  // Frames of a 60th of a second, then slow ones of 0.2 s and of a whole
  // second: the count follows the decal clock, not the frames.
  struct Pace {
    float seconds;
    int32_t frames;
  };
  int32_t most = 0;
  for (const Pace& pace : {Pace{1.0f / 60.0f, 3000}, Pace{0.2f, 300}, Pace{1.0f, 60}}) {
    for (int32_t i = 0; i < pace.frames; ++i) {
      const int32_t alive = Frame(pace.seconds);
      most = std::max(most, alive);
      ASSERT_LE(alive, bound) << "frames of " << pace.seconds << " s, frame " << i;
      ASSERT_LE(alive, MaxStaticDecals);
    }
  }
  EXPECT_GT(most, bound / 2);  // the scorches do build up to their lifetime's worth
  // Each live scorch younger than its lifetime, on the ground round the
  // lamp's foot, and drawn at its fade: whole while young, fading after.
  EffectRecorder draws;
  const int32_t alive = manager->ActiveStatic().count;
  ASSERT_GT(alive, 0);
  ASSERT_EQ(AddDecalsToFrame(*manager, &draws), alive);
  for (int32_t i = 0; i < alive; ++i) {
    const StaticDecal& decal = manager->StaticAt(manager->ActiveStatic().items[i]);
    const float age = now_ - decal.createTime;
    EXPECT_LE(age, DecalDemoLifetimeSeconds + 1.0f);
    const Float3 at = decal.spawn.position;
    EXPECT_LE(std::hypot(at.x - WorldFoot.x, at.z - WorldFoot.z), DecalDemoReach + 0.01f);
    EXPECT_NEAR(at.y, WorldFoot.y, 0.01f);
    const EffectDecal& drawn = draws.decals[static_cast<size_t>(i)];
    // The scorch of the run's atlas where it loaded (the image's own alpha
    // gives its outline), else a disc of the scorch's colour: a mark either
    // way, not a tile.
    float whole[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    if (drawn.image == nullptr) {
      DecalColourOf("scorch", whole);
      EXPECT_GT(drawn.softEdge, 0.0f);
    }
    if (age <= DecalDemoHoldSeconds) {
      EXPECT_FLOAT_EQ(drawn.colour[3], whole[3]) << "age " << age;
    } else {
      EXPECT_LT(drawn.colour[3], whole[3]) << "age " << age;
    }
  }
  // Without the test bench nothing rides on the unseen moving box.
  EXPECT_EQ(manager->ActiveDynamic().count, 0);
}

}  // namespace
}  // namespace engine
