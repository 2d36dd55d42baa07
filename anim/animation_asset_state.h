#pragma once
// The state of one animation asset in use: its runtime definition, the five
// name tables that map the names scripts and components use to runtime
// indices (filled on demand), its sorted tag names and the tags of each
// state node, its identity, and a cache of channel-to-node maps per target
// skeleton and layer. Instances of the asset share it through counted
// AnimationAssetHandles; the last release destroys it.
#include <cstdint>
#include <utility>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/hash_map.h"
#include "engine/string.h"
#include "platform/animation/animation_graph.h"

namespace engine {

class ModelSkeleton;
// A root transform: a position, then a rotation stored w, x, y, z.
struct RootTransform {
  float position[3] = {0, 0, 0};
  float rotation[4] = {1, 0, 0, 0};
};

enum class ParameterKind : int32_t { Bool = 0, Int = 1, Float = 2, Vector = 3 };
inline constexpr int32_t ParameterKindCount = 4;
inline constexpr int32_t UnusedParameterKind = 5;
inline constexpr int32_t NameTableCapacity = 200;
inline constexpr uint16_t InvalidParameterIndex = 0xffff;

struct ParameterEntry {
  InternedString name;
  uint16_t runtimeIndex = InvalidParameterIndex;
  int32_t kind = UnusedParameterKind;
};

struct TriggerEntry {
  InternedString name;
  int32_t triggerId = -1;
};

struct NodeTagList {
  uint16_t nodeIndex;
  EngineArray tagPositions;  // i32
};

struct ChannelMapCacheEntry {
  WeakRef target;      // ModelSkeleton
  EngineArray perLayer;  // EngineArray* per layer (i32 node index per channel)
};

// What the asset loader hands over about a loaded asset.
struct AnimationAssetDescriptor {
  InternedString assetName;
  EngineString name;  // the name as a text, kept by the asset registry
  AnimationDefinition* definition = nullptr;
  void* runtimeObjectB = nullptr;
  void* runtimeObjectC = nullptr;
  uint8_t assetId[16] = {};
};

// The descriptor of a loaded asset from the loader's contents entry; false
// when the name is not loaded.
bool FindAnimationAssetDescriptor(InternedString name, AnimationAssetDescriptor* out);

// The module's asset registry: one entry per asset name bound since it was
// last emptied, in the order of first binding (Bind appends it). The
// animation manager's shutdown empties it. Bound and emptied on the loading
// thread only, so it takes no lock.
struct AnimationAssetRegistryEntry {
  InternedString assetName;
  EngineString name;
};
int32_t GetAnimationAssetRegistryCount();
// Null outside 0 .. count - 1.
const AnimationAssetRegistryEntry* GetAnimationAssetRegistryEntry(int32_t index);
void ClearAnimationAssetRegistry();

class AnimationAssetState {
 public:
  AnimationAssetState();
  ~AnimationAssetState();
  AnimationAssetState(const AnimationAssetState&) = delete;
  AnimationAssetState& operator=(const AnimationAssetState&) = delete;

  // Destroys the state (its handle's last release).
  static void Destroy(AnimationAssetState* state);

  void Bind(const AnimationAssetDescriptor& descriptor);
  void AttachLayers();
  void DetachLayers();

  void AddTagName(InternedString name);
  void AddNodeTag(InternedString name, uint16_t nodeIndex);
  int32_t FindTag(InternedString name) const;
  const EngineArray* FindNodeTags(uint16_t nodeIndex) const;
  int32_t GetTagCount() const { return tagNames.count; }
  InternedString TagNameAt(int32_t position) const;

  EngineString GetLayerName(uint16_t layer) const;
  // The layer of the name; 0 for a name the definition lacks.
  uint16_t FindLayer(const EngineString& name) const;
  // The layer's channel-to-node map for the skeleton (owned by the state);
  // null for an empty reference.
  const EngineArray* GetChannelNodeMap(const WeakRef& target, uint16_t layer);

  // Clip and event queries of the definition's nodes (node 0xffff answers
  // the module's default value or false).
  static float GetNodeClipDuration(const AnimationAssetState* state, uint16_t node);
  static float GetEventTime(const AnimationAssetState* state, uint16_t node, int32_t userData);
  // The clip's root motion at `time` clamped to [0, duration].
  static bool SampleNodeClip(const AnimationAssetState* state, uint16_t node, float time, RootTransform* out);
  // Names (after the last '|') of the clip nodes with an event whose user
  // data lies in [low, high] (unsigned), to their node index.
  static void CollectEventNodeNames(const AnimationAssetState* state, EngineStringMapOf<int32_t>* map, uint32_t low,
                                    uint32_t high);
  static EngineString DescribeNodes(const AnimationAssetState* state);
  // Writes the asset's layers, tags and nodes to the log (level 3).
  static void LogStructure(const AnimationAssetState* state);

  // The name tables (callers hold the parameter mutex when they may add).
  int32_t FindOrAddParameter(InternedString runtimeName, ParameterKind kind);
  int32_t FindOrAddTrigger(InternedString name);
  int32_t FindParameterEntry(InternedString runtimeName, ParameterKind kind) const;
  const ParameterEntry* GetParameterEntry(int32_t kind, uint32_t index) const;
  const TriggerEntry* GetTriggerEntry(uint32_t index) const;
  int32_t GetLastParameterIndex(int32_t kind) const;
  int32_t GetLastTriggerIndex() const { return AtomicLastTrigger(); }
  int32_t LookupEvent(const EngineString& name) const;

  AnimationDefinition* definition = nullptr;
  void* runtimeObjectB = nullptr;
  void* runtimeObjectC = nullptr;
  TriggerEntry triggerTable[NameTableCapacity];
  ParameterEntry boolTable[NameTableCapacity];
  ParameterEntry floatTable[NameTableCapacity];
  ParameterEntry intTable[NameTableCapacity];
  ParameterEntry vectorTable[NameTableCapacity];
  EngineArray tagNames;  // InternedString, ascending
  EngineArray nodeTags;  // NodeTagList, ascending by node
  int32_t lastBool = -1;
  int32_t lastFloat = -1;
  int32_t lastInt = -1;
  int32_t lastVector = -1;
  int32_t lastTrigger = -1;
  InternedString assetName;
  uint8_t assetId[16] = {};
  EngineArray channelMaps;  // ChannelMapCacheEntry

 private:
  ParameterEntry* TableOf(int32_t kind);
  const ParameterEntry* TableOf(int32_t kind) const;
  int32_t* LastOf(int32_t kind);
  int32_t LastIndexOf(int32_t kind) const;
  int32_t AtomicLastTrigger() const { return __atomic_load_n(&lastTrigger, __ATOMIC_ACQUIRE); }
  int32_t FindCacheEntry(const WeakRef& target);
  void DestroyCacheEntry(int32_t index);
};

// A counted handle to an asset state, the asset's graph: the state and the
// index of its count node in the engine's handle table, which the script
// VM's handles share. Handles are copied and released on any thread, so
// every count change takes the table's mutex. The last release frees the
// node and destroys the state; a released handle keeps its stale index.
class AnimationAssetHandle {
 public:
  AnimationAssetHandle() = default;
  // The state's first handle: a fresh count node of 1.
  explicit AnimationAssetHandle(AnimationAssetState* state) { Reset(state); }
  AnimationAssetHandle(const AnimationAssetHandle& other);
  AnimationAssetHandle& operator=(const AnimationAssetHandle& other) {
    AnimationAssetHandle copy(other);
    std::swap(state_, copy.state_);
    std::swap(index_, copy.index_);
    return *this;
  }
  ~AnimationAssetHandle() { Release(); }
  // Owns `state` (or nothing) through a fresh count node; what the handle
  // held before is released. A state whose node cannot be had is
  // destroyed and the handle left empty.
  void Reset(AnimationAssetState* state);
  void Release();
  AnimationAssetState* Get() const { return state_; }
  int32_t Index() const { return index_; }
  explicit operator bool() const { return state_ != nullptr; }

 private:
  AnimationAssetState* state_ = nullptr;
  int32_t index_ = 0;
};
// The graph handle of the animation system is this handle.
using AnimationGraphHandle = AnimationAssetHandle;

}  // namespace engine
