#pragma once
// The node timing component: on a game object whose model has named node
// records, it keeps one output record per node record for the renderer,
// stamps the nodes below each record with start and end times on the
// scene clock, and runs a start/stop cycle. Start stamps every node; Stop
// stamps new end times and arms a timeout after which every node gets the
// cycle-done flag. The module checks the armed timeouts every frame.
//
// Its descriptor is registered in the module class descriptor with its key
// under the model object's key (it is a model component); the component
// sets itself up when its object is initialised (the descriptor's hook).
//
// Driving thread only.
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/objects/object_part.h"
#include "core/reflection/type_key.h"
#include "core/scene/model_instance.h"
#include "core/scene/scene_materials.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "engine/string.h"
#include "gameobjects/components/mesh_polylines.h"
#include "gameobjects/keyed_containers.h"
#include "gameobjects/object_type.h"

namespace engine {

namespace platform {
class RenderDevice;
class Texture;
}  // namespace platform


inline constexpr const char* NodeTimingDescriptorClassName = "NodeTimingComponentDescriptor";

// A point model as settings name it: the nodes of its tree in depth-first
// order with their line meshes, and the world matrices they index.
struct NodeTimingPointModel {
  std::vector<LineMeshPart> meshes;
  std::vector<PolylineNode> nodes;
  std::vector<Matrix4> worlds;
  // The model's own node flags (a point model no record covers is not used).
  uint32_t flagsB = 0;
};

// Texts kept in settings: the records that hold them live in the named
// record table's arrays, which copy them as bytes.
inline constexpr size_t SettingsTextCapacity = 128;
inline constexpr size_t SettingsNameCapacity = 48;
// Copies the text, cut to the room (false when it was cut).
template <size_t N>
bool CopySettingsText(char (&out)[N], std::string_view text) {
  const size_t kept = text.size() < N - 1 ? text.size() : N - 1;
  for (size_t i = 0; i < kept; ++i) out[i] = text[i];
  out[kept] = 0;
  return kept == text.size();
}

// The settings' render entry: its source byte, the tint and rate it gives
// the render block, the count of its source object (the rate is shared
// among them) and the names of its two textures.
struct NodeTimingRenderEntry {
  uint8_t source = 0;
  float tint[3] = {1.0f, 1.0f, 1.0f};
  float rate = 30.0f;
  int32_t sourceCount = 1;
  char textures[2][SettingsNameCapacity] = {};
};

// The settings a node record points to.
struct NodeTimingSettings {
  bool enabled = false;
  float parameter = 0.001f;
  bool parameterSet = true;
  bool hasRange = false;
  float rangeStart = 0.0f;
  float rangeEnd = 0.0f;
  int32_t integer = 0;
  float p = 0.0f, q = 0.0f, r = 0.0f, s = 0.0f;
  float speed = 1.0f;
  // The value the render block takes with a point model.
  float second = 0.0f;
  // Integers between separators: the values of the model's value list of
  // the record's node.
  char text[SettingsTextCapacity] = {};
  // Not owned: the content that names it keeps it.
  const NodeTimingPointModel* pointModel = nullptr;
  bool hasRenderEntry = false;
  NodeTimingRenderEntry renderEntry;
};

// The owner's per-node settings: entries by a record's key, each with
// settings by the record's second key.
struct NodeTimingSettingsPair {
  uint32_t secondKey = 0;
  NodeTimingSettings settings;
};
struct NodeTimingSettingsEntry {
  uint32_t key = 0;
  std::vector<NodeTimingSettingsPair> pairs;
};

class NodeTimingComponentDescriptor : public GameComponentDescriptor {
 public:
  NodeTimingComponentDescriptor() noexcept = default;
  ~NodeTimingComponentDescriptor() override;

  bool CopyFrom(const NodeTimingComponentDescriptor& from);
  // The activation hook, once per table: {order 10000, the component's
  // activation} in the hook kind of the framework.
  void RegisterHooks(HookTable& hooks) override;

  // Empty: every record keeps the settings it came with.
  std::vector<NodeTimingSettingsEntry> nodeSettings;
};

// One named node record of a model (the model's list lives in the named
// record table under the model's name).
struct NodeTimingRecord {
  uint32_t key = 0;
  uint32_t secondKey = 0;
  int16_t values[3] = {};
  uint16_t scaled[3] = {};
  NodeTimingSettings settings;
  Float3 boundsMin{2000000.0f, 2000000.0f, 2000000.0f};
  Float3 boundsMax{-2000000.0f, -2000000.0f, -2000000.0f};
  int16_t nodeIndex = -1;  // the record's scene node; -1: none
};
static_assert(std::is_trivially_copyable_v<NodeTimingRecord>, "the record table copies records as bytes");

// What the engine reads per record (kind 8 once filled).
struct alignas(16) NodeTimingOutput {
  int32_t kind = 0;
  float start = -1.0f;
  float range = 0.0f;
  float values[3] = {};
  float scaled[3] = {};
  float groups[3][3] = {};
  uint32_t groupWords[3] = {};
};

// Per-node attachments.
class NodeTimeStamp final : public NodeAttribute {
 public:
  static int32_t StaticTypeId();
  int32_t TypeId() const override { return StaticTypeId(); }
  float start = 0.0f;
  float end = 0.0f;
};

class NodeTextureSet final : public NodeAttribute {
 public:
  static int32_t StaticTypeId();
  int32_t TypeId() const override { return StaticTypeId(); }
  // The render entry's two textures and the point texture, by name (empty:
  // none), looked up in the engine's texture register when drawn.
  EngineString textures[3];
};

// What the renderer draws a node with: its render block's values, found by
// name; nodes with equal blocks share one.
struct NodeRenderBlock {
  float tint[3] = {1.0f, 1.0f, 1.0f};
  float rate = 30.0f;
  uint8_t source = 0;
  float weight = 1.0f;
  float range = 1000000.0f;
  float exponent = 6.0f;
  // From a point model: points per line, lines, the rate along a line
  // (speed over segment length), the settings' second value, the points'
  // bounds and the two far values.
  int32_t pointsPerLine = 0;
  int32_t lineCount = 0;
  float pointRate = 0.0f;
  float second = 0.0f;
  Float3 boundsMin;
  Float3 boundsExtent;
  float nearValue = 0.0f;
  float farValue = 0.0f;

  // h = h x 31 + field, field by field (floats by their bits).
  uint32_t Hash() const;
};
class NodeRenderObject final : public CountedObject {
 public:
  EngineString name;
  EngineString secondName;
  NodeRenderBlock block;
};
// The shared render object of the name (made with the block when new, one
// count for the caller); null when the name is empty.
NodeRenderObject* FindOrCreateNodeRenderObject(std::string_view name, std::string_view secondName,
                                               const NodeRenderBlock& block);
int32_t NodeRenderObjectCount();
void ClearNodeRenderObjects();
// "<prefix>_<source byte>_<hash in hex>".
EngineString NodeRenderObjectName(const NodeRenderBlock& block);

// A node's render state: its parameters (7: the settings' parameter) and
// the shared render object in its render slot.
class NodeRenderState final : public NodeAttribute {
 public:
  static int32_t StaticTypeId();
  int32_t TypeId() const override { return StaticTypeId(); }
  static constexpr int32_t ParameterCount = 8;
  static constexpr int32_t SettingsParameter = 7;
  float parameters[ParameterCount] = {};
  CountedRef renderObject;  // a NodeRenderObject
};

// The model's value lists: per listed node, a list of values that the
// settings text of the record on that node fills.
class NodeValueLists final : public NodeAttribute {
 public:
  static int32_t StaticTypeId();
  int32_t TypeId() const override { return StaticTypeId(); }
  struct List {
    int16_t nodeIndex = -1;
    std::vector<float> values;
  };
  std::vector<List> lists;
};
// Reads the text's pieces between separators as base-10 integers into
// `values`, in order and at most as many as it holds. A piece that is not
// an integer (or out of range) is refused, logged at level 5: its value
// stays as it was. Returns the number of values stored.
int32_t ReadSettingsValues(std::string_view text, std::vector<float>* values);

// The point image as a texture: four 16-bit channels per texel (the wide
// colour format), x, y and z normalised into the bounds times
// PointImageScale, then the full value; named from a prefix and a running
// counter. Null when the storage is refused. A recorder (null in a run on
// the drawing device alone) notes the upload.
inline constexpr int32_t PointTextureFormat = 2;
inline constexpr float PointImageScale = 65535.0f;
struct PointImage;
platform::Texture* UploadPointImage(platform::RenderDevice* device, const PointImage& image);

// The model's node records by model name.
NamedRecordTable<NodeTimingRecord>& NodeRecordTable();

// The cycle is timed on the world's scene clock (SceneClock, seconds).

class NodeTimingComponent : public RefHolderBase {
 public:
  // Scene node flags: in the second word, the cycle is done (8) and the
  // node is covered by no record (0x400000); in the third, settings off (4).
  static constexpr uint32_t CycleDoneFlag = 0x8;
  static constexpr uint32_t UncoveredFlag = 0x400000;
  static constexpr uint32_t SettingsOffFlag = 0x4;
  // Stamps: a started node ends this far ahead; Stop ends them this far
  // ahead and times out after that plus twice the duration.
  static constexpr float StartSpan = 1000.0f;
  static constexpr float StopSpan = 0.5f;
  // Where the absent range puts start and length, and the scale of the
  // record's unsigned values.
  static constexpr float AbsentRange = 0.0f;
  static constexpr float ScaledValueUnit = 1.0f / 256.0f;

  NodeTimingComponent() noexcept = default;
  // Its own records go, then every model's records in the table.
  ~NodeTimingComponent() override;

  // The script methods.
  void Start();
  void Stop();
  void CheckTimeout();
  void Finish();
  void Reset();

  // Takes the model's records (a copy of the table's list for the model's
  // name) and maps them to its nodes; null unsets the component.
  void Setup(ModelInstance* model);
  // Setup with the owner's model, then joins the live list; nothing in a
  // headless process. True always.
  bool Activate();

  // The shared render objects' second name and the point textures' prefix.
  static constexpr const char* RenderObjectSecondName = "nodetiming";
  static constexpr const char* PointTexturePrefix = "nodepoints";
  // Node word C: the node has a texture set.
  static constexpr uint32_t TextureSetFlag = 0x10000;
  // Set in the model's flag word B when the set-up finishes it: its
  // transform changed (reset), the eighth switch, and 0x4000, which the
  // word leaves unnamed otherwise.
  static constexpr uint32_t FinishedModelFlags = ModelInstance::TransformChanged | ModelInstance::Switch8Bit | 0x4000u;

  int32_t RecordCount() const { return static_cast<int32_t>(records_.size()); }
  // The names of the point textures it uploaded (released with it).
  const std::vector<EngineString>& PointTextures() const { return pointTextures_; }
  const NodeTimingRecord* RecordAt(int32_t index) const;
  const NodeTimingOutput* OutputAt(int32_t index) const;
  // The record a node is covered by, or null.
  const NodeTimingRecord* GetNodeRecord(const SceneNode* node) const;
  // The scene node a record of this component sits on (null for a record
  // without a node or not of this component), and a record's index among
  // the component's records (-1 when it is not one of them).
  SceneNode* GetRecordNode(const NodeTimingRecord* record) const;
  int32_t RecordIndex(const NodeTimingRecord* record) const;
  // The output of the record covering the node (its kind in *kind), or null.
  const NodeTimingOutput* GetNodeOutput(const SceneNode* node, int32_t* kind) const;
  ModelInstance* Model() const { return model_; }

  float duration = 0.0f;
  // A time on the scene clock, or -1 when no timeout is armed.
  float timeout = -1.0f;

 private:
  template <class F>
  void WalkRecordNodes(F&& visit);
  void FillOutput(const NodeTimingRecord& record, NodeTimingOutput* out) const;
  void SelectSettings(NodeTimingRecord* record) const;
  // Times the record from its point model and fills the block's point
  // values; the point texture's name (empty when none was made).
  EngineString TimePointModel(NodeTimingRecord* record, NodeRenderBlock* block);
  void ApplyRenderState(SceneNodeTree& tree, SceneNode* node, const NodeTimingRecord& record,
                        const NodeRenderBlock& block, const EngineString& pointTexture);
  void FillValueLists();
  // Bounds, flags, the identity transform, the render side's rebuild and
  // the root node's marker.
  void FinishModel();
  void ReleasePointTextures();

  ModelInstance* model_ = nullptr;
  std::vector<NodeTimingRecord> records_;
  std::vector<NodeTimingOutput> outputs_;
  std::vector<int32_t> nodeRecords_;  // node index -> record index, -1 none
  std::vector<EngineString> pointTextures_;
};

// The union of the boxes of the model's nodes that have mesh triangles, in
// the model's own space (each node placed by its chain of local matrices),
// as a centre and half extents; false, `out` untouched, when no node has one.
bool UnionNodeBounds(ModelInstance& model, ModelInstance::Bounds* out);

// The render side's start-up, once per process on the first activation:
// the ids of the per-node attachments the renderer reads are taken, and the
// shared render object of the default block is made (nodes drawn with the
// defaults share it from the start).
void StartNodeRenderSide();
bool NodeRenderSideStarted();

// What the engine reads (installed by the module start-up): the output
// data of a node's record (the part after the kind word, its kind in *kind;
// null and 0 when no activated component's model holds the node), the
// scene clock the stamps are on, and the drift velocity as four floats
// (the last 0).
const void* GetNodeOutputForEngine(const SceneNode* node, int32_t* kind);
float GetNodeTimingClock();
void GetNodeTimingValue16(float out[4]);
// The module's handler in the named handler registry.
inline constexpr const char* NodeTimingHandlerName = "NodeTiming";
// The handler and the three engine reads; the removal takes out only what
// is still its own.
void InstallNodeTimingEngineHooks();
void RemoveNodeTimingEngineHooks();

// The live components: activation adds one entry; the per-frame check runs
// each one's timeout and drops the entries whose component is gone.
void CheckLiveNodeTimingComponents();
int32_t LiveNodeTimingEntryCount();

// The timing a point model gives: its polylines (n points on the longest,
// m lines) make an n x m image of the points normalised into their bounds.
struct PointImage {
  int32_t width = 0;   // n
  int32_t height = 0;  // m
  float duration = 0.0f;
  Float3 boundsMin;
  Float3 boundsMax;
  float segment = 0.0f;       // the first line's first segment
  std::vector<float> texels;  // width x height x 3
};
inline constexpr int32_t MaxPointImageSide = 4096;
// Lines in ascending key order. The duration is n times the first line's
// first segment over the speed (0, logged, for a speed that is not finite
// and positive); a degenerate bounds extent counts as 1. False (logged)
// for no points or a side above MaxPointImageSide.
bool BuildPointImage(U32EntryMap& lines, float speed, PointImage* out);

// The descriptor type's key (not registered until the type is).
TypeKey* GetNodeTimingComponentKey();
// The key it is registered under.
const TypeKey* GetNodeTimingParentKey();

DescriptorBase* NewNodeTimingDescriptor();
bool CopyNodeTimingDescriptor(DescriptorBase* to, const DescriptorBase* from);
void* NewNodeTimingComponent(const DescriptorBase* descriptor);
// The same as the part factory of game objects' components.
RefHolderBase* NewNodeTimingPart(PartList* list, ClassDesc* classDesc, PartEntry* entry);

// The module: the script class's handler and the frame check (unless
// headless); the shutdown takes both out.
bool InitNodeTimingModule(bool headless);
// A headless process draws nothing, so activation sets nothing up there;
// the module's start-up says which it is.
void SetNodeTimingHeadless(bool headless);
void ShutdownNodeTimingModule();

}  // namespace engine
