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

constexpr const char* kVertices = "vertices";
constexpr const char* kEdges = "edges";
constexpr const char* kTriangles = "triangles";
constexpr const char* kUvs = "uvs";
constexpr const char* kTexture = "texture";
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
  static Array Under(const DocumentTable& table, const char* key) { return table.GetChild(key).GetArray(); }
  static bool IsArray(const Array& a) { return !a.IsNull(); }
  static int32_t Count(const Array& a) { return a.GetCount(); }
  static Array At(const Array& a, int32_t i) { return a.GetElement(i).GetArray(); }
  static bool Read(const Array& a, int32_t i, float* out) { return a.GetElement(i).ReadFloat(*out); }
  static bool Read(const Array& a, int32_t i, int32_t* out) { return a.GetElement(i).ReadInt(*out); }
};

struct MemberFormat {
  using Array = const MemberDocument*;
  static MemberDocument Number(float v) { return MemberDocument::FromNumber(v); }
  static MemberDocument Number(int32_t v) { return MemberDocument::FromInt(v); }
  template <class T>
  static MemberDocument List(std::initializer_list<T> values) {
    MemberDocument array = MemberDocument::NewArray();
    for (T v : values) MemberDocument::Append(&array, Number(v));
    return array;
  }
  static Array Under(const MemberDocument* object, const char* key) { return MemberDocument::GetMember(object, key); }
  static bool IsArray(Array a) { return a != nullptr && MemberDocument::GetType(a) == engine::MemberType::Array; }
  static int32_t Count(Array a) {
    const size_t size = MemberDocument::GetSize(a);
    return size > static_cast<size_t>(kMaxMeshDocumentElements) ? kMaxMeshDocumentElements + 1
                                                                 : static_cast<int32_t>(size);
  }
  static Array At(Array a, int32_t i) { return MemberDocument::GetElement(a, static_cast<size_t>(i)); }
  static bool Read(Array a, int32_t i, float* out) { return MemberDocument::ReadFloat(At(a, i), *out); }
  static bool Read(Array a, int32_t i, int32_t* out) { return MemberDocument::ReadInt(At(a, i), *out); }
};

// The elements of one array, each written by `write` into a list.
template <class F, class T, class Write>
auto ListOf(const std::vector<T>& items, Write write) {
  if constexpr (std::is_same_v<F, NodeFormat>) {
    DocumentArray array;
    array.SetEmpty();
    for (const T& item : items) array.Append(write(item));
    return array.ToNode();
  } else {
    MemberDocument array = MemberDocument::NewArray();
    for (const T& item : items) MemberDocument::Append(&array, write(item));
    return array;
  }
}

template <class F, class Put>
void WriteGeometry(const MeshGeometry& g, Put put) {
  put(kVertices, ListOf<F>(g.vertices, [](const engine::Float3& v) { return F::template List<float>({v.x, v.y, v.z}); }));
  put(kEdges, ListOf<F>(g.edges, [](const MeshEdge& e) { return F::template List<int32_t>({e.a, e.b}); }));
  put(kTriangles, ListOf<F>(g.triangles, [](const MeshTriangle& t) {
        return F::template List<int32_t>({t.e[0], t.e[1], t.e[2], t.uv[0], t.uv[1], t.uv[2]});
      }));
  put(kUvs, ListOf<F>(g.uvs, [](const MeshUv& uv) { return F::template List<float>({uv.u, uv.v}); }));
}

// The elements under `key`, each an array of exactly N numbers; false for
// anything else or too many elements.
template <class F, int N, class T, class Source, class Read>
bool ReadArray(const Source& source, const char* key, std::vector<T>* out, Read read) {
  const typename F::Array array = F::Under(source, key);
  if (!F::IsArray(array)) return false;
  const int32_t count = F::Count(array);
  if (count < 0 || count > kMaxMeshDocumentElements) return false;
  out->clear();
  out->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const typename F::Array element = F::At(array, i);
    if (!F::IsArray(element) || F::Count(element) != N) return false;
    T item{};
    if (!read(element, &item)) return false;
    out->push_back(item);
  }
  return true;
}

template <class F, class Source>
bool ReadGeometry(const Source& source, MeshGeometry* out) {
  auto numbers = [](const typename F::Array& a, auto* values, int n) {
    for (int k = 0; k < n; ++k)
      if (!F::Read(a, k, &values[k])) return false;
    return true;
  };
  MeshGeometry g;
  if (!ReadArray<F, 3>(source, kVertices, &g.vertices,
                       [&](const typename F::Array& a, engine::Float3* v) { return numbers(a, &v->x, 3); }) ||
      !ReadArray<F, 2>(source, kEdges, &g.edges,
                       [&](const typename F::Array& a, MeshEdge* e) { return numbers(a, &e->a, 2); }) ||
      !ReadArray<F, 6>(source, kTriangles, &g.triangles,
                       [&](const typename F::Array& a, MeshTriangle* t) {
                         int32_t v[6];
                         if (!numbers(a, v, 6)) return false;
                         for (int k = 0; k < 3; ++k) {
                           t->e[k] = v[k];
                           t->uv[k] = v[k + 3];
                         }
                         return true;
                       }) ||
      !ReadArray<F, 2>(source, kUvs, &g.uvs,
                       [&](const typename F::Array& a, MeshUv* uv) { return numbers(a, &uv->u, 2); }))
    return false;
  if (!MeshGeometryIsConsistent(g)) return false;
  *out = std::move(g);
  return true;
}

bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

bool MeshGeometryIsConsistent(const MeshGeometry& g) {
  for (const MeshEdge& e : g.edges)
    if (!InRange(e.a, g.vertices.size()) || !InRange(e.b, g.vertices.size())) return false;
  for (const MeshTriangle& t : g.triangles)
    for (int k = 0; k < 3; ++k)
      if (!InRange(t.e[k], g.edges.size()) || (t.uv[k] != -1 && !InRange(t.uv[k], g.uvs.size()))) return false;
  return true;
}

void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, DocumentTable* table) {
  WriteGeometry<NodeFormat>(geometry, [&](const char* key, DocumentNode&& node) { table->SetChild(key, std::move(node)); });
  table->SetChild(kTexture, DocumentNode::FromString(texture));
}

void WriteMeshGeometry(const MeshGeometry& geometry, std::string_view texture, MemberDocument* object) {
  if (MemberDocument::GetType(object) != engine::MemberType::Object) *object = MemberDocument::NewObject();
  WriteGeometry<MemberFormat>(geometry, [&](const char* key, MemberDocument&& value) {
    MemberDocument::SetMember(object, key, std::move(value));
  });
  MemberDocument::SetMember(object, kTexture, MemberDocument::FromString(texture));
}

DocumentTable MeshToDocument(const EditableMesh& mesh) {
  engine::MutexLock guard(mesh.Lock());
  DocumentTable table;
  const MeshDescriptor* descriptor = mesh.Descriptor();
  WriteMeshGeometry(mesh.Geometry(), descriptor != nullptr ? descriptor->textureName.View() : "", &table);
  float rgba[4] = {0, 0, 0, 0};
  engine::ReadScriptColour(mesh.fillColour, rgba);
  table.SetChild(kColour, NodeFormat::List<float>({rgba[3], rgba[0], rgba[1], rgba[2]}));
  return table;
}

bool ReadMeshDocument(const DocumentTable& table, MeshGeometry* geometry, engine::EngineString* texture) {
  if (!ReadGeometry<NodeFormat>(table, geometry)) return false;
  if (texture != nullptr) *texture = table.GetString(kTexture);
  return true;
}

bool ReadMeshDocument(const MemberDocument* object, MeshGeometry* geometry, engine::EngineString* texture) {
  if (object == nullptr || MemberDocument::GetType(object) != engine::MemberType::Object) return false;
  if (!ReadGeometry<MemberFormat>(object, geometry)) return false;
  if (texture != nullptr) *texture = MemberDocument::GetString(MemberDocument::GetMember(object, kTexture));
  return true;
}

}  // namespace script
