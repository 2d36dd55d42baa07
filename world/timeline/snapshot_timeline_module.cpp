#include "world/timeline/snapshot_timeline_module.h"

#include <atomic>
#include <iterator>

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "core/scene/scene.h"
#include "core/startup/module_support.h"
#include "core/startup/startup_texts.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/query_flags.h"
#include "engine/script/script_environment.h"
#include "net/session/session_job.h"
#include "platform/scriptvm/class_layout.h"
#include "net/session/session_manager.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/bitstream/state_blob_value.h"
#include "script/bitstream/value_serializers.h"
#include "world/timeline/channel_hub_job.h"
#include "world/timeline/stable_random_table.h"
#include "world/timeline/timeline_flags.h"
#include "world/timeline/timeline_script_classes.h"
#include "world/timeline/timeline_task.h"

namespace engine {

namespace {

// The module's singleton state, alive from init to shutdown.
struct SnapshotTimelineModuleState {
  TimelineComponentJob* componentJob2 = nullptr;
};

SnapshotTimelineModuleState* g_state = nullptr;
// Made by the init and kept to the end of the process.
TimelineComponentJob* g_componentJob1 = nullptr;
bool g_failClassHooks = false;

constinit StartupVariable<StringVariable> TimelineFolder;

constexpr const char* kFatalTitle = "Timeline";
constexpr const char* kFatalTimeline = "The snapshot timeline could not start.";
constexpr const char* kFatalClassHooks = "The snapshot timeline's script classes could not be registered.";

// One script class of the module and the class once scripts declared it.
struct ClassHookSlot {
  uint32_t hash;
  WeakRef classRef;
};

// In the order the init registers them.
ClassHookSlot g_slots[] = {
    {0x5050b5afu, {}}, {0x2364f3acu, {}}, {0x2ab8d04cu, {}}, {0x92f1187fu, {}}, {0xb369ae45u, {}},
    {0x2b4793ecu, {}}, {0x01f578deu, {}}, {0xd216db0du, {}}, {0xe214952cu, {}}, {0xa594b008u, {}},
    {0x537e321fu, {}}, {0x762c3376u, {}}, {0x7cba4f9bu, {}}, {0x7c2e309bu, {}}, {0xeb74ddefu, {}},
    {0xa6e90ecfu, {}}, {0x23b00fb1u, {}}, {0x4b01f94cu, {}}, {0x0a1a6ad8u, {}}, {0x76b242a7u, {}},
    {0x2d066361u, {}}, {0x40cb3f5bu, {}}, {0x5a233eb8u, {}}, {0x5e19b0d6u, {}}, {0xc9590793u, {}},
    {0xf9b85f0eu, {}}, {0xbc6da654u, {}}, {0x2fab5170u, {}}, {0x41fec11fu, {}}, {0x58e9f1aau, {}},
    {0xcdb4fb3fu, {}}, {0xfb089387u, {}}, {0xc19ee743u, {}}, {0x61372543u, {}}, {0x4ded3d5fu, {}},
    {0xf6c45e0du, {}}, {0x3b5220abu, {}}, {0xe23b0ca5u, {}}, {0xca7c37e1u, {}}, {0x9844544fu, {}},
    {0xd344ed15u, {}},
};

ClassHookSlot* FindSlot(uint32_t hash) {
  for (ClassHookSlot& slot : g_slots)
    if (slot.hash == hash) return &slot;
  return nullptr;
}

// Creations come in runs of one class: the slot last found is tried before
// the scan. The slots never move, so a remembered one is always valid.
std::atomic<ClassHookSlot*> g_lastCreationSlot{nullptr};

ClassHookSlot* FindCreationSlot(uint32_t hash) {
  ClassHookSlot* last = g_lastCreationSlot.load(std::memory_order_relaxed);
  if (last != nullptr && last->hash == hash) [[likely]] return last;
  ClassHookSlot* found = FindSlot(hash);
  if (found != nullptr) g_lastCreationSlot.store(found, std::memory_order_relaxed);
  return found;
}

void RegisterHook(uint32_t hash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler = [hash](ScriptClass* scriptClass) {
    SnapshotTimelineModule::OnClassDeclared(hash, scriptClass);
  };
  environment->Register(hash, &handler);
}

// False when the environment is gone: the chain of removals stops there.
bool RemoveHook(uint32_t hash) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return false;
  environment->Unregister(hash);
  if (ClassHookSlot* slot = FindSlot(hash)) slot->classRef.Release();
  return true;
}

template <size_t N>
bool RemoveHooks(const uint32_t (&hashes)[N]) {
  for (uint32_t hash : hashes)
    if (!RemoveHook(hash)) return false;
  return true;
}

// --- The hub functions -------------------------------------------------------

constexpr uint32_t kCreateHubFunction = 0x3e09e294u;
constexpr uint32_t kCreateHubFunctionB = 0x110fa99du;
constexpr uint32_t kDestroyHubFunction = 0x463acaafu;
constexpr uint32_t kTagObjectFunction = 0x2c318da7u;

// The client's hub is made over the client replica, the host's over the
// host replica: each function takes the replica of its own side.
constexpr uint32_t kHostReplicaClassHash = 0x1105db87u;
constexpr ScriptSignatureChecker kCheckCreate = &CheckSignatureOf<expect::Void, expect::Class(kReplicaClassHash)>;
constexpr ScriptSignatureChecker kCheckCreateB =
    &CheckSignatureOf<expect::Void, expect::Class(kHostReplicaClassHash)>;
constexpr ScriptSignatureChecker kCheckDestroy = &CheckSignatureOf<expect::Void>;

// The argument is a live replica of the program's session: the hub is made
// over that session. Anything else leaves the hub as it was.
bool CreateHub(ScriptVm* vm, int32_t argc, ScriptValue* argv, bool roleFlag) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  ReplicaScriptSide* replica = args.Native<ReplicaScriptSide>(0);
  SessionManager* session = SessionManager::Instance();
  if (replica != nullptr && session != nullptr) CreateBitChannelHub(&session->Connections(), roleFlag);
  return EndCall(vm);
}

bool CreateHubThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return CreateHub(vm, argc, argv, true);
}
bool CreateHubThunkB(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  return CreateHub(vm, argc, argv, false);
}
bool DestroyHubThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  DestroyBitChannelHub();
  return EndCall(vm);
}

void BindCreate(ScriptClass* scope) {
  if (scope != nullptr) ScriptVm::BindMethod(scope->Scope(), kCreateHubFunction, &CreateHubThunk, kCheckCreate, nullptr);
}
void BindCreateB(ScriptClass* scope) {
  if (scope != nullptr)
    ScriptVm::BindMethod(scope->Scope(), kCreateHubFunctionB, &CreateHubThunkB, kCheckCreateB, nullptr);
}
void BindDestroy(ScriptClass* scope) {
  if (scope != nullptr)
    ScriptVm::BindMethod(scope->Scope(), kDestroyHubFunction, &DestroyHubThunk, kCheckDestroy, nullptr);
}

// Marks the object's native for the timeline's probes; anything else (no
// object, a destroyed one, a native without a tag word) is left as it is.
bool TagObjectThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  TagObjectForTimeline(args.Object(0));
  return EndCall(vm);
}

constexpr ScriptSignatureChecker kCheckTag = &CheckSignatureOf<expect::Void, expect::AnyObject>;

void BindTag(ScriptClass* scope) {
  if (scope != nullptr) ScriptVm::BindMethod(scope->Scope(), kTagObjectFunction, &TagObjectThunk, kCheckTag, nullptr);
}

void RegisterFunction(uint32_t hash, void (*bind)(ScriptClass*)) {
  ScriptEnvironment* environment = GetScriptEnvironment();
  if (environment == nullptr) return;
  const ScriptEnvironmentHandler handler(bind);
  environment->RegisterHash(hash, &handler);
}

template <class T>
T* NewJob() {
  void* memory = EngineAlloc(sizeof(T), alignof(T));
  return memory != nullptr ? ::new (memory) T() : nullptr;
}

template <class T>
void DeleteJob(T*& job) {
  if (job == nullptr) return;
  T* doomed = job;
  job = nullptr;
  doomed->~T();
  EngineFree(doomed);
}

constexpr uint32_t kMoverClassHash = 0x7cba4f9bu;

// The four classes of the controller's own registration, in its order.
constexpr uint32_t kControllerClasses[] = {0x01f578deu, 0xd216db0du, 0xe214952cu, 0xa594b008u};

bool RegisterTimelineClassHooks() {
  if (g_failClassHooks) return false;
  for (uint32_t hash : kControllerClasses) RegisterHook(hash);
  // Filled before any step can read it; the values are the same on every run.
  StableRandomTable::Fill();
  return true;
}

void UnregisterTimelineClassHooks() {
  for (size_t i = std::size(kControllerClasses); i-- > 0;) RemoveHook(kControllerClasses[i]);
}

}  // namespace

bool RegisterFollowerClassHooks() {
  RegisterHook(0x537e321fu);
  RegisterHook(0x762c3376u);
  return true;
}

// The follower class goes before the ride settings, as the shutdown lists them.
void UnregisterFollowerClassHooks() {
  if (RemoveHook(0x537e321fu)) RemoveHook(0x762c3376u);
}

bool RegisterMoverClassHook() {
  RegisterHook(kMoverClassHash);
  return true;
}

void UnregisterMoverClassHook() { RemoveHook(kMoverClassHash); }

namespace {

bool InitTimeline() {
  // 1. The task: one main-thread instance.
  TimelineTask* task = NewJob<TimelineTask>();
  SetTimelineTask(task);
  // 2.
  if (!RegisterTimelineClassHooks()) {
    LogFatal(kFatalTitle, kFatalClassHooks);
    return false;
  }
  // 3.
  RegisterFollowerClassHooks();
  RegisterMoverClassHook();
  static constexpr uint32_t kHooks[] = {
      0x7c2e309bu, 0xeb74ddefu, 0xa6e90ecfu, 0x23b00fb1u, 0x4b01f94cu,
      0x0a1a6ad8u, 0x76b242a7u, 0x2d066361u, 0x40cb3f5bu, 0x5a233eb8u, 0x5e19b0d6u, 0xc9590793u, 0xf9b85f0eu,
      0xbc6da654u, 0x2fab5170u, 0x41fec11fu, 0x58e9f1aau, 0xcdb4fb3fu, 0xfb089387u, 0xc19ee743u, 0x61372543u,
      0x4ded3d5fu, 0xf6c45e0du, 0x3b5220abu, 0xe23b0ca5u, 0xca7c37e1u, 0x9844544fu, 0xd344ed15u};
  for (uint32_t hash : kHooks) RegisterHook(hash);
  // The behaviours' natives extend the path behaviour's (stop chance,
  // launch, grid choice, wait, timed, gate offset): its members serve them.
  for (uint32_t hash : {0x5a233eb8u, 0xbc6da654u, 0x76b242a7u, 0x2d066361u, 0x5e19b0d6u, 0xc9590793u}) {
    platform::DeclareNativeBase(hash, 0x0a1a6ad8u);
  }
  // The link triple's native is an action node: the node's members serve it.
  platform::DeclareNativeBase(0x3b5220abu, 0xf6c45e0du);
  // 4.
  RegisterBitStreamSerializer(kTimelineStateBlobClassHash, &WriteTimelineStateBlobValue, &ReadTimelineStateBlobValue,
                              0xffffffffu);
  // 5.
  AddQueryFlagHook(&SnapshotTimelineModule::AddQueryFlags);
  // 6.
  RegisterFunction(kTagObjectFunction, &BindTag);
  return true;
}

void ShutdownTimeline() {
  static constexpr uint32_t kFirst[] = {0xd344ed15u, 0x9844544fu, 0xca7c37e1u, 0xe23b0ca5u,
                                        0x3b5220abu, 0xf6c45e0du, 0x4ded3d5fu, 0x61372543u};
  static constexpr uint32_t kSecond[] = {0x40cb3f5bu};
  static constexpr uint32_t kThird[] = {0x5a233eb8u, 0x5e19b0d6u, 0xf9b85f0eu, 0xc9590793u,
                                        0x76b242a7u, 0x0a1a6ad8u, 0x2d066361u};
  static constexpr uint32_t kFourth[] = {0xbc6da654u, 0xc19ee743u, 0xfb089387u, 0x41fec11fu,
                                         0xcdb4fb3fu, 0x58e9f1aau, 0x2fab5170u, 0x4b01f94cu,
                                         0x23b00fb1u, 0xa6e90ecfu, 0xeb74ddefu, 0x7c2e309bu};
  RemoveHooks(kFirst);
  RemoveHooks(kSecond);
  RemoveHooks(kThird);
  if (RemoveHooks(kFourth)) {
    UnregisterFollowerClassHooks();
    UnregisterMoverClassHook();
    UnregisterTimelineClassHooks();
  }
  UnregisterValueSerializer(kTimelineStateBlobClassHash);
  TimelineTask* task = GetTimelineTask();
  SetTimelineTask(nullptr);
  DeleteJob(task);
}

}  // namespace

bool SnapshotTimelineModule::Init(ServiceRegistry*) {
  // A second init keeps the first one's registrations and jobs.
  if (g_state != nullptr) return true;
  if (!CreateModuleState(g_state)) return false;
  // 1.
  RegisterFunction(kCreateHubFunction, &BindCreate);
  RegisterFunction(kCreateHubFunctionB, &BindCreateB);
  RegisterFunction(kDestroyHubFunction, &BindDestroy);
  // 2.-4.
  RegisterHook(0x5050b5afu);
  if (g_componentJob1 == nullptr) g_componentJob1 = NewJob<TimelineComponentJob>();
  RegisterHook(0x2364f3acu);
  // 5.
  if (!InitTimeline()) {
    LogFatal(kFatalTitle, kFatalTimeline);
    return false;
  }
  // 6.-8.
  RegisterHook(0x2ab8d04cu);
  RegisterHook(0x92f1187fu);
  g_state->componentJob2 = NewJob<TimelineComponentJob>();
  RegisterHook(0xb369ae45u);
  RegisterHook(0x2b4793ecu);
  return true;
}

void SnapshotTimelineModule::AddQueryFlags(std::string_view name, QueryFlagRecord* record) {
  if (record == nullptr) return;
  static const NamePattern surface(kGridSurfacePattern);
  static const NamePattern cover(kGridCoverPattern);
  // Both tests are made: a name may ask for both words.
  if (surface.Matches(name)) record->flags |= CellGridProbes::GetProbeFlagsB();
  if (cover.Matches(name)) record->flags |= CellGridProbes::GetProbeFlags();
}

void SnapshotTimelineModule::Shutdown(ServiceRegistry*) {
  if (g_state == nullptr) return;
  static constexpr uint32_t kFirst[] = {0xb369ae45u, 0x92f1187fu, 0x2ab8d04cu};
  static constexpr uint32_t kLast[] = {0x2364f3acu, 0x5050b5afu, 0x2b4793ecu};
  RemoveHooks(kFirst);
  DeleteJob(g_state->componentJob2);
  ShutdownTimeline();
  RemoveHooks(kLast);
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    for (uint32_t hash : {kCreateHubFunction, kCreateHubFunctionB, kDestroyHubFunction, kTagObjectFunction})
      environment->Unregister(hash);
  }
  DestroyModuleState(g_state);
}

TimelineComponentJob* SnapshotTimelineModule::ComponentJob(int32_t number) {
  if (number == 1) return g_componentJob1;
  if (number == 2 && g_state != nullptr) return g_state->componentJob2;
  return nullptr;
}

void SnapshotTimelineModule::OnClassDeclared(uint32_t hash, ScriptClass* scriptClass) {
  if (ClassHookSlot* slot = FindSlot(hash)) BindTimelineClass(hash, &slot->classRef, scriptClass);
}

WeakRef* SnapshotTimelineModule::ClassSlot(uint32_t hash) {
  ClassHookSlot* slot = FindCreationSlot(hash);
  return slot != nullptr ? &slot->classRef : nullptr;
}

void SnapshotTimelineModule::FailClassHooksForTest(bool fail) { g_failClassHooks = fail; }

void BuildSnapshotTimelineGlobals(GlobalsRun& run) {
  run.Build(TimelineFolder, TextRef(TimelineFolderName), TextRef(DefaultTimelineFolder), false, TextRef("", 0));
}

const EngineString& SnapshotTimelineModule::FolderSetting() { return TimelineFolder.Value(); }

EngineString* SnapshotTimelineModule::FormatFolderText(EngineString* out) {
  if (out == nullptr) return nullptr;
  *out = EngineString::Format(FolderTextFormat, DataFolderText, TimelineFolder.Value().CStr());
  return out;
}

}  // namespace engine
