// The world load sequence and the data half of a load.
#include <memory>
#include <string>

#include "core/jobs/frame_scheduler.h"
#include "core/jobs/frame_tick.h"
#include "core/jobs/thread_pools.h"
#include "core/objects/object_registry.h"
#include "core/objects/transform_holder.h"
#include "core/scene/scene_hooks.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/paths.h"
#include "engine/post_load.h"
#include "platform/os/files.h"
#include "gameobjects/game_object.h"
#include "gameobjects/named_objects.h"
#include "gameobjects/object_type.h"
#include "gameobjects/registration.h"
#include "gameobjects/world/scene_blob.h"
#include "gameobjects/world/scene_recorder.h"
#include "gameobjects/world/world_archive.h"
#include "gameobjects/world/world_file.h"
#include "gameobjects/world/world_folders.h"
#include "gameobjects/world/world_manager.h"
#include "gameobjects/world/world_named_objects.h"
#include "gameobjects/world/world_options.h"
#include "gameobjects/world/world_streaming.h"
#include "gameobjects/world/world_volume_sources.h"
#include "render/frame/render_front_end.h"
#include "render/scene/scene_index.h"
#include "effects/decals/decal_receivers.h"
#include "effects/runtime/gpu_particle_effect.h"
#include "gameobjects/object_type.h"

namespace engine {

float SceneClock = 0.0f;

namespace {

constexpr LogSite kLoadRequested(3, "world", "world load requested: {}");
constexpr LogSite kPreparing(3, "world", "preparing the world's resources");
constexpr LogSite kLoadingData(3, "world", "loading the world's data");
constexpr LogSite kDataLoaded(3, "world", "world data loaded");
constexpr LogSite kExtraCleanUp(5, "world", "releasing the scene's scratch data once more");
constexpr LogSite kBuilding(3, "world", "building the world's objects");
constexpr LogSite kStarting(3, "world", "starting the world's objects");
constexpr LogSite kLoaded(3, "world", "world loaded");
constexpr LogSite kLoadFailed(6, "world", "world {} did not load: the scene has no root node");
constexpr LogSite kNoStartObject(5, "world", "the start object {} is not in the world");
constexpr LogSite kNoType(5, "world", "world object {} names the unknown type {}");
constexpr LogSite kDuplicateType(5, "world", "world type {} is defined twice; the first is kept");
constexpr LogSite kNotFound(6, "world", "world {} was not found");
constexpr LogSite kBadWorldName(6, "world", "world name {} is not a plain file name");
constexpr LogSite kNoResource(6, "world", "world resource {} was not found");
constexpr LogSite kBadWorldFile(6, "world", "world file {} does not load: {}");
constexpr LogSite kNoArchive(5, "world", "the world archive {} does not open; loading from the folder");

// The WorldLoadMode value under which loads get the flag option.
constexpr std::string_view ServerLoadMode = "server";

ObjectType* FindWorldType(const WorldManager* manager, std::string_view name) {
  for (ObjectType* type : manager->worldTypes) {
    if (type->name.View() == name) return type;
  }
  return nullptr;
}

// The first part of the object that places it in the world through an entity.
TransformHolder* EntityHolder(GameObject* object) {
  for (int32_t i = 0; i < object->ComponentCount(); ++i) {
    auto* holder = dynamic_cast<TransformHolder*>(object->ComponentAt(i));
    if (holder != nullptr && holder->GetEntity() != nullptr) return holder;
  }
  return nullptr;
}

std::vector<std::unique_ptr<DecalReceiverNode>>& LoadedDecalReceivers() {
  static std::vector<std::unique_ptr<DecalReceiverNode>> receivers;
  return receivers;
}

// Moves a read world into the scene: entries, records, a root node named
// after the world and the id of the content.
void FillScene(Scene* scene, std::string_view worldName, WorldFile& file, const SceneId& id) {
  ReleaseWorldDecalReceivers();
  for (const WorldFile::DecalReceiver& r : file.decalReceivers) {
    auto node = std::make_unique<DecalReceiverNode>();
    node->receiverKind = r.kind;
    node->triangles = r.triangles;
    node->boundsMin = r.boundsMin;
    node->boundsMax = r.boundsMax;
    GetDecalReceiverIndex().Add(node.get());
    LoadedDecalReceivers().push_back(std::move(node));
  }
  // The world's presets replace what the last world's load released.
  if (MemberDocument::GetType(&file.gpuParticlePresets) == MemberType::Object)
    LoadGpuParticlePresets(MemberValueToNode(&file.gpuParticlePresets).GetTable());
  // Before the world's objects: its state volumes take their states when made.
  SetWorldVolumeStates(&file.volumeStates);
  scene->descriptors = std::move(file.types);
  scene->spawnRecords = std::move(file.objects);
  scene->AddRootNode(worldName);
  scene->id = id;
  SetCurrentSceneId(id);
}

// The scene of a world file's text under the id given; false (logged,
// naming the source) when the text does not read.
bool FillSceneFromText(Scene* scene, std::string_view worldName, std::string_view source,
                       const std::vector<uint8_t>& bytes, SceneId id) {
  WorldFile file;
  EngineString error;
  if (!ReadWorldFileText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &file,
                         &error)) {
    kBadWorldFile.Log({source, error.View()});
    return false;
  }
  FillScene(scene, worldName, file, id);
  return true;
}

bool LoadSceneText(Scene* scene, std::string_view worldName, std::string_view source,
                   const std::vector<uint8_t>& bytes) {
  return FillSceneFromText(scene, worldName, source, bytes, MakeSceneId(source, bytes));
}

// The world of a stream the load settled on: the scene takes the stream's
// id, by which the unload gives the stream's use count back.
const StreamingState* StreamedWorld(const RefPairArray& options, std::string_view worldName) {
  const auto* streamed = static_cast<const StreamingState*>(FindStreamedContentState(options));
  if (streamed == nullptr || !streamed->content.hasWorld || streamed->worldName.View() != worldName) return nullptr;
  return streamed;
}

bool LoadStreamedScene(Scene* scene, std::string_view worldName, std::string_view source,
                       const StreamingState& streamed) {
  return FillSceneFromText(scene, worldName, source, streamed.content.worldBytes, streamed.content.id);
}

bool LoadWorldFromResource(WorldManager* manager, std::string_view name) {
  const std::string path = std::string(name) + std::string(WorldFileExtension);
  EngineString text;
  if (manager->storage == nullptr || !manager->storage->FindText(path, &text)) {
    kNoResource.Log({name});
    return false;
  }
  if (text.View().size() > static_cast<size_t>(MaxWorldFileBytes)) {
    kBadWorldFile.Log({path, "too large"});
    return false;
  }
  manager->Hooks()->Notify(WorldHook::BeginLoad, path);
  RefPairArray options;
  AddResourceLoadOptions(manager, options);
  SettleStream(manager, name, options, true);
  // The streamed content of this world, when the stream read it, is what
  // the load was counted as using.
  const StreamingState* streamed = StreamedWorld(options, name);
  bool loaded = false;
  if (streamed != nullptr) {
    loaded = LoadStreamedScene(manager->scene, name, path, *streamed);
  } else {
    const std::vector<uint8_t> bytes(text.View().begin(), text.View().end());
    loaded = LoadSceneText(manager->scene, name, path, bytes);
  }
  options.ReleaseAll();
  return loaded;
}

bool LoadWorldContent(WorldManager* manager, const WorldLoadRequest& request) {
  WorldEngineHooks* hooks = manager->Hooks();
  const std::string_view name = manager->currentWorld.View();
  Scene* scene = manager->scene;
  hooks->Notify(WorldHook::ConfigEntry, {});
  (void)request;
  manager->scene->ClearWorld();
  // Subscribed for this load only: the destructor removes both handlers.
  SceneEventRecorder recorder(manager->storage, manager->events, scene, name);
  if (manager->optionB != 0) {
    scene->worldPath = EngineString(name);
    hooks->Notify(WorldHook::ScenePathUpdate, name);
    return LoadWorldFromResource(manager, name);
  }
  // The world's place on disk is known (and a search location) before the
  // content is read, from the archive or the folder alike.
  EngineString folder;
  EngineString path;
  const bool found = ResolveWorldPath(name, &folder, &path);
  if (found) {
    hooks->Notify(WorldHook::RegisterPath, path.View());
    scene->worldPath = path;
    scene->worldFolder = folder;
    hooks->Notify(WorldHook::ScenePathUpdate, path.View());
    hooks->Notify(WorldHook::BeginLoad, path.View());
  }
  RefPairArray options;
  if (NoBackgroundPools()) {
    // A load without the background pools: the path queries read in that
    // mode and the loader is told it is one.
    script::HostSettingsRecord pathQuery;
    pathQuery.flags[3] = 1;
    pathQuery.mode = 1;
    SetPathQueryOptions(options, pathQuery);
    SetServerLoadOption(options);
    SetFlagOption(options, WorldLoadMode.Value().View() == ServerLoadMode);
  }
  SettleStream(manager, name, options, false);
  if (ForceOptionFlag.Value()) SetFlagOption(options, true);
  if (recorder.active) manager->events->Raise(CollectNamesEvent, nullptr, &options);
  if (manager->optionA != 0) {
    const std::string archive = JoinPath(GetDirectoryPart(StartWorldSetting.Value().View()),
                                         NoBackgroundPools() ? ServerWorldArchiveName : WorldArchiveName);
    WorldFile file;
    EngineString error;
    const ArchiveLoad archived = ReadWorldFromArchive(archive, name, &file, &error);
    if (archived == ArchiveLoad::Loaded) {
      // The archive's world is not the streamed one: a stream counted as in
      // use by this load would never be given back by the unload.
      if (const StreamingState* streamed = StreamedWorld(options, name)) ReleaseStreamedScene(manager, streamed->content.id);
      scene->worldPath = EngineString(archive);
      FillScene(scene, name, file, MakeSceneId(JoinPath(archive, name), {}));
      return true;
    }
    if (archived == ArchiveLoad::Failed) {
      kBadWorldFile.Log({archive, error.View()});
      return false;
    }
    kNoArchive.Log({archive});
  }
  const bool loaded = found && LoadSceneFolder(scene, name, options);
  options.ReleaseAll();
  return loaded;
}

}  // namespace

void ResetSceneClock() { SceneClock = 0.0f; }

bool ResolveWorldPath(std::string_view name, EngineString* folder, EngineString* path) {
  if (!name.empty() && name.front() == '/') {
    *folder = EngineString(GetDirectoryPart(name));
    *path = EngineString(name);
    return true;
  }
  if (!IsPlainFileName(name)) {
    kBadWorldName.Log({name});
    return false;
  }
  const std::string fileName = std::string(name) + std::string(WorldFileExtension);
  EngineString found;
  const std::string first = GetDirectoryPart(StartWorldSetting.Value().View());
  const std::string second = GetDirectoryPart(SecondWorldFolder.Value().View());
  bool ok = !first.empty() && SceneFileSearch(fileName, first, &found);
  if (!ok) ok = !second.empty() && SceneFileSearch(fileName, second, &found);
  if (!ok) {
    kNotFound.Log({name});
    return false;
  }
  // The world's folder stays right when the working folder changes later.
  const bool absolute = !found.View().empty() && found.View().front() == '/';
  *folder = EngineString(GetDirectoryPart(absolute ? std::string(found.View())
                                                   : JoinPath(platform::GetCurrentDirectory(), found.View())));
  *path = found;
  return true;
}

script::HostSettingsRecord EnginePathQuery(bool firstSwitch, bool secondSwitch) {
  script::HostSettingsRecord pathQuery;
  pathQuery.flags[0] = firstSwitch ? 1 : 0;
  pathQuery.flags[1] = secondSwitch ? 1 : 0;
  pathQuery.flags[3] = 1;
  const PathSettings& paths = GetPathSettings();
  const std::pair<const char*, const std::string*> folders[] = {
      {"data", &paths.dataFolder}, {"video", &paths.videoFolder}, {"script", &paths.scriptFolder}};
  for (const auto& [role, folder] : folders) {
    if (!folder->empty()) pathQuery.entries.push_back({EngineString(role), EngineString(*folder), 0});
  }
  return pathQuery;
}

void AddResourceLoadOptions(WorldManager* manager, RefPairArray& options) {
  script::HostSettingsRecord pathQuery = EnginePathQuery(true, false);
  if (NoBackgroundPools()) {
    pathQuery.mode = 1;
    SetServerLoadOption(options);
  }
  SetPathQueryOptions(options, pathQuery);
  SetManagerObjectsOption(options, &manager->heldObjects);
}

bool LoadSceneFolder(Scene* scene, std::string_view worldName, RefPairArray& options) {
  // The load's path queries search the engine's folders: the option of
  // that type replaces any the caller set.
  SetPathQueryOptions(options, EnginePathQuery(true, true));
  if (scene == nullptr) return false;
  if (const StreamingState* streamed = StreamedWorld(options, worldName)) {
    return LoadStreamedScene(scene, worldName, scene->worldPath.View(), *streamed);
  }
  const int64_t size = GetFileSize(scene->worldPath.View());
  std::vector<uint8_t> bytes;
  if (size < 0 || size > MaxWorldFileBytes || !ReadWholeFile(scene->worldPath.View(), &bytes)) {
    kBadWorldFile.Log({scene->worldPath.View(), size > MaxWorldFileBytes ? "too large" : "cannot be read"});
    return false;
  }
  return LoadSceneText(scene, worldName, scene->worldPath.View(), bytes);
}

bool LoadWorldData(WorldManager* manager, WorldLoadRequest* request) {
  manager->currentWorld = request->worldName;
  CurrentWorldName = manager->currentWorld;
  RunWorldNameCallbacks(WorldNamePoint::BeforeLoad, manager->currentWorld);
  if ((EngineModeFlags & EngineModeNoWorldData) != 0) return true;
  return LoadWorldContent(manager, *request);
}

bool CheckStartObject(WorldManager* manager) {
  if (manager->startObjectName.View().empty() || manager->scene == nullptr) return true;
  if (manager->scene->FindObject(manager->startObjectName.View()) != nullptr) return true;
  kNoStartObject.Log({manager->startObjectName.View()});
  return false;
}

void BuildWorldObjects(WorldManager* manager) {
  Scene* scene = manager->scene;
  RegisterGameObjectTypes();
  for (const SceneDescriptorEntry& entry : scene->descriptors) {
    if (FindWorldType(manager, entry.name.View()) != nullptr) {
      kDuplicateType.Log({entry.name.View()});
      continue;
    }
    if (ObjectType* type = NewObjectTypeFromMember(entry.name.View(), &entry.document)) {
      GiveGameObjectClass(type);
      manager->worldTypes.push_back(type);
    }
  }
  RegisterWorldTypeFactories(manager);
  EngineModeFlags |= EngineModeBatchCreation;
  const auto count = static_cast<int32_t>(scene->spawnRecords.size());
  std::vector<GameObject*> objects(scene->spawnRecords.size(), nullptr);
  for (int32_t i = count - 1; i >= 0; --i) {
    const SpawnRecord& record = scene->spawnRecords[static_cast<size_t>(i)];
    ObjectType* type = FindWorldType(manager, record.type.View());
    if (type == nullptr) {
      kNoType.Log({record.name.View(), record.type.View()});
      continue;
    }
    ObjectCreateParams params;
    params.record = &record;
    GameObject* object = CreateObject(type, params);
    objects[static_cast<size_t>(i)] = object;
    if (object == nullptr) continue;
    ++manager->objectsBuilt;
    // The scene index follows it from now on: a query during the load sees
    // the objects built so far.
    if (TransformHolder* holder = EntityHolder(object)) TrackSceneObject(object->scriptObject, holder->GetEntity());
  }
  // The reader dropped parents outside the records, own ones and cycles.
  for (int32_t i = count - 1; i >= 0; --i) {
    const int32_t parent = scene->spawnRecords[static_cast<size_t>(i)].parent;
    if (parent < 0 || parent >= count) continue;
    GameObject* child = objects[static_cast<size_t>(i)];
    GameObject* parentObject = objects[static_cast<size_t>(parent)];
    if (child == nullptr || parentObject == nullptr) continue;
    // The child follows its parent and keeps where the record placed it.
    if (TransformHolder* holder = EntityHolder(child)) holder->AttachToObjectNode(parentObject, {}, true);
  }
  // Fields and links are assigned once every object of the batch exists, so
  // that links to later records resolve.
  for (GameObject* object : objects) {
    if (object != nullptr) object->Initialize();
  }
  RunWorldCallbacks(WorldCallbackPoint::ObjectsCreated);
  EngineModeFlags &= ~EngineModeBatchCreation;
}

int32_t WorldDecalReceiverCount() { return static_cast<int32_t>(LoadedDecalReceivers().size()); }

void ReleaseWorldDecalReceivers() {
  for (const std::unique_ptr<DecalReceiverNode>& node : LoadedDecalReceivers()) GetDecalReceiverIndex().Remove(node.get());
  LoadedDecalReceivers().clear();
}

bool LoadWorld(WorldManager* manager, WorldLoadRequest* request) {
  WorldEngineHooks* hooks = manager->Hooks();
  const std::string_view world = request->worldName.View();
  manager->flags &= ~WorldManager::ExtraCleanUp;
  manager->objectsBuilt = 0;
  manager->objectsStarted = 0;
  hooks->Notify(WorldHook::WorldBegin, world);
  ResetRenderViews();
  kLoadRequested.Log({request->path.View()});
  RunWorldCallbacks(WorldCallbackPoint::Loading);
  kPreparing.Log();
  hooks->Notify(WorldHook::PrepareResources, world);
  hooks->Notify(WorldHook::WorldName, world);
  if (RenderFrontEnd* frontEnd = GetRenderFrontEnd()) frontEnd->OnWorldBegin(world);
  kLoadingData.Log();
  RunSceneHooks(SceneHookList::PreLoad);
  const bool dataLoaded = manager->scene != nullptr && LoadWorldData(manager, request);
  SceneNode* root = dataLoaded ? manager->scene->FindRootNode() : nullptr;
  if (root == nullptr) {
    kLoadFailed.Log({world});
    hooks->Notify(WorldHook::SceneReleased, world);
    RunWorldNameCallbacks(WorldNamePoint::LoadFailed, request->worldName);
    return false;
  }
  kDataLoaded.Log();
  hooks->Notify(WorldHook::TextureSweep, {});
  CheckStartObject(manager);
  if ((manager->flags & WorldManager::ExtraCleanUp) != 0) kExtraCleanUp.Log();
  manager->OnRootNode(manager->scene->FindRootNode());
  kBuilding.Log();
  RunWorldCallbacks(WorldCallbackPoint::AboutToBuild);
  BuildWorldObjects(manager);
  ++WorldLoadCounter;
  RunWorldCallbacks(WorldCallbackPoint::Built);
  kStarting.Log();
  ClearFlags(&EngineStateFlags, EngineStateSkipSimulationOnce);
  SetFlags(&EngineStateFlags, EngineStateWorldRunning);
  // Started from a copy: a Start may add or remove objects.
  GameObjectRegistry& registry = GetObjectRegistry();
  std::vector<RegisteredObject*> started;
  started.reserve(static_cast<size_t>(registry.Count()));
  for (int32_t i = 0; i < registry.Count(); ++i) started.push_back(registry.At(i));
  for (RegisteredObject* object : started) {
    if (auto* game = dynamic_cast<GameObject*>(object)) {
      game->Start();
      ++manager->objectsStarted;
    }
  }
  RunWorldCallbacks(WorldCallbackPoint::Loaded);
  RunWorldCallbacks(WorldCallbackPoint::LoadedLate);
  // The scene and the graphics device exist, the world's objects started.
  RunSceneHooks(SceneHookList::SceneStart);
  hooks->Notify(WorldHook::ScriptWorld, world);
  GetFrameScheduler().frameCounter = 0;
  RunWorldCallbacks(WorldCallbackPoint::Ready);
  if (request->resetClock != 0) ResetSceneClock();
  kLoaded.Log();
  ClearBlobList(GetBlobList());
  hooks->Notify(WorldHook::WorldReport, request->path.View());
  EngineModeFlags |= EngineModeWorldLoaded;
  // What follows every completed load (the view settings go back to the
  // world's own).
  RunPostLoadCallbacks();
  return true;
}

bool WorldManager::LoadWithCompanionJob(WorldLoadRequest* request) {
  WorldSequenceJob companion;
  companion.work = companionWork;
  ThreadPool* pool = SingleThreadPool;
  const bool enqueued = pool != nullptr && pool->Enqueue(&companion);
  const bool loaded = LoadWorld(this, request);
  if (enqueued) pool->WaitForNode(&companion);
  if (!loaded) LeaveWorld(0);
  return loaded;
}

}  // namespace engine
