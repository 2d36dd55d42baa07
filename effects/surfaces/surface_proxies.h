#pragma once
// What frame rendering knows of a special scene surface: a surface proxy per
// gathered node (its reflection plane, its visibility distance per view, its
// reflection casters), and the grid proxy that covers its node with square
// cells probed for ground once at set-up and, per view, picks a level of
// detail per visible cell and writes the instances that draw the cells with
// one of eight shared grid meshes.
//
// Render thread only.
#include <cstdint>

#include "core/scene/model_instance.h"
#include "core/scene/scene_materials.h"
#include "effects/ribbons/ribbon_math.h"
#include "engine/math.h"
#include "render/frame/view_culling.h"
#include "platform/render/device_services.h"

namespace engine {
namespace platform {
class DeviceBuffer;
class GpuQuery;
class RenderDevice;
}  // namespace platform

// The surfaces' world boxes are the effects' axis-aligned box.
using SurfaceBox = BoundingBox;
inline Float3 BoxCentre(const SurfaceBox& b) {
  return {(b.minimum.x + b.maximum.x) * 0.5f, (b.minimum.y + b.maximum.y) * 0.5f, (b.minimum.z + b.maximum.z) * 0.5f};
}
inline bool BoxIsEmpty(const SurfaceBox& b) {
  return !(b.minimum.x <= b.maximum.x && b.minimum.y <= b.maximum.y && b.minimum.z <= b.maximum.z);
}
bool BoxIntersectsSphere(const SurfaceBox& box, const Float3& centre, float radius);
// A box that nothing grows into yet (Include makes it a point).
SurfaceBox EmptySurfaceBox();

// An item the view queued for drawing: its sort bucket and node. Here and
// in every holder below a node is held by its tree and place, since nodes
// added to the tree later move the ones before them.
struct SurfaceQueuedItem {
  uint8_t bucket = 0;
  SceneNodeRef node;
};

// Reflection casters a view collects: a mesh item and its squared distance.
struct SurfaceCasterList {
  static constexpr int32_t Capacity = 256;
  struct Caster {
    SceneNodeRef node;
    int32_t item = 0;
    float distanceSquared = 0.0f;
  };
  Caster casters[Capacity];
  int32_t count = 0;
  void Add(SceneNodeRef node, int32_t item, float distanceSquared) {
    if (count < Capacity) casters[count++] = {node, item, distanceSquared};
  }
};

// A view as the surface entry points read it.
struct SurfaceView {
  static constexpr uint32_t MirrorFlag = 0x10;
  uint32_t flags = 0;       // bit 0x10: the mirrored facing
  int32_t slot = 0;         // 0 or 1: the per-view draw counts and proxy counters
  int32_t index = 0;        // handed to the draws
  Matrix4 viewProjection;   // row vectors: clip = (p, 1) x viewProjection
  // The first clipping plane (a, b, c, d): points with a x + b y + c z + d
  // at or above 0 are in front; all zero keeps everything.
  Vector4 clipPlane{0.0f, 0.0f, 0.0f, 0.0f};
  Float3 position;
  const SurfaceQueuedItem* queue = nullptr;
  int32_t queueCount = 0;
  SurfaceCasterList* casters = nullptr;  // null: casters are not collected
};

// A view at `position` looking along `forward` (world up is +y) with a
// square perspective of focal length `focal` between the two distances;
// its first clipping plane is the near plane.
SurfaceView MakeSurfaceView(const Float3& position, const Float3& forward, float focal, float nearDistance,
                            float farDistance);

// False only when the box lies wholly outside one of the planes.
bool BoxInFrustum(const ViewFrustum& frustum, const SurfaceBox& box);

// Whether any part of the box lies inside the view's frustum.
bool IsBoxInView(const SurfaceView& view, const SurfaceBox& box);
// The distance from the view's position to the box (0 inside), negative
// (at least the smallest normal float in magnitude) when the box is not in
// the view.
float VisibleDistance(const SurfaceView& view, const SurfaceBox& box);
float VisibleDistance(const ViewFrustum& frustum, const Float3& position, const SurfaceBox& box);
// The node's world bounds from its mesh (its position without one).
SurfaceBox NodeWorldBounds(const SceneNode& node);
// The node's first mesh item's material entry, null when none.
const MaterialEntry* NodeMaterial(const SceneNode& node);

class SurfaceProxy {
 public:
  static constexpr int32_t ViewSlots = 2;
  // Views nearer than this collect the surface's reflection casters.
  static constexpr float ReflectionRange = 500.0f;

  explicit SurfaceProxy(SceneNode* node);
  virtual ~SurfaceProxy() = default;
  SurfaceProxy(const SurfaceProxy&) = delete;
  SurfaceProxy& operator=(const SurfaceProxy&) = delete;

  SceneNode* Node() const { return node_.Get(); }
  void GetPlane(Float3* normal, Float3* point) const;
  const SurfaceBox& Bounds() const { return bounds_; }
  const SurfaceMaterialParameters& GetParameters() const { return parameters_; }

  // Counts the view in its slot; the flag stays set while the count is
  // below maxViews.
  void CountInView(const SurfaceView& view);
  void ResetViewCount(int32_t slot);
  int32_t ViewCount(int32_t slot) const { return InSlot(slot) ? counts_[slot] : 0; }
  bool ViewFlag(int32_t slot) const { return InSlot(slot) && flags_[slot] != 0; }
  float GetVisibleDistance(const SurfaceView& view);
  bool IsVisible(const SurfaceView& view) const;

  // The reflection choice among proxies: the lowest priority wins and a
  // later proxy wins a tie. A proxy reports minus the views it was counted
  // in since it last reflected, so the one that waited longest goes next.
  virtual int32_t Priority(const SurfaceView& view) const { return -ViewCount(view.slot); }

 protected:
  static bool InSlot(int32_t slot) { return slot >= 0 && slot < ViewSlots; }
  void AddCasters(const SurfaceView& view, float distance);

  SceneNodeRef node_;
  Float3 planeNormal_{0.0f, 1.0f, 0.0f};
  Float3 planePoint_;
  SurfaceBox bounds_;
  int32_t renderCaches_[2][2] = {{-1, 0}, {-1, 0}};
  SurfaceMaterialParameters parameters_;
  int32_t counts_[ViewSlots] = {};
  uint8_t flags_[ViewSlots] = {};
};

// One cell of a grid proxy.
struct SurfaceCell {
  static constexpr uint8_t NoGround = 255;
  static constexpr uint8_t NotDrawn = 254;
  Float3 boxMinimum;
  Float3 boxMaximum;
  Float3 centre;
  float corners[4] = {};  // (i, j), (i + 1, j), (i + 1, j + 1), (i, j + 1)
  uint8_t state = NoGround;
  platform::VisibilityHandle visibility;
};

// One grid instance as the level meshes read it.
struct RippleGridInstance {
  float corners[4];
  float minimumX;
  float minimumZ;
};

// The instance arrays a view's collection fills: 1,024 per level.
struct RippleInstanceArrays {
  static constexpr int32_t Levels = 8;
  static constexpr int32_t PerLevel = 1024;
  RippleGridInstance instances[Levels][PerLevel];
};

// The vertical probe of the ground under a point: true with the hit's
// height when something is hit between `from` and `to`.
using GroundProbe = bool (*)(void* context, const Float3& from, const Float3& to, float* hitY);
// The program's probe: a segment cast at the physics world's static
// geometry (no hit without a world).
bool PhysicsGroundProbe(void* context, const Float3& from, const Float3& to, float* hitY);

class GridSurfaceProxy : public SurfaceProxy {
 public:
  // The finest mesh cell; a grid cell is as wide as the meshes' square.
  static constexpr float BaseCellSize = 0.125f;
  static constexpr float CellSize = 128.0f * BaseCellSize;
  static constexpr float InverseCellSize = 1.0f / CellSize;
  static constexpr int32_t MaxCellsPerSide = 1024;
  static constexpr float ProbeDepth = 50.0f;
  static constexpr float NoGroundHeight = -100000.0f;
  static constexpr float MinDrawDistance = 1.0f;
  static constexpr float LevelsPerDistance = 1.0f / 128.0f;
  static constexpr float NoneVisible = 2000000.0f;
  static constexpr int32_t CellVisibilityKind = 14;

  GridSurfaceProxy(SceneNode* node, int32_t nodeIndex, GroundProbe probe, void* probeContext);
  ~GridSurfaceProxy() override;

  // Cells along x and z for a grid extent (at least 1, at most
  // MaxCellsPerSide; 1 for a non-finite extent).
  static int32_t CellsAlong(float extent);
  // The level of a cell at distance d (0..7).
  static int32_t LevelAt(float distance);

  // Fills the counts and the instance arrays for the view; false when a
  // level ran full (logged, the rest of the view's cells not drawn). With
  // `taken`, the arrays already hold that many instances per level from
  // other proxies of the view: this proxy's go after them, in the room left.
  bool CollectInstances(const SurfaceView& view, int32_t counts[8], RippleInstanceArrays* arrays,
                        const int32_t* taken = nullptr);

  // The cells under the x/z rectangle of the view's frustum, clamped to the
  // grid; false when it misses the grid.
  bool FootprintRange(const SurfaceView& view, int32_t* i0, int32_t* i1, int32_t* j0, int32_t* j1) const;

  int32_t CellsX() const { return cellsX_; }
  int32_t CellsZ() const { return cellsZ_; }
  SurfaceCell* CellAt(int32_t i, int32_t j) {
    return i >= 0 && i < cellsX_ && j >= 0 && j < cellsZ_ ? &cells_[static_cast<size_t>(j) * cellsX_ + i] : nullptr;
  }
  float NearestVisible(int32_t slot) const { return InSlot(slot) ? nearestVisible_[slot] : NoneVisible; }
  uint16_t MaterialResourceId() const { return materialResourceId_; }
  float MidHeight() const { return midHeight_; }

 private:
  void BuildCells(GroundProbe probe, void* probeContext);
  void CacheMaterial();

  SurfaceCell* cells_ = nullptr;
  float gridMinX_ = 0.0f;
  float gridMinZ_ = 0.0f;
  float gridSizeX_ = 0.0f;
  float gridSizeZ_ = 0.0f;
  int32_t cellsX_ = 0;
  int32_t cellsZ_ = 0;
  uint16_t materialResourceId_ = 0xffff;
  int16_t nodeIndex_ = -1;
  float midHeight_ = 0.0f;
  float nearestVisible_[ViewSlots] = {NoneVisible, NoneVisible};
};

// The eight shared grid meshes: level L has 2^L cells per side over the
// square of one grid cell. The drawing device draws a water surface as a
// lit box over its height field (render/scenedraw), so the scene set-up
// makes no set of them; a set holds each level in a vertex and an index
// buffer with an upload query.
class RippleGridMeshSet {
 public:
  static constexpr int32_t Levels = 8;
  struct Vertex {
    float x, z, morphX, morphZ;
  };
  struct Level {
    platform::DeviceBuffer* vertices = nullptr;
    platform::DeviceBuffer* indices = nullptr;
    int32_t vertexCount = 0;
    int32_t indexCount = 0;
    platform::GpuQuery* query = nullptr;
    uint8_t pending = 0;
  };

  // Eight empty levels, each with a query of the device (none without one).
  explicit RippleGridMeshSet(platform::RenderDevice* device);
  // Releases the levels' buffers and queries.
  ~RippleGridMeshSet();
  RippleGridMeshSet(const RippleGridMeshSet&) = delete;
  RippleGridMeshSet& operator=(const RippleGridMeshSet&) = delete;

  // Every level from the coarsest to the finest: its buffers made, filled
  // and unmapped, the upload measured by its query. False when a level's
  // buffers could not be made or mapped (that level stays empty).
  bool Build();
  // True while a level's upload has not been answered by its query.
  bool IsPending() const;
  const Level& LevelAt(int32_t level) const { return levels_[level >= 0 && level < Levels ? level : 0]; }

  // One level's mesh on the CPU (vertices then indices).
  static void BuildLevel(int32_t level, Vertex* vertices, uint16_t* indices);
  static int32_t VertexCount(int32_t level) { return ((1 << level) + 1) * ((1 << level) + 1); }
  static int32_t TriangleCount(int32_t level) { return 2 << (2 * level); }

 private:
  void ReleaseLevel(Level& level);

  platform::RenderDevice* device_;
  Level levels_[Levels];
};

}  // namespace engine
