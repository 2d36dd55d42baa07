#pragma once
// The emitter-shape module's own type keys, which other modules file their
// keys under (the script library's mesh descriptor, the ribbon effects).
// Each is registered on first use under its parent (with no parent while the
// parent is not set).
#include "core/reflection/type_key.h"

namespace engine {

TypeKey* GetEmitterShapeTypeKey();
TypeKey* GetEmitterShapeGroupKey();
TypeKey* GetEmitterShapeGroupMemberKey();
TypeKey* GetEmitterShapeKeyA();
TypeKey* GetEmitterShapeKeyB();

}  // namespace engine
