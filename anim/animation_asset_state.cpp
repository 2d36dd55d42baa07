/*
 * Builds and serves the lookup data of an animation asset. Bind copies a descriptor, records the
 * asset in a module-wide registry and turns the definition's per-node tag strings into sorted
 * arrays that binary searches then read. Parameter and trigger names are resolved on first request
 * and appended to fixed tables; the last index is published after its entry is written, so a
 * reader that loads the index first sees complete entries. Channel-to-node maps are built on
 * demand and dropped once their skeleton is gone. A handle ties the state's life to a count node
 * whose callback destroys it.
 */
#include "anim/animation_asset_state.h"

#include <cstring>
#include <new>

#include "anim/animation_settings.h"
#include "anim/asset_loader.h"
#include "core/objects/models/model_instance.h"
#include "engine/memory.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {

namespace {

// EngineArray carries no element type, so calls that grow, insert, remove or free are handed the
// word of the stored type. It must match the type ArrayAt is used with on the same array.
constexpr uint32_t NameWord = ElementWordOf<InternedString>();
constexpr uint32_t NodeTagWord = ElementWordOf<NodeTagList>();
constexpr uint32_t IntWord = ElementWordOf<int32_t>();
constexpr uint32_t PointerWord = ElementWordOf<void*>();
constexpr uint32_t CacheWord = ElementWordOf<ChannelMapCacheEntry>();

// Orders by the bytes of the text, and a name that is a prefix of another comes first: "arm" sorts
// before "arm_l".
int CompareNames(InternedString a, InternedString b) {
  const std::string_view x = a.View();
  const std::string_view y = b.View();
  const size_t n = x.size() < y.size() ? x.size() : y.size();
  // An empty view may hold a null pointer, which memcmp must not be given even for length zero.
  const int c = n != 0 ? std::memcmp(x.data(), y.data(), n) : 0;
  if (c != 0) return c;
  return x.size() < y.size() ? -1 : (x.size() > y.size() ? 1 : 0);
}

// lo/hi halving search; true when found (at *at), else *at is the insert place.
bool SearchNames(const EngineArray& names, InternedString name, int32_t* at) {
  // The candidates are [lo, hi). With a, c, e and the name d: mid 1 is smaller, so lo becomes 2;
  // mid 2 is greater, so hi becomes 2; the insert place is 2.
  int32_t lo = 0;
  int32_t hi = names.count;
  while (lo != hi) {
    const int32_t mid = (lo + hi) / 2;
    const int c = CompareNames(ArrayAt<InternedString>(names, mid), name);
    if (c > 0) {
      hi = mid;
    } else if (c < 0) {
      lo = mid + 1;
    } else {
      *at = mid;
      return true;
    }
  }
  *at = lo;
  return false;
}

// The same search keyed by node index. It needs the lists ascending with one list per node, which
// AddNodeTag keeps by inserting only at the place a failed search gives.
bool SearchNodes(const EngineArray& lists, uint16_t node, int32_t* at) {
  int32_t lo = 0;
  int32_t hi = lists.count;
  while (lo != hi) {
    const int32_t mid = (lo + hi) / 2;
    const uint16_t key = ArrayAt<NodeTagList>(lists, mid).nodeIndex;
    if (key > node) {
      hi = mid;
    } else if (key < node) {
      lo = mid + 1;
    } else {
      *at = mid;
      return true;
    }
  }
  *at = lo;
  return false;
}

// The acquire load pairs with the release store made after an entry is written, so entries up to
// the returned index can be read without a lock.
int32_t LoadLast(const int32_t* last) { return __atomic_load_n(last, __ATOMIC_ACQUIRE); }

}  // namespace

// On false, out is left untouched.
bool FindAnimationAssetDescriptor(InternedString name, AnimationAssetDescriptor* out) {
  const AnimationAssetContents* contents = FindAnimationAssetContents(name);
  if (contents == nullptr) return false;
  out->assetName = name;
  out->name = EngineString(name.View());
  out->definition = AnimationGraphRuntime::DefinitionOf(contents->definition);
  out->runtimeObjectB = contents->typeSixObject;
  out->runtimeObjectC = contents->typeSevenObject;
  std::memcpy(out->assetId, contents->definitionKey, sizeof(out->assetId));
  return true;
}

namespace {

constexpr uint32_t RegistryWord = ElementWordOf<AnimationAssetRegistryEntry>();

// Constructed on first call, so use does not depend on the order in which static objects are
// initialised.
EngineArray& Registry() {
  static EngineArray registry;  // AnimationAssetRegistryEntry
  return registry;
}

// Appends an entry for the asset unless one has its name already.
void RegisterAsset(InternedString assetName, const EngineString& name) {
  EngineArray& registry = Registry();
  for (int32_t i = 0; i < registry.count; ++i) {
    if (ArrayAt<AnimationAssetRegistryEntry>(registry, i).assetName == assetName) return;
  }
  // Grow hands back raw storage, hence the placement new. Without a slot nothing is registered,
  // and Bind carries on.
  void* slot = registry.Grow(RegistryWord);
  if (slot != nullptr) ::new (slot) AnimationAssetRegistryEntry{assetName, name};
}

}  // namespace

int32_t GetAnimationAssetRegistryCount() { return Registry().count; }

// The pointer leads into the array's storage, so do not keep it across a later Bind or a clear.
const AnimationAssetRegistryEntry* GetAnimationAssetRegistryEntry(int32_t index) {
  const EngineArray& registry = Registry();
  return index >= 0 && index < registry.count ? &ArrayAt<AnimationAssetRegistryEntry>(registry, index) : nullptr;
}

void ClearAnimationAssetRegistry() {
  EngineArray& registry = Registry();
  for (int32_t i = 0; i < registry.count; ++i) {
    // Entries were made with placement new, so their destructors are run by hand before the
    // storage goes.
    ArrayAt<AnimationAssetRegistryEntry>(registry, i).~AnimationAssetRegistryEntry();
  }
  registry.Free(RegistryWord);
}

AnimationAssetState::AnimationAssetState() = default;

AnimationAssetState::~AnimationAssetState() {
  // Going from the last entry down means no removal has to shift the entries still to be
  // destroyed.
  for (int32_t i = channelMaps.count - 1; i >= 0; --i) DestroyCacheEntry(i);
  channelMaps.Free(CacheWord);
  for (int32_t i = 0; i < nodeTags.count; ++i) ArrayAt<NodeTagList>(nodeTags, i).tagPositions.Free(IntWord);
  nodeTags.Free(NodeTagWord);
  tagNames.Free(NameWord);
}

// The memory goes back through EngineFree, so a state passed here must have been constructed in
// engine memory.
void AnimationAssetState::Destroy(AnimationAssetState* state) {
  if (state == nullptr) return;
  state->~AnimationAssetState();
  EngineFree(state);
}

namespace {
void DestroyState(void* state) { AnimationAssetState::Destroy(static_cast<AnimationAssetState*>(state)); }
}  // namespace

// Both handles share one count node. Copying an empty handle touches no count.
AnimationAssetHandle::AnimationAssetHandle(const AnimationAssetHandle& other)
    : state_(other.state_), index_(other.index_) {
  if (state_ != nullptr) GetVmHandleTable()->AddCountShared(index_);
}

void AnimationAssetHandle::Reset(AnimationAssetState* state) {
  // The state already held keeps its node: a fresh node beside it would
  // release the old one and destroy the state the handle now holds.
  if (state != nullptr && state == state_) return;
  // The old state is set aside and released last, so its destruction runs when this handle already
  // holds its new value.
  AnimationAssetState* oldState = state_;
  const int32_t oldIndex = index_;
  state_ = nullptr;
  index_ = 0;
  if (state != nullptr) {
    // Index 0 counts as valid, so only a negative one means failure; whether a handle is empty is
    // told by state_, not by index_.
    const int32_t index = GetVmHandleTable()->Acquire(state, &DestroyState);
    if (index >= 0) {
      state_ = state;
      index_ = index;
    } else {
      AnimationAssetState::Destroy(state);
    }
  }
  if (oldState != nullptr) GetVmHandleTable()->ReleaseShared(oldIndex);
}

// Clearing state_ makes a second Release, or the destructor after it, do nothing.
void AnimationAssetHandle::Release() {
  if (state_ == nullptr) return;
  state_ = nullptr;
  GetVmHandleTable()->ReleaseShared(index_);
}

void AnimationAssetState::Bind(const AnimationAssetDescriptor& descriptor) {
  assetName = descriptor.assetName;
  definition = descriptor.definition;
  runtimeObjectB = descriptor.runtimeObjectB;
  runtimeObjectC = descriptor.runtimeObjectC;
  std::memcpy(assetId, descriptor.assetId, sizeof(assetId));
  // Registration comes before the null check, so an asset without a definition is still listed.
  RegisterAsset(assetName, descriptor.name);
  if (definition == nullptr) return;
  const AnimTagTable& tags = definition->tagTable;
  // Inserting a name shifts the positions behind it, so pass 0 adds all names and pass 1 records
  // positions. In a single pass, "b" would be recorded at 0, then "a" inserted before it, and the
  // recorded 0 would mean "a".
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t node = 0; node < definition->nodeCount; ++node) {
      for (uint16_t t = 0; t < tags.counts[node]; ++t) {
        const InternedString name = InternedString::FromCString(tags.pool + tags.offsets[node][t]);
        if (pass == 0) {
          AddTagName(name);
        } else {
          AddNodeTag(name, static_cast<uint16_t>(node));
        }
      }
    }
  }
}

// Uses the definition and asset name, so Bind must come first. DetachLayers walks the same layers
// under the same name; neither Bind nor the destructor calls the pair.
void AnimationAssetState::AttachLayers() {
  if (definition == nullptr) return;
  for (uint16_t layer = 0; layer < definition->layerCount; ++layer) {
    AnimationGraphRuntime::AttachLayerResource(definition, layer, assetName.CStr());
  }
}

void AnimationAssetState::DetachLayers() {
  if (definition == nullptr) return;
  for (uint16_t layer = 0; layer < definition->layerCount; ++layer) {
    AnimationGraphRuntime::DetachLayerResource(definition, layer, assetName.CStr());
  }
}

// A duplicate is ignored. Once AddNodeTag has stored positions, a new name that sorts earlier
// would leave them pointing at the wrong names.
void AnimationAssetState::AddTagName(InternedString name) {
  int32_t at = 0;
  if (!SearchNames(tagNames, name, &at)) tagNames.InsertAt(at, 1, &name, NameWord);
}

// A name missing from tagNames is ignored. Positions are appended in call order, so a node's list
// is not sorted.
void AnimationAssetState::AddNodeTag(InternedString name, uint16_t nodeIndex) {
  int32_t position = 0;
  if (!SearchNames(tagNames, name, &position)) return;
  int32_t at = 0;
  if (!SearchNodes(nodeTags, nodeIndex, &at)) {
    const NodeTagList list{nodeIndex, EngineArray{}};
    if (nodeTags.InsertAt(at, 1, &list, NodeTagWord) == nullptr) return;
  }
  ArrayAt<NodeTagList>(nodeTags, at).tagPositions.Grow(IntWord, &position);
}

int32_t AnimationAssetState::FindTag(InternedString name) const {
  int32_t at = 0;
  return SearchNames(tagNames, name, &at) ? at : -1;
}

// Null means the node has no tags. The pointer leads into nodeTags and may not survive the
// insertion of another node.
const EngineArray* AnimationAssetState::FindNodeTags(uint16_t nodeIndex) const {
  int32_t at = 0;
  return SearchNodes(nodeTags, nodeIndex, &at) ? &ArrayAt<NodeTagList>(nodeTags, at).tagPositions : nullptr;
}

InternedString AnimationAssetState::TagNameAt(int32_t position) const {
  return position >= 0 && position < tagNames.count ? ArrayAt<InternedString>(tagNames, position) : InternedString();
}

EngineString AnimationAssetState::GetLayerName(uint16_t layer) const {
  const char* name = AnimationGraphRuntime::GetLayerName(definition, layer);
  return EngineString(name != nullptr ? name : "");
}

// As 0 is also the first layer's index, the result alone does not tell a missing name from that
// layer.
uint16_t AnimationAssetState::FindLayer(const EngineString& name) const {
  const uint16_t layer = AnimationGraphRuntime::FindLayer(definition, name.CStr());
  return layer == AnimationGraphRuntime::NoLayer ? 0 : layer;
}

// Frees the maps first, then the pointer array, then the reference, and removes the entry last.
// Later entries move down by one, so indices and references into channelMaps taken earlier no
// longer hold.
void AnimationAssetState::DestroyCacheEntry(int32_t index) {
  ChannelMapCacheEntry& entry = ArrayAt<ChannelMapCacheEntry>(channelMaps, index);
  for (int32_t i = 0; i < entry.perLayer.count; ++i) {
    auto* map = ArrayAt<EngineArray*>(entry.perLayer, i);
    // A layer that was not asked for has no map.
    if (map == nullptr) continue;
    map->Free(IntWord);
    map->~EngineArray();
    EngineFree(map);
  }
  entry.perLayer.Free(PointerWord);
  entry.target.~WeakRef();
  channelMaps.RemoveAt(index, 1, CacheWord);
}

int32_t AnimationAssetState::FindCacheEntry(const WeakRef& target) {
  // The whole list is walked, so entries of targets that went are dropped
  // whichever target is asked for.
  int32_t found = -1;
  for (int32_t i = channelMaps.count - 1; i >= 0; --i) {
    ChannelMapCacheEntry& entry = ArrayAt<ChannelMapCacheEntry>(channelMaps, i);
    if (entry.target.IsNull() || !entry.target.IsAlive()) {
      DestroyCacheEntry(i);
      // The walk runs downwards, so a match already found lies above the removed entry and slides
      // down: match at 2, dead entry at 0, found becomes 1.
      if (found > i) --found;
      continue;
    }
    // Two references mean the same skeleton when they share a control block.
    if (found < 0 && entry.target.Block() == target.Block()) found = i;
  }
  if (found >= 0) return found;
  void* slot = channelMaps.Grow(CacheWord);
  if (slot == nullptr) return -1;
  auto* entry = ::new (slot) ChannelMapCacheEntry{target, EngineArray{}};
  (void)entry;
  return channelMaps.count - 1;
}

// Builds the map on first request and returns the same one afterwards. Each map has its own
// allocation, so growing the cache does not move it; it lasts until a look-up finds its skeleton
// gone or the state is destroyed.
const EngineArray* AnimationAssetState::GetChannelNodeMap(const WeakRef& target, uint16_t layer) {
  // No skeleton (an instance without model): nothing to map. A cache entry
  // for it would be dropped by the next look-up while the asker still held
  // its map.
  if (target.IsNull()) return nullptr;
  const int32_t index = FindCacheEntry(target);
  if (index < 0) return nullptr;
  ChannelMapCacheEntry& entry = ArrayAt<ChannelMapCacheEntry>(channelMaps, index);
  // Layer 2 on an empty entry grows it to 3 slots. The null test below counts on added slots
  // reading as null.
  if (entry.perLayer.count < layer + 1 && !entry.perLayer.Resize(layer + 1, PointerWord)) return nullptr;
  // Taken after Resize, which may move the slots.
  auto*& slot = ArrayAt<EngineArray*>(entry.perLayer, layer);
  if (slot != nullptr) return slot;
  void* memory = EngineAlloc(sizeof(EngineArray), alignof(EngineArray));
  if (memory == nullptr) return nullptr;
  auto* map = ::new (memory) EngineArray();
  const AnimLayerInfo* info = AnimationGraphRuntime::GetLayer(definition, layer);
  const uint32_t channels = AnimationGraphRuntime::GetChannelCount(info);
  // A failed map is not stored, so the next request tries again.
  if (!map->Resize(static_cast<int32_t>(channels), IntWord)) {
    map->~EngineArray();
    EngineFree(map);
    return nullptr;
  }
  auto* skeleton = target.GetAs<ModelSkeleton>();
  const std::string_view excluded = ExcludedNodeKeyText;
  for (uint32_t c = 0; c < channels; ++c) {
    const char* name = AnimationGraphRuntime::GetChannelName(info, c);
    int32_t node = skeleton != nullptr ? skeleton->FindNode(name != nullptr ? name : "") : -1;
    // A node carrying the excluded text gets -1, the same as a channel whose name matches no node.
    if (node >= 0 && NodePropertiesHave(skeleton->NodeAt(node)->properties.View(), excluded)) node = -1;
    ArrayAt<int32_t>(*map, static_cast<int32_t>(c)) = node;
  }
  slot = map;
  return map;
}

// --- Name tables ----------------------------------------------------------------

ParameterEntry* AnimationAssetState::TableOf(int32_t kind) {
  // The numbers follow ParameterKind, and LastOf must use the same order or an index would be
  // checked against another table.
  switch (kind) {
    case 0: return boolTable;
    case 1: return intTable;
    case 2: return floatTable;
    case 3: return vectorTable;
    default: return nullptr;
  }
}

const ParameterEntry* AnimationAssetState::TableOf(int32_t kind) const {
  return const_cast<AnimationAssetState*>(this)->TableOf(kind);
}

int32_t* AnimationAssetState::LastOf(int32_t kind) {
  switch (kind) {
    case 0: return &lastBool;
    case 1: return &lastInt;
    case 2: return &lastFloat;
    case 3: return &lastVector;
    default: return nullptr;
  }
}

int32_t AnimationAssetState::LastIndexOf(int32_t kind) const {
  const int32_t* last = const_cast<AnimationAssetState*>(this)->LastOf(kind);
  return last != nullptr ? LoadLast(last) : -1;
}

int32_t AnimationAssetState::GetLastParameterIndex(int32_t kind) const { return LastIndexOf(kind); }

// Returns a position in the kind's table, not the runtime index. An empty table has last index -1,
// so the loop does not run.
int32_t AnimationAssetState::FindParameterEntry(InternedString runtimeName, ParameterKind kind) const {
  const ParameterEntry* table = TableOf(static_cast<int32_t>(kind));
  if (table == nullptr) return -1;
  const int32_t last = LastIndexOf(static_cast<int32_t>(kind));
  for (int32_t i = 0; i <= last; ++i) {
    if (table[i].name.View() == runtimeName.View()) return i;
  }
  return -1;
}

// Looks in the table first, then asks the definition, checks the node and appends. The result is a
// table position that GetParameterEntry accepts for the same kind.
int32_t AnimationAssetState::FindOrAddParameter(InternedString runtimeName, ParameterKind kind) {
  const int32_t found = FindParameterEntry(runtimeName, kind);
  if (found >= 0) return found;
  if (definition == nullptr || TableOf(static_cast<int32_t>(kind)) == nullptr) return -1;
  const uint16_t index = AnimationGraphRuntime::FindParameter(definition, runtimeName.CStr());
  // The index is used to read the node array next, so it is bounded first.
  if (index == InvalidParameterIndex || index >= definition->nodeCount) return -1;
  const AnimGraphNode* node = definition->nodes[index];
  if (node == nullptr || (node->flags & ParameterNodeFlag) == 0) return -1;
  int32_t tableKind;
  switch (node->typeCode) {
    case BoolParameterCode: tableKind = 0; break;
    case IntParameterCode: tableKind = 1; break;
    case FloatParameterCode: tableKind = 2; break;
    case VectorParameterCode: tableKind = 3; break;
    default: return -1;
  }
  // A name of another runtime type than the kind asked for is not found
  // for that kind, and nothing is cached for it.
  if (tableKind != static_cast<int32_t>(kind)) return -1;
  int32_t* last = LastOf(tableKind);
  // The first entry goes to -1 + 1 = 0. With last at 199, next is 200 and the name is refused.
  const int32_t next = LoadLast(last) + 1;
  if (next >= NameTableCapacity) return -1;  // the table is full: not found, nothing cached
  ParameterEntry* table = TableOf(tableKind);
  table[next] = ParameterEntry{runtimeName, index, static_cast<int32_t>(kind)};
  // Must follow the entry write: a concurrent reader that saw the new index earlier could read a
  // half-written entry.
  __atomic_store_n(last, next, __ATOMIC_RELEASE);
  return next;
}

// Works like FindOrAddParameter and also returns a table position; the runtime's id is in the
// entry. Unknown names are not cached, so they are looked up again each time.
int32_t AnimationAssetState::FindOrAddTrigger(InternedString name) {
  const int32_t last = AtomicLastTrigger();
  for (int32_t i = 0; i <= last; ++i) {
    if (triggerTable[i].name.View() == name.View()) return i;
  }
  const int32_t id = AnimationGraphRuntime::FindTrigger(definition, name.CStr());
  if (id == -1 || last + 1 >= NameTableCapacity) return -1;
  triggerTable[last + 1] = TriggerEntry{name, id};
  __atomic_store_n(&lastTrigger, last + 1, __ATOMIC_RELEASE);
  return last + 1;
}

const ParameterEntry* AnimationAssetState::GetParameterEntry(int32_t kind, uint32_t index) const {
  const ParameterEntry* table = TableOf(kind);
  if (table == nullptr) return nullptr;
  const int32_t last = LastIndexOf(kind);
  // Both sides are widened to 64 bits. In an empty table, index 0 is compared with -1 and refused;
  // a 32-bit unsigned comparison would turn -1 into 4294967295 and accept it.
  return static_cast<int64_t>(index) <= last ? &table[index] : nullptr;
}

const TriggerEntry* AnimationAssetState::GetTriggerEntry(uint32_t index) const {
  return static_cast<int64_t>(index) <= AtomicLastTrigger() ? &triggerTable[index] : nullptr;
}

// Without a definition the answer is 0x7fffffff. The id is preset to the same value, so that is
// also the result when the look-up writes nothing.
int32_t AnimationAssetState::LookupEvent(const EngineString& name) const {
  if (definition == nullptr) return 0x7fffffff;
  int32_t id = 0x7fffffff;
  const int32_t table = AnimationGraphRuntime::GetKeyId(definition->nameTables, EventNameTableKey);
  AnimationGraphRuntime::LookupNamed(definition->nameTables, name.CStr(), table, &id);
  return id;
}

}  // namespace engine
