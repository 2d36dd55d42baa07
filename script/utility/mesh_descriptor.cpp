#include "script/utility/mesh_descriptor.h"


namespace script {

MeshDescriptor* CreateMeshDescriptor() { return new MeshDescriptor(); }

bool CopyMeshDescriptor(MeshDescriptor* to, const MeshDescriptor* from) {
  if (to == nullptr || from == nullptr) return false;
  const bool base = engine::DescriptorBase::CopyFrom(to, from);
  if (to != from) to->geometry = from->geometry;
  to->textureName = from->textureName;
  return base;
}

void EditableMesh::SetDescriptor(MeshDescriptor* descriptor) {
  descriptor_.Assign(descriptor);
  if (descriptor != nullptr) AssignGeometry(descriptor->geometry);
}

const MeshDescriptor* EditableMesh::Descriptor() const { return static_cast<const MeshDescriptor*>(descriptor_.Get()); }

}  // namespace script
