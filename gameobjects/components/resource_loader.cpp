/*
 * Gives scripts their resource loader and request objects by boxing two counted native states into
 * script classes. A script call enters through a thunk, which unboxes the state and converts the
 * arguments; Load then adds a listener to the registry's entry for the name and ties a promise to
 * that listener's future, so a load that settles also settles the promise. Start-up installs the
 * class binders, reads the force-sync setting and makes the shared loader state; shutdown empties
 * the binders, drops that state and lets the classes go. Both states start with a count of one and
 * are deleted when the last count is released.
 */
#include "gameobjects/components/resource_loader.h"

#include <new>

#include "core/globals/command_registry.h"
#include "core/scene/resource_load_module.h"
#include "engine/document/member_document.h"
#include "engine/script/binding_table.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"
#include "script/jobbindings/native_class.h"
#include "script/values/promise.h"

namespace engine {

namespace {

constexpr uint32_t LoadMethod = 0x9845165bu;
constexpr uint32_t ReleaseMethod = 0x3c2d2937u;
constexpr uint32_t CancelMethod = 0xd00ae47cu;
constexpr uint32_t GetPromiseMethod = 0x789cd1cbu;
constexpr uint32_t PromiseClassHash = 0xa1c0dae0u;
// Named arrays, because the signature checks below use them inside template arguments, where a
// string literal is not allowed.
constexpr char kRequestTypeName[] = "ResourceRequest";
constexpr char kPromiseTypeName[] = "Promise";

// Read at each Load, so a change affects later loads and not those already started.
bool g_forceSync = false;
// Owns one count of the state from InitResourceLoaderScripts until ShutdownResourceLoaderScripts.
ResourceLoaderState* g_globalLoader = nullptr;

struct LoaderTraits {
  using Native = ResourceLoaderState;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = ResourceLoaderClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetResourceLoaderBindingTable(); }
  // The null registry makes such a loader look up the process-wide registry at each use, through
  // Registry().
  static ResourceLoaderState* CreateDefault() { return ResourceLoaderState::Create(nullptr); }
};
struct RequestTraits {
  using Native = ResourceRequestState;
  static constexpr const char* Name = "";
  static constexpr uint32_t ClassNameHash = ResourceRequestClassHash;
  static constexpr NativeHold Hold = NativeHold::Counted;
  static constexpr InstanceHookKind Hook = InstanceHookKind::Ignore;
  static constexpr bool Finalize = false;
  static ScriptBindingTable* Table() { return GetResourceRequestBindingTable(); }
  // A request made this way has a promise but no listener, so no future drives the promise and
  // Cancel has nothing to remove.
  static ResourceRequestState* CreateDefault() { return ResourceRequestState::Create(); }
};
using LoaderScript = NativeScriptClass<LoaderTraits>;
using RequestScript = NativeScriptClass<RequestTraits>;

// Looks the promise up through its handle at each call. The result can be null, so callers test
// it; state itself must not be null.
Promise* PromiseOf(const ResourceRequestState* state) { return Promise::Of(state->promise); }

// ---- thunks -----------------------------------------------------------------------

bool LoadThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ResourceLoaderState* loader = nullptr;
  // The expected count of 1 matches the single String in this method's signature in the binding
  // table; change the two together. If the call cannot begin, the thunk leaves without writing
  // result.
  if (!BeginMethodCall(vm, self, argc, 1, argv, &loader)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  // A failed conversion is reported through args, so this test must come before name is used.
  if (args.Failed()) return true;
  ScriptRef request;
  loader->Load(&request, name.View());
  // The cast moves the reference, handing its count on. When Load made no object, an empty
  // reference is returned.
  ReturnObject(result, static_cast<ScriptRef&&>(request));
  return EndCall(vm);
}

bool ReleaseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ResourceLoaderState* loader = nullptr;
  if (!BeginMethodCall(vm, self, argc, 1, argv, &loader)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& name = args.String(0);
  if (args.Failed()) return true;
  loader->ReleaseName(name.View());
  return EndCall(vm);
}

bool CancelThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue*) {
  ResourceRequestState* request = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &request)) return true;
  request->Cancel();
  return EndCall(vm);
}

bool GetPromiseThunk(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  ResourceRequestState* request = nullptr;
  if (!BeginMethodCall(vm, self, argc, 0, argv, &request)) return true;
  ScriptRef promise;
  request->GetPromise(&promise);
  ReturnObject(result, static_cast<ScriptRef&&>(promise));
  return EndCall(vm);
}

// The arguments are not looked at.
bool GetResourceLoaderThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  vm->EnterCall(nullptr, argc, argv);
  ScriptRef loader;
  // Boxes the shared state anew at each call: two calls give two script objects that work on the
  // same loader state.
  NewResourceLoaderObject(&loader, g_globalLoader);
  ReturnObject(result, static_cast<ScriptRef&&>(loader));
  return false;
}

}  // namespace

// ---- states -------------------------------------------------------------------------

ResourceLoaderState* ResourceLoaderState::Create(ResourceLoadRegistry* registry) {
  auto* state = new (std::nothrow) ResourceLoaderState;
  if (state == nullptr) return nullptr;
  state->registry = registry;
  // The state takes a count of its own, which the last Release gives back; the caller's count is
  // left alone.
  if (registry != nullptr) registry->AddRef();
  return state;
}

// Relaxed order is enough here, since whoever adds a count already relies on one that keeps the
// state alive.
void ResourceLoaderState::AddRef() { __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }

void ResourceLoaderState::Release(ResourceLoaderState* state) {
  // The test sees the new count: going from 2 to 1 returns here, going from 1 to 0 goes on to the
  // delete. The acquire-release order makes what other holders wrote before their release visible
  // before the state is destroyed.
  if (state == nullptr || __atomic_sub_fetch(&state->count, 1, __ATOMIC_ACQ_REL) > 0) return;
  if (state->registry != nullptr) state->registry->Release();
  delete state;
}

ResourceLoadRegistry* ResourceLoaderState::Registry() const {
  return registry != nullptr ? registry : GetResourceLoadRegistry();
}

void ResourceLoaderState::Load(ScriptRef* out, std::string_view name) {
  out->Reset();
  ResourceLoadRegistry* loads = Registry();
  if (loads == nullptr) return;
  ResourceLoadEntry* entry = loads->FindOrCreate(name);
  // The listener goes onto the entry before the forced load, so it is in place when LoadNow
  // completes the name. The request is made afterwards and may then observe a future that has
  // already settled.
  ListenerRef listener = entry->AddListener();
  if (g_forceSync) loads->LoadNow(name);
  ResourceRequestState* request = ResourceRequestState::Create(listener);
  if (request == nullptr) return;
  NewResourceRequestObject(out, request);
  // Drops the count from Create, leaving the script object as the holder. If no object was made,
  // this is the last count and the request is freed here.
  ResourceRequestState::Release(request);
}

void ResourceLoaderState::ReleaseName(std::string_view name) {
  // Works on the registry rather than on this loader's own requests, so listeners that other
  // loaders over the same registry added for the name go as well.
  if (ResourceLoadRegistry* loads = Registry()) loads->RemoveAllListeners(name);
}

ResourceRequestState* ResourceRequestState::Create(ListenerRef listener) {
  auto* state = new (std::nothrow) ResourceRequestState;
  if (state == nullptr) return nullptr;
  state->promise = Promise::Create();
  state->listener = listener;
  if (listener && PromiseOf(state) != nullptr) {
    // The callables hold the promise, not the request: the request holds the
    // listener whose future keeps them, and a request held back from there
    // would never be freed when its load is cancelled and never settles.
    const VmHandle onValue = state->promise;
    const VmHandle onError = state->promise;
    ThenObserve(
        listener->future,
        [onValue](ModelResource* const&) {
          // Resolves with a null object: the promise signals that the load is done and does not
          // carry the resource to the script. The handle is looked up only at this point, so a
          // promise that is gone by then is skipped.
          if (Promise* promise = Promise::Of(onValue)) promise->Resolve(ScriptValue::FromObject(nullptr));
        },
        [onError](const FutureError& error) {
          if (Promise* promise = Promise::Of(onError)) promise->Reject(error.code, error.message.View());
        });
  }
  return state;
}

void ResourceRequestState::AddRef() { __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED); }

void ResourceRequestState::Release(ResourceRequestState* state) {
  if (state == nullptr || __atomic_sub_fetch(&state->count, 1, __ATOMIC_ACQ_REL) > 0) return;
  delete state;
}

void ResourceRequestState::Cancel() {
  // Nothing here settles the promise, so cancelling a pending request leaves scripts waiting on it
  // without an answer.
  if (!listener || listener->entry == nullptr) return;
  listener->entry->RemoveListener(listener);
}

bool ResourceRequestState::GetPromise(ScriptRef* out) {
  // Emptied first, so a caller that gets false never sees an older object in out.
  out->Reset();
  Promise* p = PromiseOf(this);
  return p != nullptr && p->GetScriptObject(out);
}

int32_t ResourceRequestState::PromiseState() const {
  const Promise* p = PromiseOf(this);
  return p != nullptr ? p->GetState() : -1;
}

void SetForceSyncResourceLoad(bool on) { g_forceSync = on; }
bool ForceSyncResourceLoad() { return g_forceSync; }
ResourceLoaderState* GlobalResourceLoaderState() { return g_globalLoader; }

// ---- tables and classes ---------------------------------------------------------------

ScriptBindingTable* GetResourceLoaderBindingTable() {
  // Built once, at the first call, as a function-local static. The 2 is the number of slots, so
  // another method needs a larger table and a slot index of its own.
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    // The signature lists the result first and then the parameters: Load answers a request object
    // and takes one string.
    t.AddMethod(LoadMethod, &LoadThunk,
                &CheckSignatureOf<expect::Class(ResourceRequestClassHash, kRequestTypeName), expect::String>,
                t.Slot(0));
    t.AddMethod(ReleaseMethod, &ReleaseThunk, &CheckSignatureVoidString, t.Slot(1));
  });
  return &table;
}

ScriptBindingTable* GetResourceRequestBindingTable() {
  static ScriptBindingTableOf<2> table([](ScriptBindingTableOf<2>& t) {
    t.AddMethod(CancelMethod, &CancelThunk, &CheckSignatureVoid, t.Slot(0));
    t.AddMethod(GetPromiseMethod, &GetPromiseThunk, &CheckSignatureOf<expect::Class(PromiseClassHash, kPromiseTypeName)>,
                t.Slot(1));
  });
  return &table;
}

void RegisterResourceLoaderClass(ScriptClass* scriptClass) { LoaderScript::Register(scriptClass); }
void RegisterResourceRequestClass(ScriptClass* scriptClass) { RequestScript::Register(scriptClass); }
void UnregisterResourceLoaderClass(ScriptEnvironment* environment) { LoaderScript::Release(environment); }
void UnregisterResourceRequestClass(ScriptEnvironment* environment) { RequestScript::Release(environment); }

void BindGetResourceLoader(ScriptClass* globalClass) {
  if (globalClass != nullptr) {
    ScriptVm::BindMethod(globalClass->Scope(), GetResourceLoaderHash, &GetResourceLoaderThunk, nullptr, nullptr);
  }
}

bool NewResourceLoaderObject(ScriptRef* out, ResourceLoaderState* state) {
  out->Reset();
  ScriptObject* made = nullptr;
  // The caller keeps its own count of state and still has to release it, as Load does after
  // boxing.
  LoaderScript::CreateScriptInstance(&made, nullptr, state);
  *out = ScriptRef::Adopt(made);
  return made != nullptr;
}

bool NewResourceRequestObject(ScriptRef* out, ResourceRequestState* state) {
  out->Reset();
  ScriptObject* made = nullptr;
  RequestScript::CreateScriptInstance(&made, nullptr, state);
  *out = ScriptRef::Adopt(made);
  return made != nullptr;
}

bool NewResourceLoaderObject(ScriptRef* out, const ClassRef& scriptClass, ResourceLoaderState* state) {
  out->Reset();
  ScriptObject* made = nullptr;
  LoaderScript::CreateScriptInstance(&made, nullptr, &scriptClass, state);
  *out = ScriptRef::Adopt(made);
  return made != nullptr;
}

bool NewResourceRequestObject(ScriptRef* out, const ClassRef& scriptClass, ResourceRequestState* state) {
  out->Reset();
  ScriptObject* made = nullptr;
  RequestScript::CreateScriptInstance(&made, nullptr, &scriptClass, state);
  *out = ScriptRef::Adopt(made);
  return made != nullptr;
}

ResourceLoaderState* ResourceLoaderOf(ScriptObject* object) { return CountedNativeOf<ResourceLoaderState>(object); }
ResourceRequestState* ResourceRequestOf(ScriptObject* object) {
  return CountedNativeOf<ResourceRequestState>(object);
}

void InitResourceLoaderScripts() {
  ResourceScriptBinders binders;
  binders.defineLoader = &RegisterResourceLoaderClass;
  binders.defineRequest = &RegisterResourceRequestClass;
  binders.bindFunction = &BindGetResourceLoader;
  SetResourceScriptBinders(binders);
  // A missing setting leaves the default (off) without a log.
  MemberDocument value;
  bool forceSync = false;
  // Read into a local, so a missing or non-boolean setting cannot disturb the current flag.
  if (GetSettingsValue(nullptr, value, ForceSyncResourceLoadSetting) && MemberDocument::ReadBool(&value, forceSync)) {
    g_forceSync = forceSync;
  }
  // A repeated start-up keeps the existing state, so script objects already handed out and new
  // ones go on sharing it.
  if (g_globalLoader == nullptr) g_globalLoader = ResourceLoaderState::Create(GetResourceLoadRegistry());
}

void ShutdownResourceLoaderScripts() {
  // Emptied first, so the loading module is no longer given these functions while the rest is
  // taken down.
  SetResourceScriptBinders(ResourceScriptBinders{});
  // Objects still pointing at the state keep it until they go.
  ResourceLoaderState::Release(g_globalLoader);
  g_globalLoader = nullptr;
  // Once the classes are let go, boxing makes no more objects, so a Load through a surviving
  // loader gives an empty reference.
  LoaderScript::Release(nullptr);
  RequestScript::Release(nullptr);
}

}  // namespace engine
