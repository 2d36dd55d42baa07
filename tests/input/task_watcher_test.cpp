/*
 * Checks how a watched task reaches script: the module takes the task from a service registry,
 * hands it a worker pool and hooks a pump step into the frame scheduler, while script watcher
 * objects subscribe to the task's value and done lists. The fixture supplies a fake task, a script
 * machine and a script environment, and the tests drive the steps and listener lists by hand
 * instead of running frames. Scheduler hooks, the current environment and the global queue are
 * process-wide state, so each test has to leave them as it found them.
 */
#include "input/app/task_watcher.h"

#include <gtest/gtest.h>

#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/startup/service_registry.h"
#include "engine/task_queue.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// Pumping only counts, so the task never finishes by itself: a test sets the done flag, and
// invokes the listener lists separately.
class FakeTask : public WatchedTask {
 public:
  void Pump() override { ++pumps; }
  void SetWorkerPool(ThreadPool* pool) override {
    pool_ = pool;
    ++poolCalls;
  }
  bool IsDone() override { return done; }
  bool done = false;
  int pumps = 0;
  int poolCalls = 0;
  // Starts at a non-null marker that is never dereferenced, so a null here later proves that a
  // null pool was really passed in.
  ThreadPool* pool_ = reinterpret_cast<ThreadPool*>(1);
};

class TaskWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetScriptEnvironment(&environment_);
    task_ = NewService<FakeTask>();
    registry_.Set<WatchedTask>(task_);
  }
  // Kept out of SetUp so that a test can first finish the task or empty its registry entry, both
  // of which must happen before the module and its watchers look at them.
  void StartModule() {
    ASSERT_TRUE(TaskQueueModule::Init(&registry_));
    ClassRef made = environment_.BuildClass("TaskWatcherUnderTest");
    DefineTaskWatcherClass(made.Get());
    ASSERT_TRUE(TaskWatcherClass());
    // The handlers do nothing and return false; tests read the machine's record of invocations
    // instead of a script-side effect.
    for (uint32_t member : {TaskWatcherOnValueHash, TaskWatcherOnDoneHash})
      ASSERT_TRUE(vm_.ImplementMember(made->Scope(), member,
                                      [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) { return false; }));
  }
  // The module shuts down while the test's environment is still installed. This also runs after a
  // test that has already called Shutdown, so a second call must be harmless.
  void TearDown() override {
    TaskQueueModule::Shutdown(&registry_);
    SetScriptEnvironment(previous_);
  }
  ScriptRef NewWatcher() {
    ScriptRef made;
    vm_.CreateObject(vm_.ObjectAllocator(), TaskWatcherClass(), &made);
    return made;
  }
  bool AskIsDone(const ScriptRef& watcher) {
    ScriptValue result;
    EXPECT_TRUE(vm_.InvokeByHash(watcher.Get(), TaskWatcherIsDoneHash, 0, nullptr, &result));
    return result.AsBool();
  }

  ScriptVm vm_;
  // Must stay declared after the machine whose address it takes; members are destroyed in reverse,
  // so the environment goes first.
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ServiceRegistry registry_;
  FakeTask* task_ = nullptr;
};

TEST_F(TaskWatcherTest, ValuesAndTheEndReachTheWatchersObjectAndDestroyingItRemovesBothKeys) {
  StartModule();
  EXPECT_EQ(TaskQueueModule::Task(), task_);
  EXPECT_EQ(task_->poolCalls, 1);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &TaskQueueModule::PumpStep), 1);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().postGraphFunctions, &TaskQueueModule::UpdateStep), 1);
  ASSERT_NE(GetTaskQueue(), nullptr);
  TaskQueueModule::PumpStep();
  EXPECT_EQ(task_->pumps, 1);
  {
    // Held in an inner block so that its reference drops at the closing brace, before the listener
    // lists are checked for being empty.
    ScriptRef watcher = NewWatcher();
    ASSERT_TRUE(watcher);
    EXPECT_EQ(task_->valueListeners.Size(), 1u);
    EXPECT_EQ(task_->doneListeners.Size(), 1u);
    EXPECT_FALSE(AskIsDone(watcher));
    // Drops anything recorded during creation, so that indexes 0 and 1 below are the value and
    // done notices.
    vm_.ClearRecords();
    task_->valueListeners.Invoke(0.25f);
    task_->done = true;
    task_->doneListeners.Invoke();
    ASSERT_EQ(vm_.InvocationCount(), 2);
    EXPECT_EQ(vm_.Invocation(0).object, watcher.Get());
    EXPECT_EQ(vm_.Invocation(0).nameHash, TaskWatcherOnValueHash);
    EXPECT_EQ(vm_.Invocation(0).argc, 1);
    EXPECT_FLOAT_EQ(vm_.Invocation(0).arguments[0].floatValue, 0.25f);
    EXPECT_EQ(vm_.Invocation(1).nameHash, TaskWatcherOnDoneHash);
    EXPECT_EQ(vm_.Invocation(1).argc, 0);
    EXPECT_TRUE(AskIsDone(watcher));
  }
  EXPECT_EQ(task_->valueListeners.Size(), 0u);
  EXPECT_EQ(task_->doneListeners.Size(), 0u);
  TaskQueueModule::Shutdown(&registry_);
  EXPECT_EQ(task_->pool_, nullptr);
  EXPECT_EQ(GetTaskQueue(), nullptr);
  EXPECT_EQ(environment_.HandlerCount(TaskWatcherClassHash), 0);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &TaskQueueModule::PumpStep), 0);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().postGraphFunctions, &TaskQueueModule::UpdateStep), 0);
}

TEST_F(TaskWatcherTest, AWatcherOfAFinishedTaskListensToNothingAndAnswersDone) {
  task_->done = true;
  StartModule();
  ScriptRef watcher = NewWatcher();
  EXPECT_EQ(task_->valueListeners.Size() + task_->doneListeners.Size(), 0u);
  vm_.ClearRecords();
  task_->valueListeners.Invoke(1.0f);
  task_->doneListeners.Invoke();
  EXPECT_EQ(vm_.InvocationCount(), 0);
  EXPECT_TRUE(AskIsDone(watcher));
}

TEST_F(TaskWatcherTest, WithoutAWatchedTaskNothingIsPumpedAndWatchersAnswerDone) {
  // Overwrites the entry SetUp made, before the module starts and looks for a task.
  registry_.SetEntry(WatchedTask::ServiceTypeId(), nullptr, nullptr);
  task_ = nullptr;
  StartModule();
  EXPECT_EQ(TaskQueueModule::Task(), nullptr);
  TaskQueueModule::PumpStep();
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &TaskQueueModule::PumpStep), 0);
  ScriptRef watcher = NewWatcher();
  EXPECT_TRUE(AskIsDone(watcher));
}

TEST_F(TaskWatcherTest, TheFrameEndStepUpdatesTheGlobalQueue) {
  StartModule();
  int ran = 0;
  GetTaskQueue()->Post([&ran] { ++ran; });
  // A delay of zero is due at the first update. The amounts differ so the sum tells the cases
  // apart: 1 + 10 = 11 needs both callbacks to run once, while 1 or 10 alone would show which was
  // missed.
  GetTaskQueue()->AddTimer(0.0f, [&ran] { ran += 10; });
  TaskQueueModule::UpdateStep();
  EXPECT_EQ(ran, 11);
}

// The watcher's own pair of entry points does what the module's does,
// except for the global queue: neither makes nor releases it.
TEST_F(TaskWatcherTest, TheWatcherEntryPointsLeaveTheGlobalQueueAlone) {
  // Clears any queue left from before, so the null check after WatcherInit shows that it made
  // none.
  DestroyTaskQueue();
  ASSERT_TRUE(TaskQueueModule::WatcherInit(&registry_));
  EXPECT_EQ(GetTaskQueue(), nullptr);
  EXPECT_EQ(TaskQueueModule::Task(), task_);
  EXPECT_EQ(task_->poolCalls, 1);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &TaskQueueModule::PumpStep), 1);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().postGraphFunctions, &TaskQueueModule::UpdateStep), 0);
  EXPECT_GT(environment_.HandlerCount(TaskWatcherClassHash), 0);

  // Gives WatcherShutdown a queue it could wrongly release; the same pointer must still be current
  // afterwards.
  TaskQueue* queue = CreateTaskQueue();
  TaskQueueModule::WatcherShutdown(&registry_);
  EXPECT_EQ(GetTaskQueue(), queue);
  EXPECT_EQ(task_->pool_, nullptr);
  EXPECT_EQ(TaskQueueModule::Task(), nullptr);
  EXPECT_EQ(CountHookFunction(GetFrameScheduler().preGraphFunctions, &TaskQueueModule::PumpStep), 0);
  EXPECT_EQ(environment_.HandlerCount(TaskWatcherClassHash), 0);
}

}  // namespace
}  // namespace engine
