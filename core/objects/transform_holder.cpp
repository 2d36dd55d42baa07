#include "core/objects/transform_holder.h"

#include "core/entity/entity.h"
#include "core/objects/object_registries.h"

namespace engine {

namespace {

constexpr uint32_t kUpdatePriority = 100;

// The object's transform changed hands: nothing to do for a holder whose
// entity follows it already; the kinds exist so derived classes share them.
bool HandleTransformMessage(CompositeObject*, void*) { return true; }
bool HandleTransformUpdate(CompositeObject*, void*) { return true; }

}  // namespace

// The end of the holder, whichever comes first: its destroy step or its
// deletion. Children are let go where they stand and the entity keeps no
// component of an object that is gone, even while others still count it.
TransformHolder::~TransformHolder() { Shutdown(); }

void TransformHolder::HolderComponent::OnTransformChanged(const TransformChange* change) {
  holder->OnEntityTransformUpdate(change);
}
void TransformHolder::HolderComponent::OnMoved(const Matrix4*, uint8_t, const Matrix4*) {
  holder->OnEntityTransformChanged();
}

bool TransformHolder::OnCreate(const SpawnRecord* spawn) {
  const Matrix4* placement = spawn != nullptr ? spawn->placement : nullptr;
  component.CreateEntity(owner != nullptr ? owner->GetName().CStr() : nullptr);
  Entity* entity = component.GetEntity();
  if (entity != nullptr) {
    component.Register();
    entity->SetWorldMatrix(placement != nullptr ? *placement : Matrix4::Identity());
  }
  SetTracked(true);
  return true;
}

void TransformHolder::OnDestroy() { Shutdown(); }

void TransformHolder::SetDescriptor(DescriptorRef descriptor) {
  RefHolderBase::SetDescriptor(DescriptorRef(descriptor.Get()));
  if (component.GetEntity() == nullptr) {
    component.CreateEntity(owner != nullptr ? owner->GetName().CStr() : nullptr);
  }
}

bool TransformHolder::GetTransform(Matrix4* out) const {
  Entity* entity = component.GetEntity();
  if (entity == nullptr || out == nullptr) return false;
  *out = entity->WorldMatrix();
  return true;
}

void TransformHolder::SetTransform(const Matrix4* matrix) {
  Entity* entity = component.GetEntity();
  if (entity != nullptr && matrix != nullptr) entity->SetWorldMatrix(*matrix);
}

void TransformHolder::RegisterHandlers(MessageHandlerTable* table) {
  if (table == nullptr || !table->MarkClass(GetTransformHolderClassBit())) return;
  table->Insert(GetTransformMessageKind(), MessageHandlerTable::DefaultPriority, &HandleTransformMessage);
  table->Insert(GetTransformUpdateMessageKind(), kUpdatePriority, &HandleTransformUpdate);
}

CompositeObject* ObjectOfEntity(const Entity* entity) {
  if (entity == nullptr) return nullptr;
  for (int32_t i = 0; i < entity->ComponentCount(); ++i) {
    if (auto* link = dynamic_cast<TransformHolder::HolderComponent*>(entity->ComponentAt(i))) {
      if (link->holder != nullptr) return link->holder->Owner();
    }
  }
  return nullptr;
}

}  // namespace engine
