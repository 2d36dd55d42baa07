/*
 * Holds the state that effects set on render objects and lights, and counts the updates each one
 * receives. Objects are plain allocations handled by pointer, while lights live in slots and are
 * handled by slot index. The scene, the model updater and the light manager are each one shared
 * instance, built on first use.
 */
#include "render/scene/render_objects.h"

#include <algorithm>

namespace engine {

RenderObject* RenderObjectScene::Create(const ModelInstance* model, std::string_view label, std::string_view modelName) {
  if (refuseCreation) return nullptr;
  RenderObject* object = new RenderObject();
  // Goes through Update, so a new object already counts one update.
  Update(object, model, label, modelName);
  return object;
}

void RenderObjectScene::Update(RenderObject* object, const ModelInstance* model, std::string_view label,
                               std::string_view modelName) {
  if (object == nullptr) return;
  object->model = model;
  object->label = label;
  object->modelName = modelName;
  ++object->updates;
}

void RenderObjectScene::UpdateFrame(RenderObject* object, float, float) {
  if (object != nullptr) ++object->updates;
}

void RenderObjectScene::SetVisibility(RenderObject* object, uint32_t value, uint32_t mask) {
  // Bits outside the mask keep their state: visibility 3 with value 0 and mask 1 becomes 2.
  if (object != nullptr) object->visibility = (object->visibility & ~mask) | (value & mask);
}

void RenderObjectScene::AddDeferred(RenderObject* object) {
  // An object already queued keeps its first place and is not added again until ClearDeferred.
  if (object != nullptr && std::find(deferred_.begin(), deferred_.end(), object) == deferred_.end()) {
    deferred_.push_back(object);
  }
}

RenderObjectScene& GetRenderObjectScene() {
  static RenderObjectScene scene;
  return scene;
}

void ModelUpdater::UpdateModel(RenderObject* model, const void*, bool) {
  if (model != nullptr) ++model->modelUpdates;
}

ModelUpdater& GetModelUpdater() {
  static ModelUpdater updater;
  return updater;
}

int32_t LightManager::Create(const LightDescription& light) {
  for (size_t i = 0; i < slots_.size(); ++i) {
    // The lowest released slot is taken first: with lights 0, 1 and 2, releasing 1 makes the next
    // light 1 again, its update count back at 0. A holder must therefore forget an id once it
    // releases it.
    if (!slots_[i].live) {
      slots_[i] = Slot{light, 0, true};
      return static_cast<int32_t>(i);
    }
  }
  slots_.push_back(Slot{light, 0, true});
  return static_cast<int32_t>(slots_.size() - 1);
}

bool LightManager::Update(int32_t id, const LightDescription& light) {
  if (id < 0 || static_cast<size_t>(id) >= slots_.size() || !slots_[static_cast<size_t>(id)].live) return false;
  Slot& slot = slots_[static_cast<size_t>(id)];
  slot.light = light;
  ++slot.updates;
  return true;
}

void LightManager::Release(int32_t id) {
  // The slot is only marked and never removed, so the ids of the other lights stay valid.
  if (id >= 0 && static_cast<size_t>(id) < slots_.size()) slots_[static_cast<size_t>(id)].live = false;
}

int32_t LightManager::LiveCount() const {
  return static_cast<int32_t>(std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.live; }));
}

const LightDescription* LightManager::Find(int32_t id) const {
  if (id < 0 || static_cast<size_t>(id) >= slots_.size() || !slots_[static_cast<size_t>(id)].live) return nullptr;
  // Points into the slot vector, which Create may reallocate, so don't keep the pointer across a
  // Create.
  return &slots_[static_cast<size_t>(id)].light;
}

int32_t LightManager::UpdateCount(int32_t id) const {
  const Slot* slot = id >= 0 && static_cast<size_t>(id) < slots_.size() ? &slots_[static_cast<size_t>(id)] : nullptr;
  return slot != nullptr && slot->live ? slot->updates : 0;
}

LightManager& GetLightManager() {
  static LightManager lights;
  return lights;
}

}  // namespace engine
