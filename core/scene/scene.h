#pragma once
// The scene: the model instances it holds (in a table of SceneEntrySlots
// entries), the model registry of loadable resources, the streaming
// registry that holds models back until their streamed data is ready, the
// render modes by name, node-name patterns and node property texts.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "core/objects/spawn_record.h"
#include "core/scene/model_instance.h"
#include "core/scene/resource_loads.h"
#include "engine/document/member_document.h"
#include "engine/scene_id.h"
#include "engine/string.h"

namespace engine {

// A descriptor entry of a world: its name and the whole entry.
struct SceneDescriptorEntry {
  EngineString name;
  MemberDocument document;
};

class Scene {
 public:
  static constexpr int32_t SceneEntrySlots = 15000;

  Scene();
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A new model instance of the resource at the placement (null for a null
  // resource or a full table).
  ModelInstance* CreateModelInstance(const ModelResource* resource, const Matrix4& placement, bool hold);
  // Takes the model out of the table and deletes it.
  void RemoveObject(ModelInstance* model);
  ModelInstance* EntryAt(int32_t slot) const {
    return slot >= 0 && slot < SceneEntrySlots ? entries_[static_cast<size_t>(slot)] : nullptr;
  }
  int32_t ModelCount() const { return count_; }
  // Models shown (flag word A bit 0).
  int32_t VisibleModelCount() const;

  // ---- the loaded world's content ------------------------------------------
  // A model with this bit in `flags` survives a world unload without owner.
  static constexpr uint32_t KeepOnUnload = 0x800;

  // The first model of that name, or null.
  ModelInstance* FindObject(std::string_view name) const;
  // The first model at or after *slot in table order (slot then past it);
  // null at the end. A walk may remove the model it was given.
  ModelInstance* NextObject(int32_t* slot) const;

  // The first node of that name: the world's nodes, then each model's in
  // table order; null when none.
  SceneNode* FindNodeByName(std::string_view name);

  // The world's node tree and its root (null when the world has none).
  SceneNodeTree& WorldNodes() { return worldNodes_; }
  // The scene's objects: the world's nodes by index (null outside).
  int32_t GetObjectCount() const { return worldNodes_.Count(); }
  SceneNode* GetObjectAt(int32_t index) { return worldNodes_.At(index); }
  SceneNode* FindRootNode() { return rootKey_ != 0 ? worldNodes_.FindNode(rootKey_, 1) : nullptr; }
  uint32_t RootKey() const { return rootKey_; }
  // Adds the root node of a world (under a fresh key) and returns it.
  SceneNode* AddRootNode(std::string_view name);
  // Empties the world's content: nodes, root, entries, records, id, paths
  // (the models stay: a world unload removes those it owns).
  void ClearWorld();

  // ---- templates: the records objects are spawned from --------------------
  // The world's object records and those of objects spawned by name; a
  // spawn by name replaces the record of its name.
  //
  // A record of that name made from those field values (a null payload: a
  // record without fields).
  bool HasTemplate(std::string_view name, const MemberDocument* payload) const;
  // A record of that name.
  bool HasTemplateByName(std::string_view name) const;
  // The index of the first record of that name, or -1.
  int32_t FindTemplate(std::string_view name) const;

  std::vector<SceneDescriptorEntry> descriptors;
  std::vector<SpawnRecord> spawnRecords;
  SceneId id;
  EngineString worldPath;
  EngineString worldFolder;

 private:
  SceneNodeTree worldNodes_;
  uint32_t rootKey_ = 0;
  std::vector<ModelInstance*> entries_;
  int32_t count_ = 0;
  uint32_t nextKey_ = 1;
};

// The process-wide scene (made on first use, never destroyed).
Scene* GetGlobalScene();

// Functions told of every model resource before it is freed (a replaced
// resource, the registry's end), so that data kept by resource address goes
// with it.
using ModelReleaseHook = void (*)(const ModelResource* resource);
bool AddModelReleaseHook(ModelReleaseHook hook);
// Removes the first entry of the hook; false when it is not listed.
bool RemoveModelReleaseHook(ModelReleaseHook hook);
void RunModelReleaseHooks(const ModelResource* resource);

class ModelRegistry {
 public:
  // The registry owns the resource; one of the same name is replaced. The
  // replaced one is kept until Clear: models made of it still point at it.
  ModelResource* AddResource(std::unique_ptr<ModelResource> resource);
  // The resource of that name, or null.
  ModelResource* LoadResource(std::string_view name) const;
  void OnModelCreated(ModelInstance* model);
  void OnModelRemoved(ModelInstance* model);
  // The model's property text read; flag word B bit 2 for the registry's
  // fixed property.
  void RefreshProperties(ModelInstance* model);
  void Clear() {
    resources_.clear();
    replaced_.clear();
  }

  static constexpr const char* FixedProperty = "static";

 private:
  std::vector<std::unique_ptr<ModelResource>> resources_;
  std::vector<std::unique_ptr<ModelResource>> replaced_;
};

ModelRegistry* GetModelRegistry();

// The object model's door to the resource loads: a model with streamed
// data either holds a listener on its name and loads at once (Request), or
// waits as a dependent that the loads wake when the data has arrived and
// hold again when it is dropped (AddWaiter). There is one entry per name,
// the resource loads' own; without resource loads nothing ever arrives and
// waiters stay held (logged).
class ModelStreamingRegistry {
 public:
  using WaiterCallback = void (*)(void* waiter);

  // The waiter joins the entry; `ready` runs at once when the data is
  // resident already, and on every later arrival; `held` when it is dropped.
  void AddWaiter(std::string_view name, void* waiter, WaiterCallback ready, WaiterCallback held);
  void RemoveWaiter(std::string_view name, void* waiter);
  // A listener on the name, the data loaded before it returns (null without
  // resource loads).
  ListenerRef Request(std::string_view name);
  // Gives a listener back (it stops keeping the data; the loads drop it
  // after their idle ticks).
  static void ReleaseEntry(ListenerRef* entry);
  // Forgets every entry (the resource loads' entries).
  void Clear();
};

// The resource the loads find for a name: the model registry's of that
// name, else the model file store's.
ModelResource* FindLoadableModelResource(std::string_view name);

ModelStreamingRegistry* GetModelStreamingRegistry();

// Render modes by name; unknown names are mode 0, mode 0 is named "".
uint32_t RenderModeFromName(std::string_view name);
std::string_view RenderModeName(uint32_t mode);

// Node-name patterns: '*' any run of characters, '?' one character.
class NamePattern {
 public:
  explicit NamePattern(std::string_view text) : text_(text) {}
  bool Matches(std::string_view name) const;

 private:
  EngineString text_;
};

}  // namespace engine
