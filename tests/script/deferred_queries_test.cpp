/*
 * Runs physics queries from script against a small world, both at once and deferred through a job.
 * A deferred query returns a pending promise; running the job takes the query in and executes it,
 * and resolving afterwards settles the promise, so the two steps have to come in that order.
 * Cancelling a promise or destroying the job rejects it with a code. The second half calls the
 * script functions by hash and covers argument checks, sweeps and overlaps, using a body resolver
 * and a scene that are installed globally and taken out again.
 */
#include <gtest/gtest.h>

#include <limits>

#include "query_test_support.h"
#include "script/utility/deferred_queries.h"
#include "script/utility/query_functions.h"

namespace engine {
namespace {

using script::DeferredQuery;

// The world holds one plane through the origin facing up, so a ray straight down from height h
// hits at distance h. The expected distances below follow from that.
struct DeferredQueryTest : querytest::QueryFixture {
  ScriptRef filter;
  void SetUp() override {
    QueryFixture::SetUp();
    ASSERT_TRUE(script::CreateDeferredQueryJob());
    filter = Filter();
    phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  }
  // Undoes SetUp in reverse: the job goes while the filter and the world still exist, and the
  // filter is released before the base fixture is torn down. A test may already have destroyed the
  // job, so destroying it twice has to work.
  void TearDown() override {
    script::DestroyDeferredQueryJob();
    filter.Reset();
    QueryFixture::TearDown();
  }
  // The range of 100 is far beyond the heights used, so the ray reaches the plane. The returned
  // reference stays null when the query is refused.
  ScriptRef DeferDown(float height) {
    ScriptRef promise;
    script::DeferRay(Vector(0, height, 0), Vector(0, -1, 0), 100, filter, &promise);
    return promise;
  }
  // Needs a live job, since the pointer is dereferenced unchecked; not to be called after
  // DestroyDeferredQueryJob.
  static script::DeferredQueryJob& Job() { return *script::GetDeferredQueryJob(); }
  // The distance a promise resolved with.
  static float DistanceOf(const ScriptRef& promise) {
    ScriptRef record(GetScriptPromiseValue(promise).AsObject());
    const script::HitRecord* r = script::HitRecordOf(record);
    // No real distance is negative, so -1 marks a promise without a hit record and fails the
    // comparisons made with it.
    return r != nullptr ? r->hit.GetDistance() : -1.0f;
  }
};

TEST_F(DeferredQueryTest, QueriesThatRanResolveFromTheFrameAndLaterOnesWait) {
  script::ResolveDeferredQueries();  // nothing pending: nothing happens
  ScriptRef first = DeferDown(3);
  ASSERT_TRUE(first);
  EXPECT_EQ(GetScriptPromiseState(first), ScriptPromiseState::Pending);
  script::ResolveDeferredQueries();  // not taken in yet, not run
  EXPECT_EQ(GetScriptPromiseState(first), ScriptPromiseState::Pending);

  Job().RunOnCallingThread();
  ScriptRef second = DeferDown(7);  // made after the preparation
  script::ResolveDeferredQueries();
  // The second query has not been taken in by the job yet, so the rejection must pass it over; it
  // is still pending below and resolves a round later.
  script::RejectDeferredQueries();  // the frame's end: nothing left to reject
  EXPECT_EQ(GetScriptPromiseState(first), ScriptPromiseState::Resolved);
  EXPECT_NEAR(DistanceOf(first), 3, 1e-4f);
  EXPECT_EQ(GetScriptPromiseState(second), ScriptPromiseState::Pending);

  Job().RunOnCallingThread();
  script::ResolveDeferredQueries();
  EXPECT_NEAR(DistanceOf(second), 7, 1e-4f);
  EXPECT_EQ(Job().GetCount(), 0);
}

// Puts different kinds of query into one round, so their results have to reach the right promises.
TEST_F(DeferredQueryTest, EveryFormResolvesWithItsResult) {
  ScriptRef sphere, trajectory, all;
  script::DeferSphere(Vector(0, 5, 0), Vector(0, -1, 0), 10, 1, filter, &sphere);
  // The check's distance is 1.0, whatever the trajectory's own.
  script::DeferTrajectory(Vector(0, 5, 0), Vector(0, -1, 0), Vector(0, 0, 0), 1, 0.0f, filter, &trajectory);
  // The maximum distance passed above is 0, and the deferred form accepts it. The immediate form
  // further down refuses the same arguments.
  EXPECT_FALSE(ErrorRaised());
  script::DeferRayAll(Vector(0, 5, 0), Vector(0, -1, 0), 10, filter, 4, &all);
  Job().RunOnCallingThread();
  script::ResolveDeferredQueries();
  // The sphere has radius 1 and starts at height 5, so it touches the plane when its centre is at
  // height 1, after 4.
  EXPECT_NEAR(DistanceOf(sphere), 4, 1e-4f);
  EXPECT_EQ(GetScriptPromiseState(trajectory), ScriptPromiseState::Resolved);
  const ScriptArrayPayload* records = GetScriptArray(ScriptRef(GetScriptPromiseValue(all).AsObject()));
  ASSERT_NE(records, nullptr);
  // Up to four hits were asked for, but the plane is the only thing on the ray.
  EXPECT_EQ(records->Count(), 1);

  // The immediate trajectory checks its maximum distance.
  ScriptRef immediate;
  script::QueryTrajectory(Vector(0, 5, 0), Vector(0, -1, 0), Vector(0, 0, 0), 1, 0.0f, filter, &immediate);
  EXPECT_TRUE(ErrorRaised());
  EXPECT_FALSE(immediate);
  // Both forms want a live, finite acceleration.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The maximum distance of 9 is valid here, so the refusal can only come from the NaN in the
  // acceleration.
  script::DeferTrajectory(Vector(0, 5, 0), Vector(0, -1, 0), Vector(nan, 0, 0), 1, 9, filter, &immediate);
  EXPECT_TRUE(ErrorRaised());
  EXPECT_FALSE(immediate);
}

// Covers both stages a pending promise can be in: its query has run but is not resolved, or it has
// not been taken in yet.
TEST_F(DeferredQueryTest, DestroyingTheJobRejectsEveryPromiseWithMinusOne) {
  ScriptRef ran = DeferDown(3);
  Job().RunOnCallingThread();
  ScriptRef waiting = DeferDown(4);
  script::DestroyDeferredQueryJob();
  for (const ScriptRef& p : {ran, waiting}) {
    EXPECT_EQ(GetScriptPromiseState(p), ScriptPromiseState::Rejected);
    EXPECT_EQ(GetScriptPromiseCode(p), script::kQueryRejectedCode);
  }
  script::ResolveDeferredQueries();  // no job: nothing
  script::RejectDeferredQueries();
  // Without the job a deferred query is an error.
  ScriptRef none = DeferDown(3);
  EXPECT_FALSE(none);
  EXPECT_TRUE(ErrorRaised());
}

TEST_F(DeferredQueryTest, APromiseSettlesAfterItsQueryLeftAndCancellingDropsTheQuery) {
  ScriptRef kept = DeferDown(2);
  Job().RunOnCallingThread();
  script::ResolveDeferredQueries();
  EXPECT_EQ(Job().GetCount(), 0);
  EXPECT_EQ(GetScriptPromiseState(kept), ScriptPromiseState::Resolved);
  // Cancelling reports false once a promise is settled, and true for the pending ones below.
  EXPECT_FALSE(CancelScriptPromise(kept));  // settled already

  // Cancelled while listed, and while still waiting to be taken in.
  ScriptRef listed = DeferDown(2);
  Job().RunOnCallingThread();
  ScriptRef waiting = DeferDown(2);
  EXPECT_TRUE(CancelScriptPromise(listed));
  EXPECT_TRUE(CancelScriptPromise(waiting));
  for (const ScriptRef& p : {listed, waiting}) {
    EXPECT_EQ(GetScriptPromiseState(p), ScriptPromiseState::Rejected);
    EXPECT_EQ(GetScriptPromiseCode(p), script::kQueryCancelledCode);
  }
  // The count covers only queries the job has taken in. The listed one left it on being cancelled,
  // and the waiting one has not entered it yet.
  EXPECT_EQ(Job().GetCount(), 0);
  // The waiting one is taken in, not run, and dropped by the collection.
  Job().RunOnCallingThread();
  EXPECT_EQ(Job().GetCount(), 1);
  script::ResolveDeferredQueries();
  EXPECT_EQ(Job().GetCount(), 0);
  // Dropping the query must not settle the promise a second time, so the code from the
  // cancellation stays.
  EXPECT_EQ(GetScriptPromiseCode(waiting), script::kQueryCancelledCode);
}

struct FunctionTest : DeferredQueryTest {
  // The base fixture comes first, because the environment and the job are set up there.
  void SetUp() override {
    DeferredQueryTest::SetUp();
    script::RegisterQueryClasses();
    environment.BindGlobalFunctions();
  }
  // Takes at most eight arguments, the size of argv. The invocation itself is expected to succeed
  // even when the function refuses its arguments; a refusal shows in the vm's error and in a null
  // result.
  ScriptValue Call(uint32_t hash, std::initializer_list<ScriptValue> args) {
    ScriptValue argv[8];
    int32_t argc = 0;
    for (const ScriptValue& a : args) argv[argc++] = a;
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(nullptr, hash, argc, argv, &result)) << std::hex << hash;
    return result;
  }
  static ScriptValue Object(const ScriptRef& ref) {
    ScriptValue v;
    v.SetObject(ref.Get());
    return v;
  }
  static ScriptValue Number(float f) {
    ScriptValue v;
    v.SetFloat(f);
    return v;
  }
  static ScriptValue Whole(int32_t i) {
    ScriptValue v;
    v.SetInt(i);
    return v;
  }
};

TEST_F(FunctionTest, TheScriptFunctionsCastAndCheckTheirArguments) {
  const ScriptValue origin = Object(Vector(0, 5, 0)), down = Object(Vector(0, -1, 0)), f = Object(filter);
  ScriptValue hit = Call(0xa05a9d9eu, {origin, down, Number(10), f});
  const script::HitRecord* record = script::HitRecordOf(ScriptRef(hit.AsObject()));
  ASSERT_NE(record, nullptr);
  EXPECT_NEAR(record->hit.GetDistance(), 5, 1e-4f);

  ScriptValue sphere = Call(0xa2a8c182u, {origin, down, Number(10), Number(1), f});
  // The distance comes before the radius in the arguments: 10, then 1. The hit is at 5 - 1 = 4.
  EXPECT_NEAR(script::HitRecordOf(ScriptRef(sphere.AsObject()))->hit.GetDistance(), 4, 1e-4f);

  ScriptValue all = Call(0x67da7169u, {origin, down, Number(10), f, Whole(4)});
  ASSERT_NE(GetScriptArray(ScriptRef(all.AsObject())), nullptr);
  EXPECT_EQ(GetScriptArray(ScriptRef(all.AsObject()))->Count(), 1);

  ScriptValue promise = Call(0x290d81b4u, {origin, down, Number(10), f});
  // The job is not run in this test, so the promise can only be pending.
  EXPECT_EQ(GetScriptPromiseState(ScriptRef(promise.AsObject())), ScriptPromiseState::Pending);

  // A null filter is refused; the wrong count is reported before anything.
  ScriptValue none = Call(0xa05a9d9eu, {origin, down, Number(10), ScriptValue()});
  EXPECT_EQ(none.AsObject(), nullptr);
  EXPECT_NE(vm.GetError().code, 0);
  vm.ClearError();
  // Two arguments where four are needed. The error code is compared exactly, which tells this
  // report from that of a bad argument.
  Call(0xa05a9d9eu, {origin, down});
  EXPECT_EQ(vm.GetError().code, platform::ScriptErrorArgumentCount);
  vm.ClearError();

  ScriptValue bounds = Call(0x5f0ceb87u, {});
  const ScriptArrayPayload* corners = GetScriptArray(ScriptRef(bounds.AsObject()));
  ASSERT_NE(corners, nullptr);
  ASSERT_EQ(corners->Count(), 2);
  Float3 low;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(corners->At(0).AsObject()), &low));
  // The lower corner is the first element of the returned pair.
  EXPECT_EQ(low.x, world.desc.boundsMin.x);
}

TEST_F(FunctionTest, PosedCastsAnswerADistanceOrTheSentinel) {
  // A unit box at z 3: entered at 2.5.
  const float d = script::PoseCastDistance(Vector(0, 0, 0), 0, Vector(0, 0, 1), 10, Orientation(0, 0, 0),
                                           Vector(0, 0, 3));
  EXPECT_NEAR(d, 2.5f, 1e-4f);
  // The same cast turned away from the box. A miss and an error give the same sentinel, so only
  // the error state tells them apart.
  EXPECT_EQ(script::PoseCastDistance(Vector(0, 0, 0), 0, Vector(0, 0, -1), 10, Orientation(0, 0, 0),
                                     Vector(0, 0, 3)),
            script::kNegativeSentinel);
  EXPECT_FALSE(ErrorRaised());  // a miss is no error
  ScriptRef dead = Vector(0, 0, 3);
  // The reference stays non-null while its object is dead, a separate case from the null reference
  // tried afterwards.
  vm.KillObject(dead.Get());
  EXPECT_EQ(script::PoseCastDistance(Vector(0, 0, 0), 0, Vector(0, 0, 1), 10, Orientation(0, 0, 0), dead),
            script::kNegativeSentinel);
  EXPECT_TRUE(ErrorRaised());
  EXPECT_EQ(script::PoseCastDistance(Vector(0, 0, 0), 0, Vector(0, 0, 1), 10, ScriptRef(), Vector(0, 0, 3)),
            script::kNegativeSentinel);
  EXPECT_TRUE(ErrorRaised());
}

TEST_F(FunctionTest, SweepsAndOverlapsCheckTheirArguments) {
  ScriptRef object = Vector(0, 0, 0), out;
  script::SweepObject(object, filter, Vector(0, -1, 0), 0, &out);
  EXPECT_TRUE(ErrorRaised());
  // The distance is valid this time, so the missing filter is the only ground for the error.
  script::SweepObject(object, ScriptRef(), Vector(0, -1, 0), 5, &out);
  EXPECT_TRUE(ErrorRaised());
  // No body for the object: null without an error.
  script::SweepObject(object, filter, Vector(0, -1, 0), 5, &out);
  EXPECT_FALSE(out);
  EXPECT_FALSE(ErrorRaised());

  // Static so that the lambda below can use it without a capture, which lets it convert to a plain
  // function pointer. It is assigned on its own line because an initializer would run only once,
  // and a repeated test would keep a body from an earlier world.
  static phx::Body* ball = nullptr;
  ball = phx::AddStaticSphere(&world, {0, 5, 0}, 1);
  script::SetObjectBodyResolver([](ScriptObject*) { return ball; });
  script::SweepObject(object, filter, Vector(0, -1, 0), 10, &out);
  // The resolver outlives the test unless reset, while the ball belongs to this test's world.
  script::SetObjectBodyResolver(nullptr);
  const script::HitRecord* record = script::HitRecordOf(out);
  ASSERT_NE(record, nullptr);
  // The ball's centre is at height 5 and its radius is 1, so it travels 4 to the plane. A hit on
  // the swept ball itself would give another distance.
  EXPECT_NEAR(record->hit.GetDistance(), 4, 1e-4f);

  for (int32_t count : {0, -1}) {
    ScriptValue r = Call(0xf973bbbbu, {Object(object), Object(filter), Whole(count)});
    EXPECT_EQ(r.AsObject(), nullptr);
    EXPECT_TRUE(ErrorRaised());
  }
  // Without a scene the overlap is an error too.
  EXPECT_EQ(Call(0xf973bbbbu, {Object(object), Object(filter), Whole(3)}).AsObject(), nullptr);
  EXPECT_TRUE(ErrorRaised());
}

// Five scene objects along x; the volume overlaps what lies below x = 3.5.
struct LineScene : script::OverlapScene {
  std::vector<script::OverlapCandidate> objects;
  // Ignores the volume and the filter and offers all indices, so the narrowing the test expects
  // has to happen in the code that calls it.
  void QueryVolume(const ScriptRef&, const phx::QueryFilter&, std::vector<uint16_t>* out) const override {
    for (uint16_t i = 0; i < objects.size(); ++i) out->push_back(i);
    out->push_back(999);  // an index the scene no longer has
  }
  bool ObjectAt(uint16_t index, script::OverlapCandidate* out) const override {
    // Turns down the index 999 from QueryVolume, which the overlap then has to skip without an
    // error.
    if (index >= objects.size()) return false;
    *out = objects[index];
    return true;
  }
  // The lower x of object i is i, so objects 0 to 3 pass and object 4 does not.
  bool VolumeOverlaps(const ScriptRef&, const Float3& lo, const Float3&) const override { return lo.x < 3.5f; }
};

TEST_F(FunctionTest, OverlapsListAcceptedOwnersInIndexOrderUpToTheMaximum) {
  LineScene scene;
  std::vector<ScriptRef> owners;
  for (int32_t i = 0; i < 5; ++i) {
    owners.push_back(Vector(0, 0, 0));
    script::OverlapCandidate c;
    c.boundsMin = {static_cast<float>(i), 0, 0};
    c.boundsMax = {i + 1.0f, 1, 1};
    // The owner is what the overlap returns, and the results are compared with these same objects
    // by identity.
    c.owner = owners.back();
    scene.objects.push_back(c);
  }
  scene.objects[1].flags = 0x8;  // passed by
  script::QueryFilterOf(filter)->AddIgnored(owners[2]);
  script::SetOverlapScene(&scene);
  ScriptRef volume = Vector(0, 0, 0);
  struct Case {
    int32_t maximum;
    std::vector<int32_t> expected;
  };
  // Of five objects, 1 is dropped for its flags, 2 as ignored and 4 by the volume, which leaves 0
  // and 3. With a maximum of 1 the list ends after the first accepted owner, 0.
  for (const Case& c : {Case{10, {0, 3}}, Case{1, {0}}}) {
    ScriptValue r = Call(0xf973bbbbu, {Object(volume), Object(filter), Whole(c.maximum)});
    const ScriptArrayPayload* array = GetScriptArray(ScriptRef(r.AsObject()));
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->Count(), static_cast<int32_t>(c.expected.size()));
    for (size_t k = 0; k < c.expected.size(); ++k)
      EXPECT_EQ(array->At(static_cast<int32_t>(k)).AsObject(), owners[c.expected[k]].Get());
    EXPECT_FALSE(ErrorRaised());
  }
  // The scene is a local variable, so it has to be taken out before it goes out of scope.
  script::SetOverlapScene(nullptr);
}

}  // namespace
}  // namespace engine
