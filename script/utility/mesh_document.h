#pragma once
// The stored form of an editable mesh's geometry: the vertex, edge, face and
// texture coordinate arrays of element records (mesh_records.h) and the
// reference name (the texture the mesh is drawn with), the same members in
// the node tree, the member document and the tagged stream. The mesh's own
// document adds the fill colour as {a, r, g, b}.
//
// Reading follows the record scheme: arrays merge (an array resizes and is
// read element by element, a table appends its entries), a failed member
// ends the reading and keeps what was read. Documents of the older form (the
// four arrays of number arrays under "vertices", "edges", "triangles" and
// "uvs", the name under "texture") still read, whole or not at all: counts
// bounded and every index inside its array.
#include <cstdint>

#include "core/objects/record_io.h"
#include "engine/document/document_node.h"
#include "engine/document/member_document.h"
#include "script/utility/editable_mesh.h"

namespace script {

// Document keys of the stored members.
inline constexpr const char* kKeyVertices = "vertices";
inline constexpr const char* kKeyEdges = "edges";
inline constexpr const char* kKeyFaces = "faces";
inline constexpr const char* kKeyUvs = "uvs";
inline constexpr const char* kKeyReference = "reference";

// The stored members over a geometry and a reference name.
struct MeshStoredForm {
  MeshGeometry* geometry;
  engine::EngineString* reference;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v(kKeyVertices, self.geometry->vertices);
    v(kKeyEdges, self.geometry->edges);
    v(kKeyFaces, self.geometry->triangles);
    v(kKeyUvs, self.geometry->uvs);
    v(kKeyReference, *self.reference);
  }
};

// Whether a table or object holds the older form.
bool IsOlderMeshDocument(const engine::DocumentTable& table);
bool IsOlderMeshDocument(const engine::MemberDocument* object);

// The most elements of one kind a mesh document may hold.
inline constexpr int32_t kMaxMeshDocumentElements = 1 << 20;

engine::DocumentTable MeshToDocument(const EditableMesh& mesh);
// The four arrays and the reference name into a table or an object.
void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, engine::DocumentTable* table);
void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, engine::MemberDocument* object);
// Either form. The older one: false (out untouched) for a malformed or
// oversized document or an index outside its array. The stored form reads
// as the record scheme does (true); `texture` may be null.
bool ReadMeshDocument(const engine::DocumentTable& table, MeshGeometry* geometry, engine::EngineString* texture);
bool ReadMeshDocument(const engine::MemberDocument* object, MeshGeometry* geometry, engine::EngineString* texture);
// False for geometry whose edges, triangles or UV indices name elements
// outside their arrays.
bool MeshGeometryIsConsistent(const MeshGeometry& geometry);

}  // namespace script
