/*
 * Keeps the scene's model instances in a fixed table of slots beside the loaded world's nodes and
 * records, and keeps model resources by name. Lookups are linear and return the first match in
 * table or list order. Model instances point at resources they do not own, so replacing a resource
 * sets the old one aside instead of freeing it. The streaming calls hold no state: they forward to
 * whichever resource load registry is current, and do without when there is none.
 */
#include "core/scene/scene.h"

#include "core/scene/model_file.h"
#include "engine/log.h"

namespace engine {

// ---- Scene -------------------------------------------------------------------

Scene::Scene() : entries_(static_cast<size_t>(SceneEntrySlots), nullptr) {}

Scene::~Scene() {
  for (ModelInstance*& model : entries_) {
    delete model;
    model = nullptr;
  }
}

// Takes the lowest empty slot, so a removed model's slot is reused and table order is not creation
// order. The key comes from the counter that AddRootNode also uses, and a call that finds no slot
// consumes none.
ModelInstance* Scene::CreateModelInstance(const ModelResource* resource, const Matrix4& placement, bool hold) {
  if (resource == nullptr) return nullptr;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i] != nullptr) continue;
    ModelInstance* model = ModelInstance::FromResource(resource, placement, nextKey_++);
    if (hold) model->flagsA |= ModelInstance::HeldForStreaming;
    entries_[i] = model;
    ++count_;
    return model;
  }
  return nullptr;
}

// The table owns its models. A pointer that is not in the table is left alone and not deleted.
void Scene::RemoveObject(ModelInstance* model) {
  if (model == nullptr) return;
  for (ModelInstance*& entry : entries_) {
    if (entry == model) {
      entry = nullptr;
      --count_;
      delete model;
      return;
    }
  }
}

// Counts by the visible bit alone, so a model held for streaming still counts here, although
// IsModelDrawn rejects it.
int32_t Scene::VisibleModelCount() const {
  int32_t visible = 0;
  for (const ModelInstance* model : entries_) {
    if (model != nullptr && (model->flagsA & ModelInstance::VisibleBit) != 0) ++visible;
  }
  return visible;
}

ModelInstance* Scene::FindObject(std::string_view name) const {
  for (ModelInstance* model : entries_) {
    if (model != nullptr && model->name.View() == name) return model;
  }
  return nullptr;
}

// The slot is moved past the model before it is returned: for a model in slot 3 the caller gets 4,
// and the next call never looks at slot 3 again, even if that model has been deleted. A negative
// start counts as 0. At the end the slot stays at SceneEntrySlots, so further calls return null at
// once.
ModelInstance* Scene::NextObject(int32_t* slot) const {
  for (int32_t i = *slot < 0 ? 0 : *slot; i < SceneEntrySlots; ++i) {
    if (ModelInstance* model = entries_[static_cast<size_t>(i)]) {
      *slot = i + 1;
      return model;
    }
  }
  *slot = SceneEntrySlots;
  return nullptr;
}

SceneNode* Scene::AddRootNode(std::string_view name) {
  rootKey_ = nextKey_++;
  const int32_t index = worldNodes_.Add(name, rootKey_, -1, Float3{});
  return worldNodes_.At(index);
}

// The key counter is not reset, because models that stay in the table keep the keys they were
// given and a later root must not repeat one.
void Scene::ClearWorld() {
  worldNodes_ = SceneNodeTree();
  rootKey_ = 0;
  descriptors.clear();
  spawnRecords.clear();
  // Has to come before the id is reset, since the id tells whether a scene was set.
  if (!id.IsZero()) ClearCurrentScene();
  id = SceneId{};
  worldPath = EngineString();
  worldFolder = EngineString();
}

int32_t Scene::FindTemplate(std::string_view name) const {
  for (size_t i = 0; i < spawnRecords.size(); ++i) {
    if (spawnRecords[i].name.View() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

bool Scene::HasTemplateByName(std::string_view name) const { return FindTemplate(name) >= 0; }

// Looks past the first record of the name, since a later one may carry the wanted fields; a null
// payload is compared as an empty document.
bool Scene::HasTemplate(std::string_view name, const MemberDocument* payload) const {
  const MemberDocument none;
  const MemberDocument* wanted = payload != nullptr ? payload : &none;
  for (const SpawnRecord& record : spawnRecords) {
    if (record.name.View() == name && MemberDocument::Equals(&record.fields, wanted)) return true;
  }
  return false;
}

Scene* GetGlobalScene() {
  static Scene* scene = new Scene();
  return scene;
}

// ---- ModelRegistry -------------------------------------------------------------

namespace {
// Built on the first call, so a hook can be added from another file's static initializer whatever
// the initialization order.
std::vector<ModelReleaseHook>& ReleaseHooks() {
  static std::vector<ModelReleaseHook>* hooks = new std::vector<ModelReleaseHook>();
  return *hooks;
}
}  // namespace

// Duplicates are kept: a hook added twice is called twice per resource and needs two removals.
bool AddModelReleaseHook(ModelReleaseHook hook) {
  if (hook == nullptr) return false;
  ReleaseHooks().push_back(hook);
  return true;
}

bool RemoveModelReleaseHook(ModelReleaseHook hook) {
  auto& hooks = ReleaseHooks();
  for (auto it = hooks.begin(); it != hooks.end(); ++it) {
    if (*it == hook) {
      hooks.erase(it);
      return true;
    }
  }
  return false;
}

// Walks the live list, so a hook must not add or remove release hooks while it runs.
void RunModelReleaseHooks(const ModelResource* resource) {
  for (ModelReleaseHook hook : ReleaseHooks()) hook(resource);
}

ModelResource* ModelRegistry::AddResource(std::unique_ptr<ModelResource> resource) {
  if (!resource) return nullptr;
  for (auto& held : resources_) {
    if (held->name == resource->name.View()) {
      // The hooks run while the old resource is still alive and listed, so LoadResource called
      // from a hook still returns the old one. It must then move to replaced_ before the slot is
      // overwritten, because assigning over the unique_ptr would free it.
      RunModelReleaseHooks(held.get());
      replaced_.push_back(std::move(held));
      held = std::move(resource);
      return held.get();
    }
  }
  resources_.push_back(std::move(resource));
  return resources_.back().get();
}

ModelResource* ModelRegistry::LoadResource(std::string_view name) const {
  for (const auto& held : resources_) {
    if (held->name == name) return held.get();
  }
  return nullptr;
}

void ModelRegistry::OnModelCreated(ModelInstance* model) {
  if (SceneNode* root = model != nullptr ? model->OwnNode() : nullptr) root->mode = (model->flagsA & 0x20) ? 1 : 2;
}

void ModelRegistry::OnModelRemoved(ModelInstance*) {}

void ModelRegistry::RefreshProperties(ModelInstance* model) {
  if (model == nullptr || model->resource == nullptr) return;
  if (NodePropertiesHave(model->resource->propertyText.View(), FixedProperty)) model->flagsB |= 0x4;
}

ModelRegistry* GetModelRegistry() {
  static ModelRegistry* registry = new ModelRegistry();
  return registry;
}

// ---- ModelStreamingRegistry ------------------------------------------------------

namespace {

ResourceLoadRegistry* StreamingLoads(std::string_view name) {
  ResourceLoadRegistry* loads = GetResourceLoadRegistry();
  if (loads == nullptr) {
    // The name is a view without a guaranteed terminator, hence the explicit length.
    LogDirect(0, 4, "model streaming", "StreamingLoads", "%.*s: no resource loads, its streamed data never arrives",
              static_cast<int>(name.size()), name.data());
  }
  return loads;
}

}  // namespace

void ModelStreamingRegistry::AddWaiter(std::string_view name, void* waiter, WaiterCallback ready, WaiterCallback held) {
  if (ResourceLoadRegistry* loads = StreamingLoads(name)) loads->AddDependent(name, ResourceDependent{waiter, ready, held});
}

void ModelStreamingRegistry::RemoveWaiter(std::string_view name, void* waiter) {
  // The entry outlives its dependents; a registry replaced since has none.
  if (ResourceLoadRegistry* loads = GetResourceLoadRegistry()) {
    // Find instead of FindOrCreate: removing a waiter must not create an entry for an unknown
    // name.
    if (ResourceLoadEntry* entry = loads->Find(name)) entry->RemoveDependent(waiter);
  }
}

ListenerRef ModelStreamingRegistry::Request(std::string_view name) {
  ResourceLoadRegistry* loads = StreamingLoads(name);
  if (loads == nullptr) return ListenerRef();
  // The listener joins before the load, so a failed read reaches its future. The returned listener
  // is therefore non-null even when the data did not load.
  ListenerRef listener = loads->AddListener(name);
  loads->LoadNow(name);
  return listener;
}

// Detach must come first: the load entry's list holds its own reference, so Reset alone would
// leave the listener counted there and the data resident. A null or already released handle is
// ignored.
void ModelStreamingRegistry::ReleaseEntry(ListenerRef* entry) {
  if (entry == nullptr || !*entry) return;
  (*entry)->Detach();
  entry->Reset();
}

void ModelStreamingRegistry::Clear() {
  if (ResourceLoadRegistry* loads = GetResourceLoadRegistry()) loads->Clear();
}

ModelStreamingRegistry* GetModelStreamingRegistry() {
  static ModelStreamingRegistry* registry = new ModelStreamingRegistry();
  return registry;
}

ModelResource* FindLoadableModelResource(std::string_view name) {
  if (ModelResource* resource = GetModelRegistry()->LoadResource(name)) return resource;
  return FindModelFileResource(name);
}

// ---- names -----------------------------------------------------------------------

namespace {
// The index is the mode number, so the order matters: "ghost" is 3.
constexpr const char* kRenderModes[] = {"", "default", "wireframe", "ghost", "outline"};
}  // namespace

uint32_t RenderModeFromName(std::string_view name) {
  for (uint32_t i = 1; i < sizeof(kRenderModes) / sizeof(kRenderModes[0]); ++i) {
    if (name == kRenderModes[i]) return i;
  }
  return 0;
}

std::string_view RenderModeName(uint32_t mode) {
  return mode < sizeof(kRenderModes) / sizeof(kRenderModes[0]) ? kRenderModes[mode] : "";
}

// On a mismatch only the latest star is retried, taking one more character each time. With "a*c"
// and "abcc", the star first takes "b" and "c" matches at index 2, but a character is left over;
// the star then takes "bc", the last "c" matches and both texts end together.
bool NamePattern::Matches(std::string_view name) const {
  const std::string_view p = text_.View();
  size_t pi = 0, ni = 0, star = std::string_view::npos, mark = 0;
  while (ni < name.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == name[ni])) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string_view::npos) {
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

SceneNode* Scene::FindNodeByName(std::string_view name) {
  if (SceneNode* node = worldNodes_.FindByName(name)) return node;
  for (int32_t slot = 0; slot < SceneEntrySlots; ++slot) {
    if (ModelInstance* model = entries_[static_cast<size_t>(slot)]) {
      if (SceneNode* node = model->FindNodeByName(name)) return node;
    }
  }
  return nullptr;
}

}  // namespace engine
