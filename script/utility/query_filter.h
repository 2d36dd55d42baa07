#pragma once
// Filters of scene queries. A LayerSet is a set of collision layers held as
// a 64-bit mask in a block that filters may share; a QueryFilter is the
// physics query filter with a layer set, a layer index array and the
// objects its queries pass by. Both are script classes.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "platform/physics/physics_engine.h"

namespace engine {
class ScriptClass;
}

namespace script {

inline constexpr uint32_t kLayerSetClassHash = 0x7ab45c30u;
inline constexpr uint32_t kQueryFilterClassHash = 0xb2eba124u;
// A candidate whose flag word has this bit is never hit through a
// QueryFilter.
inline constexpr uint32_t kNeverQueriedFlag = 1u << 15;

// A body has one of 32 collision layers (its filter word's low five bits),
// so a layer index names its layer modulo 32: layer 35 is layer 3, and -1 is
// layer 31. The index's bit in a 32-bit mask, widened.
inline uint64_t LayerBit(int32_t layer) { return uint64_t{1} << (static_cast<uint32_t>(layer) & 31u); }

// The mask of a script int array of layer indices: LayerBit of each; false
// (and an argument error) for an element that is no int.
bool LayerMaskOfArray(const engine::ScriptRef& array, uint64_t* mask);

// Sets the layer's bit (LayerBit) of the block's mask, leaving the others.
// A null block changes nothing.
void SetMaskBit(engine::phx::LayerMaskBlock* block, int32_t layer);

struct LayerSet {
  LayerSet();
  ~LayerSet();
  LayerSet(const LayerSet&) = delete;
  LayerSet& operator=(const LayerSet&) = delete;

  // Keeps the array; a live, non-empty array of valid indices replaces the
  // mask, anything else leaves it as it was.
  void SetLayers(const engine::ScriptRef& array);
  void GetLayers(engine::ScriptRef* out) const;
  void Clone(engine::ScriptRef* out) const;
  // SetMaskBit on the shared mask.
  void AddLayer(int32_t layer) { SetMaskBit(block, layer); }
  uint64_t Mask() const { return block != nullptr ? block->mask : 0; }

  int32_t kind = 1;
  engine::ScriptRef layers;
  engine::phx::LayerMaskBlock* block = nullptr;  // null when memory ran out
};

class QueryFilter : public engine::phx::QueryFilter {
 public:
  QueryFilter();
  QueryFilter(int32_t group, uint32_t mask, uint32_t flags, uint32_t user);
  // The physics part only; both references stay null.
  QueryFilter(const QueryFilter& other);
  QueryFilter& operator=(const QueryFilter&) = delete;

  // A new QueryFilter object holding a copy of this filter.
  void ToScriptObject(engine::ScriptRef* out) const;
  // Copies the physics part (sharing the mask block, rebuilding the ignore
  // list) and a clone of the layer array; not the layer set.
  void CopyTo(QueryFilter& dst) const;
  // Shares the layer set's block from now on.
  void SetLayerSet(const engine::ScriptRef& layerSet);
  // Null or destroyed objects are argument errors and change nothing.
  void AddIgnored(const engine::ScriptRef& object);
  void RemoveIgnored(const engine::ScriptRef& object);
  void ResetCollisionMask() { mask = 0xffffff; }
  // The layer mask from the layer array; all layers without one.
  void UpdateLayerMask();

  bool AcceptsBody(const engine::phx::Body& body) const override;
  // The candidate test of scene objects: false for an object the filter
  // passes by.
  bool AcceptsObject(const engine::ScriptRef& owner) const;

  int32_t kind = 1;
  engine::ScriptRef layerSet;
  engine::ScriptRef layerArray;
};

// The class loaders, boxing and resolvers.
void LoadLayerSetClass(engine::ScriptClass* layerSetClass);
void LoadQueryFilterClass(engine::ScriptClass* filterClass);
void ForgetFilterClasses();
void ForgetLayerSetClass();
void ForgetQueryFilterClass();
engine::ScriptClass* QueryFilterClass();
void NewLayerSetObject(engine::ScriptRef* out);
void NewQueryFilterObject(engine::ScriptRef* out);
LayerSet* LayerSetOf(const engine::ScriptRef& object);
QueryFilter* QueryFilterOf(const engine::ScriptRef& object);

}  // namespace script
