#pragma once
// Mesh descriptors: the data form of an editable mesh's geometry and the
// texture it is drawn with. A mesh holds a count on the descriptor it was
// loaded from.
#include "core/reflection/descriptor.h"
#include "engine/string.h"
#include "script/utility/editable_mesh.h"

namespace script {

class MeshDescriptor : public engine::DescriptorBase {
 public:
  MeshGeometry geometry;
  engine::EngineString textureName;
};

// A new descriptor (count 1); null when memory runs out.
MeshDescriptor* CreateMeshDescriptor();
// The base part, then (unless both are the same object) the four arrays,
// then the texture name. False when the base part could not be copied.
bool CopyMeshDescriptor(MeshDescriptor* to, const MeshDescriptor* from);

}  // namespace script
