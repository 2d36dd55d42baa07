#pragma once
// The document form of an editable mesh: a table of the vertex, edge,
// triangle and UV arrays (each element an array of numbers), the texture
// name of the mesh's descriptor and the fill colour as {a, r, g, b}. The
// same keys serve the member-document form of mesh descriptors. Readers take
// documents from outside: counts are bounded and every index must lie inside
// its array, else nothing is read.
#include <cstdint>

#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "script/utility/editable_mesh.h"

namespace script {

// The most elements of one kind a mesh document may hold.
inline constexpr int32_t kMaxMeshDocumentElements = 1 << 20;

engine::DocumentTable MeshToDocument(const EditableMesh& mesh);
// The four arrays and the texture name into a table or an object.
void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, engine::DocumentTable* table);
void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, engine::MemberDocument* object);
// False (out untouched) for a malformed or oversized document or an index
// outside its array.
bool ReadMeshDocument(const engine::DocumentTable& table, MeshGeometry* geometry, engine::EngineString* texture);
bool ReadMeshDocument(const engine::MemberDocument* object, MeshGeometry* geometry, engine::EngineString* texture);
// False for geometry whose edges, triangles or UV indices name elements
// outside their arrays.
bool MeshGeometryIsConsistent(const MeshGeometry& geometry);

}  // namespace script
