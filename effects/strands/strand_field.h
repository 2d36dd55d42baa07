#pragma once
// A strand field: a few strands (polylines) built from the node meshes of a
// strand model, and the cross-section profile they are drawn with, taken
// from a profile model, with the cell textures of the preset it is drawn
// over and the event sinks of the owner's object groups. The per-frame
// instancing and the drawing read what is left here.
//
// The strand and profile models are handed over as their meshed nodes in
// depth-first pre-order with world matrices already computed; a mesh lists
// its vertices (position, texture coordinates, colour) and three indices per
// triangle.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"

namespace engine::platform {
class RenderDevice;
class Texture;
}  // namespace engine::platform

namespace engine {

class GpuParticleEffectInstance;
class ParticleStateModuleDescriptor;
class StrandEventSink;
struct StrandCell;
struct StrandConstantBlock;
struct StrandDrawState;
struct StrandFieldParams;
struct StrandGridBlock;
struct StrandInstanceBuffer;
struct StrandViewTable;

struct StrandMeshVertex {
  Float3 position;
  float u = 0.0f;
  float v = 0.0f;
  uint32_t colour = 0xffffffffu;  // four 8-bit channels
};

struct StrandMesh {
  int32_t materialId = -1;  // in the library of the model it belongs to
  std::vector<StrandMeshVertex> vertices;
  bool hasColours = false;
  std::vector<uint16_t> indices;  // three per triangle
  int32_t TriangleCount() const { return static_cast<int32_t>(indices.size() / 3); }
};

struct StrandModelNode {
  Matrix4 world;                    // row vectors: p' = p x world
  const StrandMesh* mesh = nullptr;  // null: a node without a mesh
};

struct StrandModel {
  EngineString name;
  std::vector<StrandModelNode> nodes;  // depth-first pre-order
  std::vector<EngineString> materials;  // the material library: id = index
};

// The objects of a named group of the owner's model instance; only kind 4
// objects take strand events. An object points at the sink of its group.
inline constexpr int32_t StrandEventObjectKind = 4;
struct StrandGroupObject {
  EngineString name;
  int32_t kind = 0;
  StrandEventSink* sink = nullptr;
};
struct StrandObjectGroup {
  EngineString name;
  std::vector<StrandGroupObject*> objects;
};
// The owner object's model instance: per layer an index into its lists of
// named groups (NoGroups: that layer has none).
struct StrandOwnerModel {
  static constexpr int32_t NoGroups = -1;
  EngineString name;
  std::vector<int32_t> layerGroupLists;
  std::vector<std::vector<StrandObjectGroup*>> groupLists;
};

// What the build reads of the effect's descriptor and owner; a null model
// is one that is not loaded.
struct StrandFieldInputs {
  const StrandModel* strandModel = nullptr;
  const StrandModel* profileModel = nullptr;
  float segmentLength = 0.0f;
  bool reverse = false;
  float profileScale = 1.0f;
  EngineString materialName;  // empty: the profile mesh's own material
  EngineString mainGroupName;
  std::vector<EngineString> groupNames;
  const StrandOwnerModel* ownerModel = nullptr;
  // The effect instance that shows the field (not owned): its descriptor is
  // the field's, its model's name the owner model's.
  const GpuParticleEffectInstance* owner = nullptr;
  // The global layer stack; its last entry is the current layer.
  const std::vector<int32_t>* layerStack = nullptr;
};

class ParticleStateModuleDescriptor;
// The inputs the particle state module's record gives: the segment length,
// the direction, the profile scale, the material and the group names (the
// models and the owner are resolved by the caller).
void FillStrandFieldInputs(const ParticleStateModuleDescriptor& descriptor, StrandFieldInputs& inputs);

struct StrandEvent {
  Float3 position;
  Float3 direction;
};

// Where strand events reach the objects of one group. Going, it leaves
// every object of the group without a sink.
class StrandEventSink {
 public:
  static constexpr int32_t Capacity = 512;
  explicit StrandEventSink(StrandObjectGroup* group);
  virtual ~StrandEventSink();
  StrandEventSink(const StrandEventSink&) = delete;
  StrandEventSink& operator=(const StrandEventSink&) = delete;

  StrandObjectGroup* Group() const { return group_; }
  StrandEvent events[Capacity];
  int32_t count = 0;  // emptied every frame

 private:
  StrandObjectGroup* group_;
};

// One grid cell of a preset: a value (EmptyValue or NaN: no strands), the
// variant drawn there, the packed direction of its events and the sink
// they go to, the bounds of its strands, its origin, and its growth state
// (growthStart's sign bit set: shrinking; its magnitude the time the state
// began, half floats) with the mask of the (segment, strand) pairs shown.
struct StrandCell {
  static constexpr float EmptyValue = -1.0e30f;
  float value = EmptyValue;
  uint8_t variant = 0;
  uint8_t direction[3] = {128, 255, 128};
  uint8_t sinkIndex = 0;
  float bounds[6] = {};
  Float3 position{};
  uint16_t growthStart = 0;
  uint16_t growthDuration = 0;
  uint64_t growthMask = 0;
  bool IsEmpty() const { return value == EmptyValue || value != value; }
};

// The image a preset's cells are uploaded from: one 32-bit pixel per cell,
// row-major.
struct StrandCellImage {
  static constexpr int32_t PixelFormat = 42;
  static constexpr uint32_t ClearColour = 0u;
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

// 32 bytes, the layout of the drawing's per-point constants.
struct StrandPoint {
  Float3 position;
  float weight = 0.0f;
  Float3 side;
  float along = 0.0f;
};
static_assert(sizeof(StrandPoint) == 32, "strand points are uploaded as they are");

struct Strand {
  std::vector<StrandPoint> points;
  float length = 0.0f;  // between the points, the two added end points excluded
};

struct StrandProfileVertex {
  float x = 0.0f;
  float y = 0.0f;
  float u = 0.0f;
  float v = 0.0f;
};

// One instance of the drawing: the segment of one cell (cell index x
// segments per strand + segment), or -1 for a hidden one.
struct StrandInstanceEntry {
  int32_t instance = -1;
  int32_t unused = 0;
};
static_assert(sizeof(StrandInstanceEntry) == 8, "entries are uploaded as they are");

// One frame's instance list of one view; two per view, so that one is
// drawn while the other is filled.
struct StrandInstanceBuffer {
  static constexpr int32_t Capacity = 16384;
  StrandInstanceEntry entries[Capacity];
  uint32_t batchCount = 0;
  bool inUse = false;
  uint64_t publishCount = 0;
};

class StrandField {
 public:
  // Points taken from one mesh before the rest of it is dropped; with the
  // two mirrored end points a strand has at most two more.
  static constexpr int32_t MaxTakenPoints = 124;
  static constexpr float MinSpacing = 0.01f;
  static constexpr float PhaseLimit = 200.0f;
  // Vertices whose first texture coordinates differ by less than this are
  // one point.
  static constexpr float MergeThreshold = 1e-4f;
  static constexpr float DefaultWeight = 1.0f;
  // The instance entries of one frame's list: no strand has more segments.
  static constexpr float MaxSegments = 16384.0f;

  // Texture usages: by name alone, uploaded from a cell image, auxiliary.
  static constexpr uint32_t NamedCellUsage = 0x8000u;
  static constexpr uint32_t ImageCellUsage = 0x30u;
  static constexpr uint32_t AuxUsage = 0xa000u;

  static constexpr int32_t BufferCount = 4;
  static constexpr int32_t EventBitWords = 4096;  // one bit per (cell, segment)

  // All per-frame storage is made here: the frame's pass allocates nothing.
  explicit StrandField(const StrandFieldInputs& inputs);
  // Deletes its sinks; the textures stay with the owner (ReleaseTextures).
  ~StrandField();
  StrandField(const StrandField&) = delete;
  StrandField& operator=(const StrandField&) = delete;

  // Builds the strands and the profile mesh (again from the start).
  void Build();

  // The frame (strand_frame.cpp): phase, the write buffers of the views,
  // the instances of one cell (false only when the buffer is full), the
  // published lists.
  void AdvancePhase(const StrandFieldParams& params, float frameTime);
  void BeginFrame(const StrandViewTable& views);
  bool AppendCellInstances(const StrandFieldParams& params, int32_t view, int32_t cellIndex, StrandCell& cell,
                           float heightOffset);
  void Publish(const StrandViewTable& views);
  // The drawing: the view slot's published list with the highest publish
  // count (in use until released; null when none can be drawn), and the
  // draw: the list's bands issued to the frame's effects target for that
  // view (EffectDrawTarget::ForView), the strands drawn; nothing (a
  // message naming the profile model) while the profile's material is not
  // in its library.
  StrandInstanceBuffer* AcquireForDraw(int32_t slot);
  void ReleaseDraw(StrandInstanceBuffer* buffer);
  int32_t Draw(const StrandGridBlock& block, int32_t slot);
  // The block of a strand's draw: registers 0 to registerCount - 1 from the
  // draw state's strand constants, 256 to 273 from the draw state, the
  // descriptor's values, the preset's grid and bounds and the field's
  // textures, and the two texture slots. `viewScale` is the current view's
  // scale value, `divisorTexture` the renderer's texture for the divisor.
  void WriteDrawConstants(const StrandDrawState& state, const StrandFieldParams& params, const StrandGridBlock& block,
                          int32_t registerCount, float viewScale, platform::Texture* divisorTexture,
                          StrandConstantBlock* out) const;
  // Appends the strand of one node (nothing for a node without a mesh).
  void BuildStrand(const StrandModelNode& node, std::string_view modelName);
  bool IsReady() const { return profileMesh_ != nullptr && !profileVertices.empty() && !strands.empty(); }

  std::vector<Strand> strands;
  int32_t segmentsPerStrand = 1;
  int32_t totalSegments = 0;
  float spacing = MinSpacing;
  float phase = 0.0f;
  std::vector<StrandProfileVertex> profileVertices;
  std::vector<uint16_t> profileIndices;

  // Filled each frame under the lock (two views, two buffers each).
  std::unique_ptr<StrandInstanceBuffer[]> buffers;
  int32_t writeBuffer[2] = {-1, -1};
  std::vector<uint32_t> eventBits;
  Mutex lock;
  bool enabled = true;
  bool viewEnabled[2] = {true, true};

  // The cell texture of preset `presetIndex` (nothing below 0): uploaded
  // from the image under the render lock when there is one, else one the
  // texture register knows by its name; the old textures go first. Textures
  // that cannot be made stay null. `device` may be null: the textures are
  // the register's.
  void CreateTextures(platform::RenderDevice* device, int32_t presetIndex, const StrandCellImage* cellImage);
  // The owner's part: the field holds one reference to each texture.
  void ReleaseTextures(platform::RenderDevice* device);
  // Takes the other field's textures (a rebuilt field keeps its uploads).
  void TakeTextures(StrandField& other);
  platform::Texture* cellTexture = nullptr;
  platform::Texture* auxTexture = nullptr;

  // One sink per group name (main group first), null for a group that is
  // missing or holds objects that take no events; made once.
  void CreateEventSinks();
  std::vector<StrandEventSink*> eventSinks;

  // The profile mesh's material, or the named one of the same library (-1
  // when the library has no such name).
  int32_t GetMaterialId() const;
  // The name of that material in the profile model's library (empty without one).
  std::string_view MaterialName() const;
  // The owner's descriptor (null without an owner or of another type) and
  // the name of its object's model instance (null without one).
  const ParticleStateModuleDescriptor* GetDescriptor() const;
  const EngineString* GetOwnerModelName() const;
  // The names of the two models (empty for a missing one), for messages.
  std::string_view StrandModelName() const;
  std::string_view ProfileModelName() const;
  // The profile mesh's triangles (0 without one).
  int32_t ProfileTriangleCount() const { return profileMesh_ != nullptr ? profileMesh_->TriangleCount() : 0; }

  // The field's own clock (seconds of AdvancePhase); growth runs on it.
  float clock = 0.0f;
  // Per-call marks of the strands that emitted (sized with the strands).
  std::vector<uint8_t> touched;
  uint64_t failureStamp = 0;  // the last full-buffer message
  // What the last Draw drew: instances per strand and strands.
  int32_t lastDrawnInstances = 0;
  int32_t lastDrawnStrands = 0;

 private:
  // The growth and event part of AppendCellInstances (apart, so that the
  // fast path stays a short call).
  bool AppendCellEvents(const StrandFieldParams& params, StrandInstanceBuffer& buffer, int32_t cellIndex,
                        StrandCell& cell, bool simple);
  void BuildProfile();
  void AddEventSink(const EngineString& name);
  const StrandObjectGroup* FindGroup(const EngineString& name) const;
  bool CheckSinkGroup(const StrandObjectGroup* group) const;

  StrandFieldInputs inputs_;
  const StrandMesh* profileMesh_ = nullptr;
};

// Does nothing for a null slot or field.
void CreateEventSinksFor(StrandField** slot);

// The strand fields that are drawn, in the order they were added.
class StrandFieldList {
 public:
  static StrandFieldList& Global();
  void Add(StrandField* field);
  // False when `old` is not listed (nothing changes).
  bool Replace(StrandField* old, StrandField* field);
  void Remove(StrandField* field);
  std::vector<StrandField*> Snapshot() const;
  int32_t Count() const;

 private:
  mutable Mutex mutex_;
  std::vector<StrandField*> fields_;
};

// A descriptor change: a new field is built from `inputs`, takes the old
// field's textures, clock and place in the list, gets its event sinks, and
// the old field is deleted. Null in, null out.
StrandField* RebuildStrandField(StrandField* old, const StrandFieldInputs& inputs, StrandFieldList& list);

// The cell image of a preset's grid (rows x columns cells, row-major):
// false (out untouched) without a field, for an empty grid or when fewer
// cells than the grid holds are given.
bool BuildStrandCellImage(const StrandField* field, int32_t columns, int32_t rows, std::span<const StrandCell> cells,
                          StrandCellImage* out);

}  // namespace engine
