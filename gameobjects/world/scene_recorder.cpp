/*
 * Ties a world's load to two named events and carries out what they ask for. The constructor makes
 * a resource key from the world's file name, resolves it in the store's graph and, if that works,
 * subscribes one handler that attaches the collected names to the load's options and one that
 * appends a described world to the scene. The destructor removes both, so they last no longer than
 * the recorder.
 */
#include "gameobjects/world/scene_recorder.h"

#include <string>

#include "engine/files.h"
#include "engine/hash.h"
#include "engine/log.h"
#include "gameobjects/world/world_file.h"
#include "gameobjects/world/world_folders.h"
#include "gameobjects/world/world_manager.h"

namespace engine {

namespace {

constexpr LogSite kUnresolved(4, "world", "world resource {} is not in the resource graph: no names are recorded");
constexpr LogSite kNoDescribedWorld(5, "world", "described content names no world");
constexpr LogSite kDescribedNotPlain(5, "world", "described world {} is not a world name: refused");
constexpr LogSite kDescribedFailed(6, "world", "described world {} does not load: {}");

// The member of a content description that names the world to add.
constexpr std::string_view DescribedWorldMember = "world";

}  // namespace

// Joins two hashes of the same text, the name hash shifted up by 32 bits. The constructor passes
// the world's name with its file extension, so the graph has to be keyed by that same text.
uint64_t ResourceKeyOf(std::string_view path) {
  return (uint64_t{NameKeyHash(path)} << 32) | HashData(0x5eed, path.data(), path.size());
}

SceneEventRecorder::SceneEventRecorder(const WorldResourceStore* storage, WorldEventRegistry* events, Scene* scene,
                                       std::string_view worldName)
    : registry(events) {
  // Leaving early keeps active false, which makes the destructor skip the removal.
  if (!SceneEventRecording.Value() || events == nullptr) return;
  const std::string path = std::string(worldName) + std::string(WorldFileExtension);
  const ResourceGraph* graph = storage != nullptr ? storage->Graph() : nullptr;
  EngineString text;
  if (graph == nullptr || !graph->ResolveKey(ResourceKeyOf(path), &text)) {
    kUnresolved.Log({path});
    return;
  }
  const EngineString start = text;
  // The handler runs after the constructor has returned, so start is captured by value. The graph
  // is captured as a bare pointer and must outlive the subscription, as must the scene in the
  // second handler.
  firstId = events->Subscribe(CollectNamesEvent, [graph, start](const MemberDocument*, RefPairArray* options) {
    if (options != nullptr) AttachNameSet(*graph, start.View(), *options);
  });
  secondId = events->Subscribe(LoadContentEvent, [scene](const MemberDocument* description, RefPairArray*) {
    LoadDescribedContent(scene, description);
  });
  active = true;
}

SceneEventRecorder::~SceneEventRecorder() {
  if (!active) return;
  registry->Remove(CollectNamesEvent, firstId);
  registry->Remove(LoadContentEvent, secondId);
}

bool LoadDescribedContent(Scene* scene, const MemberDocument* description) {
  const MemberDocument* member = MemberDocument::GetMember(description, DescribedWorldMember);
  if (scene == nullptr || MemberDocument::GetType(member) != MemberType::String) {
    kNoDescribedWorld.Log();
    return false;
  }
  const std::string_view name = MemberDocument::GetStringView(member);
  // A description is a document's text: it names a world of the world
  // folders, never a path (the world path's absolute form is for the
  // program's own start world).
  if (!IsPlainFileName(name)) {
    kDescribedNotPlain.Log({name});
    return false;
  }
  EngineString folder;
  EngineString path;
  if (!ResolveWorldPath(name, &folder, &path)) return false;
  WorldFile file;
  EngineString error;
  if (!ReadWorldFile(path.View(), &file, &error)) {
    kDescribedFailed.Log({name, error.View()});
    return false;
  }
  // Taken before anything is appended: with 5 records in the scene, a parent of 2 becomes 7, while
  // a negative parent stays as it is. The checks that can return false all lie above, so a refused
  // description leaves the scene unchanged.
  const auto base = static_cast<int32_t>(scene->spawnRecords.size());
  for (WorldTypeEntry& type : file.types) scene->descriptors.push_back(std::move(type));
  for (WorldObjectRecord& record : file.objects) {
    // The reader checked the parents against the file's own records.
    if (record.parent >= 0) record.parent += base;
    scene->spawnRecords.push_back(std::move(record));
  }
  return true;
}

}  // namespace engine
