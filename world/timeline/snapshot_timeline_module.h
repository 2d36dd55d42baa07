#pragma once
// The snapshot timeline module's entry points in the module start-up order,
// its folder setting and the folder text that the start-up's folder hook
// puts into ApplicationInfo.
#include <cstdint>
#include <string_view>

#include "engine/string.h"
#include "engine/weak_ref.h"

namespace engine {

class GlobalsRun;
class ScriptClass;
class TimelineComponentJob;
struct QueryFlagRecord;
struct ServiceRegistry;

// The module's folder setting, a string configuration variable declared by
// the module's start-up run with the default below; set through the
// settings object ("set timeline.folder replays").
inline constexpr const char* TimelineFolderName = "timeline.folder";
inline constexpr const char* DefaultTimelineFolder = "timeline";

// The module's start-up run: declares the folder setting.
void BuildSnapshotTimelineGlobals(GlobalsRun& run);

struct SnapshotTimelineModule {
  // Creates the module's singleton state, registers the hub functions and
  // the class hooks with the script environment, makes the two component
  // jobs and the timeline task, registers the state blob's serializer and
  // fills the stable random table. False when memory runs out or the
  // timeline's classes cannot be registered (logged as fatal); what was
  // registered before stays.
  static bool Init(ServiceRegistry* registry);
  // Removes the hooks (each with its class reference) while the script
  // environment exists, deletes component job 2 and the task; component
  // job 1 and the hub functions stay to the end of the process. Safe when
  // the init failed or never ran.
  static void Shutdown(ServiceRegistry* registry);

  // The module's query-flag hook, in the engine's list while the module
  // runs: records named for grid surfaces get the grids' surface probe
  // flags, those named for grid cover their cover probe flags.
  static void AddQueryFlags(std::string_view name, QueryFlagRecord* record);

  // The class hook's body, run by the script environment when it builds a
  // class under one of the module's class hashes: the class goes into its
  // slot and gets its natives, instance hook and binding table. Nothing
  // for another hash.
  static void OnClassDeclared(uint32_t hash, ScriptClass* scriptClass);

  // Component job 1 or 2, null when there is none.
  static TimelineComponentJob* ComponentJob(int32_t number);
  // The class reference a hook fills when scripts declare the class; null
  // for a class that is not the module's.
  static WeakRef* ClassSlot(uint32_t hash);
  // Makes the registration of the controller's classes fail.
  static void FailClassHooksForTest(bool fail);

  // The value of the folder setting. Main thread only.
  static const EngineString& FolderSetting();

  // Formats FolderTextFormat from the data folder text and the folder
  // setting into `out`; returns `out`.
  static EngineString* FormatFolderText(EngineString* out);
};

// The class hooks of the follower class and of its ride motion settings,
// registered in that order with the script environment (true), and
// removed in the reverse order, each class's slot released.
bool RegisterFollowerClassHooks();
void UnregisterFollowerClassHooks();

// The class hook of the mover handle class: registered with the script
// environment (true), and removed with its slot released; the removal does
// nothing once the environment is gone.
bool RegisterMoverClassHook();
void UnregisterMoverClassHook();

}  // namespace engine
