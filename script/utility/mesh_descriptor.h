#pragma once
// Mesh descriptors (editable mesh records): the stored form of an editable
// mesh's geometry and the texture it is drawn with (its reference), a
// reflected record in the node tree, the member document and the tagged
// stream (mesh_document.h). In the stream: the type id 0x5ecf3a75, then per
// array a u32 count and the elements, each led by its tag, then the
// reference name. A mesh holds a count on the descriptor it was loaded
// from.
//
// The mesh module declares the descriptor type in the UI class descriptor,
// which lives above this folder: the module reaches it through a getter the
// UI side installs, and the emitter-shape type key, the parent of the
// descriptor's type key, through another.
#include <string_view>

#include "core/objects/object_types.h"
#include "engine/string.h"
#include "script/utility/editable_mesh.h"

namespace script {

class MeshDescriptor : public engine::RecordDescriptor {
 public:
  static constexpr uint32_t Tag = 0x5ecf3a75u;

  const char* GetTypeName() const override;
  bool IsTypeNamed(std::string_view name) const override;
  // The readers keep what they read up to a failure (the binary one then
  // answers false; a count the stream cannot hold fails before any array
  // changes). A document of the older form reads whole or not at all (a
  // malformed one raises the document failure flag).
  void ReadNode(const engine::DocumentNode& node) override;
  void WriteNode(engine::DocumentNode& out) const override;
  void ReadMember(const engine::MemberDocument* value) override;
  void WriteMember(engine::MemberDocument& out) const override;
  void WriteBinary(engine::TaggedBinaryWriter& writer) const override;
  bool ReadBinary(engine::TaggedBinaryReader& reader) override;
  // Reads a u32: whether it is the type id.
  static bool HasBinaryType(engine::TaggedBinaryReader& reader);

  MeshGeometry geometry;
  engine::EngineString textureName;  // the reference: only its name is stored
};
// The stored record's name of the descriptor.
using EditableMeshRecord = MeshDescriptor;

// The name and category the descriptor type is declared under.
inline constexpr const char* kMeshDescriptorTypeName = "MeshDescriptor";
inline constexpr const char* kMeshDescriptorCategory = engine::NoneTypeName;

// A new descriptor (count 1); null when memory runs out.
MeshDescriptor* CreateMeshDescriptor();
// The record header, then (unless both are the same object) the four
// arrays, then the texture name. False when either is null.
bool CopyMeshDescriptor(MeshDescriptor* to, const MeshDescriptor* from);
// The same as the type record's callables (false, nothing copied, when a
// record is not a mesh descriptor).
engine::RecordDescriptor* CreateMeshDescriptorRecord();
bool CopyMeshDescriptorRecord(engine::RecordDescriptor* to, const engine::RecordDescriptor* from);

// A type record named `name` with the create and copy callables above,
// flag bytes 0 := 1 and 2 := 0 and the category, inserted into the
// registry's name-sorted list. When the name is listed nothing is made and
// the listed record is returned. Null when memory runs out or the registry
// is null.
engine::MemberDesc* AddMeshDescriptorMember(engine::TypeRecordRegistry* registry, std::string_view name,
                                            std::string_view category);
engine::MemberDesc* AddDefaultMeshDescriptorMember(engine::TypeRecordRegistry* registry);
// Points an existing type record's create and copy callables at the mesh
// descriptor's.
void SetMeshDescriptorCallables(engine::MemberDesc* member);

// Registers `key` unless it is set: under the emitter-shape type key when
// that key is set, else without parent.
void EnsureTypeKeyUnderEmitterShapes(engine::TypeKey* key);
// The descriptor type's own key, registered that way on first use.
engine::TypeKey* GetMeshDescriptorTypeKey();

// Installed from above this folder (null: none).
using UiClassDescGetter = engine::TypeRecordRegistry* (*)();
void SetUiClassDescGetter(UiClassDescGetter getter);
engine::TypeRecordRegistry* GetMeshUiClassDesc();
using EmitterShapeKeyGetter = engine::TypeKey* (*)();
void SetEmitterShapeKeyGetter(EmitterShapeKeyGetter getter);

}  // namespace script
