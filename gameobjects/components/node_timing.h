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
#include <vector>

#include "core/objects/object_part.h"
#include "core/reflection/type_key.h"
#include "core/scene/scene_materials.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "gameobjects/keyed_containers.h"
#include "gameobjects/object_type.h"

namespace engine {

class ModelInstance;
class SceneNodeTree;
struct SceneNode;

inline constexpr const char* NodeTimingDescriptorClassName = "NodeTimingComponentDescriptor";

class NodeTimingComponentDescriptor : public GameComponentDescriptor {
 public:
  NodeTimingComponentDescriptor() noexcept = default;
  ~NodeTimingComponentDescriptor() override;

  bool CopyFrom(const NodeTimingComponentDescriptor& from);
  // The activation hook, once per table: {order 10000, the component's
  // activation} in the hook kind of the framework.
  void RegisterHooks(HookTable& hooks) override;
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
  // Setup with the owner's model, then joins the live list. True always.
  bool Activate();

  int32_t RecordCount() const { return static_cast<int32_t>(records_.size()); }
  const NodeTimingRecord* RecordAt(int32_t index) const;
  const NodeTimingOutput* OutputAt(int32_t index) const;
  // The record a node is covered by, or null.
  const NodeTimingRecord* GetNodeRecord(const SceneNode* node) const;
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

  ModelInstance* model_ = nullptr;
  std::vector<NodeTimingRecord> records_;
  std::vector<NodeTimingOutput> outputs_;
  std::vector<int32_t> nodeRecords_;  // node index -> record index, -1 none
};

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
void ShutdownNodeTimingModule();

}  // namespace engine
