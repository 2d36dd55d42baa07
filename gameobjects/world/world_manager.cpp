#include "gameobjects/world/world_manager.h"

#include "gameobjects/framework/framework_services.h"
#include "gameobjects/world/world_named_objects.h"

#include <cstring>
#include <string>

#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/object_registry.h"
#include "core/scene/scene_hooks.h"
#include "effects/particles/particle_render.h"
#include "effects/runtime/world_effects.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/script/script_environment.h"
#include "engine/settings_applied.h"
#include "gameobjects/game_object.h"
#include "gameobjects/object_type.h"
#include "gameobjects/world/world_streaming.h"
#include "gameobjects/world/world_volume_sources.h"
#include "input/app/plugin_loader.h"
#include "platform/scriptvm/module_registry.h"
#include "render/frame/render_front_end.h"

namespace engine {

EngineString CurrentWorldName;
int32_t WorldLoadCounter = 0;
int32_t UnloadCounter = 0;
uint8_t SceneNodeRefreshRequested = 0;

StringVariable StartWorldSetting("StartWorld");
StringVariable SecondWorldFolder("SecondWorldFolder");
BoolVariable WorldArchiveSwitch("WorldArchive");
BoolVariable WorldNamedResourceSwitch("WorldNamedResources");
BoolVariable StreamingEnabled("StreamingEnabled");
BoolVariable ForceOptionFlag("ForceOptionFlag");
StringVariable WorldLoadMode("WorldLoadMode");
BoolVariable SceneEventRecording("SceneEventRecording");

namespace {

WorldManager* g_manager = nullptr;

constexpr LogSite kUnloading(3, "world", "unloading world {}");
constexpr LogSite kObjectsOf(3, "world", "registered objects ({})");
constexpr LogSite kGameObjectLine(3, "world", "  {} (type {})");
constexpr LogSite kObjectLine(3, "world", "  {}");
constexpr LogSite kObjectCount(3, "world", "{} objects");
constexpr LogSite kPathTooLong(5, "world", "a path over 260 characters is refused: {}...");
constexpr LogSite kStreamInUse(3, "world", "the unloaded world {} was streamed: its content is released");
// What the resource store holds of a world is kept under its name and this.
constexpr std::string_view PackageSuffix = ".package";

// A path longer than the field is refused, never cut: a cut path names
// another file. The field is then left empty.
void CopyBounded(char* out, std::string_view text) {
  if (text.size() > WorldManager::MaxPathChars) {
    kPathTooLong.Log({text.substr(0, 64)});
    out[0] = 0;
    return;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = 0;
}

void OnWorldLoadedManager() { OnSceneObjectsLoaded(); }

void OnWorldUnloadManager() {}

// Changed display settings may leave the scene's node records stale: the
// next refresh revalidates them. The manager's refresh runs every frame and
// acts on every 100th.
void RequestSceneNodeRefresh() { SceneNodeRefreshRequested = 1; }
void RefreshManagerSceneNodes() {
  if (WorldManager* manager = GetWorldManager()) manager->RefreshSceneNodes();
}

void ReleaseWorldTypes(WorldManager* manager) {
  if (manager == g_manager) UnregisterWorldTypeFactories();
  for (ObjectType* type : manager->worldTypes) CountedObject::Release(type);
  manager->worldTypes.clear();
}

}  // namespace

WorldManager* GetWorldManager() { return g_manager; }

int32_t OnSceneObjectsLoaded() {
  WorldManager* manager = GetWorldManager();
  if (manager == nullptr || manager->scene == nullptr) return 1;
  Scene* scene = manager->scene;
  WorldEngineHooks* hooks = manager->Hooks();
  int32_t slot = 0;
  while (ModelInstance* model = scene->NextObject(&slot)) manager->OnSceneObject(model);
  hooks->Notify(WorldHook::SceneTracker, CurrentWorldName.View());
  RunWorldCallbacks(WorldCallbackPoint::SceneLoaded);
  hooks->Notify(WorldHook::SceneListener, CurrentWorldName.View());
  if (RenderFrontEnd* frontEnd = GetRenderFrontEnd()) frontEnd->OnSceneLoaded(scene);
  hooks->Notify(WorldHook::WorldName, CurrentWorldName.View());
  return 1;
}

void LogRegisteredObjects(std::string_view name) {
  kObjectsOf.Log({name});
  const GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    const RegisteredObject* object = registry.At(i);
    if (const auto* game = dynamic_cast<const GameObject*>(object)) {
      const ObjectType* type = game->Type();
      kGameObjectLine.Log({object->RegisteredName().View(), type != nullptr ? type->name.View() : std::string_view()});
    } else {
      kObjectLine.Log({object->RegisteredName().View()});
    }
  }
  kObjectCount.LogInt(registry.Count());
}

WorldManager::WorldManager(std::string_view labelText, std::string_view categoryText, WorldResourceStore* store,
                           WorldEventRegistry* eventRegistry)
    : blob(std::make_unique<SceneBlob>(BlobName)),
      label(labelText),
      category(categoryText),
      storage(store),
      events(eventRegistry) {
  g_manager = this;
}

WorldManager::~WorldManager() {
  PluginAfterLoadCallables().Remove(this);
  DestroyStreaming(this);
  ReleaseHeldObjects(this);
  heldObjects.Free();
  ReleaseWorldTypes(this);
  if (g_manager == this) g_manager = nullptr;
}

bool WorldManager::SetUp() {
  scene = GetGlobalScene();
  AddWorldLoadedCallback(&OnWorldLoadedManager);
  AddWorldUnloadCallback(&OnWorldUnloadManager);
  // A second set-up keeps one entry of each.
  RemovePostFrameCallback(&RefreshManagerSceneNodes);
  AppendPostFrameCallback(&RefreshManagerSceneNodes);
  RemoveSettingsAppliedCallback(&RequestSceneNodeRefresh);
  AppendSettingsAppliedCallback(&RequestSceneNodeRefresh);
  // A plug-in that was just loaded may stream worlds in: the stream's state
  // is made then, on the thread that loaded it, if streaming is on. With
  // streaming off (the default) a load asks for nothing, so it logs nothing:
  // the "disabled" error is for a caller that asks to stream.
  PluginAfterLoadCallables().Remove(this);
  PluginAfterLoadCallables().Add(this, [this](platform::DynamicLibrary*) {
    if (StreamingEnabled.Value() && !NoBackgroundPools()) EnsureStreamingState();
  });
  CopyBounded(dataPath, MakeDataPath(""));
  CopyBounded(worldName, StartWorldSetting.Value().View());
  optionA = WorldArchiveSwitch.Value() ? 1 : 0;
  optionB = WorldNamedResourceSwitch.Value() ? 1 : 0;
  Hooks()->SetCommandCallback(&ForwardCommand);
  return true;
}

void WorldManager::Release() {
  RemoveWorldLoadedCallback(&OnWorldLoadedManager);
  RemoveWorldUnloadCallback(&OnWorldUnloadManager);
  RemovePostFrameCallback(&RefreshManagerSceneNodes);
  RemoveSettingsAppliedCallback(&RequestSceneNodeRefresh);
  PluginAfterLoadCallables().Remove(this);
  // The process keeps its one scene: what the world put there goes.
  if (scene != nullptr) scene->ClearWorld();
  scene = nullptr;
}

void WorldManager::UnloadWorld(bool keepPlayer) {
  if ((LoadFlags(&EngineStateFlags) & EngineStateWorldRunning) == 0) return;
  SetFlags(&EngineStateFlags, EngineStateUnloading);
  ThreadPool* pool = BackgroundPool;
  unloadJob.Reset();
  const bool enqueued = pool != nullptr && pool->Enqueue(&unloadJob);
  WorldEngineHooks* hooks = Hooks();
  hooks->Notify(WorldHook::UnloadBegin, currentWorld.View());
  flags |= Unloading;
  kUnloading.Log({currentWorld.View()});
  EngineModeFlags &= ~EngineModeWorldLoaded;
  ClearFlags(&EngineStateFlags, EngineStateWorldRunning);
  if (scene == nullptr) {
    if (enqueued) pool->WaitForNode(&unloadJob);
    ClearFlags(&EngineStateFlags, EngineStateWorldRunning | EngineStateUnloading);
    flags &= ~Unloading;
    return;
  }
  // Before the world's objects and the scene's models go.
  RunSceneHooks(SceneHookList::SceneUnload);
  ResetRenderViews();
  if (RenderFrontEnd* frontEnd = GetRenderFrontEnd()) frontEnd->OnWorldUnload();

  GameObjectRegistry& registry = GetObjectRegistry();
  for (int32_t i = 0; i < registry.Count(); ++i) {
    if (auto* object = dynamic_cast<GameObject*>(registry.At(i))) object->OnWorldUnload();
  }
  RunWorldUnloadCallbacks();
  ReleaseWorldDecalReceivers();
  SetWorldVolumeStates(nullptr);
  for (int32_t i = 0; i < registry.Count(); ++i) {
    RegisteredObject* object = registry.At(i);
    if ((object->contextFlags & RegisteredObject::Persistent) == 0) registry.DestroyNow(object);
  }
  hooks->Notify(WorldHook::PendingWork, {});
  registry.FlushDeferred();
  if (!WorldArchiveSwitch.Value() && !WorldNamedResourceSwitch.Value()) hooks->Notify(WorldHook::CleanUp, {});

  // Models nobody owns go unless they are marked to stay.
  int32_t slot = 0;
  while (ModelInstance* model = scene->NextObject(&slot)) {
    if (model->owner == nullptr && (model->flags & Scene::KeepOnUnload) == 0) scene->RemoveObject(model);
  }
  RunWorldCallbacks(WorldCallbackPoint::ObjectsRemoved);
  ReleaseEffectTable(GetGlobalEffectTable());
  ResetParticleWorldState();
  // With the world's effects released: every emitter, particle and GPU
  // table record of the world goes, and handles from before are stale.
  ParticleRender::ResetWorld();
  hooks->Notify(WorldHook::SceneGoing, currentWorld.View());

  if ((EngineModeFlags & EngineModeNoWorldData) == 0) {
    if (ReleaseStreamedScene(this, scene->id)) kStreamInUse.Log({currentWorld.View()});
    ReleaseWorld(!keepPlayer);
    scene->ClearWorld();
  }
  ++UnloadCounter;
  RunWorldCallbacks(WorldCallbackPoint::Unloaded);
  registry.PurgeDestroyed();
  hooks->Notify(WorldHook::DropWorldState, currentWorld.View());
  // What the script side keeps under the world's name goes with the world:
  // its global object and its script module.
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->DropNamedState(currentWorld.View());
  ScriptModuleRegistry::Get().Remove(currentWorld.View());
  ReleaseHeldObjects(this);
  ReleaseWorldTypes(this);
  const std::string package = std::string(currentWorld.View()) + std::string(PackageSuffix);
  if (storage != nullptr) storage->Forget(package);
  hooks->Notify(WorldHook::ForgetPackage, package);
  hooks->Notify(WorldHook::EndOfUnload, {});
  if (enqueued) pool->WaitForNode(&unloadJob);
  RunWorldCallbacks(WorldCallbackPoint::UnloadFinished);
  ClearFlags(&EngineStateFlags, EngineStateUnloading);
  hooks->Notify(WorldHook::UnloadEnd, currentWorld.View());
  RunWorldCallbacks(WorldCallbackPoint::Closed);
  flags &= ~Unloading;
}

void WorldManager::RefreshSceneNodes() {
  ++refreshCounter_;
  if (SceneNodeRefreshRequested == 0 || refreshCounter_ % 100 != 0 || scene == nullptr) return;
  SceneNodeRefreshRequested = 0;
  int32_t slot = 0;
  while (ModelInstance* model = scene->NextObject(&slot)) {
    if (model->resource != nullptr) model->Refresh();
  }
}

void ReleaseHeldObjects(WorldManager* manager) {
  for (int32_t i = 0; i < manager->heldObjects.count; ++i) {
    CountedObject::Release(ArrayAt<CountedObject*>(manager->heldObjects, i));
  }
  manager->heldObjects.count = 0;
}

}  // namespace engine
