#include "script/utility/editable_mesh_draw.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "script/utility/library_units.h"
#include "script/values/script_vector.h"
#include "engine/hook_directory.h"

namespace script {

using engine::Float3;
using engine::Matrix4;
using engine::platform::PipelineOptions;

namespace {

// Read on the renderer's thread, set on the script thread.
std::atomic<int32_t> g_drawMode{0};
std::atomic<MeshDrawTargetSource> g_targetSource{nullptr};
FrameDrawCallbackAdder g_callbackAdder = nullptr;
FrameDrawCallbackRemover g_callbackRemover = nullptr;
std::atomic<int32_t> g_drawnLastFrame{0};
ENGINE_HOOK_SLOT(MeshDrawTargetSource, "scene module", g_targetSource.load() != nullptr);
ENGINE_HOOK_SLOT(FrameDrawCallbackAdder, "scene module", g_callbackAdder != nullptr);
ENGINE_HOOK_SLOT(FrameDrawCallbackRemover, "scene module", g_callbackRemover != nullptr);

uint32_t Component(float value) { return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xffu; }

PipelineOptions OptionsWith(const EditableMesh& mesh, const engine::ScriptRef& colour, const MeshDrawTarget& target) {
  PipelineOptions options;
  float rgba[4] = {0, 0, 0, 0};
  if (engine::ReadScriptColour(colour, rgba))
    for (int k = 0; k < 4; ++k) options.colourFactors[k] = rgba[k] * kMeshColourScale;
  options.option = mesh.passFlag ? 1 : 0;
  options.textures[0] = target.defaultTexture;
  return options;
}

void SetPipeline(const MeshDrawTarget& target, PipelineOptions options, uint64_t state) {
  options.state = state;
  target.context->SetPipeline(0, options);
}

const float* Floats(const std::vector<Float3>& points) { return &points.front().x; }

}  // namespace

uint32_t PackMeshColour(const engine::ScriptRef& colour) {
  float rgba[4];
  if (!engine::ReadScriptColour(colour, rgba)) return 0;
  return (Component(rgba[3]) << 24) | (Component(rgba[0]) << 16) | (Component(rgba[1]) << 8) | Component(rgba[2]);
}

bool ProjectToScreen(const MeshDrawTarget& target, const Float3& point, float out[2]) {
  if (target.view == nullptr) return false;
  const MeshProjectionView& view = *target.view;
  const Matrix4& r = view.rotation;
  const Float3 right{r.m[0][0], r.m[1][0], r.m[2][0]};
  const Float3 up{r.m[0][1], r.m[1][1], r.m[2][1]};
  const Float3 forward{r.m[0][2], r.m[1][2], r.m[2][2]};
  const Float3 d = point - view.eye;
  const float depth = engine::Dot(d, forward);
  if (!(std::fabs(depth) >= kMeshEpsilon)) return false;
  const float x = engine::Dot(d, right) * view.projectionScale / depth;
  const float y = engine::Dot(d, up) * view.projectionScale / depth;
  const float k = target.tallOutput ? 0.75f : 1.0f;
  out[0] = (static_cast<float>(target.outputWidth) / view.width) * (x - view.xOffset) * view.xScale + view.xOrigin;
  out[1] = (static_cast<float>(target.outputHeight) * k / view.height) * (view.yOffset - y + view.yShift) * view.yScale +
           view.yOrigin;
  return depth > 0.0f;
}

void GatherDrawLists(const EditableMesh& mesh, MeshDrawLists* lists) {
  for (auto* points : {&lists->edgePoints, &lists->selectedEdgePoints, &lists->selectedVertexPoints,
                       &lists->selectedTrianglePoints})
    points->clear();
  lists->vertices.clear();
  lists->indices.clear();
  engine::MutexLock guard(mesh.Lock());
  const MeshGeometry& g = mesh.Geometry();
  const Matrix4 world = mesh.GetWorldMatrix();
  const auto& selectedTriangles = mesh.SelectedTriangles();
  const auto& selectedEdges = mesh.SelectedEdges();
  for (int32_t i = 0; i < mesh.TriangleCount(); ++i) {
    int32_t corners[3], uvs[3];
    if (!mesh.GetTriangleCorners(i, corners, uvs)) continue;
    if (std::binary_search(selectedTriangles.begin(), selectedTriangles.end(), i)) {
      for (int32_t c : corners) lists->selectedTrianglePoints.push_back(world.TransformPoint(g.vertices[c]));
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      const Float3 p = world.TransformPoint(g.vertices[corners[k]]);
      MeshUv uv;
      if (uvs[k] >= 0 && uvs[k] < mesh.UvCount()) uv = g.uvs[uvs[k]];
      lists->vertices.push_back({p.x, p.y, p.z, 0xffffffffu, uv.x, uv.y});
      lists->indices.push_back(static_cast<uint16_t>((lists->vertices.size() - 1) % kMeshBatchVertices));
    }
  }
  for (int32_t i = 0; i < mesh.EdgeCount(); ++i) {
    const MeshEdge& e = g.edges[i];
    if (e.a < 0 || e.a >= mesh.VertexCount() || e.b < 0 || e.b >= mesh.VertexCount()) continue;
    const Float3 a = world.TransformPoint(g.vertices[e.a]), b = world.TransformPoint(g.vertices[e.b]);
    lists->edgePoints.push_back(a);
    lists->edgePoints.push_back(b);
    if (std::binary_search(selectedEdges.begin(), selectedEdges.end(), i)) {
      lists->selectedEdgePoints.push_back(a);
      lists->selectedEdgePoints.push_back(b);
    }
  }
  for (int32_t v : mesh.SelectedVertices())
    if (v >= 0 && v < mesh.VertexCount()) lists->selectedVertexPoints.push_back(world.TransformPoint(g.vertices[v]));
}

void DrawEditableMesh(const EditableMesh& mesh, const MeshDrawTarget& target) {
  if (target.context == nullptr || target.draw == nullptr) return;
  // Draws run on the main thread only; the lists keep their storage from
  // frame to frame instead of going back to the allocator.
  static MeshDrawLists lists;
  GatherDrawLists(mesh, &lists);
  engine::platform::ImmediateDraw& draw = *target.draw;
  const uint32_t edgeColour = PackMeshColour(mesh.edgeColour);

  if (!lists.vertices.empty()) {
    SetPipeline(target, OptionsWith(mesh, mesh.fillColour, target), kMeshTriangleState);
    // Several calls when the 16-bit indices cannot name every vertex.
    const int32_t total = static_cast<int32_t>(lists.vertices.size());
    for (int32_t first = 0; first < total; first += kMeshBatchVertices) {
      const int32_t count = std::min(kMeshBatchVertices, total - first);
      draw.DrawIndexed(&lists.vertices[first], count, sizeof(MeshDrawVertex), &lists.indices[first], count / 3,
                       kMeshVertexFormat, kMeshDrawTag);
    }
  }
  const int32_t lines = static_cast<int32_t>(lists.edgePoints.size() / 2);
  if (lines > 0 && !mesh.highlight) {
    SetPipeline(target, OptionsWith(mesh, mesh.fillColour, target), kMeshLineState);
    draw.DrawLines(Floats(lists.edgePoints), lines, PackMeshColour(mesh.fillColour));
  }
  if (!lists.selectedVertexPoints.empty() && target.view != nullptr) {
    for (const Float3& p : lists.selectedVertexPoints) {
      float screen[2];
      if (ProjectToScreen(target, p, screen)) draw.DrawScreenPoint(screen[0], screen[1], edgeColour);
    }
  }
  if (mesh.highlight && lines > 0) {
    float rgba[4];
    const engine::ScriptRef& colour =
        engine::ReadScriptColour(mesh.highlightColour, rgba) ? mesh.highlightColour : mesh.edgeColour;
    SetPipeline(target, OptionsWith(mesh, colour, target), kMeshLineState);
    draw.DrawLines(Floats(lists.edgePoints), lines, PackMeshColour(colour));
  }
  if (!lists.selectedEdgePoints.empty() && target.view != nullptr) {
    for (size_t i = 0; i + 1 < lists.selectedEdgePoints.size(); i += 2) {
      float a[2], b[2];
      if (ProjectToScreen(target, lists.selectedEdgePoints[i], a) &&
          ProjectToScreen(target, lists.selectedEdgePoints[i + 1], b))
        draw.DrawScreenLine(a[0], a[1], b[0], b[1], edgeColour);
    }
  }
  if (!lists.selectedTrianglePoints.empty()) {
    SetPipeline(target, OptionsWith(mesh, mesh.edgeColour, target), kMeshLineState);
    draw.DrawTriangles(Floats(lists.selectedTrianglePoints),
                       static_cast<int32_t>(lists.selectedTrianglePoints.size() / 3), edgeColour);
  }
}

void SetMeshDrawMode(int32_t mode) { g_drawMode.store(mode, std::memory_order_relaxed); }
int32_t GetMeshDrawMode() { return g_drawMode.load(std::memory_order_relaxed); }
bool IsMeshDrawAll() { return GetMeshDrawMode() == 1; }

int32_t DrawEditableMeshes(const MeshDrawTarget& target) {
  const int32_t mode = g_drawMode.load(std::memory_order_relaxed);
  if (mode == 0) return 0;
  // The list stays locked through the walk: a mesh destroyed meanwhile
  // waits to leave it, and one that left it is not drawn. Indexed, so a
  // mesh made by the walk's own thread never leaves a dangling iterator.
  engine::MutexLock guard(LiveEditableMeshLock());
  const auto& meshes = LiveEditableMeshes();
  int32_t drawn = 0;
  for (size_t i = 0; i < meshes.size(); ++i) {
    if (mode != 1 && !meshes[i]->drawWhenFiltered) continue;
    DrawEditableMesh(*meshes[i], target);
    ++drawn;
  }
  return drawn;
}

void SetMeshDrawTargetSource(MeshDrawTargetSource source) { g_targetSource.store(source); }
void SetFrameDrawCallbackAdder(FrameDrawCallbackAdder adder) { g_callbackAdder = adder; }
void SetFrameDrawCallbackRemover(FrameDrawCallbackRemover remover) { g_callbackRemover = remover; }

bool AddFrameDrawCallback(FrameDrawCallback callback) {
  return g_callbackAdder != nullptr && callback != nullptr && g_callbackAdder(callback);
}
bool RemoveFrameDrawCallback(FrameDrawCallback callback) {
  return g_callbackRemover != nullptr && callback != nullptr && g_callbackRemover(callback);
}
bool GetFrameDrawTarget(MeshDrawTarget* out) {
  const MeshDrawTargetSource source = g_targetSource.load();
  return out != nullptr && source != nullptr && source(out);
}

void DrawEditableMeshesThisFrame() {
  MeshDrawTarget target;
  if (g_drawMode.load(std::memory_order_relaxed) == 0 || !GetFrameDrawTarget(&target)) {
    g_drawnLastFrame.store(0, std::memory_order_relaxed);
    return;
  }
  g_drawnLastFrame.store(DrawEditableMeshes(target), std::memory_order_relaxed);
}

int32_t MeshesDrawnLastFrame() { return g_drawnLastFrame.load(std::memory_order_relaxed); }

bool StartEditableMeshModule() {
  AddFrameDrawCallback(&DrawEditableMeshesThisFrame);
  return true;
}

void StopEditableMeshModule() { RemoveFrameDrawCallback(&DrawEditableMeshesThisFrame); }

}  // namespace script
