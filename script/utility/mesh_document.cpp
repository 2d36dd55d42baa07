/*
 * Converts mesh geometry to and from documents in two layouts, for both the node tree and the
 * member document. The presence of an older key picks the layout: the stored one runs through the
 * record field list, the older one through templates that take the document kind as a format
 * class. An older document is built in a local geometry, checked, and moved to the caller only
 * when complete. Writing produces the stored layout alone.
 */
#include "script/utility/mesh_document.h"

#include <initializer_list>

#include "script/utility/mesh_descriptor.h"
#include "script/values/script_vector.h"

namespace script {

using engine::DocumentArray;
using engine::DocumentNode;
using engine::DocumentTable;
using engine::MemberDocument;

namespace {

// The older form's keys (its vertex, edge and UV keys are the stored form's).
constexpr const char* kVertices = kKeyVertices;
constexpr const char* kEdges = kKeyEdges;
// This key and "texture" mark a document as older. Giving either name to a stored member would
// send new documents to the older reader.
constexpr const char* kTriangles = "triangles";
constexpr const char* kUvs = kKeyUvs;
constexpr const char* kTexture = "texture";
// Written by MeshToDocument; the readers below do not ask for it.
constexpr const char* kColour = "colour";

// How the writers and readers reach one format: numbers, arrays of them and
// the arrays under a key.
struct NodeFormat {
  using Array = DocumentArray;
  static DocumentNode Number(float v) { return DocumentNode::FromFloat(v); }
  static DocumentNode Number(int32_t v) { return DocumentNode::FromInt(v); }
  template <class T>
  static DocumentNode List(std::initializer_list<T> values) {
    DocumentArray array;
    array.SetEmpty();
    for (T v : values) array.Append(Number(v));
    return array.ToNode();
  }
  // ReadArray's only test before counting is IsArray, so a key that holds no array must come out
  // here as a null handle.
  static Array Under(const DocumentTable& table, const char* key) { return table.GetChild(key).GetArray(); }
  static bool IsArray(const Array& a) { return !a.IsNull(); }
  static int32_t Count(const Array& a) { return a.GetCount(); }
  static Array At(const Array& a, int32_t i) { return a.GetElement(i).GetArray(); }
  static bool Read(const Array& a, int32_t i, float* out) { return a.GetElement(i).ReadFloat(*out); }
  static bool Read(const Array& a, int32_t i, int32_t* out) { return a.GetElement(i).ReadInt(*out); }
};

// The same operations over member pointers, where null stands for a missing value; IsArray
// therefore tests for null before it asks for the type.
struct MemberFormat {
  using Array = const MemberDocument*;
  static Array Under(const MemberDocument* object, const char* key) { return MemberDocument::GetMember(object, key); }
  static bool IsArray(Array a) { return a != nullptr && MemberDocument::GetType(a) == engine::MemberType::Array; }
  static int32_t Count(Array a) {
    // The size is capped before it is narrowed. A size of 4294967299 cast directly would become 3
    // and pass for a vertex; capped, it becomes 1048577, which matches no element length and is
    // over the array limit.
    const size_t size = MemberDocument::GetSize(a);
    return size > static_cast<size_t>(kMaxMeshDocumentElements) ? kMaxMeshDocumentElements + 1
                                                                 : static_cast<int32_t>(size);
  }
  static Array At(Array a, int32_t i) { return MemberDocument::GetElement(a, static_cast<size_t>(i)); }
  static bool Read(Array a, int32_t i, float* out) { return MemberDocument::ReadFloat(At(a, i), *out); }
  static bool Read(Array a, int32_t i, int32_t* out) { return MemberDocument::ReadInt(At(a, i), *out); }
};

// The elements under `key`, each an array of exactly N numbers; false for
// anything else or too many elements.
template <class F, int N, class T, class Source, class Read>
bool ReadArray(const Source& source, const char* key, std::vector<T>* out, Read read) {
  const typename F::Array array = F::Under(source, key);
  if (!F::IsArray(array)) return false;
  const int32_t count = F::Count(array);
  // Checked before the reserve, so an oversized count is refused without allocating for it.
  if (count < 0 || count > kMaxMeshDocumentElements) return false;
  out->clear();
  out->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const typename F::Array element = F::At(array, i);
    // The length must match exactly: a vertex of two or four numbers fails the whole document, and
    // nothing is padded or cut.
    if (!F::IsArray(element) || F::Count(element) != N) return false;
    T item{};
    if (!read(element, &item)) return false;
    out->push_back(item);
  }
  return true;
}

template <class F, class Source>
bool ReadGeometry(const Source& source, MeshGeometry* out) {
  // Fills `n` consecutive values from the given address. Vertices, edges and UVs pass the address
  // of their first member, so those members must stay adjacent, of one type and in document order.
  auto numbers = [](const typename F::Array& a, auto* values, int n) {
    for (int k = 0; k < n; ++k)
      if (!F::Read(a, k, &values[k])) return false;
    return true;
  };
  // Everything is read into this local, since ReadArray can fail with a vector half filled; the
  // caller's geometry is replaced only at the end.
  MeshGeometry g;
  if (!ReadArray<F, 3>(source, kVertices, &g.vertices,
                       [&](const typename F::Array& a, engine::Float3* v) { return numbers(a, &v->x, 3); }) ||
      !ReadArray<F, 2>(source, kEdges, &g.edges,
                       [&](const typename F::Array& a, MeshEdge* e) { return numbers(a, &e->a, 2); }) ||
      !ReadArray<F, 6>(source, kTriangles, &g.triangles,
                       [&](const typename F::Array& a, MeshTriangle* t) {
                         // Three edge indices come first, then three UV indices. The row {0, 1, 2,
                         // -1, -1, -1} gives e = 0, 1, 2 and uv = -1 three times; at k = 1 the
                         // values are v[1] and v[4].
                         int32_t v[6];
                         if (!numbers(a, v, 6)) return false;
                         for (int k = 0; k < 3; ++k) {
                           t->e[k] = v[k];
                           t->uv[k] = v[k + 3];
                         }
                         return true;
                       }) ||
      !ReadArray<F, 2>(source, kUvs, &g.uvs,
                       [&](const typename F::Array& a, MeshUv* uv) { return numbers(a, &uv->x, 2); }))
    return false;
  // Has to wait for all four arrays, because edges point into the vertices and triangles into the
  // edges and UVs.
  if (!MeshGeometryIsConsistent(g)) return false;
  *out = std::move(g);
  return true;
}

bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

// Tests ranges only, not whether a triangle's three edges meet. With 4 vertices an edge {3, 4}
// fails, as index 4 is past the end. A UV index may be -1, an edge index may not. Empty geometry
// passes.
bool MeshGeometryIsConsistent(const MeshGeometry& g) {
  for (const MeshEdge& e : g.edges)
    if (!InRange(e.a, g.vertices.size()) || !InRange(e.b, g.vertices.size())) return false;
  for (const MeshTriangle& t : g.triangles)
    for (int k = 0; k < 3; ++k)
      if (!InRange(t.e[k], g.edges.size()) || (t.uv[k] != -1 && !InRange(t.uv[k], g.uvs.size()))) return false;
  return true;
}

// One of the two keys is enough. A document with "texture" but no "triangles" counts as older and
// is then refused, since that reader requires all four arrays.
bool IsOlderMeshDocument(const DocumentTable& table) {
  return table.GetChild(kTriangles).HasValue() || table.GetChild(kTexture).HasValue();
}

bool IsOlderMeshDocument(const MemberDocument* object) {
  return engine::IsPresentMember(MemberDocument::GetMember(object, kTriangles)) ||
         engine::IsPresentMember(MemberDocument::GetMember(object, kTexture));
}

void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, DocumentTable* table) {
  engine::EngineString reference(texture);
  // The form wants mutable pointers because it also serves reading; the cast holds only while
  // writing leaves the geometry unchanged. The name is copied above because the form points at an
  // EngineString, not a view.
  const MeshStoredForm form{const_cast<MeshGeometry*>(&geometry), &reference};
  engine::WriteFieldsToTable(form, *table);
}

void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, MemberDocument* object) {
  engine::EngineString reference(texture);
  const MeshStoredForm form{const_cast<MeshGeometry*>(&geometry), &reference};
  engine::WriteFieldsToObject(form, *object);
}

DocumentTable MeshToDocument(const EditableMesh& mesh) {
  // Held until the document is complete, so a geometry copy made under the same lock cannot fall
  // between two of the arrays.
  engine::MutexLock guard(mesh.Lock());
  DocumentTable table;
  const MeshDescriptor* descriptor = mesh.Descriptor();
  WriteMeshGeometry(mesh.Geometry(), descriptor != nullptr ? descriptor->textureName.View() : "", &table);
  // Starts at zero, so the entry has defined values even if the colour read fills in nothing.
  float rgba[4] = {0, 0, 0, 0};
  engine::ReadScriptColour(mesh.fillColour, rgba);
  // Alpha moves to the front: rgba {0.2, 0.4, 0.6, 1} is stored as {1, 0.2, 0.4, 0.6}.
  table.SetChild(kColour, NodeFormat::List<float>({rgba[3], rgba[0], rgba[1], rgba[2]}));
  return table;
}

// True for the stored form says nothing about its indices. Run MeshGeometryIsConsistent before
// such geometry reaches a mesh, as the descriptor setters do.
bool ReadMeshDocument(const DocumentTable& table, MeshGeometry* geometry, engine::EngineString* texture) {
  if (!IsOlderMeshDocument(table)) {
    // The field list dereferences the name pointer, so a caller that passes null still needs a
    // string for it to fill.
    engine::EngineString ignored;
    MeshStoredForm form{geometry, texture != nullptr ? texture : &ignored};
    engine::ReadFieldsFromTable(form, table);
    return true;
  }
  if (!ReadGeometry<NodeFormat>(table, geometry)) return false;
  // Set only after the geometry has been accepted, so a refused document leaves the name untouched
  // too.
  if (texture != nullptr) *texture = table.GetString(kTexture);
  return true;
}

bool ReadMeshDocument(const MemberDocument* object, MeshGeometry* geometry, engine::EngineString* texture) {
  // A null or a value that is not an object is refused here, before any key is looked up in it.
  if (object == nullptr || MemberDocument::GetType(object) != engine::MemberType::Object) return false;
  if (!IsOlderMeshDocument(object)) {
    engine::EngineString ignored;
    MeshStoredForm form{geometry, texture != nullptr ? texture : &ignored};
    engine::ReadFieldsFromObject(form, object);
    return true;
  }
  if (!ReadGeometry<MemberFormat>(object, geometry)) return false;
  if (texture != nullptr) *texture = MemberDocument::GetString(MemberDocument::GetMember(object, kTexture));
  return true;
}

}  // namespace script
