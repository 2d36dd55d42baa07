/*
 * Lets scripts learn when a watched object starts or stops being seen. ConstructWatcher ties a new
 * PresenceWatcher to its script object and adds it to the frame job, whose workers run Check; a
 * changed answer is posted as a script event. Workers and script calls share lastResult and the
 * test pointer, hence the atomic access. The job is made only if SetPresenceTest has run before
 * RegisterWatchers.
 */
#include "script/utility/presence_watcher.h"

#include <cstring>
#include <new>

#include "core/components/animated_model.h"
#include "core/entity/entity_world.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "engine/script/binding_table.h"
#include "script/events/script_events.h"
#include "script/utility/library_classes.h"
#include "script/utility/library_tables.h"

namespace script {

using namespace engine;

namespace {

std::atomic<PresenceTest> g_test{nullptr};
WatcherJob* g_job = nullptr;
WeakRef g_watcherClass;
// The handle of OnPresenceChanged: the change member's slot of the class's
// table, written when the table is applied (before any watcher is checked)
// and made invalid again when the watchers go.
uint32_t ChangedHandle() {
  return GetPresenceWatcherTable()->HandleAt(ScriptBindingTable::SlotOffsetOf(kWatcherChangedSlot));
}

// Watchers are built by placement new in EngineAlloc memory, so the destructor is called by hand
// before EngineFree. The job also gets this function as its way to free a removed watcher.
void FreeWatcher(void* object) {
  auto* watcher = static_cast<PresenceWatcher*>(object);
  watcher->~PresenceWatcher();
  EngineFree(watcher);
}

// The script object's native part holds one count of its watcher.
void DestroyWatcherPart(ScriptNativePart* part) {
  if (auto* watcher = static_cast<PresenceWatcher*>(part->word)) watcher->Release();
  part->word = nullptr;
}
const ScriptHolderTable kWatcherHolder{&DestroyWatcherPart};

// The holder's address identifies the type: a native part with another holder gives null instead
// of being read as a watcher.
PresenceWatcher* WatcherOf(ScriptObject* object) {
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == &kWatcherHolder ? static_cast<PresenceWatcher*>(part->word) : nullptr;
}
void* ResolveWatcher(ScriptObject* self) { return WatcherOf(self); }

bool ConstructWatcher(ScriptClass*, void* nativePart, ScriptObject* instance) {
  if (nativePart == nullptr) return false;
  void* memory = EngineAlloc(sizeof(PresenceWatcher), alignof(PresenceWatcher));
  if (memory == nullptr) return false;
  auto* watcher = ::new (memory) PresenceWatcher();
  // The reference is weak because the script object already owns the watcher through its native
  // part; a counted one would keep both alive forever.
  AssignWeak(&watcher->self, instance);
  if (!instance->InstallNativePart(&kWatcherHolder, watcher)) {
    // The watcher has not joined the job yet, so it can be freed at once without a removal.
    FreeWatcher(watcher);
    return false;
  }
  // Joins the job's next frame; without a job the watcher never reports.
  if (g_job != nullptr) g_job->Add(watcher);
  return true;
}

bool SetTargetThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  PresenceWatcher* watcher = nullptr;
  if (!BeginMethodCall<PresenceWatcher, &ResolveWatcher>(vm, self, argc, 1, argv, &watcher)) return true;
  ScriptArguments args(vm, argv);
  ScriptObject* target = args.Object(0);
  if (args.Failed()) return true;
  watcher->SetTarget(target);
  return EndCall(vm);
}

bool IsPresentThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  PresenceWatcher* watcher = nullptr;
  if (!BeginMethodCall<PresenceWatcher, &ResolveWatcher>(vm, self, argc, 0, argv, &watcher)) return true;
  // The acquire load pairs with the release stores in Check and SetTarget.
  ReturnBool(result, __atomic_load_n(&watcher->lastResult, __ATOMIC_ACQUIRE) != 0);
  return EndCall(vm);
}

}  // namespace

void SetPresenceTest(PresenceTest test) { g_test.store(test); }

bool SceneObjectSeen(ScriptObject* object, void*) {
  // Each step runs only if the one before gave something, so a missing test, scene object or model
  // ends as not seen.
  const ModelVisibilityTest seen = GetModelVisibilityTest();
  const CompositeObject* scene = seen != nullptr ? SceneObjectOfScriptObject(object) : nullptr;
  const ModelInstance* model = scene != nullptr ? scene->GetModelInstance() : nullptr;
  return model != nullptr && seen(model);
}

void PresenceWatcher::SetTarget(ScriptObject* object) {
  AssignWeak(&target, object);
  // Starting again from 0 means a new target that is already seen reports true at the next check,
  // while an unseen one reports nothing, even if the old target was seen.
  __atomic_store_n(&lastResult, 0, __ATOMIC_RELEASE);
}

void PresenceWatcher::Check() {
  auto* object = target.GetAs<ScriptObject>();
  if (object == nullptr || object->IsDestroyed()) return;  // a dead target reports nothing
  const PresenceTest test = g_test.load();
  const bool present = test != nullptr && test(object, object->GetNativeObject());
  // Only changes go further. Answers of false, true, true, false after SetTarget queue two events,
  // true and then false. Without a test the answer counts as false.
  if (present == (lastResult != 0)) return;
  // Stored before the event is posted, so its handler does not read the answer from before the
  // change. It is stored even when there is no VM or member handle to post to.
  __atomic_store_n(&lastResult, static_cast<uint8_t>(present ? 1 : 0), __ATOMIC_RELEASE);
  ScriptVm* vm = GetScriptVm();
  const uint32_t handle = ChangedHandle();
  if (vm != nullptr && handle != InvalidMemberHandle) PostScriptEventBool(&vm->EventQueue(), self, handle, present);
}

void PresenceWatcher::Release() {
  // fetch_sub returns the count before the subtraction, so 1 marks the last holder.
  if (count.fetch_sub(1) != 1) return;
  if (g_job != nullptr) {
    // A worker may be checking this watcher right now, so the job removes it first and frees it
    // when the removal is applied.
    g_job->RemoveAndRelease(this, &FreeWatcher);
  } else {
    FreeWatcher(this);
  }
}

void WatcherJob::AddFrameDependencies() {
  if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
}

WatcherJob* GetWatcherJob() { return g_job; }

void LoadPresenceWatcherClass(ScriptClass* c) {
  if (c == nullptr) return;
  // Kept weakly, so this record does not hold the class alive.
  g_watcherClass.Assign(c);
  c->SetNativePartCallbacks(&ConstructWatcher);
}

void ForgetPresenceWatcherClass() { g_watcherClass.Release(); }

WeakRef* PresenceWatcherSelf(ScriptObject* object) {
  PresenceWatcher* watcher = WatcherOf(object);
  return watcher != nullptr ? &watcher->self : nullptr;
}

// The table is filled once, on the first call. Slots 0 and 1 belong to the methods, and the change
// member's slot is the one ChangedHandle reads.
ScriptBindingTable* GetPresenceWatcherTable() {
  static ScriptBindingTableOf<3> table([](ScriptBindingTableOf<3>& t) {
    t.AddMethod(kSetTargetHash, &SetTargetThunk, &CheckSignatureOf<expect::Void, expect::Class(0x3751a393u)>,
                t.Slot(0));
    t.AddMethod(kIsPresentHash, &IsPresentThunk, &CheckSignatureOf<expect::Bool>, t.Slot(1));
    t.AddMember(kOnPresenceChangedHash, t.Slot(kWatcherChangedSlot));
  });
  return &table;
}

bool RegisterWatchers() {
  // A repeated call keeps the existing job. If the allocation fails, the class is still registered
  // and its watchers simply never report.
  if (g_job == nullptr && g_test.load() != nullptr) {
    void* memory = EngineAlloc(sizeof(WatcherJob), alignof(WatcherJob));
    if (memory != nullptr) g_job = ::new (memory) WatcherJob(&PresenceWatcher::Check);
  }
  RegisterLibraryClass(GetScriptEnvironment(), kPresenceWatcherClass);
  return true;
}

void UnregisterWatchers() {
  // The class goes first, then the event handle, and the job last.
  UnregisterLibraryClass(kPresenceWatcherClass);
  g_watcherClass.Release();
  uint64_t* slot = GetPresenceWatcherTable()->SlotAt(ScriptBindingTable::SlotOffsetOf(kWatcherChangedSlot));
  const uint32_t invalid = InvalidMemberHandle;
  // Copies just the four bytes of the handle into the eight-byte slot; from then on Check finds an
  // invalid handle and posts nothing.
  std::memcpy(slot, &invalid, sizeof(invalid));
  if (g_job != nullptr) {
    // Removals still posted free their watchers as they are applied.
    g_job->ApplyPending();
    WatcherJob* job = g_job;
    // Cleared before the job is destroyed, so a later Release frees its watcher directly and does
    // not reach for the dead job.
    g_job = nullptr;
    job->~WatcherJob();
    EngineFree(job);
  }
}

}  // namespace script
