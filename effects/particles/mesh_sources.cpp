/*
 * Builds flat arrays of triangle corners from a model's mesh nodes and caches them by name for
 * drawing mesh particles. MeshSource::Load takes a registered model or else reads one from the
 * scene, gives each mesh node an equal block, and publishes a draw record in the shared table
 * under the index it returns. The cached entry owns the arrays that the record points into, until
 * ReleaseAll. Nothing here takes a lock, so calls must not overlap.
 */
#include "effects/particles/mesh_sources.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/scene/mesh_streams.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "effects/particles/draw_submission.h"
#include "engine/log.h"
#include "platform/render/texture_register.h"

namespace engine {

namespace {

constinit LogSite g_emptyName(5, "particles", "a mesh source needs a model name");
constinit LogSite g_noModel(5, "particles", "mesh source model '{}' is not in the scene");
constinit LogSite g_badMaterial(5, "particles", "mesh source '{}': a node's material is untextured or not of kind 16");
constinit LogSite g_otherTexture(5, "particles", "mesh source '{}': a node's texture differs from the first node's");
constinit LogSite g_noTriangles(5, "particles", "mesh source model '{}' has no mesh node with triangles");

constexpr int32_t MeshParticleMaterialKind = 16;

// The models are not owned: each must stay alive until it is unregistered or replaced.
std::vector<const MeshSourceModel*>& Models() {
  static std::vector<const MeshSourceModel*> models;
  return models;
}
int32_t g_lookups = 0;

// The draw record points into the source's arrays, and the shared table points at the draw record.
// Entries are therefore held by unique_ptr, so that growth of the list does not move them.
struct SourceEntry {
  MeshSource source;
  ParticleMeshSource draw;
};
std::vector<std::unique_ptr<SourceEntry>>& Sources() {
  static std::vector<std::unique_ptr<SourceEntry>> sources;
  return sources;
}

Float3 UnitOrUp(const Float3& v) {
  const float l2 = LengthSquared(v);
  // A zero vector, such as the face normal of a triangle without area, becomes straight up instead
  // of dividing by zero.
  return l2 < MeshSource::NormalEps2 ? Float3{0.0f, 1.0f, 0.0f} : v * (1.0f / std::sqrt(l2));
}

void PutCorner(std::vector<float>& out, size_t corner, const Float3& v, float w) {
  // Each corner takes four floats, so corner 5 fills floats 20 to 23. The array must already have
  // its full size.
  float* at = out.data() + corner * 4;
  at[0] = v.x;
  at[1] = v.y;
  at[2] = v.z;
  at[3] = w;
}

// The scene's node of a world model as a mesh source reads it: its mesh
// (the drawable streams with their normals and texture coordinates, else
// the node's triangles with face normals), its scale, and its first draw
// item's material (its kind, and the texture named after it, which the
// texture register holds when it is loaded).
void SceneNodeToSource(const SceneNode& node, MeshSourceNode* out) {
  const MeshStreams* streams = node.meshStreams.get();
  const bool streamed = streams != nullptr && streams->indices.size() >= 3;
  out->hasMesh = node.hasMesh && (streamed || node.meshTriangles.size() >= 3);
  if (!out->hasMesh) return;
  const Float3 axis{node.world.m[0][0], node.world.m[0][1], node.world.m[0][2]};
  // The length of the matrix's first row serves as the scale for all three axes; a row of (0, 0,
  // 2) gives 2 whatever the rotation. A zero length falls back to 1.
  const float scale = Length(axis);
  out->scale = scale > 0.0f ? scale : 1.0f;
  out->materialKind = 0;
  const SceneMaterial* material = node.items.empty() ? nullptr : node.items.front().material;
  if (material != nullptr && material->layers[0] != NoMaterialId) {
    // Without a library entry the kind stays 0, and Load then refuses the model.
    if (const MaterialEntry* entry = MaterialLibrary::Entry(material->layers[0] & MaterialIndexMask)) {
      out->materialKind = entry->kind;
      out->textures[0] = platform::GetTextureRegister()->FindTexture(entry->name.CStr());
    }
  }
  if (streamed) {
    // Rounds down to whole triangles: 11 indices give 9 corners.
    const size_t count = streams->indices.size() / 3 * 3;
    out->corners.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      const uint32_t index = streams->indices[i];
      // An index past the vertices is a broken stream: the corner is the
      // origin rather than a read outside it.
      const MeshVertex vertex = index < streams->vertices.size() ? streams->vertices[index] : MeshVertex{};
      out->corners.push_back(MeshSourceCorner{vertex.position, vertex.normal, {}, Float2{vertex.u, vertex.v}});
    }
    return;
  }
  const size_t corners = node.meshTriangles.size() / 3 * 3;
  out->corners.reserve(corners);
  for (size_t t = 0; t < corners; t += 3) {
    const Float3& a = node.meshTriangles[t];
    const Float3& b = node.meshTriangles[t + 1];
    const Float3& c = node.meshTriangles[t + 2];
    // Left unnormalised, as Load passes every normal through UnitOrUp.
    const Float3 normal = Cross(b - a, c - a);
    for (const Float3* p : {&a, &b, &c}) out->corners.push_back(MeshSourceCorner{*p, normal, {}, {}});
  }
}

// A world model of the scene by its name, its nodes depth first from its
// roots; false when the scene has no model of that name.
bool SceneModelSource(std::string_view name, MeshSourceModel* out) {
  Scene* scene = GetGlobalScene();
  ModelInstance* model = scene != nullptr ? scene->FindObject(name) : nullptr;
  if (model == nullptr) return false;
  out->name = EngineString(name);
  const SceneNodeTree& nodes = model->Nodes();
  std::vector<int32_t> stack;
  for (int32_t i = nodes.Count() - 1; i >= 0; --i) {
    // A node whose parent index leads to no node counts as a root. Roots are pushed last to first,
    // so the lowest index is popped first.
    if (nodes.At(i)->parent < 0 || nodes.At(nodes.At(i)->parent) == nullptr) stack.push_back(i);
  }
  // Bounded by the tree: each node is visited once.
  std::vector<uint8_t> seen(static_cast<size_t>(nodes.Count()), 0);
  while (!stack.empty()) {
    const int32_t at = stack.back();
    stack.pop_back();
    if (seen[static_cast<size_t>(at)] != 0) continue;
    seen[static_cast<size_t>(at)] = 1;
    const SceneNode& node = *nodes.At(at);
    out->nodes.emplace_back();
    SceneNodeToSource(node, &out->nodes.back());
    const std::vector<int32_t> children = nodes.ChildrenOf(node, seen.size());
    // Pushed in reverse so that the first child is popped next. The order matters: it decides each
    // node's variant number and which mesh node supplies the textures and colours.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return true;
}

}  // namespace

// Replacing a model does not change a source already loaded from it, since Load copies the data
// and returns the cached entry for a known name.
void RegisterMeshSourceModel(const MeshSourceModel* model) {
  if (model == nullptr) return;
  for (const MeshSourceModel*& existing : Models()) {
    if (existing->name == model->name.View()) {
      existing = model;
      return;
    }
  }
  Models().push_back(model);
}

void UnregisterMeshSourceModel(const MeshSourceModel* model) {
  auto& models = Models();
  models.erase(std::remove(models.begin(), models.end(), model), models.end());
}

const MeshSourceModel* FindMeshSourceModel(std::string_view name) {
  // Load gets here only when the name is not cached, so repeated loads of a cached source leave
  // this count alone.
  ++g_lookups;
  for (const MeshSourceModel* model : Models()) {
    if (model->name == name) return model;
  }
  return nullptr;
}

int32_t MeshSourceModelLookups() { return g_lookups; }

// Returns the source's index, or -1 on failure. Failures are not cached, so a later call with the
// same name tries again.
int32_t MeshSource::Load(std::string_view name) {
  if (name.empty()) {
    g_emptyName.Log();
    return -1;
  }
  auto& sources = Sources();
  for (size_t i = 0; i < sources.size(); ++i) {
    if (sources[i]->source.name == name) return static_cast<int32_t>(i);
  }
  // The models registered by name first, then the world's models in the
  // scene.
  const MeshSourceModel* model = FindMeshSourceModel(name);
  MeshSourceModel fromScene;
  // The scene copy lives only for this call, so whatever the entry needs is copied out of it
  // below.
  if (model == nullptr && SceneModelSource(name, &fromScene)) model = &fromScene;
  if (model == nullptr) {
    g_noModel.Log({name});
    return -1;
  }
  // n counts the mesh nodes and m is the largest triangle count among them. Nodes of 2 and 5
  // triangles give n = 2 and m = 5, hence 2 * 5 * 3 = 30 corners, or 120 floats in each array.
  int32_t n = 0;
  int32_t m = 0;
  for (const MeshSourceNode& node : model->nodes) {
    if (!node.hasMesh) continue;
    ++n;
    m = std::max(m, node.TriangleCount());
  }
  if (n == 0 || m == 0) {
    g_noTriangles.Log({name});
    return -1;
  }

  auto entry = std::make_unique<SourceEntry>();
  MeshSource& source = entry->source;
  const size_t corners = static_cast<size_t>(n) * static_cast<size_t>(m) * 3;
  source.positions.assign(corners * 4, 0.0f);
  source.normals.assign(corners * 4, 0.0f);
  source.tangents.assign(corners * 4, 0.0f);
  bool anyTangent = false;
  int32_t k = 0;
  for (const MeshSourceNode& node : model->nodes) {
    if (!node.hasMesh) continue;
    if (node.textures[0] == nullptr || node.materialKind != MeshParticleMaterialKind) {
      g_badMaterial.Log({name});
      return -1;  // the arrays go with the entry
    }
    if (k == 0) {
      for (int t = 0; t < 3; ++t) source.textures[t] = node.textures[t];
      for (int c = 0; c < 3; ++c) {
        // The lowest byte is the first channel: 0x0000ff80 gives about 0.5, 1 and 0. The top byte
        // is not read.
        const uint32_t rgba = node.colours[c];
        source.colours[c] = Float3{static_cast<float>(rgba & 0xffu) / 255.0f,
                                   static_cast<float>((rgba >> 8) & 0xffu) / 255.0f,
                                   static_cast<float>((rgba >> 16) & 0xffu) / 255.0f};
      }
      std::copy(node.values, node.values + 4, source.values);
      // A differing texture is only logged; the node's block is still built and is drawn with the
      // first node's textures.
      source.extra = node.extra;
    } else if (node.textures[0] != source.textures[0]) {
      g_otherTexture.Log({name});
    }
    // Blocks have equal size because the draw record carries a single triangle count for all
    // variants. With m = 5 the second node starts at corner 15.
    const size_t first = static_cast<size_t>(k) * static_cast<size_t>(m) * 3;
    const size_t own = node.corners.size() / 3 * 3;
    for (size_t c = 0; c < own; ++c) {
      const MeshSourceCorner& corner = node.corners[c];
      // The texture coordinates travel in the fourth floats: u with the position, v with the
      // normal.
      PutCorner(source.positions, first + c, corner.position * node.scale, corner.uv.x);
      PutCorner(source.normals, first + c, UnitOrUp(corner.normal), corner.uv.y);
      if (node.hasTangents) {
        PutCorner(source.tangents, first + c, UnitOrUp(corner.tangent), 0.0f);
        anyTangent = true;
      }
    }
    // The block is filled up to m triangles with the node's last corner.
    const size_t block = static_cast<size_t>(m) * 3;
    // Repeating one corner makes triangles without area, which cover nothing. A node of 2
    // triangles in a block of 5 has corners 6 to 14 filled from corner 5. The own > 0 test keeps
    // the copy from reading before the block; such a block stays zero.
    for (size_t c = own; c < block && own > 0; ++c) {
      for (std::vector<float>* array : {&source.positions, &source.normals, &source.tangents}) {
        std::copy_n(array->data() + (first + own - 1) * 4, 4, array->data() + (first + c) * 4);
      }
    }
    ++k;
  }
  // Swapping with an empty vector also gives up the memory, which clear() would keep.
  if (!anyTangent) std::vector<float>().swap(source.tangents);
  source.name = name;
  source.nodeCount = n;
  source.largestTriangles = m;
  source.triangleCount = static_cast<uint32_t>(m);
  source.hasTangents = anyTangent;

  ParticleMeshSource& draw = entry->draw;
  draw.triangleCount = static_cast<uint32_t>(m);
  draw.variantCount = static_cast<uint32_t>(n);
  // These pointers are taken after the last change to the arrays; resizing one later would leave
  // its pointer dangling.
  draw.streamData[0] = reinterpret_cast<const uint8_t*>(source.positions.data());
  draw.streamData[1] = reinterpret_cast<const uint8_t*>(source.normals.data());
  // Without tangents the third stream reuses the normals, which have the same size, so it still
  // points at real data.
  draw.streamData[2] = anyTangent ? reinterpret_cast<const uint8_t*>(source.tangents.data()) : draw.streamData[1];
  for (int t = 0; t < 3; ++t) draw.textures[t] = source.textures[t];
  for (int c = 0; c < 3; ++c) {
    draw.rows[c][0] = source.colours[c].x;
    draw.rows[c][1] = source.colours[c].y;
    draw.rows[c][2] = source.colours[c].z;
    draw.rows[c][3] = 1.0f;
  }
  std::copy(source.values, source.values + 4, draw.rows[3]);

  const int32_t index = static_cast<int32_t>(sources.size());
  std::vector<ParticleMeshSource*>& table = GetParticleMeshSources();
  if (table.size() < sources.size() + 1) table.resize(sources.size() + 1, nullptr);
  // The table slot must equal the index in Sources(), since callers use one number for both.
  // Moving the unique_ptr below does not change the address stored here.
  table[static_cast<size_t>(index)] = &entry->draw;
  sources.push_back(std::move(entry));
  return index;
}

uint32_t MeshSource::GetTriangleCount(int32_t index) {
  const MeshSource* source = Get(index);
  return source != nullptr ? source->triangleCount : 0u;
}

uint8_t MeshSource::GetVertexFormat(int32_t meshKind, int32_t index) {
  // The low bits follow the mesh kind and the top bit marks tangents: kind 3 with tangents gives
  // 0x84. An unknown index just leaves the top bit clear.
  uint8_t format = meshKind == 2 ? 1 : (meshKind == 3 || meshKind == 4 ? 4 : 0);
  const MeshSource* source = Get(index);
  if (source != nullptr && source->hasTangents) format |= 0x80u;
  return format;
}

// The pointer stays good until ReleaseAll; an index out of range gives null.
const MeshSource* MeshSource::Get(int32_t index) {
  const auto& sources = Sources();
  return index >= 0 && index < static_cast<int32_t>(sources.size()) ? &sources[static_cast<size_t>(index)]->source
                                                                    : nullptr;
}

int32_t MeshSource::Count() { return static_cast<int32_t>(Sources().size()); }

void MeshSource::ReleaseAll() {
  // The streams and table slots go before the entries, so the table never points at a destroyed
  // draw record. Only empty slots at the table's end are trimmed, so other records keep their
  // index. Indices from earlier loads are void afterwards, as numbering restarts at 0.
  ReleaseParticleMeshStreams();
  std::vector<ParticleMeshSource*>& table = GetParticleMeshSources();
  for (const auto& entry : Sources()) std::replace(table.begin(), table.end(), &entry->draw, static_cast<ParticleMeshSource*>(nullptr));
  while (!table.empty() && table.back() == nullptr) table.pop_back();
  Sources().clear();
}

}  // namespace engine
