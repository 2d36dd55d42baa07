/*
 * Drives a WorldManager through loading, unloading and background streaming with real files in a
 * temporary folder. Callbacks, probe objects and recording subclasses append to one shared trace,
 * and the tests compare that trace with the exact expected order. The fixture writes the worlds,
 * points the settings at them, registers the callbacks and only then sets the manager up. Much of
 * the state is global to the process (flags, settings, registries, tables), so each test must put
 * back what it changes, partly through TearDown. The streaming fixture builds on the loading one
 * and adds a service.
 */
#include "gameobjects/world/world_manager.h"
#include "engine/files.h"
#include "platform/scriptvm/module_registry.h"

#include <gtest/gtest.h>

#include "effects/particles/upload_tables.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/streaming/streaming_service.h"
#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/job_globals.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/named_object_factories.h"
#include "core/objects/object_registry.h"
#include "core/scene/scene_hooks.h"
#include "effects/decals/decal_receivers.h"
#include "effects/runtime/world_effects.h"
#include "engine/script/script_environment.h"
#include "engine/log_capture.h"
#include "engine/paths.h"
#include "engine/post_load.h"
#include "engine/settings_applied.h"
#include "gameobjects/framework/framework_services.h"
#include "gameobjects/game_object.h"
#include "gameobjects/script/game_object_classes.h"
#include "gameobjects/script/global_functions.h"
#include "gameobjects/script/object_lookup.h"
#include "gameobjects/world/world_archive.h"
#include "gameobjects/world/world_options.h"
#include "gameobjects/world/world_streaming.h"
#include "gameobjects/world/world_volume_sources.h"
#include "core/objects/volumes/state_volumes.h"
#include "input/app/plugin_channel.h"
#include "input/app/plugin_loader.h"
#include "platform/os/thread.h"
#include "platform/scriptvm/script_vm.h"
#include "render/frame/render_front_end.h"
#include "tests/support/test_files.h"

namespace engine {
namespace {

namespace fs = std::filesystem;

// The log that the callbacks, probes and recording classes write to, in call order. SetUp clears
// it last, so a test starts with an empty one.
std::vector<std::string> g_trace;

// Shows the engine state at the moment of a callback as letters in the fixed order R, B, U.
// "created:B" means that batch creation was on and the world was not yet running.
std::string Flags() {
  std::string out;
  if ((LoadFlags(&EngineStateFlags) & EngineStateWorldRunning) != 0) out += "R";
  if ((EngineModeFlags & EngineModeBatchCreation) != 0) out += "B";
  if ((LoadFlags(&EngineStateFlags) & EngineStateUnloading) != 0) out += "U";
  return out;
}

// The index is a template argument because a callback is registered as a plain function address
// and gets no argument that could tell it which point it serves. Index 5, "ready", also records
// the frame counter, giving "ready:R:frame0".
template <int N>
void Mark() {
  static const char* const names[] = {"about", "created", "built", "loaded", "late", "ready",
                                      "unload", "removed", "unloaded", "finished", "closed", "scene"};
  std::string entry = std::string(names[N]) + ":" + Flags();
  if (N == 5) entry += ":frame" + std::to_string(GetFrameScheduler().frameCounter);
  g_trace.push_back(entry);
}
void OnFailed(const EngineString& name) { g_trace.push_back("failed:" + std::string(name.View())); }
void OnBeforeLoad(const EngineString& name) { g_trace.push_back("before:" + std::string(name.View())); }

// kPoints, kMarks and the names in Mark run in parallel: entry i of each belongs to the same
// point. A new point has to go into all three at the same index. The order here is not the order
// of the calls; "scene" is last but runs in the middle of a load.
constexpr WorldCallbackPoint kPoints[] = {
    WorldCallbackPoint::AboutToBuild, WorldCallbackPoint::ObjectsCreated, WorldCallbackPoint::Built,
    WorldCallbackPoint::Loaded,       WorldCallbackPoint::LoadedLate,     WorldCallbackPoint::Ready,
    WorldCallbackPoint::Unload,       WorldCallbackPoint::ObjectsRemoved, WorldCallbackPoint::Unloaded,
    WorldCallbackPoint::UnloadFinished, WorldCallbackPoint::Closed,     WorldCallbackPoint::SceneLoaded};
constexpr WorldCallback kMarks[] = {&Mark<0>, &Mark<1>, &Mark<2>, &Mark<3>, &Mark<4>, &Mark<5>,
                                    &Mark<6>, &Mark<7>, &Mark<8>, &Mark<9>, &Mark<10>, &Mark<11>};

// An object outside the world file whose Start is seen; with `spawn` its
// Start registers another probe.
class StartProbe : public GameObject {
 public:
  explicit StartProbe(std::string label, bool spawnOnStart = false) : label_(std::move(label)), spawn_(spawnOnStart) {}
  void Start() override {
    g_trace.push_back("start:" + label_);
    if (spawn_) {
      // The new probe is added from inside Start, while the load is still starting objects. Its
      // label is the parent's with a plus, so "a" makes "a+".
      auto* extra = new StartProbe(label_ + "+");
      GetObjectRegistry().Add(extra, false);
    }
  }

 private:
  std::string label_;
  bool spawn_;
};

// Stands in for the game's manager. The overrides write to the trace and don't call the base
// class. OnForwardedCall returns the sum of its arguments, so a caller can tell that the answer
// came back: 1, 2, 3 and 0 give 6.
class RecordingManager : public WorldManager {
 public:
  using WorldManager::WorldManager;
  void LeaveWorld(int32_t code) override { g_trace.push_back("leave:" + std::to_string(code)); }
  intptr_t OnForwardedCall(intptr_t a, intptr_t b, intptr_t c, intptr_t d) override {
    g_trace.push_back("forward:" + std::to_string(a) + std::to_string(b) + std::to_string(c) + std::to_string(d));
    return a + b + c + d;
  }
  void OnRootNode(SceneNode* node) override { g_trace.push_back("root:" + std::string(node->name.View())); }
  void OnSceneObject(ModelInstance* model) override { g_trace.push_back("model:" + std::string(model->name.View())); }
};

// Records when a load reaches the render front end. A test has to install it with
// SetRenderFrontEnd, so the "views:" and "frontend" entries are missing from the traces of the
// other tests.
class RecordingFrontEnd : public RenderFrontEnd {
 public:
  void OnWorldBegin(std::string_view world) override { g_trace.push_back("views:" + std::string(world)); }
  void OnSceneLoaded(Scene*) override { g_trace.push_back("frontend"); }
};

// A resource store that knows one world, "inline.wld", with a single object. Other paths are
// refused and `text` is left as it was. Forget collects the names it is given, so a test can see
// what an unload drops.
class MemoryStore : public WorldResourceStore {
 public:
  bool FindText(std::string_view path, EngineString* text) const override {
    if (path != "inline.wld") return false;
    *text = EngineString(R"({"types": [{"name": "Crate"}], "objects": [{"name": "only", "type": "Crate"}]})");
    return true;
  }
  void Forget(std::string_view name) override { forgotten.emplace_back(name); }
  std::vector<std::string> forgotten;
};

// Four records but only three objects: "ghost" names a type the world doesn't declare. Tests rely
// on both numbers, 4 for spawn records and 3 for what joins the registry.
constexpr const char* kTown = R"({
  "types": [{"name": "Crate"}, {"name": "Lamp"}],
  "objects": [
    {"name": "crate1", "type": "Crate"},
    {"name": "lamp1", "type": "Lamp", "parent": 0},
    {"name": "ghost", "type": "Unknown"},
    {"name": "crate2", "type": "Crate", "parent": 1}
  ]})";

class WorldLoadTest : public ::testing::Test {
 protected:
  // Files, settings and callbacks come before manager_.SetUp, which reads the start world from its
  // setting. Nothing exists at "worlds/start"; the setting only tells where to look. "town" lies
  // two folders further down, so loading it takes the folder search.
  void SetUp() override {
    ASSERT_TRUE(folder_.Ok());
    Write("worlds/deep/er/town.wld", kTown);
    Write("worlds/broken.wld", "{\"objects\": 5}");
    Write("second/far.wld", R"({"objects": [{"name": "far1", "type": "None"}]})");
    StartWorldSetting.SetValue(folder_.Path("worlds/start"));
    SecondWorldFolder.SetValue(folder_.Path("second/"));
    for (size_t i = 0; i < std::size(kPoints); ++i) AddWorldCallback(kPoints[i], kMarks[i]);
    AddWorldNameCallback(WorldNamePoint::LoadFailed, &OnFailed);
    AddWorldNameCallback(WorldNamePoint::BeforeLoad, &OnBeforeLoad);
    manager_.SetHooks(&hooks_);
    ASSERT_TRUE(manager_.SetUp());
    g_trace.clear();
  }
  // The world is unloaded while the callbacks and the manager are still in place. Objects that
  // outlived the unload, such as persistent probes, are then destroyed one by one, and the purge
  // waits until the loop over the indices is done. Flags and settings are global and go back to
  // their neutral values, so the next test doesn't inherit them.
  void TearDown() override {
    manager_.UnloadWorld(false);
    for (size_t i = 0; i < std::size(kPoints); ++i) RemoveWorldCallback(kPoints[i], kMarks[i]);
    RemoveWorldNameCallback(WorldNamePoint::LoadFailed, &OnFailed);
    RemoveWorldNameCallback(WorldNamePoint::BeforeLoad, &OnBeforeLoad);
    GameObjectRegistry& registry = GetObjectRegistry();
    for (int32_t i = 0; i < registry.Count(); ++i) registry.DestroyNow(registry.At(i));
    registry.PurgeDestroyed();
    manager_.Release();
    ClearFlags(&EngineStateFlags, EngineStateWorldRunning | EngineStateUnloading);
    EngineModeFlags = 0;
    StartWorldSetting.SetValue("");
    SecondWorldFolder.SetValue("");
    StreamingEnabled.SetValue(false);
  }
  void Write(const std::string& relative, const char* text) {
    fs::create_directories(fs::path(folder_.Path(relative)).parent_path());
    std::ofstream(folder_.Path(relative)) << text;
  }
  // Uses one name for both strings of the request. The request lives on the stack, so it is gone
  // once the call returns. A nonzero resetClock makes the load restart SceneClock.
  bool Load(const char* world, int32_t resetClock = 0) {
    WorldLoadRequest request{EngineString(world), EngineString(world), resetClock};
    return manager_.LoadWithCompanionJob(&request);
  }
  // The trace entries that start with `prefix`.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& e : g_trace) {
      // rfind with position 0 can only match at the start, so this is a prefix test.
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    }
    return out;
  }

  testing::TempFolder folder_{"world_load"};
  WorldEngineHooks hooks_;
  MemoryStore store_;
  // Declared last because it is given the address of store_, and later also that of hooks_.
  // Members are destroyed in reverse order, so the manager goes before both.
  RecordingManager manager_{"game", "worlds", &store_, nullptr};
};

TEST_F(WorldLoadTest, SetUpRefusesAStartWorldTooLongForItsFieldInsteadOfCuttingIt) {
  EXPECT_EQ(std::string(manager_.worldName), folder_.Path("worlds/start"));
  // A path of exactly MaxPathChars characters still fits; one more leaves worldName empty, while
  // SetUp itself still succeeds. Release comes before each new SetUp so that the changed setting
  // is read afresh.
  const std::string exact(WorldManager::MaxPathChars, 'w');
  StartWorldSetting.SetValue(exact);
  manager_.Release();
  ASSERT_TRUE(manager_.SetUp());
  EXPECT_EQ(std::string(manager_.worldName), exact);
  manager_.Release();
  StartWorldSetting.SetValue(exact + "x");
  ASSERT_TRUE(manager_.SetUp());
  EXPECT_STREQ(manager_.worldName, "") << "a cut path would name another world";
}

TEST_F(WorldLoadTest, AForwardedCallReachesTheManagerWithThreeZeros) {
  ASSERT_EQ(GetWorldManager(), &manager_);
  ForwardToWorldManager(7);
  // The four arguments are written without separators: "7000" is 7 and three zeros, and "1230"
  // below is 1, 2, 3 and one added zero.
  EXPECT_EQ(g_trace, std::vector<std::string>{"forward:7000"});
  g_trace.clear();
  EXPECT_EQ(ForwardManagerCall(1, 2, 3), 6) << "the manager's answer comes back";
  EXPECT_EQ(g_trace, std::vector<std::string>{"forward:1230"});
  EXPECT_FALSE(GetWorldManager()->AlwaysFalse());
}

TEST_F(WorldLoadTest, TheSetUpInstallsTheCommandForwarderInTheEngineComponent) {
  ASSERT_EQ(hooks_.commandCallback, &ForwardCommand);
  // Compared with the count from before, so the check holds whatever commands the set-up itself
  // sent.
  const int32_t before = hooks_.commands;
  EXPECT_EQ(hooks_.commandCallback(1, 2, 3), 1);
  EXPECT_EQ(hooks_.commands, before + 1) << "the three arguments reached the command object";
}

// Counted job nodes released while a world unloads: one that goes at its
// last count says nothing, one that is kept past the unload is warned of.
RefCountedJobNode* g_lastCount = nullptr;
RefCountedJobNode* g_kept = nullptr;
// Runs as an unload callback. g_lastCount falls from 1 to 0 here and is gone, while g_kept falls
// from 2 to 1 and stays alive past the unload.
void ReleaseNodesAtUnload() {
  ReleaseCountedNode(g_lastCount);
  ReleaseCountedNode(g_kept);
}

// A new node starts with one reference, so the added one makes 2. The warning depends on both
// things at once: a release during an unload and a count that doesn't reach zero. The last part
// repeats the release outside an unload and expects silence.
TEST_F(WorldLoadTest, CountedNodesGoAtTheirLastReleaseAndOneKeptPastAnUnloadIsWarnedOf) {
  g_lastCount = new RefCountedJobNode();
  g_kept = new RefCountedJobNode();
  AddRefCountedNode(g_kept);
  EXPECT_EQ(g_kept->refCount, 2);
  ASSERT_TRUE(Load("town"));
  AddWorldUnloadCallback(&ReleaseNodesAtUnload);
  LogCapture log;
  manager_.UnloadWorld(false);
  RemoveWorldUnloadCallback(&ReleaseNodesAtUnload);
  const std::vector<LogEntry> entries = log.Entries();
  const auto warned = std::count_if(entries.begin(), entries.end(), [](const LogEntry& e) {
    return e.level == 5 && e.text.find("outlives the world unload") != std::string::npos;
  });
  EXPECT_EQ(warned, 1) << "the kept node only";
  EXPECT_EQ(g_kept->refCount, 1);
  // Outside an unload the last release deletes it without a word.
  log.Clear();
  ReleaseCountedNode(g_kept);
  // Null is accepted and ignored.
  ReleaseCountedNode(nullptr);
  EXPECT_FALSE(log.Contains("outlives"));
  // Both nodes are deleted by now, so the globals must not keep their addresses.
  g_lastCount = g_kept = nullptr;
}

TEST_F(WorldLoadTest, LoadRunsListsFlagsAndStartsInOneOrder) {
  // Added before the load, so that it is started together with the world's own objects. Those are
  // not probes and leave no "start:" entry.
  GetObjectRegistry().Add(new StartProbe("probe"), false);
  ModelResource resource;
  ModelInstance* statue = manager_.scene->CreateModelInstance(&resource, Matrix4{}, false);
  statue->name = EngineString("statue");
  statue->owner = this;
  RecordingFrontEnd frontEnd;
  SetRenderFrontEnd(&frontEnd);
  SceneClock = 5.0f;
  ASSERT_TRUE(Load("town"));
  // frontEnd is a local of this test and must be uninstalled before it goes out of scope.
  SetRenderFrontEnd(nullptr);
  // The flags tell as much as the order. B is on at "created" and off again at "built", so batch
  // creation covers only the making of the objects. Start runs before R appears, which means
  // objects start while the world is not yet marked as running; "loaded" is the first entry that
  // sees it running.
  const std::vector<std::string> expected = {
      "views:town", "before:town",  "root:town", "about:",   "created:B", "built:",        "start:probe",
      "loaded:R",   "model:statue", "scene:R",   "frontend", "late:R",    "ready:R:frame0",
  };
  EXPECT_EQ(g_trace, expected);
  LogCapture capture;
  LogRegisteredObjects("town");
  EXPECT_TRUE(capture.Contains("crate1 (type Crate)"));
  // The probe plus crate1, lamp1 and crate2; the record "ghost" made no object. The registry count
  // below is the same 4.
  EXPECT_TRUE(capture.Contains("4 objects"));
  manager_.scene->RemoveObject(statue);
  EXPECT_NE(EngineModeFlags & EngineModeWorldLoaded, 0u);
  EXPECT_EQ(std::string(CurrentWorldName.View()), "town");
  EXPECT_EQ(SceneClock, 5.0f);  // the request's reset flag was 0
  // One object per record of a known type, named by its record.
  GameObjectRegistry& registry = GetObjectRegistry();
  // Built in a batch, then initialized once all existed.
  for (const char* name : {"crate1", "lamp1", "crate2"}) {
    const RegisteredObject* object = registry.FindByName(name);
    ASSERT_NE(object, nullptr) << name;
    // A cleared FieldsPending shows that the second pass, which initializes the objects, has
    // reached this one.
    EXPECT_EQ(object->objectFlags & GameObject::FieldsPending, 0u) << name;
  }
  EXPECT_EQ(registry.FindByName("ghost"), nullptr);
  EXPECT_EQ(registry.Count(), 4);
  SceneId current;
  ASSERT_TRUE(GetCurrentSceneId(&current));
  EXPECT_EQ(current, manager_.scene->id);
  // The hooks in their order around the load.
  std::vector<WorldHook> hooks;
  // Only the kinds of the calls are compared, not their texts. WorldName appears twice, once early
  // and once near the end of the load.
  for (const auto& call : hooks_.calls) hooks.push_back(call.hook);
  const std::vector<WorldHook> expectedHooks = {
      WorldHook::WorldBegin,      WorldHook::PrepareResources, WorldHook::WorldName, WorldHook::ConfigEntry,
      WorldHook::RegisterPath,    WorldHook::ScenePathUpdate,  WorldHook::BeginLoad, WorldHook::TextureSweep,
      WorldHook::SceneTracker,    WorldHook::SceneListener,    WorldHook::WorldName, WorldHook::ScriptWorld,
      WorldHook::WorldReport};
  EXPECT_EQ(hooks, expectedHooks);
}

// These four entries carry no flags and no colon, unlike those of Mark.
void MarkLoading() { g_trace.push_back("loading"); }
void MarkPreLoad() { g_trace.push_back("scene pre-load"); }
void MarkSceneStart() { g_trace.push_back("scene start"); }
void MarkSceneUnload() { g_trace.push_back("scene unload"); }

TEST_F(WorldLoadTest, TheSceneHooksAndTheLoadingListRunOnceEachAtTheirMomentsOfALoadAndUnload) {
  const SceneHookList lists[] = {SceneHookList::PreLoad, SceneHookList::SceneStart, SceneHookList::SceneUnload};
  const SceneHook marks[] = {&MarkPreLoad, &MarkSceneStart, &MarkSceneUnload};
  int32_t runsBefore[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(AddSceneHook(lists[i], marks[i]));
    // The run counters belong to the process and keep the runs of earlier tests, so only the
    // difference is checked.
    runsBefore[i] = SceneHookRuns(lists[i]);
  }
  AddWorldLoadingCallback(&MarkLoading);
  const int32_t loadingBefore = WorldCallbackRuns(WorldCallbackPoint::Loading);
  ASSERT_TRUE(Load("town"));
  manager_.UnloadWorld(false);
  RemoveWorldLoadingCallback(&MarkLoading);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(RemoveSceneHook(lists[i], marks[i]));
    EXPECT_EQ(SceneHookRuns(lists[i]), runsBefore[i] + 1) << i;
  }
  EXPECT_EQ(WorldCallbackRuns(WorldCallbackPoint::Loading), loadingBefore + 1);
  // Among the world lists: loading and pre-load before the world's data
  // loads (its name list runs in the data load), start once the objects
  // started and before the ready list, unload before the world's objects go.
  std::vector<std::string> seen;
  for (const std::string& e : g_trace) {
    // Cuts "ready:R:frame0" to "ready". For an entry without a colon, find returns npos and substr
    // keeps the whole text, so "scene start" survives as it is.
    const std::string name = e.substr(0, e.find(':'));
    if (name == "loading" || name.rfind("scene ", 0) == 0 || name == "before" || name == "about" ||
        name == "late" || name == "ready" || name == "unload")
      seen.push_back(name);
  }
  // A plain "scene:" entry of the SceneLoaded list doesn't show up here, because the filter asks
  // for "scene " with a space.
  const std::vector<std::string> expected = {"loading", "scene pre-load", "before", "about",
                                             "late",    "scene start", "ready",          "scene unload", "unload"};
  EXPECT_EQ(seen, expected);
}

TEST_F(WorldLoadTest, TheWorldsDecalReceiversJoinTheIndexWithTheLoadAndLeaveWithTheUnload) {
  Write("worlds/decals.wld",
        R"({"decalReceivers": [{"min": [-1, -1, -1], "max": [1, 0, 1]}], "objects": [{"name": "a", "type": "None"}]})");
  // The index may hold nodes that are not from this world, so the test compares with the size
  // before the load: one more after it, the same again after the unload.
  const size_t before = GetDecalReceiverIndex().Nodes().size();
  LogCapture capture;
  ASSERT_TRUE(Load("decals"));
  EXPECT_EQ(WorldDecalReceiverCount(), 1);
  EXPECT_EQ(GetDecalReceiverIndex().Nodes().size(), before + 1);
  manager_.UnloadWorld(false);
  EXPECT_EQ(WorldDecalReceiverCount(), 0);
  EXPECT_EQ(GetDecalReceiverIndex().Nodes().size(), before);
}

// Two tables are named "gate" and one "hall". The volume takes the entries of both "gate" tables
// in the order of the file, lights with dark and then sound with quiet, which makes 2. The "loud"
// state of "hall" is declared in the registry too, so its absence comes from the name alone. The
// "name" member itself is not taken as a state.
TEST_F(WorldLoadTest, AStateVolumeMadeInTheWorldTakesItsStatesFromTheWorldsStateTables) {
  Write("worlds/states.wld", R"({"volumeStates": [{"name": "gate", "lights": "dark"}, {"name": "hall", "noise": "loud"},
                                                  {"name": "gate", "sound": "quiet"}],
                                 "objects": [{"name": "a", "type": "None"}]})");
  NamedStateRegistry registry;
  for (const char* state : {"dark", "quiet", "loud"}) registry.DeclareState(EngineString(state));
  SetNamedStateRegistry(&registry);
  InstallWorldVolumeSources();
  ASSERT_TRUE(Load("states"));
  CompositeObject owner;
  // The owner's name is what the world's tables are matched against.
  owner.name = "gate";
  {
    StateVolumeComponent gate;
    gate.SetOwner(&owner);
    gate.OnCreate(nullptr);
    ASSERT_EQ(gate.states.size(), 2u);
    EXPECT_EQ(gate.states[0].key.View(), "lights");
    EXPECT_EQ(gate.states[0].state.View(), "dark");
    EXPECT_EQ(gate.states[1].state.View(), "quiet");
    // The component is shut down and leaves its scope before the world's tables go with the
    // unload.
    gate.OnDestroy();
  }
  manager_.UnloadWorld(false);
  EXPECT_FALSE(CurrentVolumeWorldDocument().HasValue()) << "the unload takes the world's tables";
  RemoveWorldVolumeSources();
  // The registry is a local, so the global pointer to it is cleared before the test returns.
  SetNamedStateRegistry(nullptr);
}

// Counts over the whole test; the number also goes into the trace, so "post-load:1" shows that the
// first load ran the callback once.
int32_t g_postLoads = 0;
void CountPostLoad() { g_trace.push_back("post-load:" + std::to_string(++g_postLoads)); }

TEST_F(WorldLoadTest, EveryCompletedLoadEndsWithThePostLoadCallbacks) {
  g_postLoads = 0;
  AddPostLoadCallback(&CountPostLoad);
  ASSERT_TRUE(Load("town"));
  EXPECT_EQ(g_trace.back(), "post-load:1") << "after the ready list";
  manager_.UnloadWorld(false);
  ASSERT_TRUE(Load("town"));
  EXPECT_EQ(g_postLoads, 2);
  EXPECT_FALSE(Load("nowhere"));
  EXPECT_EQ(g_postLoads, 2) << "a load that failed runs none";
  RemovePostLoadCallback(&CountPostLoad);
}

// Without hooks of the game's own, the manager's default record keeps only
// the latest calls, however many loads the run makes.
TEST_F(WorldLoadTest, TheDefaultHooksKeepTheLatestCallsOfALongRunOfLoads) {
  // Null makes the manager use its own record of the calls. The pointer taken from Hooks() stays
  // good over the loads that follow.
  manager_.SetHooks(nullptr);
  const WorldEngineHooks* hooks = manager_.Hooks();
  for (int32_t i = 0; i < 80; ++i) EXPECT_FALSE(Load("nowhere"));
  // Eighty failed loads are enough to fill the record, and the successful one after them must not
  // make it grow. The newest call is found at the back, so the oldest ones are what gets dropped.
  EXPECT_EQ(hooks->calls.size(), WorldEngineHooks::MaxKeptCalls);
  ASSERT_TRUE(Load("town"));
  EXPECT_EQ(hooks->calls.size(), WorldEngineHooks::MaxKeptCalls);
  EXPECT_EQ(hooks->calls.back().hook, WorldHook::WorldReport) << "the newest call is kept";
}

TEST_F(WorldLoadTest, StartAddingAnObjectLeavesTheStartedSetAndResetFlagRestartsTheClock) {
  GetObjectRegistry().Add(new StartProbe("a", true), false);
  GetObjectRegistry().Add(new StartProbe("b"), false);
  SceneClock = 5.0f;
  ASSERT_TRUE(Load("town", 1));
  // "a+" was added while "a" was starting, yet it isn't started in this load. The set of objects
  // to start is fixed before the first Start, so adding to the registry doesn't disturb the walk.
  EXPECT_EQ(Only("start:"), (std::vector<std::string>{"start:a", "start:b"}));
  EXPECT_EQ(SceneClock, 0.0f);
}

// Four ways to fail: a name no folder has, a file that doesn't parse, a name that climbs out of
// the folder with "..", and an empty name. In each case the before list still runs, then the
// failed list, then LeaveWorld with code 0. Neither the running nor the loaded flag may be left
// set.
TEST_F(WorldLoadTest, ContentThatDoesNotLoadTakesTheFailurePath) {
  for (const char* world : {"nowhere", "broken", "../worlds/town", ""}) {
    SCOPED_TRACE(world);
    g_trace.clear();
    EXPECT_FALSE(Load(world));
    const std::vector<std::string> expected = {"before:" + std::string(world), "failed:" + std::string(world),
                                               "leave:0"};
    EXPECT_EQ(g_trace, expected);
    EXPECT_EQ(LoadFlags(&EngineStateFlags) & EngineStateWorldRunning, 0u);
    EXPECT_EQ(EngineModeFlags & EngineModeWorldLoaded, 0u);
  }
}

TEST_F(WorldLoadTest, WorldsComeFromTheSecondFolderOrTheResourceStore) {
  ASSERT_TRUE(Load("far"));
  // No "far.wld" lies under the start world's folder, so the path proves that the second folder
  // was used.
  EXPECT_EQ(std::string(manager_.scene->worldPath.View()), folder_.Path("second/far.wld"));
  EXPECT_EQ(manager_.scene->spawnRecords.size(), 1u);
  manager_.UnloadWorld(false);
  // With optionB set the name goes to the resource store, which is asked for "inline.wld". "town"
  // is on disk but the load still fails, so the folders are not a fallback.
  manager_.optionB = 1;
  ASSERT_TRUE(Load("inline"));
  EXPECT_NE(GetObjectRegistry().FindByName("only"), nullptr);
  EXPECT_FALSE(Load("town"));  // not in the store
}

TEST_F(WorldLoadTest, AWorldFoundUnderARelativeStartFolderKeepsAnAbsoluteFolder) {
  // Built from the working directory of the test run, so the start folder is relative yet names
  // the same place.
  const std::filesystem::path relative =
      std::filesystem::relative(folder_.Path("worlds/start"), std::filesystem::current_path());
  ASSERT_FALSE(relative.is_absolute());
  StartWorldSetting.SetValue(relative.string());
  EngineString folder;
  EngineString path;
  ASSERT_TRUE(ResolveWorldPath("town", &folder, &path));
  EXPECT_FALSE(std::filesystem::path(std::string(path.View())).is_absolute()) << "the path as found";
  const std::filesystem::path found(std::string(folder.View()));
  EXPECT_TRUE(found.is_absolute());
  // The folder is the one that holds the found file, "worlds/deep/er", not the start folder.
  // equivalent compares the places on disk, so a different spelling of the path doesn't matter.
  EXPECT_TRUE(std::filesystem::equivalent(found, folder_.Path("worlds/deep/er")));
}

TEST_F(WorldLoadTest, AFolderLoadHandsItsLoadThePathQueriesOverTheEngineFolders) {
  PathSettings& paths = GetPathSettings();
  // `paths` refers to the global settings and `saved` is a copy of them. The copy is put back
  // right after the load, before the first ASSERT that could end the test early.
  const PathSettings saved = paths;
  paths.videoFolder = "movies";
  paths.scriptFolder.clear();
  RefPairArray options;
  script::HostSettingsRecord older;
  older.first = EngineString("older");
  // An option of the same kind is already in the list; the load must replace it and not add a
  // second one.
  ASSERT_TRUE(SetPathQueryOptions(options, older));
  Scene scene;
  scene.worldPath = EngineString(folder_.Path("second/far.wld"));
  EXPECT_TRUE(LoadSceneFolder(&scene, "far", options));
  paths = saved;
  EXPECT_EQ(scene.spawnRecords.size(), 1u);
  const script::HostSettingsRecord* query = FindPathQueryOptions(options);
  ASSERT_NE(query, nullptr);
  EXPECT_EQ(query->first.View(), "") << "the older option was replaced";
  EXPECT_EQ(std::vector<int>(query->flags, query->flags + 4), (std::vector<int>{1, 1, 0, 1}));
  // Three folders are in play and one was cleared, so two entries remain: the data folder, then
  // "movies".
  ASSERT_EQ(query->entries.size(), 2u) << "an unset folder is no entry";
  EXPECT_EQ(query->entries[0].second.View(), saved.dataFolder);
  EXPECT_EQ(query->entries[1].second.View(), "movies");
  // One reference means that the list is the option's sole holder, so ReleaseAll below ends its
  // life.
  EXPECT_EQ(options.Find(GetPathQueryOptionTypeId())->RefCount(), 1);
  options.ReleaseAll();
}

TEST_F(WorldLoadTest, ALoadByNameHandsItsLoaderThePathQueriesAndTheManagersHeldObjects) {
  // Minimal mode is switched on just around the call that builds the options and is off again
  // before the checks. It changes two things: the query's mode becomes 1 and a server option is
  // added, which is absent otherwise. The four flags are the same in both cases.
  for (const bool minimal : {false, true}) {
    SCOPED_TRACE(minimal ? "without background pools" : "with background pools");
    MinimalMode.SetValue(minimal);
    RefPairArray options;
    AddResourceLoadOptions(&manager_, options);
    MinimalMode.SetValue(false);
    const script::HostSettingsRecord* query = FindPathQueryOptions(options);
    ASSERT_NE(query, nullptr);
    EXPECT_EQ(std::vector<int>(query->flags, query->flags + 4), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_EQ(query->mode, minimal ? 1 : 0);
    const ServerLoadOption* server = FindServerLoadOption(options);
    ASSERT_EQ(server != nullptr, minimal);
    if (server != nullptr) {
      EXPECT_EQ(server->enabled, 1);
      EXPECT_EQ(server->word, 0u);
    }
    // The option carries the address of the manager's own list, not a copy of it, so it stays
    // valid only as long as the manager does.
    EXPECT_EQ(FindManagerObjects(options), &manager_.heldObjects);
    EXPECT_EQ(options.Find(GetManagerObjectsOptionTypeId())->RefCount(), 1);
    options.ReleaseAll();
    EXPECT_EQ(FindManagerObjects(options), nullptr);
  }
}

TEST_F(WorldLoadTest, ArchiveWorldsLoadFromTheArchiveOrTheFolderWhenItIsMissing) {
  manager_.optionA = 1;
  const std::string archive = folder_.Path("worlds/worlds.wla");
  struct Case {
    const char* label;
    bool write;
    const char* bytes;  // written raw when not null
    bool loaded;
    size_t records;
  };
  // The archive's "town" has one record and the file in the folder has four, so the record count
  // tells which source was read. The folder stands in only for an archive that is missing; one
  // that is there but damaged fails the load.
  const Case cases[] = {
      {"archive", true, nullptr, true, 1},
      {"no archive: the folder", false, nullptr, true, 4},
      {"not an archive", false, "garbage!", false, 0},
      {"count past the limit", false, "ALDW\xff\xff\xff\x7f", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each row starts without an archive, so the file of the row before can't serve the next one.
    // The bytes of a row are written only when `write` is false.
    std::filesystem::remove(archive);
    if (c.write) {
      ASSERT_TRUE(WriteWorldArchive(archive, {{"other", "{}"}, {"town", R"({"objects": [{"name": "a", "type": "X"}]})"}}));
    } else if (c.bytes != nullptr) {
      Write("worlds/worlds.wla", c.bytes);
    }
    g_trace.clear();
    EXPECT_EQ(Load("town"), c.loaded);
    EXPECT_EQ(manager_.scene->spawnRecords.size(), c.records);
    // Leaves no world loaded, so that the next row's count comes from its own load.
    manager_.UnloadWorld(false);
  }
  // An archive without the world fails the load rather than loading nothing.
  ASSERT_TRUE(WriteWorldArchive(archive, {{"other", "{}"}}));
  EXPECT_FALSE(Load("town"));
}

TEST_F(WorldLoadTest, CompanionAndUnloadJobsRunAndAreWaitedFor) {
  // Queues without threads: only the waiting sequence runs their nodes, so
  // a sequence that did not wait would leave them unrun.
  ThreadPool single("single", 0, 0, 8, -1, 0, false);
  ThreadPool background("background", 0, 0, 8, -1, 0, false);
  ThreadPool* const previousSingle = SingleThreadPool;
  ThreadPool* const previousBackground = BackgroundPool;
  SingleThreadPool = &single;
  BackgroundPool = &background;
  int32_t companionRuns = 0;
  // The work adds to a local counter through a reference, so it may only run while this test does.
  manager_.companionWork = [&companionRuns] { ++companionRuns; };
  EXPECT_TRUE(Load("town"));
  EXPECT_FALSE(Load("nowhere"));  // a failed load waits too
  // One run for the load that worked and one for the load that failed.
  EXPECT_EQ(companionRuns, 2);
  manager_.UnloadWorld(false);
  EXPECT_EQ(manager_.unloadJob.runs, 1);
  manager_.UnloadWorld(false);  // nothing runs: no world
  EXPECT_EQ(manager_.unloadJob.runs, 1);
  // The global pointers go back before the two local pools are destroyed at the end of the test.
  SingleThreadPool = previousSingle;
  BackgroundPool = previousBackground;
}

TEST_F(WorldLoadTest, NoDataModeUpdatesNamesAndRunsTheBeforeListOnly) {
  EngineModeFlags |= EngineModeNoWorldData;
  WorldLoadRequest request{EngineString("town"), EngineString(), 0};
  // Calls the data step directly, without the rest of a load. In this mode it takes the name from
  // the request, sets both the manager's and the global current world and reports success, but
  // builds no root node. The mode flag is cleared by TearDown.
  EXPECT_TRUE(LoadWorldData(&manager_, &request));
  EXPECT_EQ(g_trace, (std::vector<std::string>{"before:town"}));
  EXPECT_EQ(std::string(manager_.currentWorld.View()), "town");
  EXPECT_EQ(std::string(CurrentWorldName.View()), "town");
  EXPECT_EQ(manager_.scene->FindRootNode(), nullptr);
}

// Writes "told" when the registry's objects hear of an unload. The entry has no flags, but its
// place in the trace shows that it comes before the "unload" list.
class WorldUnloadProbe : public StartProbe {
 public:
  using StartProbe::StartProbe;
  void OnWorldUnload() override { g_trace.push_back("told"); }
};

GameObject* g_watched = nullptr;
// Reads the flags through a raw pointer, which works only as long as the object has not been
// deleted. It therefore has to run on a list that comes before the purge.
void CheckWatchedBeforePurge() {
  // Torn down, not yet deleted: the purge comes after this list.
  g_trace.push_back((g_watched->objectFlags & RegisteredObject::TornDown) != 0 ? "torn" : "alive");
}

TEST_F(WorldLoadTest, LoadedTypesAreMadeByNameUntilTheUnload) {
  platform::ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The setters return what was installed before, and the test puts that back at the end, since
  // the machine and the environment here are locals.
  ScriptVm* previousVm = SetScriptVm(&vm);
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  ASSERT_TRUE(Load("town"));
  ClassRef crateClass = vm.CreateClass("CrateScript");
  const ScriptSizeCallable size = [] { return size_t{16}; };
  crateClass->SetCallbacks(&size, nullptr, nullptr);
  // The load has already made a type for each declared name. "Crate" gets a class that can make
  // objects and "Lamp" gets none, so one world covers both outcomes.
  for (ObjectType* type : manager_.worldTypes) {
    if (type->name.View() == "Crate") type->scriptClass = crateClass;
    // The load gave every type the game-object class; this one goes
    // without, as a type whose class could not be made would.
    if (type->name.View() == "Lamp") type->scriptClass = ClassRef();
  }
  GameObjectRegistry& registry = GetObjectRegistry();
  const int32_t before = registry.Count();

  NamedObjectParams params;
  params.name = EngineString("Crate_net1");
  ScriptRef made = CreateNamedObject("Crate", params);
  ASSERT_NE(made.Get(), nullptr);
  auto* crate = dynamic_cast<GameObject*>(registry.FindByName("Crate_net1"));
  ASSERT_NE(crate, nullptr);
  // The script reference handed back and the one held by the game object name the same script
  // object.
  EXPECT_EQ(crate->scriptObject.Get(), made.Get());
  EXPECT_EQ(registry.Count(), before + 1);

  // A type without a script side leaves no unreachable object behind.
  params.name = EngineString("Lamp_net2");
  EXPECT_EQ(CreateNamedObject("Lamp", params).Get(), nullptr);
  // The failed "Lamp" creation may leave an object waiting for deletion, so the purge comes before
  // the lookup and the count.
  registry.PurgeDestroyed();
  EXPECT_EQ(registry.FindByName("Lamp_net2"), nullptr);
  EXPECT_EQ(registry.Count(), before + 1);

  // The test's own reference is let go before the unload takes the object down.
  made.Reset();
  manager_.UnloadWorld(false);
  params.name = EngineString("Crate_net3");
  // The script class and the machine still exist here. Only the world's types are gone, and with
  // them the way to make a "Crate" by name.
  EXPECT_EQ(CreateNamedObject("Crate", params).Get(), nullptr);
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previousVm);
}

// The same two things, a global object and a module text, are stored under the world's name and
// under another name. After the unload the first pair is gone and the second is still there, so
// the clean-up goes strictly by name.
TEST_F(WorldLoadTest, TheUnloadDropsWhatTheScriptSideKeepsUnderTheWorldsName) {
  platform::ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptVm* previousVm = SetScriptVm(&vm);
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  ClassRef holderClass = vm.CreateClass("Holder");
  const ScriptSizeCallable size = [] { return size_t{16}; };
  holderClass->SetCallbacks(&size, nullptr, nullptr);
  ASSERT_TRUE(Load("town"));
  for (const char* name : {"town", "elsewhere"}) {
    ScriptRef object;
    vm.CreateObject(vm.ObjectAllocator(), holderClass, &object);
    ASSERT_NE(object.Get(), nullptr);
    ASSERT_TRUE(environment.SetGlobalObject(name, object.Get()));
    ASSERT_TRUE(ScriptModuleRegistry::Get().SetModuleText(name, "-- module"));
  }
  manager_.UnloadWorld(false);
  EXPECT_EQ(environment.FindGlobalObject("town").Get(), nullptr);
  EXPECT_EQ(ScriptModuleRegistry::Get().FindModuleText("town"), nullptr);
  EXPECT_NE(environment.FindGlobalObject("elsewhere").Get(), nullptr);
  EXPECT_NE(ScriptModuleRegistry::Get().FindModuleText("elsewhere"), nullptr);
  // What the unload rightly left behind is removed by hand; the module registry is shared by the
  // whole process.
  environment.SetGlobalObject("elsewhere", nullptr);
  ScriptModuleRegistry::Get().Remove("elsewhere");
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previousVm);
}

TEST_F(WorldLoadTest, AScriptSpawnOfAWorldTypeHandsTheObjectBack) {
  platform::ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptVm* previousVm = SetScriptVm(&vm);
  ScriptEnvironment* previousEnvironment = SetScriptEnvironment(&environment);
  RegisterComponentAndObjectClasses(&environment);
  RegisterGameObjectFunctionBinders(&environment);
  // The spawn's template class is built from its hash alone.
  EXPECT_EQ(environment.HandlerCount(DocumentTableClassHash), 1);
  const ClassRef documentClass = environment.BuildClass(DocumentTableClassHash);
  ASSERT_TRUE(documentClass);
  EXPECT_EQ(documentClass->NameHash(), DocumentTableClassHash);
  ASSERT_TRUE(Load("town"));

  // The world's types name no script class; a spawned object still has
  // its script side, placed where the spawn said.
  const Float3 at{0, 0, 3};
  ScriptRef made = SpawnObjectFromScript(EngineString("Crate"), nullptr, EngineString(), &at, nullptr, nullptr, nullptr);
  ASSERT_NE(made.Get(), nullptr);
  // The object is found under the name of its type.
  auto* crate = dynamic_cast<GameObject*>(GetObjectRegistry().FindByName("Crate"));
  ASSERT_NE(crate, nullptr);
  EXPECT_EQ(crate->scriptObject.Get(), made.Get());
  // A name no type has makes nothing.
  EXPECT_EQ(SpawnObjectFromScript(EngineString("Nothing"), nullptr, EngineString(), &at, nullptr, nullptr, nullptr).Get(),
            nullptr);

  made.Reset();
  manager_.UnloadWorld(false);
  // Taken back in the reverse order of the registration, while the environment is still the
  // installed one.
  UnregisterGameObjectFunctionBinders(&environment);
  EXPECT_EQ(environment.HandlerCount(DocumentTableClassHash), 0);
  UnregisterComponentAndObjectClasses(&environment);
  SetScriptEnvironment(previousEnvironment);
  SetScriptVm(previousVm);
}

// Sets up one example for each rule of the unload: a persistent object and a world object, three
// models that differ in flag and owner, and an effect in the global table. It then checks the
// order of the callbacks, what is left, and that a second unload changes nothing.
TEST_F(WorldLoadTest, UnloadKeepsPersistentObjectsAndTearsTheRestDownBeforeThePurge) {
  auto* keeper = new WorldUnloadProbe("keeper");
  keeper->contextFlags |= RegisteredObject::Persistent;
  GetObjectRegistry().Add(keeper, false);
  ASSERT_TRUE(Load("town"));
  Scene* scene = manager_.scene;
  ModelResource resource;
  // `loose` has neither the keep flag nor an owner and is the one to go. `kept` has the flag,
  // `owned` has an owner, and either is enough to stay, which leaves 2 models.
  ModelInstance* loose = scene->CreateModelInstance(&resource, Matrix4{}, false);
  ModelInstance* kept = scene->CreateModelInstance(&resource, Matrix4{}, false);
  kept->flags |= Scene::KeepOnUnload;
  ModelInstance* owned = scene->CreateModelInstance(&resource, Matrix4{}, false);
  owned->owner = this;
  auto* effect = new CountedObject;
  // One reference is for the table slot and one for the test. The unload releases the slot's, so
  // the count of 1 checked below is the test's own, released right after.
  effect->AddRef();
  GetGlobalEffectTable()->entries[7] = effect;
  const int32_t resets = GetParticleWorldState().resets;
  // Generations are compared for being different, not for a certain step, so the reset may raise
  // them by more than one.
  const uint32_t instanceGeneration = GetParticleTable(TableKind::C).Generation();
  const uint32_t curveGeneration = GetParticleTable(TableKind::F).Generation();
  const int32_t unloads = UnloadCounter;
  g_watched = dynamic_cast<GameObject*>(GetObjectRegistry().FindByName("crate1"));
  ASSERT_NE(g_watched, nullptr);
  // Added after the fixture's mark for the same point, so it runs second: "torn" follows
  // "unloaded:U".
  AddWorldCallback(WorldCallbackPoint::Unloaded, &CheckWatchedBeforePurge);
  // Drops the entries of the load, so that the trace and the hook calls below hold the unload
  // alone.
  g_trace.clear();
  hooks_.calls.clear();

  manager_.UnloadWorld(false);
  RemoveWorldCallback(WorldCallbackPoint::Unloaded, &CheckWatchedBeforePurge);
  // U is set from the "unload" list to "finished" and cleared by the time of "closed". R is in
  // none of the entries: the world no longer counts as running when the first list is called.
  const std::vector<std::string> expected = {"told",       "unload:U",   "removed:U", "unloaded:U",
                                             "torn",       "finished:U", "closed:"};
  EXPECT_EQ(g_trace, expected);
  GameObjectRegistry& registry = GetObjectRegistry();
  ASSERT_EQ(registry.Count(), 1);
  EXPECT_EQ(registry.At(0), keeper);
  EXPECT_EQ(scene->FindRootNode(), nullptr);
  EXPECT_EQ(scene->ModelCount(), 2);  // the loose model went
  (void)loose;
  EXPECT_EQ(effect->RefCount(), 1);
  EXPECT_EQ(GetGlobalEffectTable()->entries[7], nullptr);
  CountedObject::Release(effect);
  EXPECT_EQ(GetParticleWorldState().resets, resets + 1);
  // The particle runtime's world reset: the CPU and GPU tables start anew.
  EXPECT_NE(GetParticleTable(TableKind::C).Generation(), instanceGeneration);
  EXPECT_NE(GetParticleTable(TableKind::F).Generation(), curveGeneration);
  EXPECT_EQ(UnloadCounter, unloads + 1);
  // The store is told to forget the world's name with ".package" added.
  EXPECT_EQ(store_.forgotten, (std::vector<std::string>{"town.package"}));
  EXPECT_EQ(hooks_.calls.front().hook, WorldHook::UnloadBegin);
  EXPECT_EQ(hooks_.calls.back().hook, WorldHook::UnloadEnd);
  EXPECT_EQ(manager_.flags & WorldManager::Unloading, 0u);
  EXPECT_EQ(EngineModeFlags & EngineModeWorldLoaded, 0u);

  // A second unload does nothing.
  g_trace.clear();
  hooks_.calls.clear();
  manager_.UnloadWorld(false);
  EXPECT_TRUE(g_trace.empty());
  EXPECT_TRUE(hooks_.calls.empty());
  EXPECT_EQ(UnloadCounter, unloads + 1);
  // Both models were made from the local `resource`, so they are taken out of the scene before it
  // goes.
  for (ModelInstance* model : {kept, owned}) scene->RemoveObject(model);
}

// The first 99 calls leave the model alone although a refresh is requested; the 100th does the
// refresh and clears the request. Another 100 calls without a request do nothing.
TEST_F(WorldLoadTest, RefreshActsOnlyOnEveryHundredthCallWhenRequested) {
  Scene* scene = manager_.scene;
  ModelResource resource;
  ModelInstance* model = scene->CreateModelInstance(&resource, Matrix4{}, false);
  const int32_t before = model->refreshes;
  SceneNodeRefreshRequested = 1;
  for (int i = 0; i < 99; ++i) manager_.RefreshSceneNodes();
  EXPECT_EQ(model->refreshes, before);
  manager_.RefreshSceneNodes();
  EXPECT_EQ(model->refreshes, before + 1);
  EXPECT_EQ(SceneNodeRefreshRequested, 0);
  for (int i = 0; i < 100; ++i) manager_.RefreshSceneNodes();  // no request: nothing
  EXPECT_EQ(model->refreshes, before + 1);

  // As the program asks: applied display settings request the refresh and
  // the frame's post-graph step makes it, on its hundredth frame at most.
  RunSettingsAppliedCallbacks();
  EXPECT_EQ(SceneNodeRefreshRequested, 1);
  int frames = 0;
  // The bound of 200 ends the loop if the refresh never comes. The exact frame isn't fixed, since
  // the counter may already be part of the way to its hundredth call, so the check below accepts
  // up to 100.
  for (; model->refreshes == before + 1 && frames < 200; ++frames) RunPostFrameCallbacks();
  EXPECT_EQ(model->refreshes, before + 2);
  EXPECT_LE(frames, 100);
  // A released manager's refresh is no longer run.
  manager_.Release();
  RunSettingsAppliedCallbacks();
  // The request stays at 0 after the release, so the callback that sets it has gone as well as the
  // one for the frame.
  EXPECT_EQ(SceneNodeRefreshRequested, 0);
  for (int i = 0; i < 100; ++i) RunPostFrameCallbacks();
  EXPECT_EQ(model->refreshes, before + 2);
  // Sets the manager up again, because TearDown unloads and releases it once more.
  ASSERT_TRUE(manager_.SetUp());
  scene->RemoveObject(model);
}

// ---- background streaming -----------------------------------------------------

class WorldStreamTest : public WorldLoadTest {
 protected:
  // The base set-up comes first: it makes the folder and sets the manager up. The service is then
  // handed over, and streaming is switched on last.
  void SetUp() override {
    WorldLoadTest::SetUp();
    Write("worlds/meadow.wld", R"({"objects": [{"name": "m1", "type": "Crate"}], "types": [{"name": "Crate"}]})");
    manager_.streamService = &service_;
    StreamingEnabled.SetValue(true);
  }
  // No stream may outlive the service its reads go through.
  void TearDown() override {
    // service_ is a member of the derived class and is destroyed before manager_, which belongs to
    // the base. The stream is therefore cancelled and the pointer cleared here, while the service
    // still exists. The base TearDown switches streaming off again.
    manager_.CancelStreaming();
    manager_.streamService = nullptr;
    WorldLoadTest::TearDown();
  }
  StreamingService service_;
};

TEST_F(WorldStreamTest, DisabledStreamingMakesNoStateAndLogsEveryCall) {
  StreamingEnabled.SetValue(false);
  LogCapture capture;
  EXPECT_FALSE(manager_.PreloadWorld("town"));
  manager_.EnsureStreamingState();
  EXPECT_EQ(manager_.loader, nullptr);
  size_t warnings = 0;
  // Each comparison counts as 1 or 0, so the sum is the number of matching log entries.
  for (const LogEntry& e : capture.Entries()) warnings += e.level == 5 && e.text.find("disabled") != std::string::npos;
  EXPECT_EQ(warnings, 3u);  // two calls of the state's creation, one of the preload
}

TEST_F(WorldStreamTest, WithoutBackgroundPoolsNoStreamStarts) {
  MinimalMode.SetValue(true);
  LogCapture capture;
  EXPECT_FALSE(manager_.PreloadWorld("town"));
  manager_.EnsureStreamingState();
  manager_.FinishStreaming();
  MinimalMode.SetValue(false);
  EXPECT_EQ(manager_.loader, nullptr);
  EXPECT_EQ(manager_.worker, nullptr);
  size_t refusals = 0;
  for (const LogEntry& e : capture.Entries()) refusals += e.level == 6 && e.text.find("background pools") != std::string::npos;
  // One refusal for each of the three calls. They are logged at level 6, while streaming that is
  // merely switched off gives level 5.
  EXPECT_EQ(refusals, 3u);
  EXPECT_TRUE(Load("town"));  // loads still work, from the folder
}

TEST_F(WorldStreamTest, PreloadKeepsTheSameWorldCancelsAnotherAndRefusesAnEmptyName) {
  ASSERT_TRUE(manager_.PreloadWorld("town"));
  // The state object is reused: later preloads change its name and flags but not its address. The
  // worker comes and goes with each stream, so it has to be read from the manager again.
  StreamingState* state = manager_.loader;
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->IsBusy());
  StreamingWorker* worker = manager_.worker;
  EXPECT_TRUE(manager_.PreloadWorld("town"));
  EXPECT_EQ(manager_.worker, worker);  // not restarted
  ASSERT_TRUE(manager_.PreloadWorld("meadow"));
  EXPECT_EQ(std::string(state->worldName.View()), "meadow");
  // The stream registers the world's place under the start world's folder.
  bool registered = false;
  for (const WorldEngineHooks::Call& call : hooks_.calls) {
    // The world's place is formed from the folder that holds the start world, so with
    // "worlds/start" it is "worlds/meadow".
    registered |= call.hook == WorldHook::RegisterPath && call.text.View() == JoinPath(folder_.Path("worlds"), "meadow");
  }
  EXPECT_TRUE(registered);
  // Each job holds the stream's options: its state and the path queries.
  ASSERT_EQ(manager_.worker->jobs.size(), 2u);
  for (const StreamingJob* job : manager_.worker->jobs) {
    EXPECT_EQ(FindStreamedContentState(job->options), state);
    const script::HostSettingsRecord* query = FindPathQueryOptions(job->options);
    ASSERT_NE(query, nullptr);
    // These flags differ from those of the other two ways to load: 1, 1, 0, 1 for a folder and 1,
    // 0, 0, 1 for a load by name.
    EXPECT_EQ(std::vector<int>(query->flags, query->flags + 4), (std::vector<int>{0, 1, 0, 1}));
  }
  // An empty name is refused, and it also cancels the stream of "meadow" that was under way: the
  // state is idle, its name is empty and the worker is gone.
  EXPECT_FALSE(manager_.PreloadWorld(""));
  EXPECT_EQ(state->flags, StreamingState::Idle);
  EXPECT_TRUE(state->worldName.View().empty());
  EXPECT_EQ(manager_.worker, nullptr);
}

// A plug-in the loader has just loaded readies the stream's state (the
// manager set up hears every load); a refused load and streaming that is
// off make none, and streaming off says nothing of it (a plug-in's load
// asked for no stream).
TEST_F(WorldStreamTest, ALoadedPluginReadiesTheStreamState) {
  StreamingEnabled.SetValue(false);
  {
    LogCapture capture;
    ASSERT_TRUE(LoadPlugin("testplugin.so", true, ""));
    EXPECT_EQ(manager_.loader, nullptr);
    EXPECT_FALSE(capture.Contains("world streaming is disabled"));
  }
  // The plug-in is unloaded here so that the load further down is a new one and is reported to the
  // manager.
  UnloadPlugin("streaming off");

  StreamingEnabled.SetValue(true);
  EXPECT_FALSE(LoadPlugin("../testplugin.so", true, ""));
  EXPECT_EQ(manager_.loader, nullptr) << "a refused load readies nothing";
  ASSERT_TRUE(LoadPlugin("testplugin.so", true, ""));
  ASSERT_NE(manager_.loader, nullptr);
  EXPECT_EQ(manager_.loader->flags, StreamingState::Idle);
  // The state belongs to the thread that loaded the plug-in, which here is the test's.
  EXPECT_EQ(manager_.loader->ownerThread, platform::GetCurrentThreadId());
  UnloadPlugin("done");
  ReleasePluginChannel();
}

TEST_F(WorldStreamTest, LoadingTheStreamedWorldUsesItsContentAndOthersCancelIt) {
  ASSERT_TRUE(manager_.PreloadWorld("town"));
  // Loading another world cancels the stream nobody uses.
  ASSERT_TRUE(Load("meadow"));
  EXPECT_EQ(manager_.loader->flags, StreamingState::Idle);
  manager_.UnloadWorld(false);

  ASSERT_TRUE(manager_.PreloadWorld("town"));
  // The load finishes the stream it needs: the state is ready afterwards even though nothing
  // waited for it between the two calls.
  ASSERT_TRUE(Load("town"));
  StreamingState* state = manager_.loader;
  EXPECT_TRUE(state->IsReady());
  EXPECT_EQ(state->useCount, 1);
  EXPECT_EQ(manager_.scene->id, state->content.id);
  EXPECT_EQ(manager_.scene->spawnRecords.size(), 4u);
  manager_.UnloadWorld(false);
  EXPECT_EQ(state->useCount, 0);

  // The streamed content stays the world's: a changed file is not read again.
  Write("worlds/deep/er/town.wld", R"({"objects": []})");
  // The file now has no objects, so 4 records can only come from the content that was streamed
  // earlier. Taking it a second time raises the use count from 0 to 1 again.
  ASSERT_TRUE(Load("town"));
  EXPECT_EQ(manager_.scene->spawnRecords.size(), 4u);
  EXPECT_EQ(state->useCount, 1);
  // A stream in use is not cancelled by a load of another world.
  manager_.UnloadWorld(true);
  // Set by hand to act as a user of the stream, since no world is loaded at this point. The load
  // of "meadow" must then leave the stream of "town" as it is.
  state->useCount = 1;
  ASSERT_TRUE(Load("meadow"));
  EXPECT_EQ(std::string(state->worldName.View()), "town");
}

// A load counts the stream as in use only when it takes the streamed world,
// and the unload gives the count back: by name from the resource store the
// streamed content is the world loaded, and a stream that read no world is
// never left "in use" (which would keep it from every later cancel).
TEST_F(WorldStreamTest, ALoadCountsTheStreamUsedOnlyWhenItTakesTheStreamedWorld) {
  manager_.optionB = 1;
  Write("worlds/inline.wld", R"({"types": [{"name": "Crate"}],
    "objects": [{"name": "s1", "type": "Crate"}, {"name": "s2", "type": "Crate"}]})");
  ASSERT_TRUE(manager_.PreloadWorld("inline"));
  ASSERT_TRUE(Load("inline"));
  StreamingState* state = manager_.loader;
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->useCount, 1);
  EXPECT_EQ(manager_.scene->id, state->content.id);
  // The file has two objects and the store's world of the same name has one, so 2 shows which of
  // them was loaded.
  EXPECT_EQ(manager_.scene->spawnRecords.size(), 2u) << "the streamed world, not the store's copy";
  manager_.UnloadWorld(false);
  EXPECT_EQ(state->useCount, 0);

  // A stream whose world was not read: the loads go on without it.
  struct Case {
    uint32_t byName;
    const char* world;
    bool loads;
  };
  // One row goes by name to the store and the other through the folders, and neither finds its
  // world. The count must be 0 after the failed load and still 0 after the unload, which may not
  // take away a use that was never added.
  for (const Case& c : {Case{1, "missing", false}, Case{0, "nowhere", false}}) {
    SCOPED_TRACE(c.world);
    manager_.optionB = c.byName;
    ASSERT_TRUE(manager_.PreloadWorld(c.world));
    EXPECT_EQ(Load(c.world), c.loads);
    EXPECT_EQ(state->useCount, 0);
    manager_.UnloadWorld(false);
    EXPECT_EQ(state->useCount, 0);
  }
  // So a load of another world still cancels that stream.
  manager_.optionB = 0;
  ASSERT_TRUE(Load("meadow"));
  // With a count of 0 nothing holds the stream, so loading another world returns the state to
  // idle.
  EXPECT_EQ(state->flags, StreamingState::Idle);
  manager_.UnloadWorld(false);

  // The archive's copy of the streamed world is what loads: the stream is
  // not left counted as used.
  manager_.optionA = 1;
  ASSERT_TRUE(WriteWorldArchive(folder_.Path("worlds/worlds.wla"), {{"meadow", R"({"objects": []})"}}));
  ASSERT_TRUE(manager_.PreloadWorld("meadow"));
  ASSERT_TRUE(Load("meadow"));
  // The archive's "meadow" has no objects while the streamed file has one, so the empty list shows
  // that the archive was read.
  EXPECT_TRUE(manager_.scene->spawnRecords.empty());
  EXPECT_EQ(state->useCount, 0);
}

}  // namespace
}  // namespace engine
