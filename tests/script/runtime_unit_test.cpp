/*
 * Tests the script runtime unit in three groups: fixed-answer global functions, script objects
 * backed by native sequences, steps and stopwatches, and presence watchers run by a job.
 * Registration puts handlers into the current environment, and classes are then created and loaded
 * by hand before objects are made from them. The watcher tests play one frame at a time: the job
 * applies pending changes and runs its items, then the event queue delivers the reported changes
 * to a script member that records them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/components/animated_model.h"
#include "core/entity/entity_world.h"
#include "core/model_test_support.h"
#include "core/objects/script/transform_holder_script.h"
#include "engine/script/script_environment.h"
#include "platform/scriptvm/script_vm.h"
#include "script/utility/named_stopwatch.h"
#include "script/utility/library_classes.h"
#include "script/utility/presence_watcher.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/step_sequence.h"

namespace engine {
namespace {

// The environment is made current for the whole test because registration and unregistration work
// on the current one. It is declared after the VM it is built on, so it is also destroyed first.
struct UnitFixture : ::testing::Test {
  ScriptVm vm;
  ScriptEnvironment environment{&vm};
  ScriptEnvironment* previous = nullptr;
  void SetUp() override { previous = SetScriptEnvironment(&environment); }
  void TearDown() override { SetScriptEnvironment(previous); }
};

TEST_F(UnitFixture, PlaceholderFunctionsCheckTheirCountAndAnswerTheirFixedResult) {
  ASSERT_TRUE(script::RegisterRuntimeUnit());
  // Two handlers still act as one function: the row for this hash below expects one result and a
  // single report for a wrong count.
  EXPECT_EQ(environment.HandlerCount(0xbb8ee283u), 2);  // registered twice
  EXPECT_EQ(environment.HandlerCount(script::kNamedStopwatchClassHash), 1);
  for (uint32_t hash : script::kSequenceClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 1);
  environment.BindGlobalFunctions();

  const ScriptValue s = ScriptValue::FromString("x");
  struct Row {
    uint32_t hash;
    std::vector<ScriptValue> args;
    ScriptValueTag tag;
    // Compared for Bool and Int rows alone; in the Empty rows the 0 is filler.
    int32_t value;  // the int or bool answer
  };
  const Row rows[] = {
      {0x7f8aebf5u, {s}, ScriptValueTag::Empty, 0},
      {0x740d2adau, {s, ScriptValue::FromFloat(1.0f)}, ScriptValueTag::Empty, 0},
      {0xbb8ee283u, {s, s, s}, ScriptValueTag::Empty, 0},
      {0xf61b412fu, {s}, ScriptValueTag::Bool, 1},
      {0x3321a36cu, {}, ScriptValueTag::Bool, 1},
      {0x2052b62bu, {s}, ScriptValueTag::Empty, 0},
      {0x40e634bcu, {s}, ScriptValueTag::Int, 0},
      {0xb37f2dcau, {ScriptValue::FromInt(3)}, ScriptValueTag::Empty, 0},
  };
  for (const Row& row : rows) {
    // A copy, because the call takes a modifiable array and the second call below adds an argument
    // to it.
    std::vector<ScriptValue> args = row.args;
    ScriptValue result;
    ASSERT_TRUE(vm.InvokeByHash(nullptr, row.hash, static_cast<int32_t>(args.size()), args.data(), &result))
        << std::hex << row.hash;
    EXPECT_EQ(vm.GetError().code, 0) << std::hex << row.hash;
    EXPECT_TRUE(result.Is(row.tag)) << std::hex << row.hash;
    if (row.tag == ScriptValueTag::Bool) {
      EXPECT_EQ(result.AsBool(), row.value != 0);
    }
    if (row.tag == ScriptValueTag::Int) {
      EXPECT_EQ(result.AsInt(), row.value);
    }
    // One argument too many: the count is reported.
    args.push_back(ScriptValue::FromInt(0));
    // Taken just before the call, so the difference of one belongs to this row. For example, the
    // row without arguments is now called with one, and the row of three with four. The return
    // value of this call is not checked.
    const int32_t reports = vm.ReportCount();
    vm.InvokeByHash(nullptr, row.hash, static_cast<int32_t>(args.size()), args.data(), &result);
    EXPECT_EQ(vm.ReportCount(), reports + 1) << std::hex << row.hash;
  }
  script::UnregisterRuntimeUnit();
  EXPECT_EQ(environment.HandlerCount(script::kNamedStopwatchClassHash), 0);
  for (uint32_t hash : script::kSequenceClassHashes) EXPECT_EQ(environment.HandlerCount(hash), 0);
}

// With no current environment there is nothing to remove the handlers from, so the count is still
// 1 once the environment is back. The second pair of calls then does the real removal, before the
// fixture's environment goes away.
TEST_F(UnitFixture, UnregisteringWithoutAnEnvironmentReleasesNothingAndDoesNotFail) {
  ASSERT_TRUE(script::RegisterRuntimeUnit());
  ASSERT_TRUE(script::RegisterSingleClass());
  SetScriptEnvironment(nullptr);
  script::UnregisterRuntimeUnit();
  script::UnregisterSingleClass();
  SetScriptEnvironment(&environment);
  EXPECT_EQ(environment.HandlerCount(script::kNamedStopwatchClassHash), 1);
  script::UnregisterRuntimeUnit();
  script::UnregisterSingleClass();
}

TEST_F(UnitFixture, SequenceStepAndStopwatchObjectsGetNativeObjectsOfTheirOwnKind) {
  ASSERT_TRUE(script::RegisterRuntimeUnit());
  std::vector<ClassRef> classes;
  // The index selects the native kind a class gives its objects: below, 0 makes a sequence, 7 the
  // plain step and 8 the view change step. Loading has to come before any object is created from
  // the class.
  for (size_t i = 0; i < 9; ++i) {
    classes.push_back(vm.CreateClass("Sequence class " + std::to_string(i)));
    script::LoadSequenceClass(i, classes.back().Get());
  }
  ClassRef stopwatchClass = vm.CreateClass("NamedStopwatch");
  script::LoadStopwatchClass(stopwatchClass.Get());

  ScriptRef sequence, plain, view, stopwatch;
  vm.CreateObject(vm.ObjectAllocator(), classes[0], &sequence);
  vm.CreateObject(vm.ObjectAllocator(), classes[7], &plain);  // the E6 step
  vm.CreateObject(vm.ObjectAllocator(), classes[8], &view);
  vm.CreateObject(vm.ObjectAllocator(), stopwatchClass, &stopwatch);

  script::StepSequence* native = script::SequenceOfObject(sequence);
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->selfRef.Get(), sequence.Get());
  ASSERT_NE(script::StepOfObject(plain), nullptr);
  EXPECT_EQ(script::StepOfObject(plain)->EventKey().View(), script::kStepEventPlain);
  // StepOfObject answers with the common step type, so the cast is what shows that class 8 made
  // the more specific kind.
  EXPECT_NE(dynamic_cast<script::ViewChangeStep*>(script::StepOfObject(view)), nullptr);
  EXPECT_NE(script::StopwatchOfObject(stopwatch), nullptr);
  // An object is never read as another class's.
  EXPECT_EQ(script::SequenceOfObject(plain), nullptr);
  EXPECT_EQ(script::StepOfObject(sequence), nullptr);
  EXPECT_EQ(script::StopwatchOfObject(sequence), nullptr);

  // A sequence built from its objects runs; it outlives its step's object.
  std::shared_ptr<script::StepSequence> running = script::SharedSequenceOf(sequence);
  // The sequence takes a share of the step, which is why the script object can be dropped on the
  // next line and the step still receives its event.
  running->AddStep(script::SharedStepOf(plain));
  plain.Reset();
  running->Start();
  // The key matches the one step of the sequence, so this single event completes the step and with
  // it the whole sequence.
  script::DispatchStepEvent(script::kStepEventPlain, "", "", 0);
  EXPECT_EQ(running->GetState(), script::StepSequence::Finished);
  running->Stop();

  // Destroyed objects resolve to nothing.
  stopwatch->flags |= ScriptObject::DestroyedFlag;
  EXPECT_EQ(script::StopwatchOfObject(stopwatch), nullptr);
  // The mark was set by hand on a live object, so it is taken off again before the reference is
  // released normally. The cast is needed because the bit operations widen the 16-bit flags to
  // int.
  stopwatch->flags = static_cast<uint16_t>(stopwatch->flags & ~ScriptObject::DestroyedFlag);
  // Drops the script object while the native sequence lives on through the shared pointer. selfRef
  // must therefore not keep the object alive, and it has to read as null afterwards instead of
  // dangling.
  sequence.Reset();
  EXPECT_EQ(running->selfRef.Get(), nullptr);
  script::UnregisterRuntimeUnit();
}

bool g_seen = false;
// Ignores both the object and the context, so a test decides the answer for all watchers through
// g_seen.
bool SeenTest(ScriptObject*, void*) { return g_seen; }

// Adds a watcher class whose change member is implemented natively, so that reports end up in the
// changes list in the order of delivery.
struct WatcherFixture : UnitFixture {
  ClassRef watcherClass, targetClass;
  std::vector<bool> changes;

  // The presence test goes in before registration because it decides whether a watcher job is
  // made: with a null test there is none. The class can be created only after that, when the
  // library knows the watcher's hash.
  void Start(script::PresenceTest test) {
    script::SetPresenceTest(test);
    ASSERT_TRUE(script::RegisterWatchers());
    EXPECT_EQ(environment.HandlerCount(script::kPresenceWatcherClassHash), 1);
    watcherClass = vm.CreateClass("PresenceWatcher");
    script::SetUpLibraryClass(script::kPresenceWatcherClass, watcherClass.Get());
    vm.ImplementMember(watcherClass->Scope(), script::kOnPresenceChangedHash,
                       [this](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                         // Reports with another argument count are not recorded, so a wrongly
                         // shaped call shows up as a missing entry in changes.
                         if (argc == 1) changes.push_back(argv[0].AsBool());
                         return false;
                       });
    targetClass = vm.CreateClass("Target");
  }
  // Watchers are unregistered first, while their presence test and environment are still in place;
  // the base then restores the earlier environment. g_seen is reset because it outlives the test.
  void TearDown() override {
    script::UnregisterWatchers();
    script::SetPresenceTest(nullptr);
    g_seen = false;
    UnitFixture::TearDown();
  }
  // One frame of the job, then the script thread's queue.
  void Frame() {
    // Needs a job, so Start must have been given a test. Pending additions and removals are
    // applied before the items run, and the queue is pumped last so that changes found in this
    // frame are delivered in it.
    script::WatcherJob* job = script::GetWatcherJob();
    job->ApplyPending();
    for (int32_t i = 0; i < job->GetCount(); ++i) job->RunItem(i);
    vm.EventQueue().Pump();
  }
  bool IsPresent(ScriptObject* watcher) {
    ScriptValue result;
    EXPECT_TRUE(vm.InvokeByHash(watcher, script::kIsPresentHash, 0, nullptr, &result));
    return result.AsBool();
  }
};

TEST_F(WatcherFixture, WatchersReportChangesOfPresenceThroughTheEventQueue) {
  Start(&SeenTest);
  ASSERT_NE(script::GetWatcherJob(), nullptr);
  ScriptRef watcher, target;
  vm.CreateObject(vm.ObjectAllocator(), watcherClass, &watcher);
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &target);
  ASSERT_NE(watcher.Get(), nullptr);
  ScriptValue arg;
  arg.SetObject(target.Get());
  ASSERT_TRUE(vm.InvokeByHash(watcher.Get(), script::kSetTargetHash, 1, &arg, nullptr));

  Frame();  // not seen: the same as the last result, nothing reported
  EXPECT_TRUE(changes.empty());
  g_seen = true;
  Frame();
  Frame();  // unchanged: reported once
  EXPECT_EQ(changes, std::vector<bool>({true}));
  EXPECT_TRUE(IsPresent(watcher.Get()));
  g_seen = false;
  Frame();
  EXPECT_EQ(changes, std::vector<bool>({true, false}));

  // A dead target reports nothing.
  g_seen = true;
  // g_seen is true and the last report was false, so a live target would add a third entry here.
  // The size staying at 2 shows that the dead one is skipped.
  vm.KillObject(target.Get());
  Frame();
  EXPECT_EQ(changes.size(), 2u);

  // The watcher's script object goes: it leaves the job, which frees it once
  // the removal is applied.
  EXPECT_EQ(script::GetWatcherJob()->GetCount(), 1);
  // Releasing the object only queues the removal. The count drops when the next Frame applies it,
  // before any item is run.
  watcher.Reset();
  Frame();
  EXPECT_EQ(script::GetWatcherJob()->GetCount(), 0);
}

// The checks read the targets' model boxes, which the entity update moves
// on other workers: the job's frame link holds its instance until the
// entity worlds' end node has run.
TEST_F(WatcherFixture, TheJobRunsAfterTheEntityUpdate) {
  // The nodes are shared by the process, so the test destroys them at the end only if it was the
  // one that made them.
  const bool made = EntityWorldsEndNode == nullptr;
  ASSERT_TRUE(CreateEntityWorldNodes());
  Start(&SeenTest);
  script::WatcherJob* job = script::GetWatcherJob();
  ASSERT_NE(job, nullptr);
  job->Resize(1);
  ASSERT_EQ(job->InstanceCount(), 1);
  CoreJobNode* instance = job->Instance(0);
  ThreadPool queue("watcher order", 0, 0, 64, -1, 0, false);
  // Both nodes must count as not yet run and the job's counters must be fresh before PrepareFrame;
  // a completed end node left from earlier would not hold the instance back.
  EntityWorldsEndNode->Reset();
  instance->Reset();
  job->ResetCounters();
  job->PrepareFrame();
  // Submit accepts the instance although its predecessor has not run. It is held outside the
  // queue, which is why the queued count stays 0 until the end node is submitted and completes.
  ASSERT_TRUE(queue.Submit(instance));
  EXPECT_EQ(queue.GetQueuedCount(), 0) << "queued before the entity update ran";
  ASSERT_TRUE(queue.Submit(EntityWorldsEndNode));
  ASSERT_TRUE(queue.WaitForNode(instance));
  EXPECT_TRUE(EntityWorldsEndNode->IsCompleted());
  if (made) DestroyEntityWorldNodes();
}

TEST_F(WatcherFixture, WithoutARendererThereIsNoJobAndWatchersStayInert) {
  Start(nullptr);
  EXPECT_EQ(script::GetWatcherJob(), nullptr);
  ScriptRef watcher, target;
  vm.CreateObject(vm.ObjectAllocator(), watcherClass, &watcher);
  vm.CreateObject(vm.ObjectAllocator(), targetClass, &target);
  ScriptValue arg;
  arg.SetObject(target.Get());
  // Setting a target still succeeds without a job, so scripts need no special case; the watcher
  // then answers false and posts nothing.
  EXPECT_TRUE(vm.InvokeByHash(watcher.Get(), script::kSetTargetHash, 1, &arg, nullptr));
  EXPECT_FALSE(IsPresent(watcher.Get()));
  EXPECT_EQ(vm.EventQueue().PendingCount(), 0);
}

const ModelInstance* g_seenModel = nullptr;
// Compares by address; while g_seenModel is null no real model counts as seen.
bool SeenModel(const ModelInstance* model) { return model == g_seenModel; }

TEST_F(WatcherFixture, AWatcherOfASceneObjectFollowsWhetherAViewSeesItsModel) {
  Start(&script::SceneObjectSeen);  // as the script host installs it
  GetModelStreamingRegistry()->Clear();
  DeclareTypedRecordTypes();
  AddResource("test/lamp");
  ModelFixture::DeclareType("watched lamp", "test/lamp");
  CompositeObject* lamp = ModelFixture::Spawn("watched lamp");
  ASSERT_TRUE(lamp != nullptr && lamp->GetModelInstance() != nullptr);
  ClassRef holderClass = vm.CreateClass("TransformHolderRef");
  RegisterTransformHolderRefClass(holderClass.Get());
  ScriptRef watcher, target;
  // The watcher is given a script object that stands for a part of the lamp. The installed test
  // has to get from that object to the lamp's model, which is what SeenModel compares.
  NewTransformHolderObject(ModelFixture::PartOf(lamp), &target);
  vm.CreateObject(vm.ObjectAllocator(), watcherClass, &watcher);
  ScriptValue arg;
  arg.SetObject(target.Get());
  ASSERT_TRUE(vm.InvokeByHash(watcher.Get(), script::kSetTargetHash, 1, &arg, nullptr));

  // Process-wide, so the earlier visibility test is kept and put back before the lamp is
  // destroyed.
  const ModelVisibilityTest previousTest = GetModelVisibilityTest();
  SetModelVisibilityTest(&SeenModel);
  Frame();
  EXPECT_TRUE(changes.empty());
  g_seenModel = lamp->GetModelInstance();
  Frame();
  EXPECT_EQ(changes, std::vector<bool>({true}));
  SetModelVisibilityTest(nullptr);  // no views to ask: not seen
  Frame();
  EXPECT_EQ(changes, std::vector<bool>({true, false}));

  SetModelVisibilityTest(previousTest);
  g_seenModel = nullptr;
  watcher.Reset();
  target.Reset();
  // Applies the removal of the released watcher, so the job no longer holds it when the handler
  // and the lamp go.
  Frame();
  UnregisterTransformHolderRefHandler(&environment);
  DestroyObject(lamp);
}

}  // namespace
}  // namespace engine
