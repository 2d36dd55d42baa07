/*
 * Holds at most one plug-in in g_loaded and lets scripts drive it through thunks that unpack
 * arguments and call the public functions below. LoadPlugin opens the library, creates the plug-in
 * and starts it; UnloadPlugin goes the other way and keeps the library open until the plug-in
 * object is gone. A separate frame-start step compares the plug-in's active answer with
 * g_activeSeen and, when it flips, switches pool affinities and the alternate world's size.
 */
#include "input/app/plugin_loader.h"

#include <string>

#include "core/components/animated_model.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/job_node.h"
#include "core/jobs/thread_pools.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "input/app/plugin_channel.h"
#include "input/input_settings.h"
#include "platform/os/library.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/utility/utility_signatures.h"

namespace engine {

namespace {

constexpr LogSite kLoadLog(3, "plug-in", "load");
constexpr LogSite kLoadedAlreadyLog(6, "plug-in", "a plug-in is loaded already");
constexpr LogSite kPathRefusedLog(6, "plug-in", "plug-in path refused");
constexpr LogSite kOpenFailedLog(6, "plug-in", "plug-in library did not load");
constexpr LogSite kEntryMissingLog(6, "plug-in", "plug-in entry point missing");
constexpr LogSite kCreateFailedLog(6, "plug-in", "plug-in created nothing");
constexpr LogSite kUnloadLog(3, "plug-in", "unload");
constexpr LogSite kCommandLog(3, "plug-in", "command");
constexpr LogSite kNoPluginLog(6, "plug-in", "no plug-in loaded");
constexpr LogSite kUpdateLog(3, "plug-in", "update");

struct LoadedLibrary {
  platform::DynamicLibrary* library = nullptr;
  PluginInterface* plugin = nullptr;
  PluginDestroyFunction destroy = nullptr;
  // The channel the plug-in was started with, counted for as long as the
  // plug-in may use it: the script side's shutdown runs before the watcher's
  // unload, and the plug-in's Stop still talks to its channel.
  PluginChannel* channel = nullptr;
  // The channel's handler before the plug-in started (a worker host's, or
  // none): any other handler still attached after Stop is the plug-in's.
  PluginHandler* handlerBefore = nullptr;
};
// A non-null plugin field is what counts as loaded; the library field is filled earlier, while
// LoadPlugin is still looking for the entry points.
LoadedLibrary g_loaded;
PluginHostInterface* g_host = nullptr;
// The engine value handed to the plug-in: the process's shared engine
// context, which the plug-in may only pass back.
int g_engineContext = 0;

// Both separators are refused on every platform, but "." and ".." only as whole names: "a..b"
// passes, "a/b" and "a\b" do not.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\\') == std::string_view::npos;
}

// The last active answer the watcher acted on.
bool g_activeSeen = false;

// `other` is the setting for the opposite state. With 5 and 5 the pool is left alone; with 5 and 3
// it gets 5 on activation and 3 afterwards.
void ApplyPoolAffinity(ThreadPool* pool, int32_t value, int32_t other) {
  if (pool != nullptr && value != other) pool->SetAffinity(value);
}

// The pools and the alternate world's job as the plug-in's activity asks.
void ApplyActivity(bool active) {
  const int32_t onA = PoolValueOnA.Value(), offA = PoolValueOffA.Value();
  const int32_t onB = PoolValueOnB.Value(), offB = PoolValueOffB.Value();
  ApplyPoolAffinity(WorkerPool, active ? onA : offA, active ? offA : onA);
  ApplyPoolAffinity(BackgroundPool, active ? onB : offB, active ? offB : onB);
  // Zero leaves the world alone in both directions; 4 resizes it to 4 on activation and to -1
  // afterwards.
  const int32_t instances = JobBroadcastValue.Value();
  if (instances == 0) return;
  if (EntityWorld* world = GetAltWorld()) world->Resize(active ? instances : -1);
}

// Empties the record too, so a later LoadPlugin is not refused. Anything still needed from it must
// be copied out first, as UnloadPlugin does with the channel.
void CloseLibrary() {
  platform::CloseDynamicLibrary(g_loaded.library);
  g_loaded = LoadedLibrary{};
}

// Script side.
bool LoadPluginThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& path = args.String(0);
  const bool flag = args.Bool(1);
  const EngineString& arguments = args.String(2);
  // The arguments are read first and checked once: after a failed read LoadPlugin does not run and
  // no result is written.
  if (args.Failed()) return true;
  ReturnBool(result, LoadPlugin(path.View(), flag, arguments.View()));
  return EndCall(vm);
}

bool UnloadPluginThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& reason = args.String(0);
  if (args.Failed()) return true;
  UnloadPlugin(reason.View());
  return EndCall(vm);
}

bool SendPluginCommandThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const EngineString& command = args.String(0);
  if (args.Failed()) return true;
  ReturnBool(result, SendPluginCommand(command.View()));
  return EndCall(vm);
}

bool UpdatePluginThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  UpdatePlugin();
  return EndCall(vm);
}

// The query is a template argument because a thunk is a plain function pointer with a fixed
// signature, which has no place to carry it.
template <bool (*Query)()>
bool QueryThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  ReturnBool(result, Query());
  return EndCall(vm);
}

bool SetPluginValueThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 1, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t value = args.Int(0);
  if (args.Failed()) return true;
  SetPluginValue(value);
  return EndCall(vm);
}

bool SignalPluginHostThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  SignalPluginHost();
  return EndCall(vm);
}

struct PluginFunction {
  uint32_t hash;
  ScriptMethodThunk thunk;
  ScriptSignatureChecker checker;
};
namespace sig = script::sig;
// Registering and unregistering both walk this table, so a new row joins both. The checkers name
// the result type first, then the arguments.
constexpr PluginFunction kFunctions[] = {
    {LoadPluginFunctionHash, &LoadPluginThunk, sig::Of<sig::Bool, sig::String, sig::Bool, sig::String>},
    {UnloadPluginFunctionHash, &UnloadPluginThunk, sig::kVoidString},
    {SendPluginCommandFunctionHash, &SendPluginCommandThunk, sig::kBoolString},
    {UpdatePluginFunctionHash, &UpdatePluginThunk, sig::kVoid},
    {IsPluginLoadedFunctionHash, &QueryThunk<&IsPluginLoaded>, sig::kBool},
    {IsPluginActiveFunctionHash, &QueryThunk<&IsPluginActive>, sig::kBool},
    {SetPluginValueFunctionHash, &SetPluginValueThunk, sig::kVoidInt},
    {SignalPluginHostFunctionHash, &SignalPluginHostThunk, sig::kVoid},
};

// The handler is called with the class alone, so the table row has to be fixed at compile time.
template <size_t Index>
void BindFunction(ScriptClass* global) {
  if (global != nullptr)
    ScriptVm::BindMethod(global->Scope(), kFunctions[Index].hash, kFunctions[Index].thunk, kFunctions[Index].checker,
                         nullptr);
}

// The comma fold registers the rows in table order, each with its own BindFunction instance.
template <size_t... I>
void RegisterAll(ScriptEnvironment* environment, std::index_sequence<I...>) {
  (
      [&] {
        const ScriptEnvironmentHandler binder(&BindFunction<I>);
        environment->RegisterHash(kFunctions[I].hash, &binder);
      }(),
      ...);
}

}  // namespace

// With the program folder "/game", "a.dll" and "plugins/a.dll" both give "/game/plugins/a.dll". An
// empty program folder is refused, as the result would otherwise start at the root. A path of 260
// characters is still accepted, one of 261 is not.
std::string ResolvePluginPath(std::string_view path, std::string_view programFolder) {
  if (programFolder.empty() || path.size() > PluginPathLimit) return {};
  const std::string_view prefix = PluginFolderName;
  std::string_view name = path;
  // The strict size test keeps name[prefix.size()] in range. A bare "plugins" has 7 characters,
  // fails it and counts as a file name; "plugins/" passes, leaves an empty name and is refused by
  // the next check.
  if (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix && name[prefix.size()] == '/')
    name.remove_prefix(prefix.size() + 1);
  if (!IsPlainFileName(name)) return {};
  std::string resolved(programFolder);
  resolved += '/';
  resolved += prefix;
  resolved += '/';
  resolved += name;
  return resolved;
}

bool LoadPlugin(std::string_view path, bool flag, std::string_view arguments) {
  kLoadLog.Log({path, flag ? "true" : "false", arguments});
  if (g_loaded.plugin != nullptr) {
    kLoadedAlreadyLog.Log({path});
    return false;
  }
  // Scripts name the plug-in; only a library of the program's own plug-in
  // folder may load, never one from another folder or the search path.
  const std::string file = ResolvePluginPath(path, platform::GetProgramFolder());
  if (file.empty()) {
    kPathRefusedLog.Log({path});
    return false;
  }
  // Runs once the path is accepted but before the library opens, so these callables also run for a
  // load that then fails.
  PluginBeforeLoadCallables().Invoke();
  platform::DynamicLibrary* library = platform::OpenDynamicLibrary(file);
  if (library == nullptr) {
    kOpenFailedLog.Log({path, platform::GetDynamicLibraryError()});
    return false;
  }
  g_loaded.library = library;
  PluginAfterLoadCallables().Invoke(library);
  auto create = reinterpret_cast<PluginCreateFunction>(platform::FindLibrarySymbol(library, PluginCreateEntryName));
  auto destroy = reinterpret_cast<PluginDestroyFunction>(platform::FindLibrarySymbol(library, PluginDestroyEntryName));
  if (create == nullptr || destroy == nullptr) {
    // Kept loaded, it would refuse every later load: let it go.
    kEntryMissingLog.Log({path});
    CloseLibrary();
    return false;
  }
  PluginInterface* plugin = create();
  if (plugin == nullptr) {
    kCreateFailedLog.Log({path});
    CloseLibrary();
    return false;
  }
  // Recorded before Start, so IsPluginLoaded and LoadedPlugin already answer for the plug-in while
  // Start runs.
  g_loaded.plugin = plugin;
  g_loaded.destroy = destroy;
  PluginChannel* channel = GetOrCreatePluginChannel();
  if (channel != nullptr) {
    // UnloadPlugin gives this reference back. The current handler is noted before Start, because
    // Start may attach the plug-in's own.
    channel->AddRef();
    g_loaded.channel = channel;
    g_loaded.handlerBefore = channel->Handler();
  }
  plugin->Start(TextRef(arguments), flag, &g_engineContext, channel);
  return true;
}

// The order matters: Stop runs while the plug-in and its channel are whole, then the library's own
// function destroys the object, and the library closes after that. Closing it earlier would leave
// the destroy pointer and the virtual calls aimed at unmapped code. With nothing loaded, the
// after-unload callables do not run.
void UnloadPlugin(std::string_view reason) {
  kUnloadLog.Log({reason});
  if (g_loaded.plugin == nullptr) return;
  g_loaded.plugin->Stop();
  PluginChannel* channel = g_loaded.channel;
  // A handler the plug-in left attached lives in the library: it is told
  // while its code is still there, and a later Send finds no handler
  // instead of calling into an unloaded library.
  if (channel != nullptr && channel->Handler() != nullptr && channel->Handler() != g_loaded.handlerBefore)
    channel->DetachHandler();
  g_loaded.destroy(g_loaded.plugin);
  CloseLibrary();
  PluginChannel::Release(channel);
  PluginAfterUnloadCallables().Invoke();
}

// A function-local static is built on the first call, so adding to the list does not depend on the
// order in which globals are initialised.
CallbackList<void()>& PluginBeforeLoadCallables() {
  static CallbackList<void()> list;
  return list;
}

CallbackList<void(platform::DynamicLibrary*)>& PluginAfterLoadCallables() {
  static CallbackList<void(platform::DynamicLibrary*)> list;
  return list;
}

CallbackList<void()>& PluginAfterUnloadCallables() {
  static CallbackList<void()> list;
  return list;
}

void NotifyPlugin(bool on) {
  if (g_loaded.plugin != nullptr) g_loaded.plugin->Notify(on);
}

// Acts on a change, not on the state: for the answers false, true, true, false in four frames,
// starting from false, ApplyActivity runs in the second and the fourth. An unload makes the answer
// false, so the next step restores the inactive values.
void PluginActivityStep() {
  const bool active = IsPluginActive();
  if (active == g_activeSeen) return;
  g_activeSeen = active;
  ApplyActivity(active);
}

void StartPluginActivityWatcher() {
  // Starting from false lets the first step pick up a plug-in that is active already.
  g_activeSeen = false;
  AddPreGraphFunction(&PluginActivityStep);
}

void StopPluginActivityWatcher() {
  // With the step gone, no later frame would notice the unload, so the inactive values are
  // restored by hand below.
  RemovePreGraphFunction(&PluginActivityStep);
  UnloadPlugin("");
  // Unloaded while active: the inactive values come back.
  if (g_activeSeen) {
    g_activeSeen = false;
    ApplyActivity(false);
  }
}

bool SendPluginCommand(std::string_view command) {
  kCommandLog.Log({command});
  if (g_loaded.plugin == nullptr) {
    kNoPluginLog.Log({command});
    return false;
  }
  g_loaded.plugin->Execute(TextRef(command));
  return true;
}

void UpdatePlugin() {
  kUpdateLog.Log();
  if (g_loaded.plugin != nullptr) g_loaded.plugin->Update();
}

// A registered worker host counts as loaded even without a library. IsPluginActive and
// SendPluginCommand look at the library's plug-in alone and still answer false then.
bool IsPluginLoaded() { return g_loaded.plugin != nullptr || g_host != nullptr; }

bool IsPluginActive() { return g_loaded.plugin != nullptr && g_loaded.plugin->IsActive(); }

void SetPluginValue(int32_t value) {
  if (g_loaded.plugin != nullptr) g_loaded.plugin->SetValue(value);
}

PluginInterface* LoadedPlugin() { return g_loaded.plugin; }

void SetPluginHostInterface(PluginHostInterface* host) { g_host = host; }
PluginHostInterface* GetPluginHostInterface() { return g_host; }

void SignalPluginHost() {
  if (g_host != nullptr) g_host->Signal();
}

void RegisterPluginFunctions(ScriptEnvironment* environment) {
  if (environment != nullptr) RegisterAll(environment, std::make_index_sequence<std::size(kFunctions)>());
}

void UnregisterPluginFunctions(ScriptEnvironment* environment) {
  if (environment == nullptr) return;
  for (const PluginFunction& function : kFunctions) environment->Unregister(function.hash);
}

}  // namespace engine
