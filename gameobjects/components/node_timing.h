#pragma once
// The node timing component's descriptor and component as the module
// registers them: the descriptor type in the module class descriptor, its
// key under the model object's key (the component is a model component),
// and the component its instance factory makes. What the component does
// with a model's nodes is built on these.
#include "core/objects/object_part.h"
#include "core/reflection/type_key.h"
#include "gameobjects/object_type.h"

namespace engine {

inline constexpr const char* NodeTimingDescriptorClassName = "NodeTimingComponentDescriptor";

class NodeTimingComponentDescriptor : public GameComponentDescriptor {
 public:
  NodeTimingComponentDescriptor() noexcept = default;
  ~NodeTimingComponentDescriptor() override;

  bool CopyFrom(const NodeTimingComponentDescriptor& from);
};

class NodeTimingComponent : public RefHolderBase {
 public:
  NodeTimingComponent() noexcept = default;
  ~NodeTimingComponent() override;

  float duration = 0.0f;
  // A time on the scene clock, or -1 when no timeout is armed.
  float timeout = -1.0f;
};

// The descriptor type's key (not registered until the type is).
TypeKey* GetNodeTimingComponentKey();
// The key it is registered under.
const TypeKey* GetNodeTimingParentKey();

DescriptorBase* NewNodeTimingDescriptor();
bool CopyNodeTimingDescriptor(DescriptorBase* to, const DescriptorBase* from);
void* NewNodeTimingComponent(const DescriptorBase* descriptor);

}  // namespace engine
