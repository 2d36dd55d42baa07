#include "core/entity/entity_component.h"

#include "core/entity/entity.h"
#include "core/entity/entity_script.h"

namespace engine {

namespace {

constexpr uint32_t kEntryWord = ElementWordOf<ComponentEntry>();

}  // namespace

// ---------------------------------------------------------------------------
// The entity's list

EntityComponent* Entity::ComponentAt(int32_t index) const {
  if (index < 0 || index >= components_.count) return nullptr;
  return ArrayAt<ComponentEntry>(components_, index).component;
}

int32_t Entity::ComponentOrderAt(int32_t index) const {
  if (index < 0 || index >= components_.count) return 0;
  return ArrayAt<ComponentEntry>(components_, index).order;
}

bool Entity::AddComponent(EntityComponent* component, int32_t order) {
  if (component == nullptr) return false;
  // After the last entry of an equal or lower order: components of one order
  // are told in the order they arrived.
  int32_t lo = 0;
  int32_t hi = components_.count;
  const auto* items = ArrayItems<ComponentEntry>(components_);
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (items[mid].order <= order) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  const ComponentEntry entry{order, component};
  if (components_.InsertAt(lo, 1, &entry, kEntryWord) == nullptr) return false;
  MarkComponentsListed();
  const bool needsUpdate = component->NeedsUpdate();
  if (needsUpdate) SetFlagBits(ComponentsNeedUpdate);
  return needsUpdate;
}

void Entity::RemoveComponent(EntityComponent* component) {
  int32_t i = 0;
  while (i < components_.count) {
    if (ArrayAt<ComponentEntry>(components_, i).component == component) {
      components_.RemoveAt(i, 1, kEntryWord);
    } else {
      ++i;
    }
  }
  MarkComponentsListed();
  bool needsUpdate = false;
  for (int32_t j = 0; j < components_.count; ++j) {
    // Every component is asked, as each may keep state of its own in the
    // answer.
    if (EntityComponent* other = ComponentAt(j); other != nullptr && other->NeedsUpdate()) needsUpdate = true;
  }
  SetBitTo(ComponentsNeedUpdate, needsUpdate);
}

void Entity::ClearComponents() {
  components_.count = 0;
  MarkComponentsListed();
  ClearFlagBits(ComponentsNeedUpdate);
}

void Entity::NotifyComponents(void* argument) {
  for (int32_t i = 0; i < components_.count; ++i) {
    if (EntityComponent* component = ComponentAt(i)) component->OnNotify(argument);
  }
}

// ---------------------------------------------------------------------------
// EntityComponent

EntityComponent::~EntityComponent() {
  if (entity_ == nullptr) return;
  Entity* entity = entity_;
  entity_ = nullptr;
  entity->RemoveComponent(this);
  entity->Release();
}

void EntityComponent::OnTransformChanged(const TransformChange* /*change*/) {}
void EntityComponent::OnMoved(const Matrix4* /*newWorld*/, uint8_t /*mode*/, const Matrix4* /*oldWorld*/) {}
void EntityComponent::OnNotify(void* /*argument*/) {}
void EntityComponent::OnSuspend() {}
void EntityComponent::OnResume() {}
bool EntityComponent::Update() { return false; }
bool EntityComponent::NeedsUpdate() { return false; }
void EntityComponent::OnWorldChanged(EntityWorld* /*world*/) {}
void EntityComponent::OnActiveChanged(bool /*active*/) {}
void EntityComponent::OnAttach(Entity* /*entity*/) {}
void EntityComponent::OnDetach(Entity* /*entity*/) {}

bool EntityComponent::Register() { return entity_ != nullptr ? entity_->AddComponent(this, order_) : false; }

void EntityComponent::Unregister() {
  if (entity_ != nullptr) entity_->RemoveComponent(this);
}

void EntityComponent::SetEntity(Entity* entity) {
  if (entity_ != nullptr) OnDetach(entity_);
  if (entity != nullptr) entity->AddRef();
  Entity* old = entity_;
  entity_ = entity;
  if (old != nullptr) old->Release();
  if (entity != nullptr) OnAttach(entity);
}

void EntityComponent::SetEntityFromScriptRef(const ScriptRef* ref) { SetEntity(ResolveEntityScriptRef(ref)); }

void EntityComponent::ReleaseEntity() {
  if (entity_ == nullptr) return;
  OnDetach(entity_);
  Entity* old = entity_;
  entity_ = nullptr;
  old->Release();
}

bool EntityComponent::CreateEntity(const char* name) {
  Entity* created = Entity::Create(name, nullptr);
  Entity* old = entity_;
  // Untold, but out of the old entity's list: one that another holder keeps
  // would otherwise go on calling a component that may be gone.
  if (old != nullptr) old->RemoveComponent(this);
  entity_ = created;
  if (old != nullptr) old->Release();
  if (created == nullptr) return false;
  OnAttach(created);
  return true;
}

void EntityComponent::GetEntityScriptObject(ScriptRef* out) const { NewEntityScriptObject(entity_, out); }

void EntityComponent::Detach() {
  if (entity_ == nullptr) return;
  Entity* entity = entity_;
  // OnDetach may release the link itself: a count of our own keeps the
  // entity readable until its list no longer names this component.
  entity->AddRef();
  OnDetach(entity);
  entity->RemoveComponent(this);
  if (entity_ == entity) {
    entity_ = nullptr;
    entity->Release();
  }
  entity->Release();
  if (entity_ != nullptr) {
    // Relinked from inside OnDetach: that link goes as well, untold.
    Entity* other = entity_;
    entity_ = nullptr;
    other->RemoveComponent(this);
    other->Release();
  }
}

}  // namespace engine
