#pragma once
// Drawing editable meshes as an editing aid, once a frame: filled
// triangles, edge lines, the selections and the highlight, handed to the
// drawing device through a sink the renderer gives (MeshDrawSink): lines
// and points become thin bands and squares in the world, sized in pixels
// of the frame's view. The renderer's per-frame draw-callback list, the
// views and the sink live above this folder; they come in through the
// hooks declared here.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "script/utility/editable_mesh.h"

namespace script {

// The lists of one mesh, gathered afresh for every draw.
struct MeshDrawLists {
  std::vector<engine::Float3> vertices;  // three per unselected triangle
  std::vector<engine::Float3> edgePoints;
  std::vector<engine::Float3> selectedEdgePoints;
  std::vector<engine::Float3> selectedVertexPoints;
  std::vector<engine::Float3> selectedTrianglePoints;
};

inline constexpr float kMeshColourScale = 1.0f / 255.0f;
// Pixels across: a selected vertex's square, an edge, and a selected edge
// of a mesh whose own width is not a number (the mesh's width is used).
inline constexpr float kMeshPointSize = 6.0f;
inline constexpr float kMeshLineWidth = 1.5f;
inline constexpr float kMeshSelectedLineWidth = 3.0f;
// The vertical factor of an output whose device flags it tall (1 otherwise).
inline constexpr float kMeshTallOutputFactor = 0.75f;

// A view as the screen-space passes need it: rows of `rotation` hold no
// meaning here, its first three columns are the right, up and forward axes.
struct MeshProjectionView {
  engine::Float3 eye{0, 0, 0};
  engine::Matrix4 rotation;
  float projectionScale = 1.0f;
  float width = 1.0f, height = 1.0f;
  float xOffset = 0.0f, yOffset = 0.0f, yShift = 0.0f;
  float xScale = 1.0f, yScale = 1.0f;
  float xOrigin = 0.0f, yOrigin = 0.0f;
};

// Where a frame's mesh draws go: the drawing device's, over the lit scene,
// tested against its depth, blended by the colour's alpha (rgba 0..1).
// Each call is whole; false for one refused (no device drawing, or past the
// frame's bounds).
class MeshDrawSink {
 public:
  virtual ~MeshDrawSink() = default;
  // A triangle strip in world space (points 0 1 2, 1 2 3, ...), one colour.
  virtual bool Strip(const engine::Float3* points, int32_t count, const float rgba[4]) = 0;
  // A square facing the eye, `halfSize` world units across each way.
  virtual bool Point(const engine::Float3& at, float halfSize, const float rgba[4]) = 0;
};

// What one draw handed the sink and it took.
struct MeshDrawCounts {
  int32_t triangles = 0;
  int32_t lines = 0;
  int32_t points = 0;
  MeshDrawCounts& operator+=(const MeshDrawCounts& other) {
    triangles += other.triangles;
    lines += other.lines;
    points += other.points;
    return *this;
  }
};

// Where one frame's meshes go.
struct MeshDrawTarget {
  MeshDrawSink* sink = nullptr;
  const MeshProjectionView* view = nullptr;  // view 0; null: no lines or points (no pixel size)
  int32_t outputWidth = 0, outputHeight = 0;
  bool tallOutput = false;  // the output device's aspect flag
};

// (a << 24) | (r << 16) | (g << 8) | b, each truncated and masked to 8 bits;
// 0 for anything but a live colour object.
uint32_t PackMeshColour(const engine::ScriptRef& colour);

// Empties the lists, then fills them under the mesh's lock.
void GatherDrawLists(const EditableMesh& mesh, MeshDrawLists* lists);
// World units a pixel covers at `point` in the target's view (0 behind the
// eye, without a view or an output).
float PixelSizeAt(const MeshDrawTarget& target, const engine::Float3& point);
// The pixel of the target's output that `point` falls on in its view, into
// `out` (x, y): true for a point in front of the eye. A point level with
// the eye plane (or with no view) gives false and leaves `out` as it was; a
// point behind the eye gives false with its mirrored pixel written.
bool ProjectMeshPointToScreen(const MeshDrawTarget& target, const engine::Float3& point, float out[2]);
MeshDrawCounts DrawEditableMesh(const EditableMesh& mesh, const MeshDrawTarget& target);

// 0 draws nothing, 1 every mesh, anything else the meshes with
// drawWhenFiltered set.
void SetMeshDrawMode(int32_t mode);
int32_t GetMeshDrawMode();
bool IsMeshDrawAll();
// The meshes of the live list that the mode selects, in list order; the
// number drawn, and what they handed the sink (`counts`, if given).
int32_t DrawEditableMeshes(const MeshDrawTarget& target, MeshDrawCounts* counts = nullptr);

// Hooks of the layers above: the source of the frame's target (false: no
// renderer this frame) and the renderer's draw-callback list (its adder and
// remover). The scene module installs them while its renderer exists.
using MeshDrawTargetSource = bool (*)(MeshDrawTarget* out);
using FrameDrawCallback = void (*)();
using FrameDrawCallbackAdder = bool (*)(FrameDrawCallback callback);
using FrameDrawCallbackRemover = bool (*)(FrameDrawCallback callback);
void SetMeshDrawTargetSource(MeshDrawTargetSource source);
void SetFrameDrawCallbackAdder(FrameDrawCallbackAdder adder);
void SetFrameDrawCallbackRemover(FrameDrawCallbackRemover remover);
// Through the installed hooks: a callback into (out of) the renderer's list,
// false while no renderer installed them; the target of the frame being
// drawn, false without a renderer this frame.
bool AddFrameDrawCallback(FrameDrawCallback callback);
bool RemoveFrameDrawCallback(FrameDrawCallback callback);
bool GetFrameDrawTarget(MeshDrawTarget* out);
// The callback the module appends to the renderer's list. It runs on the
// renderer's thread; the live mesh list's lock keeps a mesh destroyed
// meanwhile from being drawn.
void DrawEditableMeshesThisFrame();
// The meshes the callback drew in its last run.
int32_t MeshesDrawnLastFrame();

}  // namespace script
