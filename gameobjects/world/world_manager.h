#pragma once
// The world manager: the one object through which the game loads and leaves
// worlds. It sets the scene up and releases it, loads a world end to end
// (the data into the scene, one game object per spawn record, parents
// attached, every object started, the lifecycle lists run in their fixed
// order) and unloads it in the reverse order (objects told, non-persistent
// objects torn down, the lists run, destroyed objects purged).
//
// Driving thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/entity/world_callbacks.h"
#include "core/globals/config_variable.h"
#include "core/scene/scene.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/jobs/core_job.h"
#include "engine/string.h"
#include "gameobjects/keyed_containers.h"
#include "gameobjects/world/scene_blob.h"
#include "gameobjects/world/scene_names.h"
#include "script/utility/resource_handlers.h"

namespace engine {

class GameObject;
class ObjectType;
class StreamingState;
class StreamingWorker;
class StreamingService;

// Bits of EngineStateFlags the world sequences own (0x2000, a world runs, is
// the object registry's; 0x4000 is cleared by a load).
inline constexpr uint32_t EngineStateUnloading = 0x10u;
// Bits of EngineModeFlags: world loads load no data; a world is loaded.
inline constexpr uint32_t EngineModeNoWorldData = 0x1u;
inline constexpr uint32_t EngineModeWorldLoaded = 0x10000u;

// The name of the world last requested.
extern EngineString CurrentWorldName;
extern int32_t WorldLoadCounter;
extern int32_t UnloadCounter;

// Settings of world loading.
extern StringVariable StartWorldSetting;       // a world name or path; its folder is searched first
extern StringVariable SecondWorldFolder;       // searched second
extern BoolVariable WorldArchiveSwitch;        // the manager's archive switch
extern BoolVariable WorldNamedResourceSwitch;  // worlds load from the resource store by name
extern BoolVariable StreamingEnabled;
extern BoolVariable ForceOptionFlag;
extern StringVariable WorldLoadMode;
extern BoolVariable SceneEventRecording;

// The engine services the world sequences call by role. The default records
// the calls (role and text), keeping the latest MaxKeptCalls so that a long
// run of loads does not grow it without end, and does nothing else; the game
// installs its own.
enum class WorldHook : int32_t {
  WorldBegin,
  PrepareResources,
  WorldName,
  TextureSweep,
  SceneReleased,
  ScriptWorld,
  WorldReport,
  ConfigEntry,
  ScenePathUpdate,
  RegisterPath,
  BeginLoad,
  UnloadBegin,
  UnloadEnd,
  PendingWork,
  CleanUp,
  SceneGoing,
  DropWorldState,
  ForgetPackage,
  EndOfUnload,
  SceneTracker,
  SceneListener,
};

// The callback an engine component calls with its three arguments
// (ForwardCommand); its result is 1.
using WorldCommandCallback = int32_t (*)(intptr_t a, intptr_t b, intptr_t c);

class WorldEngineHooks {
 public:
  struct Call {
    WorldHook hook;
    EngineString text;
  };
  virtual ~WorldEngineHooks() = default;
  static constexpr size_t MaxKeptCalls = 256;
  virtual void Notify(WorldHook hook, std::string_view text) {
    if (calls.size() >= MaxKeptCalls) calls.erase(calls.begin());
    calls.push_back({hook, EngineString(text)});
  }
  // The engine component the manager registers with at set-up keeps the
  // callback it calls; the engine's command object takes what the callback
  // passes on. The defaults keep the callback and count the commands.
  virtual void SetCommandCallback(WorldCommandCallback callback) { commandCallback = callback; }
  virtual void RunCommand(intptr_t a, intptr_t b, intptr_t c) {
    (void)a, (void)b, (void)c;
    ++commands;
  }
  std::vector<Call> calls;
  WorldCommandCallback commandCallback = nullptr;
  int32_t commands = 0;
};

// The engine's resource store, as world loads see it: the text of a world
// resource by path (false when there is none) and the forgetting of what
// it holds under a name.
class WorldResourceStore {
 public:
  virtual ~WorldResourceStore() = default;
  virtual bool FindText(std::string_view path, EngineString* text) const = 0;
  virtual void Forget(std::string_view name) { (void)name; }
  // The graph of the store's resources (null: the store keeps none).
  virtual const ResourceGraph* Graph() const { return nullptr; }
};

struct WorldLoadRequest {
  EngineString worldName;  // the key handed to every hook
  EngineString path;       // written to the first trace record
  int32_t resetClock = 0;  // non-zero: the scene clock restarts at the end
};

// The job that runs beside a load (on the single-thread pool) or an unload
// (on the background pool); the sequence waits for it before it ends.
class WorldSequenceJob final : public CoreJobNode {
 public:
  void Run() override {
    ++runs;
    if (work) work();
  }
  Callable<void()> work;  // empty: the job only marks its run
  int32_t runs = 0;
};

class WorldManager {
 public:
  // The name of the manager's own blob (no scene id, no data until written).
  static constexpr std::string_view BlobName = "worldmanager";
  static constexpr uint32_t ExtraCleanUp = 0x2;
  static constexpr uint32_t Unloading = 0x4;
  static constexpr size_t MaxPathChars = 260;

  WorldManager(std::string_view label, std::string_view category, WorldResourceStore* storage,
               WorldEventRegistry* events);
  virtual ~WorldManager();
  WorldManager(const WorldManager&) = delete;
  WorldManager& operator=(const WorldManager&) = delete;

  // Takes the scene, registers the manager's world-loaded and world-unload
  // entries, copies the data path, the start world (both at most 260
  // characters; a longer one is refused with a log and left empty) and
  // the two switches. True.
  bool SetUp();
  void Release();

  // Runs the load sequence; a failed load makes the manager leave the world.
  bool LoadWithCompanionJob(WorldLoadRequest* request);
  // Nothing when no world runs.
  void UnloadWorld(bool keepPlayer);
  // Revalidates the scene's nodes on a refresh request, every 100th call.
  void RefreshSceneNodes();

  // Starts a background stream of the world's data; true when one runs (or
  // already ran) for that name.
  virtual bool PreloadWorld(std::string_view name);
  // A yes/no question of the engine's to the manager that a world manager
  // always answers no.
  virtual bool AlwaysFalse() const { return false; }
  void EnsureStreamingState();
  void FinishStreaming();
  void CancelStreaming();

  // Operations the sequences call on the manager: leave the world (0 after a
  // failed load), the scene's root node after a load, each scene object when
  // the world is loaded, the release of the world's player-side state.
  virtual void LeaveWorld(int32_t code) { (void)code; }
  // A call that other modules pass on to the manager (ForwardToWorldManager:
  // their argument, then three zeros; ForwardManagerCall: three values and
  // a zero, the answer handed back); the base manager ignores it and
  // answers 0.
  virtual intptr_t OnForwardedCall(intptr_t argument, intptr_t second, intptr_t third, intptr_t fourth) {
    (void)argument, (void)second, (void)third, (void)fourth;
    return 0;
  }
  virtual void OnRootNode(SceneNode* node) { (void)node; }
  virtual void OnSceneObject(ModelInstance* model) { (void)model; }
  virtual void ReleaseWorld(bool dropPlayer) { (void)dropPlayer; }

  WorldEngineHooks* Hooks() { return hooks_ != nullptr ? hooks_ : &defaultHooks_; }
  void SetHooks(WorldEngineHooks* hooks) { hooks_ = hooks; }

  std::unique_ptr<SceneBlob> blob;
  uint32_t flags = 0;
  char worldName[MaxPathChars + 1] = {};
  char dataPath[MaxPathChars + 1] = {};
  EngineString startObjectName;
  EngineString currentWorld;
  uint32_t optionA = 0;  // archive switch
  uint32_t optionB = 0;  // named-resource switch
  StreamingState* loader = nullptr;
  StreamingWorker* worker = nullptr;
  // The service the stream's jobs read through (the game's; none: no stream
  // reads anything).
  StreamingService* streamService = nullptr;
  EngineString label;
  EngineString category;
  WorldResourceStore* storage = nullptr;
  WorldEventRegistry* events = nullptr;
  EngineArray heldObjects;  // CountedObject*, one count each
  WorldSequenceJob unloadJob;
  // What the job beside every load runs.
  Callable<void()> companionWork;
  // The object types the world's descriptor entries made, by name (one
  // count each), released with the world.
  std::vector<ObjectType*> worldTypes;
  Scene* scene = nullptr;
  // What the last load built from the spawn records and started.
  int32_t objectsBuilt = 0;
  int32_t objectsStarted = 0;

 private:
  WorldEngineHooks defaultHooks_;
  WorldEngineHooks* hooks_ = nullptr;
  int32_t refreshCounter_ = 0;
};

// The manager the game module constructed (null before and after).
WorldManager* GetWorldManager();

// Hands the loaded scene round: every model to the manager, the scene to the
// scene tracker, the scene-loaded list, the scene listener, the render front
// end, then the world name. 1. The manager's world-loaded entry runs it.
int32_t OnSceneObjectsLoaded();
// A level-3 line with the name, one per registered object (game objects by
// their type) and one with the count.
void LogRegisteredObjects(std::string_view name);

// The refresh request of the render settings that RefreshSceneNodes acts on.
extern uint8_t SceneNodeRefreshRequested;

// The load sequence: the data, the objects built and started, every list in
// order; true when the world is loaded. A scene without root node takes the
// failure path (the load-failed list with the world name, false).
bool LoadWorld(WorldManager* manager, WorldLoadRequest* request);
// The decal receivers of the loaded world's data: registered with the
// decal receiver index by the load (before the world-loaded lists run),
// taken out by the unload and by the next load.
int32_t WorldDecalReceiverCount();
void ReleaseWorldDecalReceivers();
// One game object per spawn record (last to first), the types of the
// descriptor entries first; children attached to their parents.
void BuildWorldObjects(WorldManager* manager);
// False (with a level-5 warning) when the start object is named but not in
// the scene.
bool CheckStartObject(WorldManager* manager);
// Releases every held object and empties the list.
void ReleaseHeldObjects(WorldManager* manager);
// The scene clock: the time base of the scene's timers.
extern float SceneClock;
void ResetSceneClock();

// The data half: both world names set, the before-load list run, the data
// loaded into the scene (nothing with EngineModeNoWorldData). False when the
// world's content is not found or does not load.
bool LoadWorldData(WorldManager* manager, WorldLoadRequest* request);
// The world file of that name in the start world's folder, else in the
// second folder (an absolute name is taken as it is). False, with a level-6
// log, when neither has it; the outputs then stay as they were.
bool ResolveWorldPath(std::string_view name, EngineString* folder, EngineString* path);
// Reads the scene's world file (its worldPath) into the scene: descriptor
// entries, spawn records, a root node named after the world, the scene id.
// First it puts the load's path-query option into `options` (replacing one
// of that type): the first, second and fourth switches on, the engine's
// data, video and script folders (those set) as its entries. False (the
// scene's world content empty) for a missing or bad file.
bool LoadSceneFolder(Scene* scene, std::string_view worldName, RefPairArray& options);
// The options a load by name from the resource store hands its loader: the
// path queries over the engine's folders (first and fourth switches on) and
// the manager's held-object list, which the loader fills with the objects
// the manager keeps alive for the script side.
void AddResourceLoadOptions(WorldManager* manager, RefPairArray& options);
// The path queries of a load or a stream over the engine's data, video and
// script folders (those set), the fourth switch always on.
script::HostSettingsRecord EnginePathQuery(bool firstSwitch, bool secondSwitch);

}  // namespace engine
