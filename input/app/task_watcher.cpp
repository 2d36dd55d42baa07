/*
 * Lets scripts follow one WatchedTask, found as a service at start-up, and drives that task and
 * the task queue from frame steps. A TaskWatcher listens to the task and passes its values and its
 * end on to members the script object implements, reached through a weak reference.
 * TaskQueueModule creates the queue first, then finds the task and registers the script class; its
 * shutdown destroys the queue last.
 */
#include "input/app/task_watcher.h"

#include <new>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/thread_pools.h"
#include "core/events/engine_hooks.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/script/binding_table.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "engine/task_queue.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/bound_thunks.h"
#include "script/utility/utility_signatures.h"

namespace engine {

namespace {

struct TaskWatcherClass : CountedClassTraits<TaskWatcher, TaskWatcherClassHash, InstanceHookKind::BindWeakSelf> {
  static ScriptBindingTable* Table() { return GetTaskWatcherTable(); }
};
using TaskWatcherScript = NativeScriptClass<TaskWatcherClass>;

// GetTaskWatcherTable binds the two member hashes to these slots and MemberHandle reads the
// handles back from them, so both must use the same numbers. Slot 2 holds IsDone.
constexpr int32_t OnValueSlot = 0;
constexpr int32_t OnDoneSlot = 1;

WatchedTask* g_task = nullptr;

uint32_t MemberHandle(int32_t slot) {
  return GetTaskWatcherTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(slot));
}

// Calls a script-implemented member on the watcher's object; an object that
// is gone or destroyed gets nothing.
void CallWatcherMember(const WeakRef& self, int32_t slot, int32_t argc, ScriptValue* argv) {
  ScriptVm* vm = GetScriptVm();
  const uint32_t handle = MemberHandle(slot);
  // The weak reference is turned into a strong one for the length of the call, so the object stays
  // alive while its member runs.
  ScriptRef object = ScriptRef::FromWeak(self);
  if (vm != nullptr && object && handle != InvalidMemberHandle) vm->InvokeMember(object.Get(), handle, argc, argv);
}

TaskWatcher* ResolveWatcher(ScriptObject* self) { return static_cast<TaskWatcher*>(ResolveThunkSelf(self)); }

bool IsDoneThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  return script::RunBoundMethod<TaskWatcher>(vm, self, argc, 0, argv, &ResolveWatcher,
                                             [&](TaskWatcher& w, ScriptArguments&) { ReturnBool(result, w.IsDone()); });
}

}  // namespace

int32_t WatchedTask::ServiceTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

TaskWatcher* TaskWatcher::Create() { return new (std::nothrow) TaskWatcher(); }

void TaskWatcher::Release(TaskWatcher* watcher) {
  if (watcher != nullptr && --watcher->count_ == 0) delete watcher;
}

// A watcher made without a task, or after the task is done, adds no listeners and gets no calls;
// IsDone is true in both cases.
TaskWatcher::TaskWatcher() : task_(g_task) {
  if (task_ == nullptr || task_->IsDone()) return;
  // The listeners leave with the watcher (destructor), so `this` outlives them.
  valueKey_ = task_->valueListeners.Add([this](float value) {
    ScriptValue argument = ScriptValue::FromFloat(value);
    // weakSelf is read when the event arrives, not when the listener is added, so it may be filled
    // after construction.
    CallWatcherMember(weakSelf, OnValueSlot, 1, &argument);
  });
  doneKey_ = task_->doneListeners.Add([this] { CallWatcherMember(weakSelf, OnDoneSlot, 0, nullptr); });
}

// task_ is the watcher's own pointer and stays set after the module clears g_task, so the task has
// to outlive the watchers that hold it.
TaskWatcher::~TaskWatcher() {
  if (task_ != nullptr) {
    if (valueKey_ != NoCallbackKey) task_->valueListeners.Remove(valueKey_);
    if (doneKey_ != NoCallbackKey) task_->doneListeners.Remove(doneKey_);
  }
  weakSelf.Release();
}

// No task counts as done, so a script that polls for the end does not wait for one that cannot
// come.
bool TaskWatcher::IsDone() const { return task_ == nullptr || task_->IsDone(); }

ScriptBindingTable* GetTaskWatcherTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMember(TaskWatcherOnValueHash, t.Slot(OnValueSlot));
    t.AddMember(TaskWatcherOnDoneHash, t.Slot(OnDoneSlot));
    t.AddMethod(TaskWatcherIsDoneHash, &IsDoneThunk, script::sig::kBool, t.Slot(2));
  });
  return &table;
}

void DefineTaskWatcherClass(ScriptClass* scriptClass) { TaskWatcherScript::Register(scriptClass); }

ClassRef TaskWatcherClass() { return TaskWatcherScript::Handle().Get(); }

void TaskQueueModule::UpdateStep() {
  if (TaskQueue* queue = GetTaskQueue()) queue->Update(TotalTime);
}

void TaskQueueModule::PumpStep() {
  if (g_task != nullptr) g_task->Pump();
}

WatchedTask* TaskQueueModule::Task() { return g_task; }

bool TaskQueueModule::Init(ServiceRegistry* registry) {
  CreateTaskQueue(TotalTime);
  AppendPlainFunction(GetFrameScheduler().postGraphFunctions, &UpdateStep);
  return WatcherInit(registry);
}

void TaskQueueModule::Shutdown(ServiceRegistry* registry) {
  // The step goes before the queue does, and the watcher side is taken down while the queue still
  // exists.
  RemoveFirstPlainFunction(GetFrameScheduler().postGraphFunctions, &UpdateStep);
  WatcherShutdown(registry);
  DestroyTaskQueue();
}

bool TaskQueueModule::WatcherInit(ServiceRegistry* registry) {
  g_task = FindService<WatchedTask>(registry);
  // A missing task is no error: the script class is registered all the same and its watchers
  // report done.
  if (g_task != nullptr) {
    AppendPlainFunction(GetFrameScheduler().preGraphFunctions, &PumpStep);
    g_task->SetWorkerPool(BackgroundPool);
  }
  TaskWatcherScript::RegisterWith(GetScriptEnvironment());
  return true;
}

void TaskQueueModule::WatcherShutdown(ServiceRegistry*) {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) TaskWatcherScript::Release(environment);
  // The task lets go of the pool while g_task still points to it. Once that is cleared, new
  // watchers find no task.
  if (g_task != nullptr) g_task->SetWorkerPool(nullptr);
  if (g_task != nullptr) RemoveFirstPlainFunction(GetFrameScheduler().preGraphFunctions, &PumpStep);
  g_task = nullptr;
}

}  // namespace engine
