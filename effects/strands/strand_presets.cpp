#include "effects/strands/strand_presets.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "core/scene/mesh_streams.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene.h"
#include "core/scene/scene_materials.h"
#include "engine/document/document_node.h"
#include "engine/log.h"
#include "platform/render/render_device.h"

namespace engine {

namespace {

std::vector<const StrandModel*>& Models() {
  static std::vector<const StrandModel*> models;
  return models;
}

platform::Texture* g_noiseTexture = nullptr;

constinit LogSite g_sceneModelsFull(4, "effects", "strand model '{}': the scene's strand models are full");
constinit LogSite g_wideMesh(3, "effects", "strand model '{}': a mesh of more than 65,536 vertices is left out");

// A world model of the scene read as a strand or profile model: its nodes
// in depth-first pre-order with their matrices in the model's own space,
// and its meshes copied, so that fields built from it keep what they point
// at after the scene lets the model go. Kept for the rest of the run (a
// field holds its profile mesh); one per scene model.
struct SceneStrandModel {
  const ModelInstance* instance = nullptr;
  // The streams it was read from, held so that no later model's streams
  // take their addresses: a model of the same name and place whose nodes
  // show other streams is read again.
  std::vector<std::shared_ptr<const MeshStreams>> streams;
  StrandModel model;
  std::vector<std::unique_ptr<StrandMesh>> meshes;
};

std::vector<std::shared_ptr<const MeshStreams>> StreamsOf(const SceneNodeTree& nodes) {
  std::vector<std::shared_ptr<const MeshStreams>> streams;
  for (int32_t i = 0; i < nodes.Count(); ++i) streams.push_back(nodes.At(i)->meshStreams);
  return streams;
}

std::vector<std::unique_ptr<SceneStrandModel>>& SceneModels() {
  static std::vector<std::unique_ptr<SceneStrandModel>> models;
  return models;
}

// The node's mesh (its drawable streams, else its triangles), with the
// material of its first draw item entered into the model's library; null
// for a node without one or with indices the profile's 16-bit indices
// cannot hold.
std::unique_ptr<StrandMesh> SceneNodeMesh(const SceneNode& node, StrandModel& model) {
  if (!node.hasMesh) return nullptr;
  auto mesh = std::make_unique<StrandMesh>();
  const MeshStreams* streams = node.meshStreams.get();
  if (streams != nullptr && streams->indices.size() >= 3) {
    if (streams->vertices.size() > 65536) {
      g_wideMesh.Log({model.name.View()});
      return nullptr;
    }
    for (const MeshVertex& vertex : streams->vertices) {
      mesh->vertices.push_back(StrandMeshVertex{vertex.position, vertex.u, vertex.v});
    }
    const size_t count = streams->indices.size() / 3 * 3;
    for (size_t i = 0; i < count; ++i) {
      // An index past the vertices is a broken stream: the first vertex.
      const uint32_t index = streams->indices[i];
      mesh->indices.push_back(static_cast<uint16_t>(index < streams->vertices.size() ? index : 0u));
    }
  } else {
    const size_t corners = node.meshTriangles.size() / 3 * 3;
    if (corners == 0) return nullptr;
    if (corners > 65536) {
      g_wideMesh.Log({model.name.View()});
      return nullptr;
    }
    for (size_t c = 0; c < corners; ++c) {
      mesh->vertices.push_back(StrandMeshVertex{node.meshTriangles[c]});
      mesh->indices.push_back(static_cast<uint16_t>(c));
    }
  }
  const SceneMaterial* material = node.items.empty() ? nullptr : node.items.front().material;
  if (material != nullptr && material->layers[0] != NoMaterialId) {
    if (const MaterialEntry* entry = MaterialLibrary::Entry(material->layers[0] & MaterialIndexMask)) {
      auto at = std::find(model.materials.begin(), model.materials.end(), entry->name);
      if (at == model.materials.end()) at = model.materials.insert(model.materials.end(), entry->name);
      mesh->materialId = static_cast<int32_t>(at - model.materials.begin());
    }
  }
  return mesh;
}

const StrandModel* SceneStrandModelNamed(std::string_view name) {
  Scene* scene = GetGlobalScene();
  const ModelInstance* instance = scene != nullptr ? scene->FindObject(name) : nullptr;
  if (instance == nullptr) return nullptr;
  std::vector<std::shared_ptr<const MeshStreams>> streams = StreamsOf(instance->Nodes());
  for (const std::unique_ptr<SceneStrandModel>& made : SceneModels()) {
    if (made->instance == instance && made->model.name == name && made->streams == streams) return &made->model;
  }
  if (SceneModels().size() >= static_cast<size_t>(MaxSceneStrandModels)) {
    g_sceneModelsFull.Log({name});
    return nullptr;
  }
  auto made = std::make_unique<SceneStrandModel>();
  made->instance = instance;
  made->streams = std::move(streams);
  made->model.name = EngineString(name);
  const SceneNodeTree& nodes = instance->Nodes();
  const int32_t count = nodes.Count();
  // The matrices of the model's own nodes: a node's local matrix times its
  // parent's (a root's own), so the strands lie where the model places
  // them, wherever the scene put the model.
  std::vector<Matrix4> matrices(static_cast<size_t>(count), Matrix4::Identity());
  std::vector<uint8_t> seen(static_cast<size_t>(count), 0);
  std::vector<std::pair<int32_t, int32_t>> stack;  // node, parent
  for (int32_t i = count - 1; i >= 0; --i) {
    if (nodes.At(nodes.At(i)->parent) == nullptr) stack.emplace_back(i, -1);
  }
  while (!stack.empty()) {
    const auto [at, parent] = stack.back();
    stack.pop_back();
    if (seen[static_cast<size_t>(at)] != 0) continue;  // a broken ring
    seen[static_cast<size_t>(at)] = 1;
    const SceneNode& node = *nodes.At(at);
    Matrix4& matrix = matrices[static_cast<size_t>(at)];
    if (parent >= 0) {
      Matrix4::Multiply(&matrix, node.local, matrices[static_cast<size_t>(parent)]);
    } else {
      matrix = node.local;
    }
    StrandModelNode out;
    out.world = matrix;
    if (std::unique_ptr<StrandMesh> mesh = SceneNodeMesh(node, made->model)) {
      out.mesh = mesh.get();
      made->meshes.push_back(std::move(mesh));
    }
    made->model.nodes.push_back(out);
    const std::vector<int32_t> children = nodes.ChildrenOf(node, seen.size());
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back(*it, at);
  }
  SceneModels().push_back(std::move(made));
  return &SceneModels().back()->model;
}

uint8_t ByteOf(float v) { return static_cast<uint8_t>(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 255.0f)); }

}  // namespace

bool ReadStrandPreset(const DocumentTable& table, StrandGrid* grid, std::vector<StrandCell>* cells, float bounds[6]) {
  if (!table.IsTable()) return false;
  auto side = [&](std::string_view key) {
    const float v = table.GetFloat(key, 1.0f);
    return static_cast<int32_t>(std::clamp(std::isfinite(v) ? v : 1.0f, 1.0f, static_cast<float>(MaxStrandGridSide)));
  };
  grid->rows = side("rows");
  grid->columns = side("columns");
  grid->originX = table.GetFloat("originX", 0.0f);
  grid->originZ = table.GetFloat("originZ", 0.0f);
  grid->height = table.GetFloat("height", 0.0f);
  grid->rowCellSize = std::max(table.GetFloat("rowCellSize", 1.0f), StrandEps);
  grid->columnCellSize = std::max(table.GetFloat("columnCellSize", 1.0f), StrandEps);
  const int32_t total = std::min(grid->rows * grid->columns, MaxStrandCells);
  cells->assign(static_cast<size_t>(total), StrandCell{});
  const DocumentTable list = table.GetTable("cells");
  const int32_t count = std::min(list.GetCount(), total);
  for (int32_t i = 0; i < count; ++i) {
    const DocumentTable e = list.GetEntry(i);
    StrandCell& cell = (*cells)[static_cast<size_t>(i)];
    cell.value = e.GetFloat("value", StrandCell::EmptyValue);
    cell.variant = ByteOf(e.GetFloat("variant", 0.0f));
    cell.direction[0] = ByteOf(e.GetFloat("dx", 128.0f));
    cell.direction[1] = ByteOf(e.GetFloat("dy", 255.0f));
    cell.direction[2] = ByteOf(e.GetFloat("dz", 128.0f));
    cell.sinkIndex = ByteOf(e.GetFloat("sink", 0.0f));
    cell.position = Float3{e.GetFloat("x", 0.0f), e.GetFloat("y", 0.0f), e.GetFloat("z", 0.0f)};
    static constexpr const char* BoundKeys[6] = {"minX", "minY", "minZ", "maxX", "maxY", "maxZ"};
    const float pos[3] = {cell.position.x, cell.position.y, cell.position.z};
    for (int32_t b = 0; b < 6; ++b) cell.bounds[b] = e.GetFloat(BoundKeys[b], pos[b % 3]);
  }
  bool grown = false;
  for (const StrandCell& cell : *cells) {
    if (cell.IsEmpty()) continue;
    for (int32_t b = 0; b < 3; ++b) {
      bounds[b] = grown ? std::min(bounds[b], cell.bounds[b]) : cell.bounds[b];
      bounds[3 + b] = grown ? std::max(bounds[3 + b], cell.bounds[3 + b]) : cell.bounds[3 + b];
    }
    grown = true;
  }
  if (!grown) std::fill(bounds, bounds + 6, 0.0f);
  return true;
}

void RegisterStrandModel(const StrandModel* model) {
  if (model != nullptr && std::find(Models().begin(), Models().end(), model) == Models().end()) {
    Models().push_back(model);
  }
}

void UnregisterStrandModel(const StrandModel* model) { std::erase(Models(), model); }

const StrandModel* FindStrandModel(std::string_view name) {
  for (const StrandModel* model : Models()) {
    if (model->name.View() == name) return model;
  }
  // The registered models first, then the world's models in the scene.
  return name.empty() ? nullptr : SceneStrandModelNamed(name);
}

void SetStrandNoiseTexture(platform::Texture* texture) { g_noiseTexture = texture; }
platform::Texture* StrandNoiseTexture() { return g_noiseTexture; }

bool UploadStrandNoise() {
  if (g_noiseTexture == nullptr) return false;
  return g_noiseTexture->SetStorage(3, 256, 1, 1, StrandNoiseTable());
}

}  // namespace engine
