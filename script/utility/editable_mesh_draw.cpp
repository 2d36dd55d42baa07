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

// The conversion is defined only inside the int range: a channel that is no
// number, or far outside any colour, packs as 0.
uint32_t Component(float value) {
  if (!(value > -2147483648.0f && value < 2147483648.0f)) return 0;
  return static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xffu;
}

// A script colour (0..255 a channel) as the sink's 0..1; a dead one draws
// nothing (alpha 0).
struct Rgba {
  float c[4] = {0, 0, 0, 0};
};
Rgba ColourOf(const engine::ScriptRef& colour) {
  Rgba out;
  if (engine::ReadScriptColour(colour, out.c))
    for (float& k : out.c) k = k == k ? std::clamp(k * kMeshColourScale, 0.0f, 1.0f) : 0.0f;  // no number: none
  return out;
}

bool OnScreen(const MeshDrawTarget& target, const Float3& point);

Float3 Forward(const MeshProjectionView& view) {
  const Matrix4& r = view.rotation;
  return Float3{r.m[0][2], r.m[1][2], r.m[2][2]};
}

// Each triangle of the list as a strip of its own: the triangles taken.
int32_t DrawTriangles(MeshDrawSink& sink, const std::vector<Float3>& corners, const Rgba& colour) {
  int32_t taken = 0;
  for (size_t i = 0; i + 2 < corners.size(); i += 3) taken += sink.Strip(&corners[i], 3, colour.c) ? 1 : 0;
  return taken;
}

// Each line a..b as a band `pixels` wide, turned to face the eye; a line
// with an end behind the eye, or seen end on, is not drawn. The lines taken.
int32_t DrawLines(MeshDrawSink& sink, const MeshDrawTarget& target, const std::vector<Float3>& points,
                  const Rgba& colour, float pixels, bool bothEndsOnScreen = false) {
  if (target.view == nullptr) return 0;
  const Float3 eye = target.view->eye;
  int32_t taken = 0;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const Float3 a = points[i], b = points[i + 1];
    if (bothEndsOnScreen && (!OnScreen(target, a) || !OnScreen(target, b))) continue;
    const float sa = PixelSizeAt(target, a), sb = PixelSizeAt(target, b);
    if (sa <= 0.0f || sb <= 0.0f) continue;
    Float3 side = engine::Cross(b - a, (a + b) * 0.5f - eye);
    const float length = engine::Length(side);
    if (!(length > kMeshEpsilon)) continue;
    side = side * (1.0f / length);
    const Float3 ha = side * (0.5f * pixels * sa), hb = side * (0.5f * pixels * sb);
    const Float3 band[4] = {a + ha, a - ha, b + hb, b - hb};
    taken += sink.Strip(band, 4, colour.c) ? 1 : 0;
  }
  return taken;
}

bool OnScreen(const MeshDrawTarget& target, const Float3& point) {
  float pixel[2];
  return ProjectMeshPointToScreen(target, point, pixel);
}

// The selected vertices: each point that lands on the screen.
int32_t DrawPoints(MeshDrawSink& sink, const MeshDrawTarget& target, const std::vector<Float3>& points,
                   const Rgba& colour) {
  int32_t taken = 0;
  for (const Float3& p : points) {
    if (!OnScreen(target, p)) continue;
    const float size = PixelSizeAt(target, p);
    if (size > 0.0f) taken += sink.Point(p, 0.5f * kMeshPointSize * size, colour.c) ? 1 : 0;
  }
  return taken;
}

}  // namespace

uint32_t PackMeshColour(const engine::ScriptRef& colour) {
  float rgba[4];
  if (!engine::ReadScriptColour(colour, rgba)) return 0;
  return (Component(rgba[3]) << 24) | (Component(rgba[0]) << 16) | (Component(rgba[1]) << 8) | Component(rgba[2]);
}

float PixelSizeAt(const MeshDrawTarget& target, const Float3& point) {
  if (target.view == nullptr || target.outputHeight <= 0) return 0.0f;
  const MeshProjectionView& view = *target.view;
  const float depth = engine::Dot(point - view.eye, Forward(view));
  if (!(depth >= kMeshEpsilon)) return 0.0f;
  // The screen's y per world unit at that depth, times its pixels per y.
  const float k = target.tallOutput ? kMeshTallOutputFactor : 1.0f;
  const float pixelsPerUnit = view.projectionScale / depth * static_cast<float>(target.outputHeight) * k /
                              view.height * std::fabs(view.yScale);
  if (!(pixelsPerUnit > 0.0f) || !std::isfinite(pixelsPerUnit)) return 0.0f;
  return 1.0f / pixelsPerUnit;
}

bool ProjectMeshPointToScreen(const MeshDrawTarget& target, const Float3& point, float out[2]) {
  if (target.view == nullptr) return false;
  const MeshProjectionView& view = *target.view;
  const Matrix4& r = view.rotation;
  // The rotation's first three columns: right, up and forward.
  const Float3 right{r.m[0][0], r.m[1][0], r.m[2][0]};
  const Float3 up{r.m[0][1], r.m[1][1], r.m[2][1]};
  const Float3 d = point - view.eye;
  const float depth = engine::Dot(d, Forward(view));
  if (!(std::fabs(depth) >= kMeshEpsilon)) return false;
  const float x = engine::Dot(d, right) * view.projectionScale / depth;
  const float y = engine::Dot(d, up) * view.projectionScale / depth;
  const float k = target.tallOutput ? kMeshTallOutputFactor : 1.0f;
  out[0] = static_cast<float>(target.outputWidth) / view.width * (x - view.xOffset) * view.xScale + view.xOrigin;
  out[1] = static_cast<float>(target.outputHeight) * k / view.height * (view.yOffset - y + view.yShift) * view.yScale +
           view.yOrigin;
  return depth > 0;
}

void GatherDrawLists(const EditableMesh& mesh, MeshDrawLists* lists) {
  for (auto* points : {&lists->vertices, &lists->edgePoints, &lists->selectedEdgePoints,
                       &lists->selectedVertexPoints, &lists->selectedTrianglePoints})
    points->clear();
  engine::MutexLock guard(mesh.Lock());
  const MeshGeometry& g = mesh.Geometry();
  const Matrix4 world = mesh.GetWorldMatrix();
  const auto& selectedTriangles = mesh.SelectedTriangles();
  const auto& selectedEdges = mesh.SelectedEdges();
  for (int32_t i = 0; i < mesh.TriangleCount(); ++i) {
    int32_t corners[3], uvs[3];
    if (!mesh.GetTriangleCorners(i, corners, uvs)) continue;
    std::vector<Float3>& into = std::binary_search(selectedTriangles.begin(), selectedTriangles.end(), i)
                                    ? lists->selectedTrianglePoints
                                    : lists->vertices;
    for (int32_t c : corners) into.push_back(world.TransformPoint(g.vertices[c]));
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

MeshDrawCounts DrawEditableMesh(const EditableMesh& mesh, const MeshDrawTarget& target) {
  MeshDrawCounts counts;
  if (target.sink == nullptr) return counts;
  // Draws run on the main thread only; the lists keep their storage from
  // frame to frame instead of going back to the allocator.
  static MeshDrawLists lists;
  GatherDrawLists(mesh, &lists);
  MeshDrawSink& sink = *target.sink;
  const Rgba edgeColour = ColourOf(mesh.edgeColour);

  counts.triangles += DrawTriangles(sink, lists.vertices, ColourOf(mesh.fillColour));
  // The edges in the fill colour, or with the highlight on in its colour
  // (the edge colour for a dead one) instead.
  if (!mesh.highlight) {
    counts.lines += DrawLines(sink, target, lists.edgePoints, ColourOf(mesh.fillColour), kMeshLineWidth);
  } else {
    float rgba[4];
    const engine::ScriptRef& colour =
        engine::ReadScriptColour(mesh.highlightColour, rgba) ? mesh.highlightColour : mesh.edgeColour;
    counts.lines += DrawLines(sink, target, lists.edgePoints, ColourOf(colour), kMeshLineWidth);
  }
  counts.points += DrawPoints(sink, target, lists.selectedVertexPoints, edgeColour);
  // The selected edges at the mesh's own width, which its script sets.
  const float selectedWidth = std::isfinite(mesh.selectedEdgeWidth) ? std::max(mesh.selectedEdgeWidth, 0.0f)
                                                                     : kMeshSelectedLineWidth;
  // A selected edge is drawn when both its ends land on the screen.
  counts.lines += DrawLines(sink, target, lists.selectedEdgePoints, edgeColour, selectedWidth, true);
  counts.triangles += DrawTriangles(sink, lists.selectedTrianglePoints, edgeColour);
  return counts;
}

void SetMeshDrawMode(int32_t mode) { g_drawMode.store(mode, std::memory_order_relaxed); }
int32_t GetMeshDrawMode() { return g_drawMode.load(std::memory_order_relaxed); }
bool IsMeshDrawAll() { return GetMeshDrawMode() == 1; }

int32_t DrawEditableMeshes(const MeshDrawTarget& target, MeshDrawCounts* counts) {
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
    const MeshDrawCounts one = DrawEditableMesh(*meshes[i], target);
    if (counts != nullptr) *counts += one;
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
