#include "script/utility/mesh_document.h"

#include <initializer_list>

#include "script/utility/mesh_descriptor.h"
#include "script/values/script_vector.h"

namespace script {

using engine::DocumentArray;
using engine::DocumentNode;
using engine::DocumentTable;

namespace {

constexpr const char* kVertices = "vertices";
constexpr const char* kEdges = "edges";
constexpr const char* kTriangles = "triangles";
constexpr const char* kUvs = "uvs";
constexpr const char* kTexture = "texture";
constexpr const char* kColour = "colour";

DocumentNode Floats(std::initializer_list<float> values) {
  DocumentArray array;
  array.SetEmpty();
  for (float v : values) array.Append(DocumentNode::FromFloat(v));
  return array.ToNode();
}
DocumentNode Ints(std::initializer_list<int32_t> values) {
  DocumentArray array;
  array.SetEmpty();
  for (int32_t v : values) array.Append(DocumentNode::FromInt(v));
  return array.ToNode();
}

template <class T, class Write>
DocumentNode ArrayOf(const std::vector<T>& items, Write write) {
  DocumentArray array;
  array.SetEmpty();
  for (const T& item : items) array.Append(write(item));
  return array.ToNode();
}

// The elements under `key`, each an array of exactly N numbers read by
// `read`; false for anything else or too many elements.
template <int N, class T, class Read>
bool ReadArray(const DocumentTable& table, const char* key, std::vector<T>* out, Read read) {
  const DocumentArray array = table.GetChild(key).GetArray();
  if (array.IsNull()) return false;
  const int32_t count = array.GetCount();
  if (count < 0 || count > kMaxMeshDocumentElements) return false;
  out->clear();
  out->reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    const DocumentArray element = array.GetElement(i).GetArray();
    if (element.IsNull() || element.GetCount() != N) return false;
    T item{};
    if (!read(element, &item)) return false;
    out->push_back(item);
  }
  return true;
}

bool InRange(int32_t index, size_t count) { return index >= 0 && static_cast<size_t>(index) < count; }

}  // namespace

DocumentTable MeshToDocument(const EditableMesh& mesh) {
  engine::MutexLock guard(mesh.Lock());
  const MeshGeometry& g = mesh.Geometry();
  DocumentTable table;
  table.SetChild(kVertices, ArrayOf(g.vertices, [](const engine::Float3& v) { return Floats({v.x, v.y, v.z}); }));
  table.SetChild(kEdges, ArrayOf(g.edges, [](const MeshEdge& e) { return Ints({e.a, e.b}); }));
  table.SetChild(kTriangles, ArrayOf(g.triangles, [](const MeshTriangle& t) {
                   return Ints({t.e[0], t.e[1], t.e[2], t.uv[0], t.uv[1], t.uv[2]});
                 }));
  table.SetChild(kUvs, ArrayOf(g.uvs, [](const MeshUv& uv) { return Floats({uv.u, uv.v}); }));
  const MeshDescriptor* descriptor = mesh.Descriptor();
  table.SetChild(kTexture, DocumentNode::FromString(descriptor != nullptr ? descriptor->textureName.View() : ""));
  float rgba[4] = {0, 0, 0, 0};
  engine::ReadScriptColour(mesh.fillColour, rgba);
  table.SetChild(kColour, Floats({rgba[3], rgba[0], rgba[1], rgba[2]}));
  return table;
}

bool ReadMeshDocument(const DocumentTable& table, MeshGeometry* geometry, engine::EngineString* texture) {
  auto floats = [](const DocumentArray& a, float* out, int n) {
    for (int k = 0; k < n; ++k)
      if (!a.GetElement(k).ReadFloat(out[k])) return false;
    return true;
  };
  auto ints = [](const DocumentArray& a, int32_t* out, int n) {
    for (int k = 0; k < n; ++k)
      if (!a.GetElement(k).ReadInt(out[k])) return false;
    return true;
  };
  MeshGeometry g;
  if (!ReadArray<3>(table, kVertices, &g.vertices,
                    [&](const DocumentArray& a, engine::Float3* v) { return floats(a, &v->x, 3); }) ||
      !ReadArray<2>(table, kEdges, &g.edges, [&](const DocumentArray& a, MeshEdge* e) { return ints(a, &e->a, 2); }) ||
      !ReadArray<6>(table, kTriangles, &g.triangles,
                    [&](const DocumentArray& a, MeshTriangle* t) {
                      int32_t v[6];
                      if (!ints(a, v, 6)) return false;
                      for (int k = 0; k < 3; ++k) {
                        t->e[k] = v[k];
                        t->uv[k] = v[k + 3];
                      }
                      return true;
                    }) ||
      !ReadArray<2>(table, kUvs, &g.uvs, [&](const DocumentArray& a, MeshUv* uv) { return floats(a, &uv->u, 2); }))
    return false;
  for (const MeshEdge& e : g.edges)
    if (!InRange(e.a, g.vertices.size()) || !InRange(e.b, g.vertices.size())) return false;
  for (const MeshTriangle& t : g.triangles)
    for (int k = 0; k < 3; ++k)
      if (!InRange(t.e[k], g.edges.size()) || (t.uv[k] != -1 && !InRange(t.uv[k], g.uvs.size()))) return false;
  *geometry = std::move(g);
  if (texture != nullptr) *texture = table.GetString(kTexture);
  return true;
}

}  // namespace script
