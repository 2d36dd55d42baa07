#pragma once
// What the effects hand the scene renderer to draw in a frame: camera-facing
// billboards and triangle strips (ribbons, trails, arcs, strands), each with
// its blend; decals projected onto the scene's surfaces; flares whose
// brightness follows how much of them the scene hides. The effects layer
// sits above render, so it finds the target here (EffectDrawTarget); the
// scene renderer draws what was issued after the opaque and transparent
// meshes, tested against their depth and writing none, blended items back
// to front.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/scene/mesh_streams.h"
#include "engine/math.h"

namespace engine {

struct GpuParticleWork;

// Alpha: colour x alpha over what is there. Additive: colour x alpha added.
// Premultiplied: the colour already carries its alpha.
enum class EffectBlend : uint8_t { Alpha, Additive, Premultiplied };

// How a billboard's quad turns: to the eye (turned in the view plane by its
// cosine and sine); fixed in the world (its `right` and `up`, unit vectors);
// or along a direction (`up`, world space) as the eye sees it, its right
// across that in the view plane (a streak along its velocity).
enum class EffectFacing : uint8_t { Camera, Fixed, Along };

struct EffectBillboard {
  Float3 position;
  // Half the quad's size across and up, in world units.
  float halfWidth = 0.5f;
  float halfHeight = 0.5f;
  // Where the position sits within the quad: -1..1 across and up (0 the
  // middle).
  float pivot[2] = {};
  // The turn of the quad in the view plane.
  float cosine = 1.0f;
  float sine = 0.0f;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  EffectBlend blend = EffectBlend::Alpha;
  // A soft particle fades out over this distance (world units) in front of
  // the scene behind it, instead of cutting into it; 0: a hard edge.
  float softness = 0.0f;
  // A round one fades from its middle to nothing at its edge (a glow, a
  // puff); otherwise the whole square has the colour.
  bool round = false;
  // An image over the quad times its colour (null: the colour alone), and
  // the rectangle of it the quad shows: u0, v0 (the quad's left, top corner),
  // u1, v1 (a frame of a sheet, or all of it).
  std::shared_ptr<const MeshTexture> image;
  float frame[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  // The image's place within that rectangle: the quad's left, top corner to
  // its right, bottom corner span `sheetScale` rectangles (2: the rectangle
  // twice across, twice as fine), moved on by `sheetScroll` rectangles, the
  // rectangle repeating (wrapped) rather than reaching outside it. The
  // defaults show the rectangle once, unmoved.
  float sheetScroll[2] = {0.0f, 0.0f};
  float sheetScale[2] = {1.0f, 1.0f};
  EffectFacing facing = EffectFacing::Camera;
  Float3 right{1.0f, 0.0f, 0.0f};
  Float3 up{0.0f, 1.0f, 0.0f};
};

struct EffectVertex {
  Float3 position;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  // The place in the strip's image (with one).
  float uv[2] = {0.0f, 0.0f};
};

// A triangle strip: vertices 0 1 2, 1 2 3, ...
struct EffectStrip {
  std::vector<EffectVertex> vertices;
  EffectBlend blend = EffectBlend::Alpha;
  // Its image times the vertices' colours (null: the colours alone).
  std::shared_ptr<const MeshTexture> image;
  // Made for the camera of the view it is issued for (a strand field's
  // bands face that view's eye, and every other view has bands of its
  // own): drawn in that view alone, not in the views beside it.
  bool ownView = false;
};

// A mesh drawn with the scene's meshes (lit, in the depth of the scene): a
// mesh particle, its streams shared by every particle of its mesh; the
// copies of one mesh go in one instanced draw. Its colour (0 and up: a
// bright particle's passes 1) and alpha (0..1) multiply the mesh's own; an
// alpha below 1 draws it see-through.
struct EffectMesh {
  std::shared_ptr<const MeshStreams> streams;
  Matrix4 world;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// A decal: the unit cube (-1..1 on each axis) under `box` (row-vector
// style, local to world) projected along its local y axis: the scene's
// surfaces inside the box that face along that axis (the cosine between
// their normal and it at least `facing`) take its colour: all of the box,
// or with a `softEdge` above 0 a disc across it whose edge fades out over
// that share of its radius. With an `image`, the box's local x and z (-1..1)
// map across the rectangle `rect` of it (x, y, width, height in 0..1 of the
// image, x and z growing with its columns and rows), and the colour is the
// image's there times `colour`; outside the rectangle's image nothing. A
// decal with a `receiver` lies on that scene object alone: it is drawn
// through the triangles of the meshes the scene draws of that object
// (SceneMesh::object), so nothing while the scene draws none of them.
struct EffectDecal {
  Matrix4 box;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  EffectBlend blend = EffectBlend::Alpha;
  float facing = 0.5f;
  float softEdge = 0.0f;
  std::shared_ptr<const MeshTexture> image;
  float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  uint64_t receiver = 0;
  // The decal's record in the frame's decal material table (DecalMaterials):
  // while the table holds it and the atlas has a category-0 texture, the
  // decal shows that texture through the record's first rectangle (words 16
  // to 19) in place of `image` and `rect`; -1: its own image and rectangle.
  int32_t material = -1;
};

// The 32-bit key of a scene object (its address folded), and the key its
// meshes and the decals kept on it share (never 0, which is "no object").
inline uint32_t ObjectKeyOf(const void* object) {
  const uint64_t bits = reinterpret_cast<uintptr_t>(object);
  return static_cast<uint32_t>(bits ^ (bits >> 32));
}
inline uint64_t SceneObjectKey(uint32_t objectKey) { return (uint64_t{1} << 32) | objectKey; }

// One sprite of a flare: placed on the line from the flare's place on the
// screen through the screen's centre, `offset` of the way (0 at the flare,
// 1 at the centre, 2 as far beyond it), then moved by `shift` (in the
// screen's -1..1 units, y up). `halfSize` is its half-size across and up as
// a share of half the screen's height; `angle` its turn (radians), plus
// `turnPerDistance` for each half-height the flare lies from the screen's
// centre, with the axis's own angle added when it `turns`. Drawn added, its
// colour times its alpha times the flare's visibility, through the
// rectangle `frame` (u0, v0, u1, v1: a frame of a sheet, or all of it) of
// its `sprite` image (none: a round glow).
struct EffectFlareElement {
  float offset = 0.0f;
  float shift[2] = {};
  float halfSize[2] = {0.05f, 0.05f};
  float angle = 0.0f;
  float turnPerDistance = 0.0f;
  bool turns = false;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::shared_ptr<const MeshTexture> sprite;
  float frame[4] = {0.0f, 0.0f, 1.0f, 1.0f};
};

// A flare: drawn over the scene at the share of a small probe square
// (half-size `probe`) at `position` that the scene's depth left visible
// when last measured: its elements, or without any a glow facing the eye
// at `position`. `key` names the flare across frames (its measurement is
// kept under it); a flare seen for the first time is drawn once it has
// been measured. `view`: the view it is seen in (0 the main one, 1 view 1),
// which measures and draws it. The sprites of flares in the `secondPass`
// go after every other flare's.
struct EffectFlare {
  uint64_t key = 0;
  int32_t view = 0;
  bool secondPass = false;
  Float3 position;
  float halfSize = 0.5f;
  float probe = 0.05f;
  float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::vector<EffectFlareElement> elements;
};

// A flare's occlusion query: the rectangle (0-to-1 target coordinates,
// left and top from the bottom-left, at `depth` in the view's clip space)
// measured against the scene's depth in view `view` of the next frame
// drawn, its answer (the share seen) kept under `key` once that frame has
// finished. The flare drawn under the same key fades by this measurement:
// its probe square is not measured besides.
struct EffectFlareQuery {
  uint64_t key = 0;
  int32_t view = 0;
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f, depth = 0.0f;
};

// A rippling surface: the unit square (local x and z in -1..1 at y 0) under
// `box`, shaded with the normals of its height field (`width` x `height`
// values in -1..1, rows along local z), lit by the scene's sun and ambient
// light, blended by its colour's alpha. `slope` is how steeply a height
// step bends the normal.
struct EffectSurface {
  Matrix4 box;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<float> heights;
  float colour[4] = {0.2f, 0.4f, 0.6f, 0.85f};
  float slope = 8.0f;
};

// Where on the picture an issued billboard or strip triangle may draw, for
// passes that cover only that: every point within `radius` of the segment
// from points[0] to points[1] (a ball when they are one: a billboard's
// reach, whatever its turn), or with radius 0 the triangle of the three
// points.
struct EffectReach {
  Float3 points[3];
  float radius = 0.0f;
};
EffectReach BillboardReach(const EffectBillboard& billboard);
// A strip's triangles, each a reach, onto `out`.
void AddStripReaches(const EffectStrip& strip, std::vector<EffectReach>* out);

// Where the effects' draws go as the effects issue them: the scene
// renderer's effects pass while a Vulkan device draws the frames (set by
// the run), none while the frames are only recorded (the effects then
// issue nothing). What is issued between two frames is drawn in the next
// one and kept no longer: a frame the effects issue nothing to shows
// none. Issues may come from several threads; each call is whole. A call
// returns false for a draw refused (past the frame's bounds, or one that
// shows nothing).
class EffectDrawTarget {
 public:
  virtual ~EffectDrawTarget() = default;
  // Written at once into the device's vertices: billboards and strips are
  // blended back to front from the eye that the frame is drawn from.
  virtual bool Billboard(const EffectBillboard& billboard) = 0;
  virtual bool Strip(const EffectStrip& strip) = 0;
  // Drawn with the scene's meshes; decals before the fog, surfaces after
  // it; flares measured against the scene's depth; each kind in the order
  // issued.
  virtual bool Mesh(const EffectMesh& mesh) = 0;
  virtual bool Decal(EffectDecal decal) = 0;
  virtual bool Flare(EffectFlare flare) = 0;
  virtual bool Surface(EffectSurface surface) = 0;
  // What the frame's decals read: the material table (`count` records of 32
  // floats, 8 registers each, copied) and the atlas textures bound at their
  // slots (107 to 110 for categories 0 to 3; null: none). Each call
  // replaces the last of the frame.
  virtual void DecalMaterials(const float* records, int32_t count) {
    (void)records;
    (void)count;
  }
  virtual void DecalAtlasTexture(int32_t slot, std::shared_ptr<const MeshTexture> image) {
    (void)slot;
    (void)image;
  }
  // A flare's occlusion query to measure; false where nothing measures.
  virtual bool FlareQuery(const EffectFlareQuery& query) {
    (void)query;
    return false;
  }
  // The latest measurement of the flare under `key`: the share of its
  // query's rectangle (or probe) seen, -1 while none has been answered.
  virtual float FlareSeen(uint64_t key) const {
    (void)key;
    return -1.0f;
  }
  // The frame's GPU particle pool's handover of spawns and tables (null:
  // no pool runs, so the GPU emitters hand over nothing).
  virtual GpuParticleWork* GpuParticles() { return nullptr; }
  // Where the items made for one view's camera alone go (a strand field's
  // instances near view 1's camera): view 0 is this target, whose items
  // every view draws; view 1's are drawn in view 1 only; null where no
  // view of that number is drawn.
  virtual EffectDrawTarget* ForView(int32_t view) { return view == 0 ? this : nullptr; }
};

void SetEffectDrawTarget(EffectDrawTarget* target);
EffectDrawTarget* GetEffectDrawTarget();
// The GPU particle handover of the frame's effects target (null: none).
inline GpuParticleWork* GetGpuParticleHandover() {
  EffectDrawTarget* target = GetEffectDrawTarget();
  return target != nullptr ? target->GpuParticles() : nullptr;
}

// What an effects pass drew (the last frame's).
struct EffectDrawStats {
  int32_t billboards = 0;
  int32_t strips = 0;
  int32_t decals = 0;
  int32_t surfaces = 0;
  int32_t flaresQueried = 0;  // flares whose probe or query was measured this frame
  int32_t flaresDrawn = 0;    // flares drawn (some part of them visible)
  int32_t flareSprites = 0;   // their elements' sprites drawn
  int32_t draws = 0;
};

}  // namespace engine
