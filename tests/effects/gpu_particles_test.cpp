#include "effects/particles/gpu_particle_system.h"

#include <gtest/gtest.h>

#include <limits>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/scene/mesh_streams.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "effects/particles/gpu_emitter.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/gpu_resources.h"
#include "effects/particles/draw_submission.h"
#include "effects/particles/frame_steps.h"
#include "effects/particles/mesh_sources.h"
#include "effects/particles/particle_device_resources.h"
#include "effects/particles/particle_render.h"
#include "effects/particles/particle_update_job.h"
#include "effects/runtime/effect_instance.h"
#include "engine/log_capture.h"
#include "engine/random.h"
#include "platform/render/device_services.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/frame_journal.h"
#include "render/scene/model_instance.h"

namespace engine {
namespace {

// The global system on a device of its own; everything it holds is given
// back at the end.
class GpuFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = platform::SetRenderDevice(&device_);
    previousJournal_ = SetFrameJournal(&journal_);
    savedTime_ = TotalTime;
    TotalTime = 100.0f;
    GpuParticleSystem& s = System();
    s.qualitySwitches[0] = s.qualitySwitches[1] = false;  // the reduced pool
    s.SetRingCount(2);
    s.OnDeviceCreated();
    model_.Nodes().Add("root", 1, -1, Float3{});
    settings_.run.maxLifetime = 1.0f;
    device_.BeginFrame(1);
    journal_.BeginFrame(1);
  }
  void TearDown() override {
    journal_.EndFrame();
    device_.EndFrame();
    for (GpuEmitter* e : taken_) ReturnGpuEmitter(e);
    GpuParticleSystem& s = System();
    s.Reset();
    s.ReleaseAll();
    s.OnDeviceDestroyed();
    s.groupCounts[0] = s.groupCounts[1] = 0;
    s.featureMask = 0;
    s.qualitySwitches[0] = true;
    ClearGpuResourceDocuments();
    TotalTime = savedTime_;
    SetFrameJournal(previousJournal_);
    platform::SetRenderDevice(previous_);
  }
  static GpuParticleSystem& System() { return GetGpuParticleSystem(); }
  GpuEmitter* Emitter() {
    GpuEmitter* e = TakeGpuEmitter();
    if (e == nullptr) return nullptr;
    taken_.push_back(e);
    EXPECT_TRUE(e->Initialize(&owner_, &settings_, "gpu", &model_));
    return e;
  }
  std::vector<const platform::RenderEvent*> Ops(platform::ContextOp op) {
    std::vector<const platform::RenderEvent*> found;
    for (int32_t i = 0; i < device_.EventCount(); ++i) {
      const platform::RenderEvent& e = device_.Events()[i];
      if (e.kind == platform::RenderEventKind::ContextOp && e.op == op) found.push_back(&e);
    }
    return found;
  }
  int32_t Markers(uint32_t id) {
    int32_t n = 0;
    for (int32_t i = 0; i < journal_.EventCount(); ++i) {
      const platform::RenderEvent& e = journal_.Events()[i];
      n += e.kind == platform::RenderEventKind::BeginMarker && e.a == id ? 1 : 0;
    }
    return n;
  }
  // A named resource from a document of its own.
  void AddResource(const char* name) {
    GpuResourceDocument document;
    document.path = GpuResourceDocumentPath(name);
    document.textureName = name;
    const float numbers[6] = {0, 0, 0, 1, 2, 3};
    std::memcpy(document.numbers, numbers, sizeof(numbers));
    RegisterGpuResourceDocument(document);
    ASSERT_TRUE(GetGpuResourceTable().FindOrLoad(name)) << name;
  }

  platform::RenderDevice device_;
  FrameJournal journal_;
  platform::RenderDevice* previous_ = nullptr;
  FrameJournal* previousJournal_ = nullptr;
  float savedTime_ = 0.0f;
  TimedEffectInstance owner_;
  ModelInstance model_{1};
  GpuEmitterDescriptor settings_;
  std::vector<GpuEmitter*> taken_;
};

// The stored colour (0-1 a component) reaches the emitter's ramp record in
// the table the shaders read.
TEST_F(GpuFixture, TheStoredColourFillsTheRampRecord) {
  settings_.mainSettings.colorOrCurve.constant = Color{1.0f, 0.5f, 0.0f, 1.0f};
  settings_.BakeRunValues();
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->UploadSettingsTables());
  ASSERT_TRUE(settings_.rampBlock.IsLive());
  uint32_t ramp[256];
  std::memcpy(ramp, settings_.rampBlock.Data(), sizeof(ramp));
  EXPECT_EQ(ramp[0], 0xffff8000u);
  EXPECT_EQ(ramp[255], 0xffff8000u);
  settings_.rampBlock.Release();
  settings_.curveBlock.Release();
  settings_.run.rowBlockB.Release();
}

// The feature bits an emitter reports each frame are its enabled resources
// that resolve; a disabled list reports none.
TEST_F(GpuFixture, AnEmittersFeatureBitsAreItsResolvedResources) {
  AddResource("smoke");
  AddResource("fog");
  ResourceItem smoke, fog;
  smoke.ref.name = "smoke";
  fog.ref.name = "fog";
  fog.enabled = false;
  settings_.run.resources.items = {smoke, fog};
  settings_.run.resources.enabled = true;
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  const GpuResource* loaded = GetGpuResourceTable().Find("smoke");
  ASSERT_NE(loaded, nullptr);
  GpuEmitter::WindowSample sample;
  e->SampleSpawnWindow(&sample, 0.0f);
  EXPECT_EQ(sample.mask, uint64_t{1} << (loaded->id & 31u));

  settings_.run.resources.enabled = false;
  GpuEmitter* off = Emitter();
  ASSERT_NE(off, nullptr);
  off->SampleSpawnWindow(&sample, 0.0f);
  EXPECT_EQ(sample.mask, 0u);
}

// The simulation binds the resources of the frame's feature bits in table
// order at slots 20 to 24: a resource whose bit is off is skipped, one past
// the fifth is reported by name and not bound, and the slots left over hold
// the fallback texture. The pass constants carry the same slot map.
TEST_F(GpuFixture, FeatureResourcesTakeFiveSlotsInTableOrder) {
  const char* names[8] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
  for (const char* name : names) AddResource(name);
  GpuResourceTable& table = GetGpuResourceTable();
  uint64_t mask = 0;
  for (int32_t i : {0, 2, 3, 4, 5, 6}) mask |= GpuFeatureBit(table.Get(static_cast<uint32_t>(i))->id);
  platform::Texture fallback(99, "fallback", 0);
  GpuFeatureBindings bindings;
  {
    LogCapture capture;
    SelectFeatureResources(table, mask, &fallback, bindings);
    EXPECT_EQ(capture.Count(), 1u);
    EXPECT_TRUE(capture.Contains("r6"));
  }
  EXPECT_EQ(bindings.bound, 5);
  const int32_t wantSlot[8] = {20, -1, 21, 22, 23, 24, -1, -1};
  for (int32_t i = 0; i < 8; ++i) EXPECT_EQ(bindings.slotOf[i], wantSlot[i]) << i;
  EXPECT_EQ(bindings.textures[0], table.Get(0)->texture);
  EXPECT_EQ(bindings.textures[4], table.Get(5)->texture);

  GpuFeatureBindings few;
  SelectFeatureResources(table, GpuFeatureBit(table.Get(7)->id), &fallback, few);
  EXPECT_EQ(few.bound, 1);
  EXPECT_EQ(few.slotOf[7], 20);
  for (int32_t s = 1; s < GpuFeatureBindings::Slots; ++s) EXPECT_EQ(few.textures[s], &fallback) << s;

  // Registers 5 to 32: the tile size, the inverted view's three rows (its
  // translation in w), the inverted projection, its side planes, the map.
  Matrix4 view = Matrix4::Translation(Float3{0.0f, 0.0f, 4.0f});
  Matrix4 projection;
  projection.m[0][0] = 2.0f;
  GpuTileSize tile{16.0f, 8.0f};
  GpuPassConstants constants;
  ASSERT_TRUE(SetPassConstants(view, projection, &tile, bindings, constants));
  const Vector4& r5 = constants.Register(5);
  EXPECT_EQ(r5.x, 1.0f / 16.0f);
  EXPECT_EQ(r5.y, 1.0f / 8.0f);
  EXPECT_EQ(r5.z, 16.0f);
  EXPECT_EQ(r5.w, 8.0f);
  EXPECT_EQ(constants.Register(8).w, -4.0f);
  EXPECT_EQ(constants.Register(8).z, 1.0f);
  EXPECT_EQ(constants.Register(9).x, 0.5f);
  EXPECT_EQ(constants.Register(12).w, 1.0f);
  Matrix4 inverse;
  ASSERT_TRUE(Matrix4::Invert(&inverse, projection));
  Vector4 planes[4];
  ComputeSidePlanes(inverse, planes);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&constants.Register(13 + i), &planes[i], 16), 0) << i;
  EXPECT_EQ(std::memcmp(constants.slotMap, bindings.slotOf, sizeof(bindings.slotOf)), 0);

  // Without a tile size register 5 is zeros; a view that cannot be
  // inverted is refused.
  ASSERT_TRUE(SetPassConstants(view, projection, nullptr, few, constants));
  EXPECT_EQ(constants.Register(5).z, 0.0f);
  Matrix4 flat;
  flat.m[1][1] = 0.0f;
  EXPECT_FALSE(SetPassConstants(flat, projection, &tile, few, constants));
}

TEST_F(GpuFixture, PoolResourcesAndRegistry) {
  GpuParticleSystem& s = System();
  ASSERT_EQ(s.resourcesReady, 1);
  EXPECT_EQ(s.capacity, GpuParticleSystem::ReducedCapacity);

  // Registry: the first free slot; unregistering twice is refused.
  GpuEmitter* a = s.RegisterEmitter();
  GpuEmitter* b = s.RegisterEmitter();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->registryIndex, 0);
  EXPECT_EQ(b->registryIndex, 1);
  EXPECT_EQ(a->RefCount(), 2);  // the caller's and the system's
  a->AddRef();
  EXPECT_TRUE(s.UnregisterEmitter(a));
  EXPECT_EQ(a->registryIndex, -1);
  EXPECT_FALSE(s.UnregisterEmitter(a));  // this releases the extra count
  GpuEmitter* c = s.RegisterEmitter();
  EXPECT_EQ(c->registryIndex, 0);
  EXPECT_TRUE(s.UnregisterEmitter(b));
  EXPECT_TRUE(s.UnregisterEmitter(c));

  // Without device resources there is no emitter.
  s.OnDeviceDestroyed();
  EXPECT_EQ(s.RegisterEmitter(), nullptr);
  EXPECT_EQ(TakeGpuEmitter(), nullptr);
}

TEST_F(GpuFixture, RingsKeepTheirNewestRequestsAndOnlyWorkersWrite) {
  GpuParticleSystem& s = System();
  EXPECT_EQ(s.ReserveRequest(), nullptr);  // not a worker
  ScopedGpuRequestRing ring(1);
  for (uint32_t i = 0; i < 600; ++i) s.ReserveRequest()->words[0] = i;
  const GpuSpawnRing& r = s.Ring(s.CurrentHalf(), 1);
  ASSERT_EQ(r.count, GpuSpawnRing::Capacity);
  EXPECT_EQ(r.At(0).words[0], 600u - 512u);  // the oldest 88 were overwritten
  EXPECT_EQ(r.At(511).words[0], 599u);
  EXPECT_EQ(s.Ring(s.CurrentHalf(), 0).count, 0);
  {
    ScopedGpuRequestRing outside(7);  // no such ring
    EXPECT_EQ(s.ReserveRequest(), nullptr);
  }
}

TEST_F(GpuFixture, BurstOnceRateFractionsAndRequestRecord) {
  ScopedGpuRequestRing ring(0);
  GpuParticleSystem& s = System();
  // A burst of 5 after 0.5 s, once.
  settings_.run.spawnMode = 2;
  settings_.run.burstDelay = 0.5f;
  settings_.run.burstMin = settings_.run.burstMax = 5.0f;
  GpuEmitter* burst = Emitter();
  ASSERT_NE(burst, nullptr);
  const int32_t half = s.CurrentHalf();
  std::vector<int32_t> spawned;
  for (int frame = 0; frame < 20; ++frame) {
    TotalTime = 100.0f + 0.1f * frame;
    const int32_t before = s.Ring(half, 0).count;
    burst->Spawn(0.1f, -1, nullptr, nullptr, 1.0f);
    if (s.Ring(half, 0).count > before) spawned.push_back(frame);
  }
  ASSERT_EQ(spawned.size(), 1u);
  EXPECT_EQ(spawned[0], 5);  // the first frame at start + delay
  EXPECT_EQ(s.Ring(half, 0).At(0).words[2], 5u);

  // 0.3 particles a frame: single particles in about three frames of ten.
  s.Ring(half, 0).Reset();
  settings_.run.spawnMode = 0;
  const float dt = 1.0f / 60.0f;
  settings_.run.rateMin = settings_.run.rateMax = 0.3f / dt;
  GpuEmitter* steady = Emitter();
  int32_t frames = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    GpuSpawnRing& r = s.Ring(half, 0);
    const int32_t before = r.count;
    steady->Spawn(dt, -1, nullptr, nullptr, 1.0f);
    if (r.count > before) {
      ++frames;
      EXPECT_EQ(r.At(r.count - 1).words[2], 1u);
    }
    if (r.count > 400) r.Reset();
  }
  EXPECT_GT(frames, 230);
  EXPECT_LT(frames, 370);

  // The record: the id is the global generator's next value + 4,096; the
  // direction is unit, the second axis perpendicular, the rows follow the
  // emitter's slots.
  s.Ring(half, 0).Reset();
  const Float3 at{1.0f, 2.0f, 3.0f};
  const Float3 velocity{0.0f, 0.0f, 4.0f};
  ASSERT_TRUE(steady->Spawn(dt, 7, &at, &velocity, 2.0f));
  const GpuSpawnRequest& q = s.Ring(half, 0).At(0);
  float f[20];
  std::memcpy(f, q.words, sizeof(f));
  EXPECT_EQ(q.words[2], 7u);
  EXPECT_EQ(f[3], 2.0f);
  EXPECT_EQ(f[4], 1.0f);  // offset from the emitter at the origin
  EXPECT_EQ(f[10], 1.0f);
  EXPECT_EQ(f[11], 4.0f);
  EXPECT_NEAR(f[8] * f[12] + f[9] * f[13] + f[10] * f[14], 0.0f, 1e-6f);
  EXPECT_EQ(q.words[16], steady->paramSlot.Index() * 4);
  EXPECT_EQ(q.words[18], settings_.curveBlock.Index() * 10);
}

// The distance curve scales the burst by its value at the distance from the
// spawn position to the nearest view (from the origin without views): full
// at 0, half from 10 on.
TEST_F(GpuFixture, TheDistanceCurveFollowsTheNearestView) {
  settings_.run.spawnMode = 2;
  settings_.run.burstMin = settings_.run.burstMax = 10.0f;
  auto* curve = new FloatCurve();
  curve->keys = {{0.0f, 1.0f}, {10.0f, 0.5f}};
  curve->Bake();
  settings_.run.distanceCurve = FloatCurveRef::Adopt(curve);
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  struct Case {
    const char* name;
    std::vector<Float3> views;
    Float3 at;
    uint32_t count;
  };
  const Case cases[] = {
      {"the second view is the nearest", {{100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, {0.0f, 0.0f, 1.0f}, 10u},
      {"the first view is the nearest", {{0.0f, 0.0f, 1.0f}, {100.0f, 0.0f, 0.0f}}, {0.0f, 0.0f, 1.0f}, 10u},
      {"every view far", {{100.0f, 0.0f, 0.0f}, {0.0f, 50.0f, 0.0f}}, {0.0f, 0.0f, 0.0f}, 5u},
      {"no view: from the origin", {}, {20.0f, 0.0f, 0.0f}, 5u},
      {"no view, at the origin", {}, {0.0f, 0.0f, 0.0f}, 10u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ParticleViewSet views;
    views.count = static_cast<int32_t>(c.views.size());
    for (size_t v = 0; v < c.views.size(); ++v) views.views[v].position = c.views[v];
    GpuEmitter::SetViews(c.views.empty() ? nullptr : &views);
    GpuSpawnRequest request;
    ASSERT_TRUE(e->FillSpawnRequest(&request, 0.1f, -1, &c.at, nullptr, 1.0f));
    EXPECT_EQ(request.words[2], c.count);
  }
  GpuEmitter::SetViews(nullptr);
}

// An owner hidden for every reason holds its GPU emitters back as it holds
// its CPU emitters; shown again, they spawn.
TEST_F(GpuFixture, AnOwnerHiddenForEveryReasonStartsNoGpuParticles) {
  ScopedGpuRequestRing ring(0);
  GpuParticleSystem& s = System();
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  const int32_t half = s.CurrentHalf();
  owner_.HideAll();
  EXPECT_FALSE(e->Spawn(0.1f, 3, nullptr, nullptr, 1.0f));
  EXPECT_EQ(s.Ring(half, 0).count, 0);
  owner_.ShowAll();
  EXPECT_TRUE(e->Spawn(0.1f, 3, nullptr, nullptr, 1.0f));
  EXPECT_EQ(s.Ring(half, 0).count, 1);
}

// Rates an effect file gives as no number (or whose range gives none)
// spawn nothing, in every mode; a huge or infinite rate never asks for
// more than one request holds.
TEST_F(GpuFixture, RatesOfNoNumberSpawnNothing) {
  ScopedGpuRequestRing ring(0);
  GpuParticleSystem& s = System();
  const int32_t half = s.CurrentHalf();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    int32_t mode;
    float low, high;
    bool spawns;
  } cases[] = {
      {0, nan, nan, false}, {0, 1.0f, nan, false}, {2, nan, nan, false},
      {2, inf, inf, false}, {0, inf, inf, true},   {2, 1e30f, 1e30f, true},
  };
  for (const auto& c : cases) {
    s.Ring(half, 0).Reset();
    settings_.run.spawnMode = c.mode;
    settings_.run.burstDelay = 0.0f;
    settings_.run.rateMin = settings_.run.burstMin = c.low;
    settings_.run.rateMax = settings_.run.burstMax = c.high;
    TotalTime = 100.0f;
    GpuEmitter* e = Emitter();
    ASSERT_NE(e, nullptr);
    for (int frame = 0; frame < 20; ++frame) {
      TotalTime = 100.0f + 0.1f * frame;
      e->Spawn(0.1f, -1, nullptr, nullptr, 1.0f);
    }
    const GpuSpawnRing& r = s.Ring(half, 0);
    EXPECT_EQ(r.count > 0, c.spawns) << c.mode << " " << c.low << " " << c.high;
    for (int32_t i = 0; i < r.count; ++i) {
      EXPECT_GE(static_cast<int32_t>(r.At(i).words[2]), 1) << c.mode;
      EXPECT_LE(static_cast<int32_t>(r.At(i).words[2]), GpuMaxSpawnCount) << c.mode;
    }
  }
}

// Request ids: the next draw of the calling worker's generator + 4,096
// (each ring has its own, so that workers never share one).
TEST_F(GpuFixture, RequestIdsComeFromTheWorkersGenerator) {
  ScopedGpuRequestRing ring(0);
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(&System().RequestRandom(), &System().RingRandom(0));
  RandomGenerator copy = System().RingRandom(0);
  const uint32_t next = copy.Next();
  ASSERT_TRUE(e->Spawn(0.1f, 3, nullptr, nullptr, 1.0f));
  EXPECT_EQ(System().Ring(System().CurrentHalf(), 0).At(0).words[0], next + GpuRequestIdBase);
  // An empty request takes no slot.
  EXPECT_FALSE(e->Spawn(0.1f, 0, nullptr, nullptr, 1.0f));
  EXPECT_EQ(System().Ring(System().CurrentHalf(), 0).count, 1);
}

TEST_F(GpuFixture, TheWindowEmptiesWithinALifetimeAfterEmissionStops) {
  ScopedGpuRequestRing ring(0);
  settings_.run.maxLifetime = 1.6f;  // sixteen steps of 0.1 s
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  GpuEmitter::WindowSample sample;
  for (int frame = 0; frame < 10; ++frame) {
    e->Spawn(0.05f, 4, nullptr, nullptr, 1.0f);
    e->SampleSpawnWindow(&sample, 0.05f);
  }
  EXPECT_EQ(sample.count, 40);
  e->startTime = -1.0f;  // the owner stops emitting
  float waited = 0.0f;
  while (sample.count > 0 && waited < 10.0f) {
    EXPECT_FALSE(e->Spawn(0.05f, 4, nullptr, nullptr, 1.0f));
    e->SampleSpawnWindow(&sample, 0.05f);
    waited += 0.05f;
  }
  EXPECT_EQ(sample.count, 0);
  EXPECT_LE(waited, 1.6f + 0.1f);

  // A stop with a reset empties the window at once and finishes the
  // emitter: it spawns nothing more.
  e->startTime = 0.0f;
  ASSERT_TRUE(e->Spawn(0.05f, 4, nullptr, nullptr, 1.0f));
  EXPECT_EQ(e->spawnWindow.total, 4);
  e->StopAndReset();
  EXPECT_EQ(e->spawnWindow.total, 0);
  EXPECT_EQ(e->spawnWindow.counts[e->spawnWindow.cursor], 0);
  EXPECT_EQ(e->flags & GpuEmitterFinished, GpuEmitterFinished);
  EXPECT_FALSE(e->Spawn(0.05f, 4, nullptr, nullptr, 1.0f));

  // A window of no length uses the smallest step, and one long Advance
  // ends.
  SpawnWindow zero;
  zero.Reset(0.0f);
  EXPECT_EQ(zero.step, SpawnWindow::MinStep);
  zero.Add(9);
  zero.Advance(1e6f);
  EXPECT_EQ(zero.total, 0);
}

// Eight workers at once share the registry out: every emitter is updated
// once a frame (its window holds one request's particles per frame), also
// those registered after the frame's cut and around free slots, and every
// request lands in one of the workers' rings.
TEST_F(GpuFixture, EightWorkersUpdateEveryEmitterOncePerFrame) {
  GpuParticleSystem& s = System();
  constexpr int32_t Workers = 8;
  s.SetRingCount(Workers);
  settings_.run.rateMin = settings_.run.rateMax = 40.0f;  // 10 particles in 0.25 s, always
  settings_.run.maxLifetime = 8.0f;                       // window steps of 0.5 s
  const float dt = 0.25f;
  std::vector<GpuEmitter*> live;
  for (int32_t i = 0; i < 203; ++i) live.push_back(Emitter());
  // Two free slots in the middle of the registry.
  for (int32_t i : {57, 58}) {
    ReturnGpuEmitter(live[static_cast<size_t>(i)]);
    taken_.erase(std::find(taken_.begin(), taken_.end(), live[static_cast<size_t>(i)]));
  }
  live.erase(live.begin() + 57, live.begin() + 59);
  for (int32_t frame = 1; frame <= 2; ++frame) {
    for (int32_t w = 0; w < Workers; ++w) s.Ring(s.CurrentHalf(), w).Reset();
    std::fill(s.counts[s.CurrentHalf()].begin(), s.counts[s.CurrentHalf()].end(), 0);
    s.BeginEmitterUpdate();
    if (frame == 1) {
      for (int32_t i = 0; i < 5; ++i) live.push_back(Emitter());  // after the cut
    }
    std::vector<std::thread> threads;
    for (int32_t w = 0; w < Workers; ++w) threads.emplace_back([&s, w, dt] { s.UpdateEmitters(dt, w); });
    for (std::thread& t : threads) t.join();
    int64_t requests = 0;
    int64_t particles = 0;
    int64_t counted = 0;
    for (int32_t w = 0; w < Workers; ++w) {
      const GpuSpawnRing& ring = s.Ring(s.CurrentHalf(), w);
      requests += ring.count;
      for (int32_t i = 0; i < ring.count; ++i) particles += ring.At(i).words[2];
      counted += s.counts[s.CurrentHalf()][static_cast<size_t>(w)];
    }
    SCOPED_TRACE(frame);
    EXPECT_EQ(requests, static_cast<int64_t>(live.size()));
    EXPECT_EQ(particles, 10 * requests);
    EXPECT_EQ(counted, 10 * frame * requests);
    for (GpuEmitter* e : live) ASSERT_EQ(e->spawnWindow.total, 10 * frame) << e->registryIndex;
  }
}

// The view constants go into a transient block of their name bound under
// the two binding hashes; the shared tables' slots are cleared 9 then 8,
// each for stages 0, 1, 4 and 3.
TEST_F(GpuFixture, ViewConstantsAreBoundAndTheTableSlotsCleared) {
  platform::CommandContext* context = device_.Context();
  ParticleRenderView view;
  view.projection = Matrix4::Scale(Float3{2.0f, 2.0f, 1.0f});
  platform::TransientBlock* block = ParticleRender::BindParticleViewConstants(context, view);
  ASSERT_NE(block, nullptr);
  float expected[14][4] = {};
  ParticleRender::BuildParticleViewConstants(view, expected, nullptr, nullptr);
  ASSERT_EQ(block->bytes.size(), sizeof(expected));
  EXPECT_EQ(std::memcmp(block->bytes.data(), expected, sizeof(expected)), 0);
  EXPECT_EQ(block->tag, ParticleRender::ParticleViewConstantsHash);
  const auto binds = Ops(platform::ContextOp::BindConstantBuffer);
  ASSERT_EQ(binds.size(), 1u);
  EXPECT_EQ(binds[0]->a, ParticleRender::ParticleViewBindingHashes[0]);
  EXPECT_EQ(binds[0]->b, ParticleRender::ParticleViewBindingHashes[1]);
  platform::GetTransientAllocator()->Release(context, block);

  ParticleRender::UnbindParticleBuffers(context);
  const auto cleared = Ops(platform::ContextOp::BindStageResource);
  ASSERT_EQ(cleared.size(), 8u);
  const uint32_t order[8][2] = {{9, 0}, {9, 1}, {9, 4}, {9, 3}, {8, 0}, {8, 1}, {8, 4}, {8, 3}};
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(cleared[i]->a, order[i][0]) << i;
    EXPECT_EQ(cleared[i]->b, order[i][1]) << i;
  }
}

// A move multiplies the emitter's matrix, kept orthonormal, and marks its
// state for upload.
TEST_F(GpuFixture, AMoveMultipliesTheMatrixAndMarksTheState) {
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  e->stateDirty = 0;
  Matrix4 scaled = Matrix4::Scale(Float3{2.0f, 2.0f, 2.0f});
  scaled.m[3][0] = 1.0f;
  e->ApplyTransform(Matrix4::Translation(Float3{0.0f, 3.0f, 0.0f}));
  e->ApplyTransform(scaled);
  EXPECT_EQ(e->stateDirty, 1);
  EXPECT_NEAR(Length(Float3{e->matrix.m[0][0], e->matrix.m[0][1], e->matrix.m[0][2]}), 1.0f, 1e-5f);
  const Float3 at = e->GetPosition();
  EXPECT_GT(at.y, 2.9f);
  EXPECT_NE(at.x, 0.0f);
}

// The module's start makes the two draw textures by their names, and its
// stop gives them back to the register.
TEST_F(GpuFixture, TheModuleStartMakesTheTwoDrawTexturesByName) {
  GpuParticleSystem& s = System();
  platform::TextureRegister textures;
  platform::TextureRegister* previous = platform::SetTextureRegister(&textures);
  s.OnModuleStart();
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_NE(s.drawTextures[i], nullptr) << i;
    EXPECT_STREQ(s.drawTextures[i]->Name(), GetDrawTextureName(i).CStr());
    EXPECT_EQ(s.drawTextures[i]->Usage(), 0u);
    EXPECT_EQ(textures.FindTexture(GetDrawTextureName(i).CStr()), s.drawTextures[i]);
  }
  EXPECT_NE(GetDrawTextureName(0), GetDrawTextureName(1).View());
  EXPECT_EQ(textures.TextureCount(), 2);
  s.OnModuleStop();
  EXPECT_EQ(s.drawTextures[0], nullptr);
  EXPECT_EQ(textures.TextureCount(), 0);
  s.SetRingCount(2);
  platform::SetTextureRegister(previous);
}

// The frame's update job steps the GPU emitters with the frame's dt: a frame
// whose mode bits stop the step (the render-held frame zeroes dt, the paused
// frame runs nothing) spawns nothing on the GPU either.
TEST_F(GpuFixture, TheUpdateJobSpawnsNoGpuParticlesWhileTheFrameStands) {
  GpuParticleSystem& s = System();
  settings_.run.rateMin = settings_.run.rateMax = 40.0f;  // 10 particles in 0.25 s
  settings_.run.maxLifetime = 8.0f;
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  const float savedDelta = FrameDeltaTime;
  const uint32_t savedFlags = FrameModeFlags;
  FrameDeltaTime = 0.25f;
  ParticleUpdateJob job;
  struct Case {
    uint32_t flags;
    int32_t total;
  };
  const Case cases[] = {{FrameModePaused, 0}, {FrameModeRenderB, 0}, {0, 10}, {FrameModePaused, 10}, {0, 20}};
  for (const Case& c : cases) {
    FrameModeFlags = c.flags;
    s.Ring(s.CurrentHalf(), 0).Reset();
    job.PrepareFrame();
    job.RunItem(0);
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(e->spawnWindow.total, c.total);
    EXPECT_EQ(s.Ring(s.CurrentHalf(), 0).count, c.flags == 0 ? 1 : 0);
  }
  FrameModeFlags = savedFlags;
  FrameDeltaTime = savedDelta;
  ResizeWorkerDrawLists(0, 0);
}

// The last frame's requests leave the rings with nothing dispatched on the
// recorder (the device's pool emits them, handed over at each spawn); the
// request batches keep to their limits.
TEST_F(GpuFixture, RequestsLeaveTheRingsAndBatchesSplitAtTheirLimits) {
  GpuParticleSystem& s = System();
  for (int i = 0; i < 615; ++i) {
    GpuSpawnRing& r = s.Ring(s.PreviousHalf(), i % 2);
    GpuSpawnRequest* q = r.Reserve();
    q->words[2] = 1;
  }
  EXPECT_EQ(s.DrainRequests(), 615);
  EXPECT_TRUE(Ops(platform::ContextOp::Dispatch).empty());
  EXPECT_EQ(s.Ring(s.PreviousHalf(), 0).count, 0);
  EXPECT_EQ(s.Ring(s.PreviousHalf(), 1).count, 0);
  EXPECT_EQ(s.DrainRequests(), 0);

  // Group words, and a request larger than the room left is trimmed.
  std::vector<uint8_t> bytes(GpuRequestBatch::Bytes, 0);
  GpuRequestBatch batch;
  batch.buffer = bytes.data();
  GpuSpawnRequest q;
  q.words[2] = 700;
  s.PackRequest(q, batch);
  q.words[2] = 100;
  s.PackRequest(q, batch);
  uint32_t words[3];
  std::memcpy(words, bytes.data(), sizeof(words));
  EXPECT_EQ(words[0], 1u << 20);
  EXPECT_EQ(words[1], 1u << 20);
  EXPECT_EQ(words[2], 1u | 2u << 10 | (700u / 64 + 1) << 20);
  EXPECT_EQ(batch.groupCount, 3);
  q.words[2] = 300000;
  s.PackRequest(q, batch);
  EXPECT_EQ(batch.particleCount, GpuRequestBatch::MaxParticles);
  uint32_t stored = 0;
  std::memcpy(&stored, bytes.data() + GpuRequestBatch::RequestOffset + 2 * 80 + 8, 4);
  EXPECT_EQ(stored, static_cast<uint32_t>(GpuRequestBatch::MaxParticles - 800));
  EXPECT_EQ(MakeGroupWord(1023, 1023, 64 * 4095), 0x3ffu | 0x3ffu << 10 | 0u << 20);
}

// With a recorder in the run or none (the drawing device's alone), the
// step does the same: the reset, the rings taken off, its marker.
TEST_F(GpuFixture, TheSimulationStepTakesTheRingsOffAndGivesTheRecorderNoWork) {
  GpuParticleSystem& s = System();
  for (bool recorder : {true, false}) {
    platform::SetRenderDevice(recorder ? &device_ : nullptr);
    s.OnDeviceDestroyed();
    s.OnDeviceCreated();
    ASSERT_EQ(s.resetPending, 1) << recorder;
    const int32_t markers = Markers(GpuSimulateMarker);
    s.Simulate();
    EXPECT_EQ(Markers(GpuSimulateMarker), markers + 1) << recorder;
    EXPECT_EQ(s.resetPending, 0) << recorder;
    // With particles about, the rings are taken off; the recorder is given
    // no emit, simulation, counter or timer of them (the device's pool does
    // all of that).
    s.groupCounts[0] = 10;
    s.Ring(s.PreviousHalf(), 0).Reserve()->words[2] = 3;
    s.Simulate();
    EXPECT_EQ(s.Ring(s.PreviousHalf(), 0).count, 0) << recorder;
    s.groupCounts[0] = 0;
  }
  platform::SetRenderDevice(&device_);
  EXPECT_TRUE(Ops(platform::ContextOp::Dispatch).empty());
  EXPECT_TRUE(Ops(platform::ContextOp::SetBufferCounter).empty());
  for (int32_t i = 0; i < device_.EventCount(); ++i) {
    EXPECT_NE(device_.Events()[i].kind, platform::RenderEventKind::QueryBegin) << i;
  }
}

// The pool's reset clears each emitter's state record; an emitter that
// does not move writes its place again at its next update (a zeroed record
// would start its particles at the world's origin).
TEST_F(GpuFixture, AResetPoolGetsStillEmittersPlacesAgain) {
  model_.Nodes().At(0)->world.SetTranslation(Float3{3.0f, 4.0f, 5.0f});
  GpuEmitter* e = Emitter();
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(e->SyncAll());
  const float* record = reinterpret_cast<const float*>(e->paramSlot.Data());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record[4], 3.0f);
  GpuParticleSystem& s = System();
  s.resetPending = 1;
  s.Simulate();
  EXPECT_EQ(record[4], 0.0f) << "cleared by the reset";
  ASSERT_TRUE(e->SyncAll());
  EXPECT_EQ(record[4], 3.0f);
  EXPECT_EQ(record[5], 4.0f);
  EXPECT_EQ(record[6], 5.0f);
}

TEST_F(GpuFixture, NamedResourcesAndReferences) {
  AddResource("smoke");
  GpuResourceTable& table = GetGpuResourceTable();
  GpuResource* smoke = table.Find("SMOKE");  // names match without case
  ASSERT_NE(smoke, nullptr);
  const uint32_t id = smoke->id;
  EXPECT_TRUE(table.IsCurrent(id));
  EXPECT_EQ(smoke->paramsB.z, 3.0f);
  GpuResourceRef ref;
  ref.name = "smoke";
  EXPECT_EQ(ref.Resolve(), smoke);
  GpuResourceRef missing;
  missing.name = "fog";
  {
    LogCapture capture;
    EXPECT_EQ(missing.Resolve(), nullptr);
    EXPECT_EQ(missing.Resolve(), nullptr);
    EXPECT_EQ(capture.Count(), 1u);  // a miss is logged once per generation
  }
  // After a reset every earlier id is stale and each reference resolves
  // again.
  System().Reset();
  EXPECT_FALSE(table.IsCurrent(id));
  EXPECT_TRUE(ref.IsStale(table.Generation()));
  AddResource("smoke");
  EXPECT_EQ(ref.Resolve(), table.Find("smoke"));
  EXPECT_TRUE(table.IsCurrent(ref.cached));
  {
    LogCapture capture;
    missing.Resolve();
    EXPECT_EQ(capture.Count(), 1u);
  }

  // Three enabled, resolving items give two projector records.
  ResourceList list;
  list.enabled = true;
  for (int i = 0; i < 3; ++i) {
    ResourceItem item;
    item.ref.name = "smoke";
    item.a = static_cast<float>(i + 1);
    list.items.push_back(item);
  }
  ProjectorBlock block;
  Matrix4 transform = Matrix4::Translation(Float3{5.0f, 0.0f, 0.0f});
  EmitterResources::BuildRecords(list, ProjectorSource{"gpu", 2.0f, 0.0f, &transform}, 1.0f, block);
  ASSERT_EQ(block.count, 2);
  float word7 = 0.0f;
  std::memcpy(&word7, &block.records[1][7], 4);
  EXPECT_EQ(word7, 4.0f);  // scale x scalar a of the second item
  EXPECT_EQ(block.records[0][0], ref.cached & 0xffu);
  float translation = 0.0f;
  std::memcpy(&translation, &block.records[0][22 + 12], 4);
  EXPECT_EQ(translation, 5.0f);
  EXPECT_EQ(EmitterResources::GetMask(list), 1u << (ref.cached & 31u));

  // A 65th resource is refused.
  table.Clear(false);
  LogCapture capture;
  for (int i = 0; i < GpuResourceTable::Capacity; ++i) AddResource(std::string("t").append(std::to_string(i)).c_str());
  GpuResourceDocument extra;
  extra.path = GpuResourceDocumentPath("extra");
  extra.textureName = "extra";
  RegisterGpuResourceDocument(extra);
  EXPECT_FALSE(table.FindOrLoad("extra"));
  EXPECT_EQ(table.Count(), GpuResourceTable::Capacity);
  EXPECT_TRUE(capture.Contains("full"));
}

// Mesh sources: one load per name, kind-16 materials only, node blocks
// padded with their last corner, and the draw table at the same index.
// A point through a projection comes back through its inverse; the side
// planes of a 90-degree frustum face inwards across its corner rays, and a
// matrix that folds every corner onto one point gives the fallback normal.
TEST(GpuPassMath, ProjectedPointsAndSidePlanes) {
  const float nearZ = 1.0f, farZ = 10.0f;
  Matrix4 projection;
  projection.m[2][2] = farZ / (farZ - nearZ);
  projection.m[2][3] = 1.0f;
  projection.m[3][2] = -nearZ * farZ / (farZ - nearZ);
  projection.m[3][3] = 0.0f;
  Matrix4 inverse;
  ASSERT_TRUE(Matrix4::Invert(&inverse, projection));
  const Float3 far = ProjectPoint(inverse, Float3{1.0f, 1.0f, 1.0f});
  EXPECT_NEAR(far.x, 10.0f, 1e-3f);
  EXPECT_NEAR(far.z, 10.0f, 1e-3f);
  const Float3 back = ProjectPoint(projection, far);
  EXPECT_NEAR(back.x, 1.0f, 1e-5f);
  EXPECT_NEAR(back.z, 1.0f, 1e-5f);

  Vector4 planes[4];
  ComputeSidePlanes(inverse, planes);
  const float s = std::sqrt(0.5f);
  const Float3 want[4] = {{0.0f, s, s}, {-s, 0.0f, s}, {0.0f, -s, s}, {s, 0.0f, s}};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(planes[i].x, want[i].x, 1e-5f) << i;
    EXPECT_NEAR(planes[i].y, want[i].y, 1e-5f) << i;
    EXPECT_NEAR(planes[i].z, want[i].z, 1e-5f) << i;
    EXPECT_EQ(planes[i].w, 0.0f) << i;
    // Inside the frustum is in front of every plane.
    EXPECT_GT(planes[i].x * 0.5f + planes[i].y * 0.5f + planes[i].z * 5.0f, 0.0f) << i;
  }

  Matrix4 folded;
  for (int32_t r = 0; r < 3; ++r) folded.m[r][r] = 0.0f;
  ComputeSidePlanes(folded, planes);
  for (const Vector4& plane : planes) {
    EXPECT_EQ(plane.x, 0.0f);
    EXPECT_EQ(plane.y, 1.0f);
    EXPECT_EQ(plane.z, 0.0f);
  }
}

TEST(MeshSources, LoadOncePadBlocksAndRefuseOtherMaterials) {
  platform::Texture texture(1, "rock", 0);
  MeshSourceModel rock;
  rock.name = "rock";
  MeshSourceNode big;
  big.hasMesh = true;
  big.textures[0] = &texture;
  big.scale = 2.0f;
  for (int c = 0; c < 6; ++c) {
    MeshSourceCorner corner;
    corner.position = Float3{static_cast<float>(c), 0.0f, 0.0f};
    corner.normal = Float3{0.0f, 0.0f, 3.0f};
    corner.uv = Float2{0.25f, 0.75f};
    big.corners.push_back(corner);
  }
  MeshSourceNode small = big;
  small.corners.resize(3);
  small.corners[2].normal = Float3{};  // too short: +Y
  rock.nodes = {MeshSourceNode{}, small, big};
  RegisterMeshSourceModel(&rock);
  const int32_t lookups = MeshSourceModelLookups();
  const int32_t index = MeshSource::Load("rock");
  ASSERT_EQ(index, 0);
  EXPECT_EQ(MeshSource::Load("rock"), index);
  EXPECT_EQ(MeshSourceModelLookups(), lookups + 1);  // the second load did not look
  const MeshSource* source = MeshSource::Get(index);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->nodeCount, 2);
  EXPECT_EQ(MeshSource::GetTriangleCount(index), 2u);
  ASSERT_EQ(source->positions.size(), 2u * 2u * 3u * 4u);
  // The small node's block: its three corners, then its last one three times.
  for (int c = 3; c < 6; ++c) EXPECT_EQ(source->positions[c * 4], 4.0f) << c;
  EXPECT_EQ(source->positions[3], 0.25f);
  EXPECT_EQ(source->normals[2 * 4 + 1], 1.0f);
  EXPECT_EQ(source->normals[0 * 4 + 2], 1.0f);
  EXPECT_EQ(source->normals[3], 0.75f);
  EXPECT_TRUE(source->tangents.empty());
  EXPECT_EQ(MeshSource::GetVertexFormat(2, index), 1);
  EXPECT_EQ(MeshSource::GetVertexFormat(3, index), 4);
  ParticleMeshSource* draw = GetParticleMeshSource(index);
  ASSERT_NE(draw, nullptr);
  EXPECT_EQ(draw->variantCount, 2u);
  EXPECT_EQ(draw->triangleCount, 2u);

  // A node of another material kind: nothing is added.
  MeshSourceModel other;
  other.name = "other";
  MeshSourceNode wrong = big;
  wrong.materialKind = 15;
  other.nodes = {wrong};
  RegisterMeshSourceModel(&other);
  EXPECT_EQ(MeshSource::Load("other"), -1);
  EXPECT_EQ(MeshSource::Count(), 1);
  MeshSourceModel bare;  // no node with a mesh: nothing to place particles on
  bare.name = "bare";
  bare.nodes = {MeshSourceNode{}};
  RegisterMeshSourceModel(&bare);
  EXPECT_EQ(MeshSource::Load("bare"), -1);
  EXPECT_EQ(MeshSource::Count(), 1);
  UnregisterMeshSourceModel(&bare);
  EXPECT_EQ(MeshSource::Load(""), -1);
  EXPECT_EQ(MeshSource::Load("absent"), -1);
  UnregisterMeshSourceModel(&other);
  UnregisterMeshSourceModel(&rock);
  MeshSource::ReleaseAll();
  EXPECT_EQ(GetParticleMeshSource(index), nullptr);
}

// A world model of the scene is a mesh source by its name: its mesh node's
// streams give the corners, its material of the mesh particles' kind and
// the texture of the material's name; another kind refuses it.
TEST(MeshSources, AWorldModelInTheSceneIsAMeshSource) {
  platform::TextureRegister textures;
  platform::TextureRegister* previous = platform::SetTextureRegister(&textures);
  platform::Texture* texture = textures.CreateTexture("boulder stone", 0, 1, nullptr);
  const uint32_t material = MaterialLibrary::Add("boulder stone");
  ASSERT_TRUE(MaterialLibrary::SetKind(material, 16, 0, nullptr));
  Scene* scene = GetGlobalScene();
  ModelResource resource;
  ModelInstance* model = scene->CreateModelInstance(&resource, Matrix4{}, false);
  ASSERT_NE(model, nullptr);
  model->name = "boulder";
  model->Nodes().Add("root", 0, -1, Float3{});
  const int32_t at = model->Nodes().Add("rock", 0, 0, Float3{});
  SceneNode* node = model->Nodes().At(at);
  ASSERT_NE(node, nullptr);
  auto streams = std::make_shared<MeshStreams>();
  for (int32_t i = 0; i < 3; ++i) {
    MeshVertex v;
    v.position = Float3{static_cast<float>(i), 0.0f, 0.0f};
    v.normal = Float3{0.0f, 2.0f, 0.0f};
    v.u = 0.5f;
    streams->vertices.push_back(v);
    streams->indices.push_back(static_cast<uint32_t>(i));
  }
  node->hasMesh = true;
  node->meshStreams = streams;
  node->world = Matrix4::Scale(Float3{2.0f, 2.0f, 2.0f});
  node->items.resize(1);
  node->items[0].material = &MaterialLibrary::Entry(material)->single;

  const int32_t index = MeshSource::Load("boulder");
  ASSERT_GE(index, 0);
  const MeshSource* source = MeshSource::Get(index);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->nodeCount, 1);
  EXPECT_EQ(MeshSource::GetTriangleCount(index), 1u);
  EXPECT_EQ(source->textures[0], texture);
  EXPECT_FLOAT_EQ(source->positions[1 * 4], 2.0f);  // the second corner, scaled
  EXPECT_FLOAT_EQ(source->positions[3], 0.5f);
  EXPECT_FLOAT_EQ(source->normals[1], 1.0f);

  model->name = "pebble";
  ASSERT_TRUE(MaterialLibrary::SetKind(material, 15, 0, nullptr));
  EXPECT_EQ(MeshSource::Load("pebble"), -1);
  EXPECT_EQ(MeshSource::Count(), 1);
  scene->RemoveObject(model);
  MeshSource::ReleaseAll();
  platform::SetTextureRegister(previous);
}

}  // namespace
}  // namespace engine
