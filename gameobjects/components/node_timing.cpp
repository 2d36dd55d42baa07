#include "gameobjects/components/node_timing.h"

#include "core/objects/object_registries.h"

namespace engine {

namespace {
TypeKey g_nodeTimingKey;
}  // namespace

NodeTimingComponentDescriptor::~NodeTimingComponentDescriptor() = default;

bool NodeTimingComponentDescriptor::CopyFrom(const NodeTimingComponentDescriptor& from) {
  if (&from == this) return true;
  if (!ComponentDescriptor::CopyFrom(from)) return false;
  fieldValues = from.fieldValues;
  return true;
}

NodeTimingComponent::~NodeTimingComponent() = default;

TypeKey* GetNodeTimingComponentKey() { return &g_nodeTimingKey; }
const TypeKey* GetNodeTimingParentKey() { return GetModelObjectTypeKey(); }

DescriptorBase* NewNodeTimingDescriptor() { return new NodeTimingComponentDescriptor; }

bool CopyNodeTimingDescriptor(DescriptorBase* to, const DescriptorBase* from) {
  auto* target = dynamic_cast<NodeTimingComponentDescriptor*>(to);
  const auto* source = dynamic_cast<const NodeTimingComponentDescriptor*>(from);
  return target != nullptr && source != nullptr && target->CopyFrom(*source);
}

void* NewNodeTimingComponent(const DescriptorBase*) { return new NodeTimingComponent; }

}  // namespace engine
