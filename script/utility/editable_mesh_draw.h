#pragma once
// Drawing editable meshes as an editing aid, once a frame: filled
// triangles, edge lines, the selections and the highlight, through the
// render device's immediate draws. The renderer's per-frame draw-callback
// list and the views live above this folder; they come in through the hooks
// declared here.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "platform/render/render_device.h"
#include "script/utility/editable_mesh.h"

namespace script {

struct MeshDrawVertex {
  float x, y, z;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(MeshDrawVertex) == 24, "the triangle pass's stride");

// The lists of one mesh, gathered afresh for every draw.
struct MeshDrawLists {
  std::vector<MeshDrawVertex> vertices;  // three per unselected triangle
  std::vector<uint16_t> indices;         // within the vertex's batch
  std::vector<engine::Float3> edgePoints;
  std::vector<engine::Float3> selectedEdgePoints;
  std::vector<engine::Float3> selectedVertexPoints;
  std::vector<engine::Float3> selectedTrianglePoints;
};

inline constexpr uint64_t kMeshTriangleState = 0x400400001ull;
inline constexpr uint64_t kMeshLineState = 1;
inline constexpr uint32_t kMeshVertexFormat = 0x400400001u & 0xffffffffu;
inline constexpr uint32_t kMeshDrawTag = 'M' | ('E' << 8) | ('S' << 16) | (static_cast<uint32_t>('H') << 24);
// 16-bit indices: one triangle-pass call draws at most this many vertices.
inline constexpr int32_t kMeshBatchVertices = 65535;
inline constexpr float kMeshColourScale = 1.0f / 255.0f;
inline constexpr float kMeshPointSize = 6.0f;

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

// Where one frame's meshes go.
struct MeshDrawTarget {
  engine::platform::CommandContext* context = nullptr;
  engine::platform::ImmediateDraw* draw = nullptr;
  const MeshProjectionView* view = nullptr;  // view 0; null skips the screen passes
  int32_t outputWidth = 0, outputHeight = 0;
  bool tallOutput = false;  // the output device's aspect flag
  engine::platform::Texture* defaultTexture = nullptr;
};

// (a << 24) | (r << 16) | (g << 8) | b, each truncated and masked to 8 bits;
// 0 for anything but a live colour object.
uint32_t PackMeshColour(const engine::ScriptRef& colour);
// Pixel position of a world point; false when it lies behind the eye or
// level with it (nothing written then for the level case).
bool ProjectToScreen(const MeshDrawTarget& target, const engine::Float3& point, float out[2]);

// Empties the lists, then fills them under the mesh's lock.
void GatherDrawLists(const EditableMesh& mesh, MeshDrawLists* lists);
void DrawEditableMesh(const EditableMesh& mesh, const MeshDrawTarget& target);

// 0 draws nothing, 1 every mesh, anything else the meshes with
// drawWhenFiltered set.
void SetMeshDrawMode(int32_t mode);
int32_t GetMeshDrawMode();
bool IsMeshDrawAll();
// The meshes of the live list that the mode selects, in list order; the
// number drawn.
int32_t DrawEditableMeshes(const MeshDrawTarget& target);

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
