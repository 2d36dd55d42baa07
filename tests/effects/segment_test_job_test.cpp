// Segment tests: queued segments against sphere targets, from scripts to
// the targets' deferred OnSegmentHit.
#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <limits>
#include <set>
#include <thread>
#include <vector>

#include "core/entity_script_support.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "effects/gameplay/segment_test_job.h"
#include "platform/scriptvm/lua_binding.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"

namespace engine::gameplay {
namespace {

// Drives a script-made job from queued segments to recorded hits. Segments enter through the
// script method or straight through the native job, Run tests them against the shared target
// array, and the resulting OnSegmentHit calls wait in the VM's event queue until Pump delivers
// them to the handler, which appends to hits. A test therefore has to queue, run and pump, in that
// order, before it reads hits.
class SegmentTestJobTest : public EntityScriptFixture, public ::testing::Test {
 protected:
  SegmentTestJobTest() {
    targetClass = vm.CreateClass("SphereTarget");
    DefineGameplayClass(GameplayClass::SphereTarget, targetClass.Get());
    // The handler sits on the class scope, so every SphereTarget reports into the same vector. It
    // captures the fixture, and a call delivered later needs the fixture alive.
    vm.ImplementMember(targetClass->Scope(), SphereTarget::OnSegmentHitHash,
                       [this](ScriptVm*, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         Float3 from{};
                         if (argc == 2) ReadScriptVector3(ScriptRef(argv[1].AsObject()), &from);
                         // A call with an unexpected argument count is still recorded, with a null
                         // subject and a zero start, so the size checks notice it.
                         hits.push_back({self, argc == 2 ? argv[0].AsObject() : nullptr, from});
                         return false;
                       });
    jobClass = vm.CreateClass("SegmentTestJob");
    DefineGameplayClass(GameplayClass::SegmentTestJob, jobClass.Get());
    vm.CreateObject(vm.ObjectAllocator(), jobClass, &jobObject);
    job = CountedNativeOf<SegmentTestJob>(jobObject.Get());
    NewScriptArray(&targets, ScriptType::Object("SphereTarget"));
    ScriptValue value = ScriptValue::FromObject(targets.Get());
    // The job and the fixture share this one array: elements pushed later through targets reach
    // the job without setting the property again.
    vm.SetProperty(jobObject.Get(), 0x309f72e4u, &value);
  }
  ~SegmentTestJobTest() override {
    // Undelivered calls go first, while the handler and the objects they concern still exist.
    vm.EventQueue().Clear();
    jobObject.Reset();
    GameplayClassSlot(GameplayClass::SegmentTestJob).Release();
    GameplayClassSlot(GameplayClass::SphereTarget).Release();
  }
  // The local reference ends on return; the array element is what remains, and the raw pointer
  // serves for comparing with Hit::target.
  ScriptObject* Target(const Float3& at, float radius) {
    ScriptRef object = MakeTarget(at, radius);
    ScriptValue element = ScriptValue::FromObject(object.Get());
    GetScriptArray(targets)->PushBack(element);
    return object.Get();
  }
  // The position comes from an attached node's translation, not from a property of the target. The
  // result is not in the array, so the caller must hold the reference.
  ScriptRef MakeTarget(const Float3& at, float radius) {
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), targetClass, &object);
    ScriptValue r = ScriptValue::FromFloat(radius);
    vm.SetProperty(object.Get(), 0x5a0c58fdu, &r);
    ScriptRef node;
    NewFixedNodeAttachmentObject(Matrix4::Translation(at), &node);
    ScriptValue n = ScriptValue::FromObject(node.Get());
    vm.SetProperty(object.Get(), 0x48bd2d05u, &n);
    return object;
  }
  void Queue(const Float3& from, const Float3& to, ScriptObject* subject) {
    ScriptRef a = Vector(from), b = Vector(to);
    ScriptValue args[3] = {ScriptValue::FromObject(a.Get()), ScriptValue::FromObject(b.Get()),
                           ScriptValue::FromObject(subject)};
    ScriptValue result;
    vm.InvokeByHash(jobObject.Get(), 0xace08620u, 3, args, &result);
  }
  // The pointers are identities to compare and hold no reference, so a test must keep the objects
  // alive itself if addresses are to stay distinct.
  struct Hit {
    ScriptObject* target;
    ScriptObject* subject;
    Float3 from;
  };

  // Members are destroyed in reverse order, so the array and the job object are let go before the
  // classes.
  ClassRef targetClass, jobClass;
  ScriptRef jobObject, targets;
  SegmentTestJob* job = nullptr;
  std::vector<Hit> hits;
};

TEST_F(SegmentTestJobTest, TargetsStrictlyInsideTheirRadiusHearOfEachSegmentOnce) {
  ASSERT_NE(job, nullptr);
  // The segment runs along x from 0 to 10, so this centre is 0.9 away from it, inside the radius
  // of 1.
  ScriptObject* inside = Target({5, 0.9f, 0}, 1.0f);
  Target({5, 1.0f, 0}, 1.0f);  // exactly at the radius
  // The nearest point is the end (10, 0, 0), 10 units away; an endless line would pass through the
  // centre and hit.
  Target({20, 0, 0}, 1.0f);    // past the segment's end
  ScriptRef subject;
  // The subject is of the target class too but stays out of the array, so it cannot be hit itself.
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &subject);
  Queue({0, 0, 0}, {10, 0, 0}, subject.Get());
  EXPECT_EQ(job->QueuedCount(), 1);
  job->Run();
  EXPECT_EQ(job->QueuedCount(), 0) << "a run clears the queue";
  vm.EventQueue().Pump();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].target, inside);
  EXPECT_EQ(hits[0].subject, subject.Get());
  EXPECT_EQ(hits[0].from.x, 0.0f);
  // A dead subject arrives as null; a second run has nothing to test.
  Queue({0, 0, 0}, {10, 0, 0}, subject.Get());
  // Killed between queueing and running, so the queued entry outlives its subject.
  vm.KillObject(subject.Get());
  job->Run();
  job->Run();
  vm.EventQueue().Pump();
  // hits still holds the first round's entry: one from then plus one from now.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[1].subject, nullptr);
}

TEST_F(SegmentTestJobTest, SegmentsWithoutBothEndsAreNotQueued) {
  ScriptRef a = Vector({0, 0, 0});
  ScriptValue args[3] = {ScriptValue::FromObject(a.Get()), ScriptValue::FromObject(nullptr),
                         ScriptValue::FromObject(nullptr)};
  ScriptValue result;
  vm.InvokeByHash(jobObject.Get(), 0xace08620u, 3, args, &result);
  EXPECT_EQ(job->QueuedCount(), 0);
}

TEST_F(SegmentTestJobTest, EndsThatAreNotFiniteAreRefusedAndNotQueued) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Float3 ends[][2] = {{{nan, 0, 0}, {1, 0, 0}}, {{0, 0, 0}, {0, inf, 0}}, {{0, 0, 0}, {0, 0, -inf}}};
  for (const auto& pair : ends) {
    // Clearing in each round ties the error code below to this pair alone.
    vm.ClearError();
    Queue(pair[0], pair[1], nullptr);
    EXPECT_NE(vm.GetError().code, 0);
    EXPECT_EQ(job->QueuedCount(), 0);
  }
  vm.ClearError();
  Queue({0, 0, 0}, {1, 0, 0}, nullptr);
  EXPECT_EQ(vm.GetError().code, 0);
  EXPECT_EQ(job->QueuedCount(), 1);
}

// Scripts grow the target array and replace its elements in place while
// the job runs on another thread: each run sees the array whole, as it
// stood between two changes.
TEST_F(SegmentTestJobTest, TargetsChangedInPlaceWhileTheJobRunsAreSeenWhole) {
  ASSERT_NE(job, nullptr);
  constexpr int32_t kRuns = 100;
  constexpr int32_t kChanges = 1500;
  // One subject per run labels its hits, so they can be sorted by run after everything is
  // delivered.
  std::vector<ScriptRef> subjects(kRuns);
  for (ScriptRef& subject : subjects) vm.CreateObject(vm.ObjectAllocator(), targetClass, &subject);
  // Every target lies on the segments; made before the threads start, so
  // only the array changes while they run.
  std::vector<ScriptRef> made;
  // One target for the initial element and one per change, so no object is listed twice and a
  // repeated hit within a run means a torn read.
  for (int32_t k = 0; k < kChanges + 1; ++k) made.push_back(MakeTarget({5, 0, 0}, 1.0f));
  // The values the script stores, made beforehand too: the counts they take
  // and drop outside the array are the script thread's own.
  std::vector<ScriptValue> values;
  for (const ScriptRef& t : made) values.push_back(ScriptValue::FromObject(t.Get()));
  ScriptArrayPayload* array = GetScriptArray(targets);
  ASSERT_TRUE(array->PushBack(values[0]));

  // The way scripts store an element (index == count appends).
  const platform::ScriptContainerAccess* access = platform::GetScriptContainerAccess();
  // Checked before the thread exists, because a fatal assertion returning past a joinable
  // std::thread would terminate the program.
  ASSERT_TRUE(access != nullptr && access->arraySet != nullptr);
  std::latch start(2);
  std::thread worker([&] {
    start.arrive_and_wait();
    for (int32_t r = 0; r < kRuns; ++r) {
      job->QueueSegment({0, 0, 0}, {10, 0, 0}, subjects[static_cast<size_t>(r)].Get());
      job->Run();
    }
  });
  start.arrive_and_wait();
  bool stored = true;
  for (int32_t k = 1; k <= kChanges; ++k) {
    // Every third change replaces the first element, the others append.
    const ScriptValue& value = values[static_cast<size_t>(k)];
    // Changes 1 and 2 append at indices 1 and 2, change 3 replaces index 0; 1500 changes leave
    // 1001 elements. The call stands left of && so that it still runs after an earlier failure.
    stored = access->arraySet(targets.Get(), k % 3 == 0 ? 0 : array->Count(), value) && stored;
  }
  // Joining first means all runs have finished before Pump fills hits on this thread.
  worker.join();
  EXPECT_TRUE(stored);
  vm.EventQueue().Pump();

  const std::set<ScriptObject*> known = [&] {
    std::set<ScriptObject*> out;
    for (const ScriptRef& t : made) out.insert(t.Get());
    return out;
  }();
  size_t previous = 0;
  for (int32_t r = 0; r < kRuns; ++r) {
    std::set<ScriptObject*> seen;
    size_t count = 0;
    for (const Hit& hit : hits) {
      if (hit.subject != subjects[static_cast<size_t>(r)].Get()) continue;
      ++count;
      EXPECT_TRUE(known.count(hit.target) == 1) << "run " << r << " heard from something never listed";
      EXPECT_TRUE(seen.insert(hit.target).second) << "run " << r << " saw a target twice";
    }
    // Each listed target lies on the segment, so a run's hit count equals the array length it saw,
    // which replacements leave unchanged and appends raise.
    EXPECT_GE(count, std::max<size_t>(previous, 1)) << "the array only grows, run " << r;
    EXPECT_LE(count, static_cast<size_t>(array->Count()));
    previous = count;
  }
}

}  // namespace
}  // namespace engine::gameplay
