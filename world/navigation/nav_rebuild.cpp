/*
 * Chooses or builds the navigation mesh for a geometry source and makes it the world's running
 * instance. A source that attaches or changes goes to RebuildOrDefer, which rebuilds at once or
 * leaves the work to a trigger. Rebuild gathers script meshes, provider records, boxes and the
 * scene into one input, makes a digest of it and looks for stored data with a matching digest
 * before it considers a build. The old instance is removed before the new one is created, and
 * callbacks and script members are told of both. Data records are counted: the world's table holds
 * a count for its entries, apart from the count a running rebuild holds.
 */
#include "world/navigation/nav_rebuild.h"

#include <algorithm>
#include <string>
#include <utility>

#include "core/globals/config_variable.h"
#include "core/globals/startup_globals.h"
#include "core/scene/scene.h"
#include "engine/atomics.h"
#include "engine/document/tagged_binary.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "engine/stream.h"
#include "script/events/script_events.h"
#include "script/utility/editable_mesh.h"
#include "script/utility/mesh_bindings.h"
#include "world/navbuild/nav_build_digest.h"
#include "world/navbuild/nav_build_result.h"
#include "world/navbuild/nav_mesh_build.h"
#include "world/navbuild/nav_scene_view.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

constexpr uint32_t kWorldClass = 0x3fce2284u;
// The world class's four script-implemented members, in table order.
constexpr uint32_t kInstanceReady = 0xa1393a27u;
constexpr uint32_t kInstanceRemoved = 0x7abe5237u;
constexpr uint32_t kBuildStarted = 0xbfccbb5au;
// Sent once BuildNavMesh has returned and before its result is checked, so the script also gets it
// after a failed build.
constexpr uint32_t kBuildFinished = 0x964cedaau;

constexpr const char* kCategory = "navigation";
constexpr LogSite kStart{2, kCategory, "rebuilding the navigation mesh"};
constexpr LogSite kVersion{2, kCategory, "navigation build version"};
// The two places are filled in the order of the list given to Log: scene name, then source name.
constexpr LogSite kStartFrom{2, kCategory, "navigation mesh of scene {} from source {}"};
constexpr LogSite kTracked{2, kCategory, "tracked objects"};
constexpr LogSite kScriptMeshes{2, kCategory, "script meshes gathered"};
constexpr LogSite kProvided{2, kCategory, "provided records"};
constexpr LogSite kBoxes{2, kCategory, "box volumes gathered"};
constexpr LogSite kCandidate{2, kCategory, "trying stored navigation data {}"};
constexpr LogSite kMatched{2, kCategory, "stored navigation data {} serves"};
constexpr LogSite kRemembered{2, kCategory, "stored navigation data {} kept as fallback"};
constexpr LogSite kInTable{2, kCategory, "navigation data {} is in the world's table"};
constexpr LogSite kUnreadable{2, kCategory, "stored navigation data {} could not be read"};
constexpr LogSite kFallback{2, kCategory, "using unmatched navigation data {}"};
constexpr LogSite kNoBuild{6, kCategory, "no stored navigation data fits and building is off"};
constexpr LogSite kBuilding{2, kCategory, "building the navigation mesh"};
constexpr LogSite kBuildFailed{2, kCategory, "the navigation mesh build failed"};
constexpr LogSite kWriting{2, kCategory, "writing navigation data {}"};
constexpr LogSite kNoFile{2, kCategory, "no navigation data file to write"};
constexpr LogSite kBuilt{2, kCategory, "navigation mesh built"};
constexpr LogSite kLoaded{2, kCategory, "navigation mesh loaded"};
constexpr LogSite kPrimary{2, kCategory, "reading the primary navigation data"};
constexpr LogSite kPrimaryValid{2, kCategory, "primary navigation data read"};

// Changed through the reference GetNavRebuildSettings gives out or by ApplyNavRebuildVariables; a
// change takes effect at the next rebuild and requests none itself.
NavRebuildSettings g_settings;
// Constant initialised, so both variables exist before any dynamic initialiser runs; their values
// can be read only after BuildNavigationGlobals has built them.
constinit StartupVariable<StringVariable> NavDataFolderSetting;
constinit StartupVariable<BoolVariable> NavBuildWhenNothingFitsSetting;
// Cleared at the start of a rebuild and filled step by step, so after an early return it shows how
// far that rebuild got.
NavRebuildReport g_report;
std::vector<NavBoxVolume> g_boxes;
std::vector<NavGeometryProvider> g_providers;
Scene* g_scene = nullptr;
EngineString g_sceneName("scene");

// One of the world class's script members, given the source's script
// object; only while the world's script object lives.
void CallWorldMember(NavWorldState* world, uint32_t member, const NavGeometrySource* source) {
  // A missing or destroyed script object, a member without a handle and a missing VM all end the
  // call quietly; the rebuild does not depend on the script answering.
  auto* object = world->owner.GetAs<ScriptObject>();
  if (object == nullptr || object->IsDestroyed()) return;
  const uint32_t handle = GetNavMemberHandle(kWorldClass, member);
  ScriptVm* vm = ScriptVmOf(object);
  if (handle == InvalidMemberHandle || vm == nullptr) return;
  ScriptValue argument = ScriptValue::FromObject(source != nullptr ? source->scriptObject.Get() : nullptr);
  vm->InvokeMember(object, handle, 1, &argument);
}

// These two names are keys of the world's table and not file paths, so LoadDataResource must not
// look for them on disk.
bool IsConstantName(const EngineString& name) {
  return name.View() == NavPrimaryDataName || name.View() == NavBuiltDataName;
}

// Adds no count: a caller that keeps the record past the next change of the table has to call
// AddDataRef.
NavMeshRecord* FindData(NavWorldState* world, std::string_view name) {
  NavMeshRecord** slot = world->meshTable.FindValue(EngineString(name));
  return slot != nullptr ? *slot : nullptr;
}

// Puts the record (its count) under the name; the previous entry goes.
void StoreData(NavWorldState* world, const EngineString& name, NavMeshRecord* record) {
  NavMeshRecord** slot = NavMeshTableFindOrInsert(&world->meshTable, name);
  if (slot == nullptr) {
    // The caller has already given its count away, so it is dropped here when the table cannot
    // take the record.
    ReleaseNavRecord(&record);
    return;
  }
  // Storing the record already in the slot must not release it, as that could free the very record
  // being stored.
  if (*slot != record) ReleaseNavRecord(slot);
  *slot = record;
}

void AddDataRef(NavMeshRecord* record) {
  if (record != nullptr) AtomicIncrement(&record->refCount);
}

// A record in state 0 counts as no data, just like null. Candidates and fresh builds are both
// judged by this test.
bool IsValid(const NavMeshRecord* record) { return record != nullptr && record->state != 0; }

void ReadStoredData(NavMeshRecord* record, const void* bytes, size_t size) {
  MemoryStream stream(bytes, size);
  TaggedBinaryReader reader(stream);
  ReadNavBuildResult(record, reader);
}

// The whole result is serialised in memory first and the file is then written in one call. The
// stream's position after the last write is the number of bytes.
bool WriteStoredData(const NavMeshRecord& record, const std::string& path) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  WriteNavBuildResult(record, writer);
  return WriteWholeFile(path, stream.Data(), static_cast<size_t>(stream.Position()));
}

// The data resource an instance is made from: the built mesh blob.
NavDataResource* MakeDataResource(const NavMeshRecord& record) {
  auto* data = new NavDataResource();
  if (data != nullptr) data->blobs.blobs[0] = record.meshData;
  return data;
}

// Each box gives two records with the same triangles, one as an include volume and one as a seed,
// so two boxes add four records.
void AppendBoxRecords(std::vector<NavGeometryItem>* records) {
  for (size_t j = 0; j < g_boxes.size(); ++j) {
    for (int32_t kind : {static_cast<int32_t>(NavGeometryCategory::IncludeVolume),
                         static_cast<int32_t>(NavGeometryCategory::Seed)}) {
      NavGeometryItem item;
      item.category = kind;
      item.entry.name = EngineString::Format(kind == 3 ? "box volume %d" : "box seed %d", static_cast<int>(j));
      NavBoxTriangles(g_boxes[j], &item.entry);
      records->push_back(std::move(item));
    }
  }
}

// Walks from the end so that the entry moved into a gap has already been checked. With four
// entries and number 1 dead, entry 3 moves to place 1 and the count becomes 3; the order is not
// kept.
void DropDeadTrackedObjects(NavWorldState* world) {
  EngineArray& list = world->trackedObjects;
  for (int32_t i = list.count - 1; i >= 0; --i) {
    if (ArrayAt<WeakRef>(list, i).Get() != nullptr) continue;
    ArrayAt<WeakRef>(list, i).Release();
    if (i != list.count - 1) ArrayAt<WeakRef>(list, i) = std::move(ArrayAt<WeakRef>(list, list.count - 1));
    ArrayAt<WeakRef>(list, list.count - 1).~WeakRef();
    --list.count;
  }
}

// A destroyed object is treated as null on both sides, so an empty or destroyed mesh matches the
// first entry whose own mesh is gone.
int32_t IndexOfScriptMesh(const NavWorldState& world, const ScriptRef& mesh) {
  const ScriptObject* wanted = mesh.Get() != nullptr && !mesh.Get()->IsDestroyed() ? mesh.Get() : nullptr;
  for (int32_t i = 0; i < world.scriptRefs.count; ++i) {
    const ScriptObject* entry = ArrayAt<ScriptRef>(world.scriptRefs, i).Get();
    if (entry != nullptr && entry->IsDestroyed()) entry = nullptr;
    if (entry == wanted) return i;
  }
  return -1;
}

}  // namespace

NavRebuildSettings& GetNavRebuildSettings() { return g_settings; }

void BuildNavigationGlobals(GlobalsRun& run) {
  run.Build(NavDataFolderSetting, TextRef(NavDataFolderName), TextRef(""), false, TextRef("", 0));
  run.Build(NavBuildWhenNothingFitsSetting, TextRef(NavBuildWhenNothingFitsName), false, false, TextRef("", 0));
}

// Variables not built yet leave the settings as they are, so calling this too early changes
// nothing.
void ApplyNavRebuildVariables() {
  if (NavDataFolderSetting.IsBuilt()) g_settings.dataFolder = NavDataFolderSetting.Value();
  if (NavBuildWhenNothingFitsSetting.IsBuilt()) g_settings.buildWhenNothingFits = NavBuildWhenNothingFitsSetting.Value();
}
const NavRebuildReport& GetLastNavRebuildReport() { return g_report; }
std::vector<NavBoxVolume>& GetNavBoxList() { return g_boxes; }

// The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. With half
// extents (1, 2, 3), plain axes and centre 0, corner 5 (binary 101) is (1, -2, 3).
void NavBoxCorners(const NavBoxVolume& box, Float3 out[8]) {
  for (int32_t c = 0; c < 8; ++c) {
    const float sx = (c & 1) ? 1.0f : -1.0f, sy = (c & 2) ? 1.0f : -1.0f, sz = (c & 4) ? 1.0f : -1.0f;
    const Float3 e{box.halfExtents.x * sx, box.halfExtents.y * sy, box.halfExtents.z * sz};
    out[c] = {box.center.x + box.axes[0].x * e.x + box.axes[1].x * e.y + box.axes[2].x * e.z,
              box.center.y + box.axes[0].y * e.x + box.axes[1].y * e.y + box.axes[2].y * e.z,
              box.center.z + box.axes[0].z * e.x + box.axes[1].z * e.y + box.axes[2].z * e.z};
  }
}

// The index table relies on the corner order of NavBoxCorners. The cross product of a triangle's
// first and second edge points out of the box as long as the axes are right-handed; mirrored axes
// turn the winding round.
void NavBoxTriangles(const NavBoxVolume& box, NavGeometryEntry* out) {
  // Twelve triangles over the corners (x fastest, then y, then z).
  static constexpr int32_t kFaces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                         2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  Float3 corners[8];
  NavBoxCorners(box, corners);
  out->vertices.assign(corners, corners + 8);
  out->indices.assign(kFaces, kFaces + 36);
}

bool AddNavGeometryProvider(NavGeometryProvider provider) {
  if (provider == nullptr) return false;
  g_providers.push_back(provider);
  return true;
}

// Takes out one entry only. Adding does not check for duplicates, so a provider added twice runs
// twice and needs two removals.
void RemoveNavGeometryProvider(NavGeometryProvider provider) {
  auto it = std::find(g_providers.begin(), g_providers.end(), provider);
  if (it != g_providers.end()) g_providers.erase(it);
}

// The name becomes part of the data file names, so a scene set under another name looks for other
// files. An empty name falls back to "scene".
void SetNavRebuildScene(Scene* scene, std::string_view name) {
  g_scene = scene;
  g_sceneName = EngineString(name.empty() ? std::string_view("scene") : name);
}

Scene* GetNavRebuildScene() { return g_scene != nullptr ? g_scene : GetGlobalScene(); }

bool NavGeometryFromScriptMesh(const ScriptRef& mesh, int32_t kind, NavGeometryItem* out) {
  ScriptObject* object = mesh.Get();
  script::EditableMesh* source = object != nullptr ? script::EditableMeshOf(object) : nullptr;
  if (source == nullptr || out == nullptr) return false;
  out->category = kind;
  out->entry.name = EngineString(std::string_view(source->Name()));
  out->entry.vertices.resize(static_cast<size_t>(source->VertexCount()));
  // Vertices are taken in world space, so moving the mesh changes the gathered geometry.
  for (int32_t v = 0; v < source->VertexCount(); ++v) source->GetVertexWorldPosition(v, &out->entry.vertices[v]);
  out->entry.indices.clear();
  for (int32_t t = 0; t < source->TriangleCount(); ++t) {
    int32_t corners[3];
    // A triangle whose corners cannot be read is left out. The vertices all stay, so the indices
    // of the other triangles remain right.
    if (source->GetTriangleCorners(t, corners)) out->entry.indices.insert(out->entry.indices.end(), corners, corners + 3);
  }
  return true;
}

// ---------------------------------------------------------------------------
// The rebuild

void NavWorldState::Rebuild(NavWorldState* world, Scene* scene, NavGeometrySource* source, bool allowFallback) {
  if (world == nullptr || source == nullptr) return;
  g_report = {};
  // 1.
  const std::string sceneName(g_sceneName.View());
  kStart.Log();
  kVersion.LogInt(NavBuildResultVersion);
  kStartFrom.Log({sceneName, source->name.View()});
  // 2.
  DropDeadTrackedObjects(world);
  kTracked.LogInt(world->trackedObjects.count);
  // 3. Script meshes (a mesh destroyed since it was added gives nothing).
  std::vector<NavGeometryItem> records;
  for (int32_t i = 0; i < world->scriptRefs.count; ++i) {
    NavGeometryItem item;
    if (NavGeometryFromScriptMesh(ArrayAt<ScriptRef>(world->scriptRefs, i), 0, &item)) records.push_back(std::move(item));
  }
  kScriptMeshes.LogInt(static_cast<int64_t>(records.size()));
  // 4.
  const size_t beforeProviders = records.size();
  // Iterates over a copy, so a provider may add or remove providers while it runs; the change
  // counts from the next rebuild.
  for (NavGeometryProvider provider : std::vector<NavGeometryProvider>(g_providers)) provider(&records);
  kProvided.LogInt(static_cast<int64_t>(records.size() - beforeProviders));
  // 7. (The scene's meshes and objects, steps 5 and 6, are read by the
  // gathering below through the scene view.)
  const size_t beforeBoxes = records.size();
  AppendBoxRecords(&records);
  kBoxes.LogInt(static_cast<int64_t>(records.size() - beforeBoxes));
  g_report.records = static_cast<int32_t>(records.size());
  // 8. Live tracked objects move: a build that depends on them is neither
  // stored nor taken unmatched.
  NavSceneStorage view;
  if (scene != nullptr) MakeNavSceneView(*scene, &view);
  NavBuildInput input;
  GatherNavGeometry(&input, view.scene, {}, records, {}, source->settings);
  NavBuildDigest digest;
  // The digest is made before the primary data's links are put into the input, so those links play
  // no part in the comparison with stored data.
  MakeNavBuildDigest(&digest, input);
  const bool extraItems = world->trackedObjects.count > 0;

  // 9.
  NavMeshRecord* chosen = nullptr;
  // With the flag set no stored data is considered, and the mesh can only come from a build.
  if (!source->settings.flag) {
    std::vector<EngineString> candidates;
    // Data built earlier is tried alone while no tracked object lives. Otherwise the primary data
    // comes first, then the file with the preferred suffix, then the one with the other suffix.
    if (FindData(world, NavBuiltDataName) == nullptr || extraItems) {
      candidates.emplace_back(NavPrimaryDataName);
      candidates.push_back(FormatDataFileName(sceneName, source->name.View(), g_settings.firstSuffix));
      candidates.push_back(FormatDataFileName(sceneName, source->name.View(), !g_settings.firstSuffix));
    } else {
      candidates.emplace_back(NavBuiltDataName);
    }
    NavMeshRecord* remembered = nullptr;
    EngineString rememberedName;
    for (const EngineString& name : candidates) {
      kCandidate.Log({name.View()});
      NavMeshRecord* data = LoadDataResource(world, name);
      if (!IsValid(data)) {
        // An empty name only means that no data folder is set, so it is passed over without a
        // message.
        if (!name.View().empty()) kUnreadable.Log({name.View()});
        ReleaseNavRecord(&data);
        continue;
      }
      if (NavBuildDigestsMatch(data->digest, digest)) {
        kMatched.Log({name.View()});
        chosen = data;
        break;
      }
      // Only the first unmatched candidate is kept. If the primary data and the first file both
      // differ, the primary data stays as fallback and the file's record is released; a match in
      // the second file still wins over both.
      if (remembered == nullptr) {
        kRemembered.Log({name.View()});
        remembered = data;
        rememberedName = name;
      } else {
        ReleaseNavRecord(&data);
      }
    }
    if (chosen == nullptr && remembered != nullptr && allowFallback && !extraItems) {
      kFallback.Log({rememberedName.View()});
      chosen = remembered;
      remembered = nullptr;
    }
    // Drops the fallback's count when a match was found or the fallback may not be used. When it
    // was taken, the pointer is already null and the count belongs to chosen.
    ReleaseNavRecord(&remembered);
  }
  // True for a matching record and for an unmatched fallback alike.
  g_report.reused = chosen != nullptr;

  // 10.
  RemoveInstance(world, world->geometrySource);

  // 11.
  if (chosen == nullptr) {
    if (!g_settings.buildWhenNothingFits) {
      kNoBuild.Log();
      return;
    }
    kBuilding.Log();
    CallWorldMember(world, kBuildStarted, source);
    NavMeshRecord* primary = FindData(world, NavPrimaryDataName);
    // Links stored with the primary data replace those of the gathered input before the build.
    if (IsValid(primary)) input.links = primary->digest.links;
    NavMeshRecord* built = NewNavRecord<NavMeshRecord>();
    if (built != nullptr) BuildNavMesh(input, digest, built);
    g_report.built = true;
    CallWorldMember(world, kBuildFinished, source);
    if (!IsValid(built)) {
      kBuildFailed.Log();
      ReleaseNavRecord(&built);
      return;
    }
    if (!extraItems) {
      const EngineString file = FormatDataFileName(sceneName, source->name.View(), g_settings.firstSuffix);
      if (!file.View().empty()) {
        kWriting.Log({file.View()});
        // A failed write shows only in the report; the built mesh is used all the same.
        g_report.written = WriteStoredData(*built, std::string(file.View()));
      } else {
        kNoFile.Log();
      }
      // One count for the table on top of the one this rebuild holds, since StoreData takes over
      // the count it is given.
      AddDataRef(built);
      StoreData(world, EngineString(NavBuiltDataName), built);
    }
    kBuilt.Log();
    chosen = built;
  }

  // 12.
  NavDataResource* data = MakeDataResource(*chosen);
  // The resource has its blob by now, so this rebuild's count can go. Data in the table lives on
  // by the table's count, while a build made with tracked objects was never put there.
  ReleaseNavRecord(&chosen);
  if (data == nullptr) return;
  auto* instance = new NavMeshInstance(data);
  CountedObject::Release(data);
  // Source and instance are set before anyone is told, so callbacks and the script member already
  // find the new state in the world.
  world->geometrySource = source;
  world->meshRuntime = instance;
  world->meshSetCallbacks.Invoke(instance);
  CallWorldMember(world, kInstanceReady, source);
  g_report.loaded = true;
  kLoaded.Log();
}

void NavWorldState::RebuildOrDefer(NavWorldState* world, NavGeometrySource* source) {
  if (world == nullptr) return;
  // While the world is enabled the rebuild waits for a trigger. Only the latest source is
  // remembered, so if two attach before the trigger, the second one is used.
  if (world->enabled != 0) {
    world->pendingSource = source;
    if (world->autoRebuild != 0) world->rebuildRequested = 1;
    return;
  }
  Rebuild(world, GetNavRebuildScene(), source, !g_settings.forbidFallback);
}

void NavWorldState::RunRebuildTrigger(NavWorldState* world, bool allowFallback) {
  if (world == nullptr || world->enabled == 0) return;
  // With a current source the trigger acts only on a rebuild request, even if another source is
  // pending. Without one, a pending source is enough.
  if (world->geometrySource != nullptr ? world->rebuildRequested == 0 : world->pendingSource == nullptr) return;
  NavGeometrySource* source = world->pendingSource != nullptr ? world->pendingSource : world->geometrySource;
  // Automatic rebuilding rules out unmatched data, whatever the caller allows.
  Rebuild(world, GetNavRebuildScene(), source, allowFallback && world->autoRebuild == 0);
  // Cleared after the rebuild even if it ended without a mesh, so the same source is not tried
  // again until it attaches or changes anew. Requests raised during the rebuild are cleared too.
  world->pendingSource = nullptr;
  world->rebuildRequested = 0;
}

void NavWorldState::RebuildTriggerA() { RunRebuildTrigger(GetNavWorldState(), true); }
void NavWorldState::RebuildTriggerB() { RunRebuildTrigger(GetNavWorldState(), false); }

// Rebuilds at once, without waiting for a trigger, and allows unmatched data whatever the settings
// say. The source is passed by value, so Rebuild still has it after RemoveInstance has cleared the
// world's field.
void NavWorldState::RebuildCurrent(NavWorldState* world) {
  if (world != nullptr && world->geometrySource != nullptr)
    Rebuild(world, GetNavRebuildScene(), world->geometrySource, true);
}

void NavWorldState::ForgetSource(NavWorldState* world, NavGeometrySource* source) {
  if (world == nullptr) return;
  // Without this a later trigger would rebuild from a source that has been detached.
  if (world->pendingSource == source) world->pendingSource = nullptr;
  RemoveInstance(world, source);
}

void NavWorldState::RemoveInstance(NavWorldState* world, NavGeometrySource* source) {
  // Only the current source can take the mesh down; detaching another one leaves it running. A
  // null source matches a world that has none, and the script is then called with a null object.
  if (world == nullptr || source != world->geometrySource) return;
  CallWorldMember(world, kInstanceRemoved, source);
  if (NavMeshInstance* instance = world->meshRuntime) {
    // The callbacks run while the instance is still whole and set in the world. The field is
    // cleared before the delete, so nothing reaches the instance through the world during its
    // destruction.
    world->meshClearedCallbacks.Invoke(instance);
    world->meshRuntime = nullptr;
    delete instance;
  }
  world->geometrySource = nullptr;
}

bool NavWorldState::AddScriptMesh(NavWorldState* world, const ScriptRef& mesh) {
  if (world == nullptr || mesh.Get() == nullptr || mesh.Get()->IsDestroyed()) return false;
  // A mesh is listed once; adding it again returns false and requests no rebuild.
  if (IndexOfScriptMesh(*world, mesh) >= 0) return false;
  auto* slot = static_cast<ScriptRef*>(world->scriptRefs.Grow(ElementWordOf<ScriptRef>()));
  if (slot == nullptr) return false;
  ::new (slot) ScriptRef(mesh);
  if (world->autoRebuild != 0) world->rebuildRequested = 1;
  return true;
}

bool NavWorldState::RemoveScriptMesh(NavWorldState* world, const ScriptRef& mesh) {
  if (world == nullptr) return false;
  const int32_t i = IndexOfScriptMesh(*world, mesh);
  if (i < 0) return false;
  EngineArray& list = world->scriptRefs;
  // The last entry fills the gap and the spare one at the end is destroyed, so the order of the
  // list changes.
  ArrayAt<ScriptRef>(list, i) = ArrayAt<ScriptRef>(list, list.count - 1);
  ArrayAt<ScriptRef>(list, list.count - 1).~ScriptRef();
  --list.count;
  if (world->autoRebuild != 0) world->rebuildRequested = 1;
  return true;
}

void NavWorldState::GetSourceScriptObject(NavWorldState* world, ScriptRef* out) {
  if (out == nullptr) return;
  *out = world != nullptr && world->geometrySource != nullptr ? world->geometrySource->scriptObject : ScriptRef();
}

// The returned record carries a count that the caller must release, whether it came from the table
// or from a file.
NavMeshRecord* NavWorldState::LoadDataResource(NavWorldState* world, const EngineString& name) {
  if (world == nullptr || name.View().empty()) return nullptr;
  // 1.
  if (NavMeshRecord* found = FindData(world, name.View())) {
    AddDataRef(found);
    kInTable.Log({name.View()});
    return found;
  }
  // 2.
  if (IsConstantName(name)) return nullptr;
  // 3. A file that cannot be read gives data that takes no part in a choice.
  NavMeshRecord* data = NewNavRecord<NavMeshRecord>();
  if (data == nullptr) return nullptr;
  const std::string path(name.View());
  const int64_t size = GetFileSize(path);
  std::vector<uint8_t> bytes;
  // A missing, empty or oversized file leaves the new record unfilled instead of ending the call.
  if (size > 0 && size <= NavMaxDataFileBytes && ReadWholeFile(path, &bytes)) ReadStoredData(data, bytes.data(), bytes.size());
  AddDataRef(data);
  // Stored even if the reading failed, so the next request for this name is answered from the
  // table without touching the disk.
  StoreData(world, name, data);
  return data;
}

EngineString NavWorldState::FormatDataFileName(std::string_view sceneName, std::string_view sourceName,
                                               bool firstSuffix) {
  const EngineString& folder = g_settings.dataFolder;
  // An empty result stands for "no file": LoadDataResource returns null for it and Rebuild skips
  // the writing.
  if (folder.View().empty()) return EngineString();
  // Scene "harbour" and source "main" give the name "harbour.main", which MakeFilePath joins with
  // the folder and the chosen suffix.
  std::string name(sceneName);
  name += '.';
  name += sourceName;
  return EngineString(MakeFilePath(folder.View(), name, NavDataSuffixes[firstSuffix ? 0 : 1]));
}

void NavWorldState::LoadPrimaryResource(NavWorldState* world, const void* bytes, size_t size) {
  if (world == nullptr) return;
  kPrimary.Log();
  NavMeshRecord* data = NewNavRecord<NavMeshRecord>();
  if (data == nullptr) return;
  ReadStoredData(data, bytes, size);
  // Read before StoreData, which takes over the only count and may free the record if the table
  // has no room.
  const bool valid = IsValid(data);
  // Data that could not be read also replaces the earlier primary entry; the validity check in
  // Rebuild then passes it over.
  StoreData(world, EngineString(NavPrimaryDataName), data);
  if (valid) kPrimaryValid.Log();
}

int32_t NavWorldState::LoadResourceCallback(uint32_t, uint32_t, ByteStream* stream) {
  NavWorldState* world = GetNavWorldState();
  if (world == nullptr || stream == nullptr) return 0;
  std::vector<uint8_t> bytes;
  uint8_t chunk[4096];
  for (;;) {
    const size_t got = stream->Read(chunk, sizeof chunk);
    if (got == 0) break;
    // Checked before the chunk is added, so the buffer never grows past the limit. An earlier
    // primary entry stays in place when the stream is refused.
    if (static_cast<int64_t>(bytes.size() + got) > NavMaxDataFileBytes) return 0;  // refused whole
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  LoadPrimaryResource(world, bytes.data(), bytes.size());
  return 0;
}

int32_t NavWorldState::GetFaceCount() {
  const NavMeshInstance* instance = GetMesh();
  // No instance and an instance without a layer table both count as 0 faces.
  const nav::NavLayerTable* table = instance != nullptr ? instance->LayerTable() : nullptr;
  return table != nullptr ? NavQueryLayers::GetFaceCount(*table) : 0;
}

// ---------------------------------------------------------------------------

void NavGeometrySource::OnAttach() { NavWorldState::RebuildOrDefer(GetNavWorldState(), this); }
void NavGeometrySource::OnChanged() { NavWorldState::RebuildOrDefer(GetNavWorldState(), this); }
// Afterwards the world no longer refers to this source, neither as pending nor as current, and a
// mesh made from it is gone.
void NavGeometrySource::OnDetach() { NavWorldState::ForgetSource(GetNavWorldState(), this); }

}  // namespace engine
