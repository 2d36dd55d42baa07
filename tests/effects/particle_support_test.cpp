/*
 * Exercises the ray batch, the emitter table and the helpers that look up emitters and work out
 * their remaining time. Rays are queued into numbered slots during a frame, cast together by
 * RunBatch and then read back by slot. Emitters are created as pending and get a table slot when
 * RegisterPending runs; owners whose emitters find no room are told to replay. The batch and the
 * table are shared between tests, so the fixtures reset them around each one. Reference counts are
 * checked along the way, since hits, pending entries and owners can each keep an object alive.
 */
#include "effects/runtime/particle_support.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "effects/particles/emitter_instance.h"
#include "effects/particles/emitter_settings.h"
#include "effects/particles/emitter_table.h"
#include "effects/particles/gpu_emitter_blocks.h"
#include "effects/particles/particle_rays.h"
#include "effects/runtime/particle_system_instance.h"
#include "platform/physics/physics_engine.h"
#include "tests/support/weak_target.h"

namespace engine {
namespace {

// Something a ray can hit: a weakly referenced target.
testing::WeakTarget g_target;

// Hits at the segment's end, holding the target.
void CastToEnd(const Float3&, const Float3& to, const RayCollisionFilter& filter, std::string_view,
               ParticleRayHit* hit) {
  // Checked inside the caster, so the filter is verified for each ray that the batch casts.
  EXPECT_EQ(filter.group, 128u);
  EXPECT_EQ(filter.flags, 4u);
  hit->hit = true;
  hit->position = to;
  // Takes a reference on the target, which the batch test later counts as one per hit.
  hit->object.Assign(&g_target);
}

// Starts the batch with a caster that needs no physics world. A fatal failure of Init in SetUp
// makes the framework skip the test body. The caster is static state, so TearDown removes it
// before shutting down and later tests do not inherit it.
class RayBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ParticleRays::Init());
    ParticleRays::SetSegmentCaster(&CastToEnd);
  }
  void TearDown() override {
    ParticleRays::SetSegmentCaster(nullptr);
    ParticleRays::Shutdown();
  }
};

// 500 requests from a worker and 2000 from the main thread compete for 2048 slots. The end point
// carries the request's index in y and its thread in x, so a hit can be traced back to the request
// that drew the slot.
TEST_F(RayBatch, OnlyTheFirstRequestsOfAFrameAreCastEachIntoItsSlot) {
  ParticleRays::BeginFrame();
  // A worker queues its part and stays alive until the batch ran (its queue
  // ends with the thread).
  std::promise<void> queued;
  // Keeps the worker alive: its thread waits on this promise until the results have been checked.
  std::promise<void> cast;
  std::vector<int32_t> workerSlots;
  std::thread worker([&] {
    for (int i = 0; i < 500; ++i) {
      workerSlots.push_back(ParticleRays::Queue(Float3{}, Float3{1.0f, static_cast<float>(i), 0.0f}));
    }
    queued.set_value();
    cast.get_future().wait();
  });
  // Waiting here fixes the order of the draws. The worker has all its slots before the main thread
  // asks for one, and workerSlots can be read without a lock.
  queued.get_future().wait();
  std::vector<int32_t> slots;
  for (int i = 0; i < 2000; ++i) slots.push_back(ParticleRays::Queue(Float3{}, Float3{2.0f, static_cast<float>(i), 0.0f}));
  // The counter also advances for refused requests: 500 + 2000 = 2500, although 452 of them
  // received -1.
  EXPECT_EQ(ParticleRays::RequestCounter(), 2500);
  // The worker drew 0..499, the main thread 500..2047, then none.
  EXPECT_EQ(workerSlots.front(), 0);
  EXPECT_EQ(workerSlots.back(), 499);
  // The main thread starts at slot 500, so its request 1547 draws 500 + 1547 = 2047, the last
  // slot, and the next one is refused.
  EXPECT_EQ(slots[1547], 2047);
  EXPECT_EQ(slots[1548], -1);
  EXPECT_EQ(slots.back(), -1);

  ParticleRays::RunBatch();
  // Running the batch brings the counter down from 2500 to the number of requests actually cast.
  EXPECT_EQ(ParticleRays::RequestCounter(), 2048);
  ASSERT_EQ(ParticleRays::HitCount(), 2048);
  EXPECT_EQ(ParticleRays::Hit(2048), nullptr);
  EXPECT_EQ(ParticleRays::Hit(-1), nullptr);
  // The first and last slots drawn by the worker, whose end points have x = 1.
  for (int i : {0, 499}) {
    EXPECT_TRUE(ParticleRays::Hit(i)->hit);
    EXPECT_EQ(ParticleRays::Hit(i)->position.x, 1.0f);
    EXPECT_EQ(ParticleRays::Hit(i)->position.y, static_cast<float>(i));
  }
  EXPECT_EQ(ParticleRays::Hit(2047)->position.x, 2.0f);
  EXPECT_EQ(ParticleRays::Hit(2047)->position.y, 1547.0f);
  EXPECT_EQ(ParticleRays::Hit(1000)->object.Get(), &g_target);
  EXPECT_EQ(g_target.block->Count(), 2049);  // the target's share and one per hit
  cast.set_value();
  worker.join();

  // A frame without requests empties the array and lets the references go.
  ParticleRays::BeginFrame();
  ParticleRays::RunBatch();
  EXPECT_EQ(ParticleRays::HitCount(), 0);
  EXPECT_EQ(g_target.block->Count(), 1);

  // A batch run twice in a frame starts its hits empty again.
  ParticleRays::Queue(Float3{}, Float3{3.0f, 0.0f, 0.0f});
  // Without CastToEnd nothing here sets the flag. The request still takes a slot, so one hit is
  // counted but it reports no collision.
  ParticleRays::SetSegmentCaster(nullptr);
  ParticleRays::RunBatch();
  ASSERT_EQ(ParticleRays::HitCount(), 1);
  EXPECT_FALSE(ParticleRays::Hit(0)->hit);
}

// Uses no fixture, so Init has not run for this test. Queue then answers -1, the same value as for
// a full batch, and RunBatch can still be called.
TEST(RayBatchWithoutStart, QueuesNothing) {
  EXPECT_EQ(ParticleRays::Queue(Float3{}, Float3{}), -1);
  ParticleRays::RunBatch();
  EXPECT_EQ(ParticleRays::HitCount(), 0);
}

TEST_F(RayBatch, TheCollisionWorldAnswersThroughItsQueries) {
  phx::World world(phx::WorldDesc{}, phx::WorldVersion);
  // The box is centred at z = 5 and reaches 0.5 to each side, so a ray along z enters it at 4.5.
  // On a segment of length 10 that is a fraction of 0.45.
  phx::AddStaticBox(&world, Float3{0, 0, 5}, Float3{2, 2, 0.5f});
  const phx::QueryWorld query(&world);
  ParticleRayHit hit;
  CastOnQueryWorld(&query, Float3{0, 0, 0}, Float3{0, 0, 10}, ParticleRays::Filter(), &hit);
  EXPECT_TRUE(hit.hit);
  EXPECT_NEAR(hit.position.z, 4.5f, 1e-2f);
  EXPECT_NEAR(hit.fraction, 0.45f, 1e-2f);
  // Passes beside the box, which spans -2 to 2 in x and y. The same hit object is reused on
  // purpose: a miss has to clear the flag left by the ray before.
  CastOnQueryWorld(&query, Float3{5, 5, 0}, Float3{5, 5, 10}, ParticleRays::Filter(), &hit);
  EXPECT_FALSE(hit.hit);
  CastOnQueryWorld(nullptr, Float3{0, 0, 0}, Float3{0, 0, 10}, ParticleRays::Filter(), &hit);
  EXPECT_FALSE(hit.hit);
  while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
}

// An owner that replays by making one new emitter for itself.
class ReplayingOwner : public TimedEffectInstance {
 public:
  // Called while the table is placing pending emitters, so it adds to the pending list in the
  // middle of that pass. The owner's settings must be set beforehand, which the fixture does.
  void Replay() override {
    ++replays;
    EmitterInstance* e = CreatePendingEmitter(this, settings, "again", nullptr, nullptr);
    if (e != nullptr) made.push_back(e);
  }
  int32_t replays = 0;
  EmitterSettings* settings = nullptr;
  std::vector<EmitterInstance*> made;
};

// Gives each test an empty table and four owners with their own descriptors. The owners' made
// lists hold one reference per emitter, which TearDown releases after the table has been cleared.
class TableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    GetEmitterTable().Clear();
    for (ReplayingOwner* owner : {&filler_, &a_, &b_, &c_}) {
      owner->AssignDescriptor(CatalogueDescriptorRef::Adopt(new EffectModuleDescriptor()));
      owner->settings = &settings_;
    }
  }
  void TearDown() override {
    GetEmitterTable().Clear();
    for (ReplayingOwner* owner : {&filler_, &a_, &b_, &c_}) {
      for (EmitterInstance* e : owner->made) EmitterInstance::Release(e);
    }
  }
  // Falls back to the shared settings when none are given. The emitter is recorded with its owner,
  // so a test that gives up that reference early must also remove the list entry.
  EmitterInstance* Make(ReplayingOwner* owner, EmitterSettings* settings = nullptr) {
    EmitterInstance* e = CreatePendingEmitter(owner, settings != nullptr ? settings : &settings_, "e", nullptr, nullptr);
    if (e != nullptr && owner != nullptr) owner->made.push_back(e);
    return e;
  }

  // Declared before the owners and so destroyed after them, because they keep raw pointers to it.
  EmitterSettings settings_;
  ReplayingOwner filler_, a_, b_, c_;
};

TEST_F(TableFixture, PendingEmittersArePlacedInOrderAndTheRestReplayWhenTheTableIsFull) {
  EmitterTable& table = GetEmitterTable();
  // Leaves exactly one slot free. The emitters are only pending until RegisterPending places them.
  for (int i = 0; i < EmitterTable::Capacity - 1; ++i) ASSERT_NE(Make(&filler_), nullptr);
  table.RegisterPending();
  ASSERT_EQ(table.LiveCount(), EmitterTable::Capacity - 1);
  // Created without Make, so no list holds it and the test releases it itself at the end.
  EmitterInstance* ownerless = CreatePendingEmitter(nullptr, &settings_, "none", nullptr, nullptr);
  EmitterInstance* first = Make(&a_);
  EmitterInstance* second = Make(&b_);
  EmitterInstance* third = Make(&c_);
  // Works through the queue in creation order: the ownerless emitter uses up no slot, first takes
  // slot Capacity - 1, and second and third find the table full.
  table.RegisterPending();
  EXPECT_EQ(ownerless->tableSlot, -1);   // skipped
  EXPECT_EQ(first->tableSlot, EmitterTable::Capacity - 1);  // the last free slot
  EXPECT_EQ(table.LiveCount(), EmitterTable::Capacity);
  EXPECT_EQ(second->tableSlot, -1);
  EXPECT_EQ(third->tableSlot, -1);
  EXPECT_EQ(a_.replays, 0);
  EXPECT_EQ(b_.replays, 1);
  EXPECT_EQ(c_.replays, 1);
  // The replays' new emitters wait for the next placement; the pending
  // references of this one are gone.
  EXPECT_EQ(table.PendingCount(), 2);
  // What remains is the reference in b_'s made list.
  EXPECT_EQ(second->RefCount(), 1);
  EmitterInstance::Release(ownerless);
}

TEST_F(TableFixture, ReleasingASlotAndMarkingTheEmittersOfOneSystem) {
  EmitterSettings other;
  EmitterInstance* aMine = Make(&a_);
  EmitterInstance* aOther = Make(&a_, &other);
  EmitterInstance* bMine = Make(&b_);
  EmitterTable& table = GetEmitterTable();
  table.RegisterPending();
  // Both the owner and the settings have to match: aOther differs in its settings and bMine in its
  // owner, and neither gets marked.
  MarkEmittersOf(&a_, &settings_);
  EXPECT_EQ(aMine->stateFlags & EmitterReleased, EmitterReleased);
  EXPECT_EQ(aOther->stateFlags & EmitterReleased, 0);
  EXPECT_EQ(bMine->stateFlags & EmitterReleased, 0);

  // Saved first, because releasing the slot sets tableSlot back to -1.
  const int32_t slot = aMine->tableSlot;
  aMine->AddRef();  // kept to look at
  EmitterInstance* released = aMine;  // the count of a_'s list goes with the slot
  // Without this, TearDown would release the emitter a second time through the list.
  a_.made.erase(a_.made.begin());
  // Sets the pointer passed to it to null, which is why a copy is handed over and aMine stays
  // usable for the checks below.
  ReleaseEmitterSlot(released);
  EXPECT_EQ(released, nullptr);
  EXPECT_EQ(table.At(slot), nullptr);
  EXPECT_EQ(aMine->tableSlot, -1);
  EXPECT_EQ(aMine->RefCount(), 1);  // ours
  EmitterInstance::Release(aMine);
  EXPECT_EQ(table.LiveCount(), 2);
}

// The two tests are not opposites: a plain base descriptor is neither kind, so one answer cannot
// be derived by negating the other. A null descriptor is not a CPU one.
TEST(ParticleSupport, DescriptorKinds) {
  EmitterSettings cpu;
  GpuEmitterDescriptor gpu;
  EmitterDescriptorBase base;
  EXPECT_TRUE(IsCpuEmitterDescriptor(&cpu));
  EXPECT_FALSE(IsGpuEmitterDescriptor(&cpu));
  EXPECT_TRUE(IsGpuEmitterDescriptor(&gpu));
  EXPECT_FALSE(IsCpuEmitterDescriptor(&gpu));
  EXPECT_FALSE(IsCpuEmitterDescriptor(&base));
  EXPECT_FALSE(IsGpuEmitterDescriptor(&base));
  EXPECT_FALSE(IsCpuEmitterDescriptor(nullptr));
}

TEST(ParticleSupport, TheEmitterOfAnEntryKey) {
  ParticleSystemInstance system;
  EXPECT_EQ(FindEmitterFor(&system, "a"), nullptr);  // no descriptor yet
  EXPECT_EQ(FindEmitterFor(nullptr, "a"), nullptr);
  // The references made with Adopt take over these new objects. The raw pointers are kept to
  // compare identity, which shows that the lookup returns the stored descriptor itself.
  auto* d = new ParticleSystemDescriptor();
  auto* first = new EmitterSettings();
  auto* second = new GpuEmitterDescriptor();
  d->emitters.push_back(EmitterEntry{EngineString("a"), CatalogueDescriptorRef::Adopt(first)});
  d->emitters.push_back(EmitterEntry{EngineString("b"), CatalogueDescriptorRef::Adopt(second)});
  d->emitters.push_back(EmitterEntry{EngineString("a"), CatalogueDescriptorRef::Adopt(new EmitterSettings())});
  system.AssignDescriptor(CatalogueDescriptorRef::Adopt(d));
  EXPECT_EQ(FindEmitterFor(&system, "a"), first);  // the first of that key
  EXPECT_EQ(FindEmitterFor(&system, "b"), second);
  EXPECT_EQ(FindEmitterFor(&system, "c"), nullptr);
  EXPECT_EQ(FindEmitterFor(&system, ""), nullptr);
}

// Each case builds a system from a list of emitters. The expected value is -1 if one of them never
// ends, the latest curve end otherwise, and RemainingTimeStart if no emitter contributes.
TEST(ParticleSupport, RemainingTimeOfTheEmitters) {
  struct Emitter {
    int32_t mode;
    float rate;
    float distanceRate;
    bool loop;
    bool curve;
    float curveEnd;
  };
  struct Case {
    const char* name;
    std::vector<Emitter> emitters;
    float expected;
  };
  const Case cases[] = {
      {"no emitters", {}, RemainingTimeStart},
      {"a steady rate never ends", {{0, 5.0f, 0, false, false, 0}}, -1.0f},
      {"a steady rate of zero adds nothing", {{0, 0.0f, 0, false, false, 0}}, RemainingTimeStart},
      {"a distance rate never ends", {{2, 0.0f, 1.0f, false, false, 0}}, -1.0f},
      {"a looped curve never ends", {{1, 0, 0, true, true, 3.0f}}, -1.0f},
      {"a rate over time without a curve", {{1, 0, 0, false, false, 0}}, -1.0f},
      {"the latest curve end", {{1, 0, 0, false, true, 3.0f}, {1, 0, 0, false, true, 2.0f}}, 3.0f},
      {"one endless emitter among curves", {{1, 0, 0, false, true, 3.0f}, {0, 1.0f, 0, false, false, 0}}, -1.0f},
  };
  for (const Case& c : cases) {
    // Owns the settings while the instances point to them. Growth of the vector moves the unique
    // pointers but not the objects, so the raw pointers stay valid.
    std::vector<std::unique_ptr<EmitterSettings>> settings;
    ParticleSystemInstance system;
    for (const Emitter& e : c.emitters) {
      auto s = std::make_unique<EmitterSettings>();
      s->emissionMode = e.mode;
      s->constantRate = e.rate;
      s->distanceRate = e.distanceRate;
      s->loopEmission = e.loop;
      if (e.curve) {
        auto* curve = new FloatCurve();
        curve->samples[10] = 1.0f;
        curve->start = 1.0f;
        // The end is start plus length: for a curve end of 3 the length is 2, and 1 + 2 gives 3.
        // Starting at 1 and not 0 exposes a result that uses the length alone.
        curve->length = e.curveEnd - 1.0f;
        s->rateCurve = FloatCurveRef::Adopt(curve);
      }
      auto* instance = new EmitterInstance();
      // Taken before s is moved into the vector below, after which s is null.
      instance->settings = s.get();
      system.cpuEmitters.push_back(instance);
      settings.push_back(std::move(s));
    }
    EXPECT_EQ(GetRemainingTime(system), c.expected) << c.name;
    // Releases the instances while their settings still exist. The check above is not fatal, so
    // this also runs after a mismatch.
    ReleaseCpuEmitters(system.cpuEmitters);
  }
}

}  // namespace
}  // namespace engine
