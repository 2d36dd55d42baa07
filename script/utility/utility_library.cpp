/*
 * Starts and stops the script utility library for its host. Initialize derives the flag bytes,
 * looks up the host's service, fills the callable list and the resource opener, then calls
 * RegisterUtilityFunctions, which registers classes and functions for scripts; the mesh module
 * starts last. Shutdown takes the mesh module down first and the registrations after it. The steps
 * share the statics below: the hooks and the failing step must be set before Initialize to affect
 * it, while the service, the callables and the opener stay until Shutdown.
 */
#include "script/utility/utility_library.h"

#include "core/globals/config_variable.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/startup/service_registry.h"
#include "engine/weak_ref.h"
#include "script/utility/library_classes.h"
#include "script/utility/mesh_bindings.h"
#include "script/utility/deferred_queries.h"
#include "script/utility/future_class.h"
#include "script/utility/global_functions.h"
#include "script/utility/library_units.h"
#include "script/utility/query_functions.h"
#include "script/utility/resource_handlers.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/time_classes.h"
#include "script/utility/time_values.h"

namespace script {

using namespace engine;

BoolVariable LibraryFlagSettingA("script.libraryFlagA", false);
BoolVariable LibraryFlagSettingB("script.libraryFlagB", false);
BoolVariable LibraryFlagSettingC("script.libraryFlagC", false);
// Both stay 0 until Initialize runs; with the three settings at their defaults it sets both to 1.
uint8_t LibraryFlagByte1 = 0;
uint8_t LibraryFlagByte2 = 0;

namespace {

// Entry 0 of the table below belongs to None and is never logged; it only keeps each index equal
// to its enum value. A new step needs its entry at the same position.
struct FatalPair {
  const char* title;
  const char* text;
};

// Indexed by UtilityStep.
const FatalPair kFatal[8] = {
    {"", ""},
    {"Script library", "The query classes could not be registered."},
    {"Script library", "The engine object class could not be registered."},
    {"Script library", "The host runtime could not be started."},
    {"Script library", "The time classes could not be registered."},
    {"Script library", "The runtime unit could not be registered."},
    {"Script library", "The utility functions could not be registered."},
    {"Script library", "The editable mesh module could not be started."},
};

// None matches no step that is run, so Passes then hands back the step's own result.
UtilityStep g_failing = UtilityStep::None;
UtilityHostHooks g_hooks;
void* g_service = nullptr;
uint32_t g_textSink = 0;
Callable<void(CountedRef*, const char*)> g_resourceOpener;
// The host callables the start-up appends (one per start).
EngineArray g_hostCallables;  // Callable<void()>*



// A step's own result, unless the test seam makes it fail.
bool Passes(UtilityStep step, bool result) { return result && g_failing != step; }

// Answers false so a caller can return its result directly. A failure inside
// RegisterUtilityFunctions is reported twice if LogFatal returns: step 4 logs its own pair, then
// Initialize sees false and logs the pair of step 6.
bool Fail(UtilityStep step) {
  const FatalPair& pair = kFatal[static_cast<int32_t>(step)];
  LogFatal(pair.title, pair.text);
  return false;
}

// The array holds bare pointers, so the callables are deleted one by one before the storage that
// lists them.
void FreeHostCallables() {
  for (int32_t i = 0; i < g_hostCallables.count; ++i) delete ArrayAt<Callable<void()>*>(g_hostCallables, i);
  g_hostCallables.Free();
}

}  // namespace

void SetFailingUtilityStep(UtilityStep step) { g_failing = step; }

// Copies the hooks, so the caller's struct may go away after the call; null puts back the empty
// set.
void SetUtilityHostHooks(const UtilityHostHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : UtilityHostHooks{}; }

int32_t UtilityLibraryTypeId() {
  static int32_t state = 0;
  static int32_t id = 0;
  return GetOnceTypeId(&state, &id);
}

void* UtilityLibraryService() { return g_service; }
int32_t UtilityHostCallableCount() { return g_hostCallables.count; }
bool HasResourceOpener() { return !g_resourceOpener.IsEmpty(); }
uint32_t UtilityTextSink() { return g_textSink; }

bool ScriptUtilityLibrary::Initialize(const HostServiceTable* table) {
  // 1.
  const bool a = LibraryFlagSettingA.Value(), b = LibraryFlagSettingB.Value(), c = LibraryFlagSettingC.Value();
  // With only A set the bytes become 0 and 1; with C set both are 0, whatever A and B hold.
  LibraryFlagByte1 = !(a || b || c) ? 1 : 0;
  LibraryFlagByte2 = !c ? 1 : 0;
  // 2.
  g_service = table != nullptr ? table->GetEntry(UtilityLibraryTypeId()) : nullptr;
  // 3.
  if (g_hooks.firstStep != nullptr) g_hooks.firstStep();
  // 4.
  auto* callable = new Callable<void()>();
  // Without a host function the callable stays empty but is still offered to the list, so it
  // counts as one entry.
  if (g_hooks.hostFunction != nullptr) *callable = g_hooks.hostFunction;
  // On null the list has not taken the pointer, so it is freed here, and the start-up carries on
  // without it.
  if (g_hostCallables.Grow(ElementWordOf<Callable<void()>*>(), &callable) == nullptr) delete callable;
  // 5.
  RegisterResourceHandlers(g_service);
  // 6.
  g_resourceOpener = nullptr;
  g_resourceOpener = &OpenResourceByName;
  // 7.
  if (!Passes(UtilityStep::UtilityFunctions, RegisterUtilityFunctions())) return Fail(UtilityStep::UtilityFunctions);
  // 8.
  if (!Passes(UtilityStep::MeshModule, InitEditableMeshModule())) return Fail(UtilityStep::MeshModule);
  return true;
}

// Looks the service up again in the table it is handed and does not use g_service, so a null table
// unregisters the resource handlers with a null service.
void ScriptUtilityLibrary::Shutdown(const HostServiceTable* table) {
  // 1.
  ShutdownEditableMeshModule();
  // 2.
  void* service = table != nullptr ? table->GetEntry(UtilityLibraryTypeId()) : nullptr;
  // 3.
  UnregisterUtilityFunctions();
  // 4.
  UnregisterResourceHandlers(service);
  g_resourceOpener = nullptr;
  FreeHostCallables();
  // 5.
  if (g_hooks.lastStep != nullptr) g_hooks.lastStep();
  // Cleared after the last hook, which can therefore still read UtilityLibraryService().
  g_service = nullptr;
}

bool RegisterUtilityFunctions() {
  ScriptEnvironment* environment = GetScriptEnvironment();
  // 1.
  if (!Passes(UtilityStep::QueryClasses, RegisterQueryClasses())) return Fail(UtilityStep::QueryClasses);
  // 2.
  RegisterLibraryClass(environment, kNamedLocatorClass);
  // 3.
  if (!Passes(UtilityStep::SingleClass, RegisterSingleClass())) return Fail(UtilityStep::SingleClass);
  // 4.
  const bool runtime = g_hooks.runtimeStep != nullptr ? g_hooks.runtimeStep() : true;
  // A host that sets no runtime hook passes this step.
  if (!Passes(UtilityStep::HostRuntime, runtime)) return Fail(UtilityStep::HostRuntime);
  // 5.
  RegisterTimeFunctions(environment);
  // Registering the time functions gives no result, so only SetFailingUtilityStep can make this
  // step fail, and by then they are registered.
  if (!Passes(UtilityStep::TimeFunctions, true)) return Fail(UtilityStep::TimeFunctions);
  // 6.
  if (!Passes(UtilityStep::RuntimeUnit, RegisterRuntimeUnit())) return Fail(UtilityStep::RuntimeUnit);
  // 7. A failed allocation leaves no job; its users check. The queries'
  // promises are Futures.
  RegisterFutureClass(environment);
  CreateDeferredQueryJob();
  // 8, 9. Once each, however often the library starts.
  if (!HasPostGraphFunction(&ResolveDeferredQueries)) AddPostGraphFunction(&ResolveDeferredQueries);
  // Removing before appending also moves the callback behind those appended since the last start;
  // the function above keeps its place.
  RemovePostFrameCallback(&RejectDeferredQueries);
  AppendPostFrameCallback(&RejectDeferredQueries);
  // 10.
  RegisterGlobalUtilityFunctions();
  // 11.
  RegisterLibraryClass(environment, kNamedIntegerClass);
  // 12.
  g_textSink = CreateLibraryTextSink("script");
  // 13.
  if (g_hooks.registerInfoCallback != nullptr) g_hooks.registerInfoCallback(&AppendInfoPair);
  return true;
}

// Leaves the two frame functions in place, which is why registration looks for earlier ones. The
// time functions are skipped when the environment is gone.
void UnregisterUtilityFunctions() {
  // 1.
  UnregisterLibraryClass(kNamedIntegerClass);
  // 2.
  DestroyDeferredQueryJob();
  UnregisterFutureClass(GetScriptEnvironment());
  // 3.
  UnregisterRuntimeUnit();
  // 4.
  UnregisterQueryClasses();
  // 5.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) UnregisterTimeFunctions(environment);
  UnregisterGlobalUtilityFunctions();
  // 6.
  UnregisterSingleClass();
  // 7.
  UnregisterLibraryClass(kNamedLocatorClass);
  // 8.
  if (g_hooks.runtimeShutdown != nullptr) g_hooks.runtimeShutdown();
}

}  // namespace script
