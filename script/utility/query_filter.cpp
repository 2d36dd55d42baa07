/*
 * Keeps the layer masks, ignore lists and script classes behind scene query filters. Script arrays
 * of layer indices become 64-bit masks through LayerMaskOfArray, which a LayerSet writes to its
 * block and a QueryFilter to its own layerMask. A filter given a layer set shares that set's
 * block, so later changes to the set reach it. Objects are created and resolved through NativeBox
 * with two weak class references, which the Load functions set and the Forget functions release.
 */
#include "script/utility/query_filter.h"

#include <new>

#include "script/utility/hit_record.h"
#include "script/utility/native_box.h"
#include "script/utility/query_errors.h"
#include "script/values/script_containers.h"

namespace script {

using namespace engine;

namespace {

WeakRef g_layerSetClass;
WeakRef g_filterClass;

using LayerSetBox = NativeBox<LayerSet>;
using FilterBox = NativeBox<QueryFilter>;

// Bits from a live, non-empty index array: false when there is none (no
// error) or an element is out of range (error).
bool MaskOfLiveArray(const ScriptRef& array, uint64_t* mask, bool* present) {
  *present = false;
  const ScriptArrayPayload* payload = IsAliveObject(array) ? GetScriptArray(array) : nullptr;
  // An empty array counts as absent, not as a mask of zero. The callers differ here: SetLayers
  // keeps the old mask, while UpdateLayerMask opens the filter to all layers.
  if (payload == nullptr || payload->Count() == 0) return true;
  *present = true;
  return LayerMaskOfArray(array, mask);
}

void CopyPhysicsPart(const phx::QueryFilter& from, phx::QueryFilter& to) {
  // Assigns through base references because assignment of the derived QueryFilter is deleted.
  static_cast<phx::QueryFilter&>(to) = from;
}

}  // namespace

bool LayerMaskOfArray(const ScriptRef& array, uint64_t* mask) {
  const ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr) return false;
  uint64_t bits = 0;
  for (int32_t i = 0; i < payload->Count(); ++i) {
    const ScriptValue& value = payload->At(i);
    if (!value.Is(ScriptValueTag::Int)) {
      RaiseArgumentError("A layer index is not an int");
      return false;
    }
    // Repeated layers merge: the indices 3, 35 and -1 give bits 3 and 31, or 0x80000008. The
    // caller's mask is written only after the whole array has passed.
    bits |= LayerBit(value.AsInt());
  }
  *mask = bits;
  return true;
}

// ---------------------------------------------------------------------------
// LayerSet

LayerSet::LayerSet() : block(phx::LayerMaskBlock::Create()) {}

LayerSet::~LayerSet() { phx::LayerMaskBlock::Release(block); }

void LayerSet::SetLayers(const ScriptRef& array) {
  layers = array;
  uint64_t bits = 0;
  bool present = false;
  if (MaskOfLiveArray(array, &bits, &present) && present && block != nullptr) block->mask = bits;
}

void SetMaskBit(engine::phx::LayerMaskBlock* block, int32_t layer) {
  if (block != nullptr) block->mask |= LayerBit(layer);
}

void LayerSet::GetLayers(ScriptRef* out) const { NewLayerIndexArray(Mask(), out); }

void LayerSet::Clone(ScriptRef* out) const {
  NewLayerSetObject(out);
  LayerSet* copy = LayerSetOf(*out);
  if (copy == nullptr) return;
  // Copies the mask's value into the clone's own block, not the block pointer, so the two sets
  // change independently.
  if (copy->block != nullptr) copy->block->mask = Mask();
  CloneScriptArray(layers, &copy->layers);
}

// ---------------------------------------------------------------------------
// QueryFilter

QueryFilter::QueryFilter() { Init(0, 0, 0, 0); }

QueryFilter::QueryFilter(int32_t g, uint32_t m, uint32_t f, uint32_t user) { Init(g, m, f, user); }

QueryFilter::QueryFilter(const QueryFilter& other) : phx::QueryFilter(other) {}

void QueryFilter::ToScriptObject(ScriptRef* out) const {
  NewQueryFilterObject(out);
  if (QueryFilter* copy = QueryFilterOf(*out)) CopyTo(*copy);
}

void QueryFilter::CopyTo(QueryFilter& dst) const {
  if (&dst == this) return;
  CopyPhysicsPart(*this, dst);
  // Without a live source array, the target keeps the layer array it had.
  if (IsAliveObject(layerArray)) CloneScriptArray(layerArray, &dst.layerArray);
}

void QueryFilter::SetLayerSet(const ScriptRef& set) {
  layerSet = set;
  // A null or destroyed set is still stored, but the block shared before stays in use.
  if (const LayerSet* layers = IsAliveObject(set) ? LayerSetOf(set) : nullptr) ShareLayerBlock(layers->block);
}

void QueryFilter::AddIgnored(const ScriptRef& object) {
  if (!IsAliveObject(object)) {
    RaiseArgumentError("QueryFilter.AddIgnored: the object is null or destroyed");
    return;
  }
  WeakRef entry;
  AssignWeak(&entry, object.Get());
  // Entries are weak and do not keep the object alive. Nothing filters duplicates, so an object
  // added twice has two entries, and RemoveIgnored takes out one per call.
  if (!entry.IsNull()) ignored.push_back(std::move(entry));
}

void QueryFilter::RemoveIgnored(const ScriptRef& object) {
  if (!IsAliveObject(object)) {
    RaiseArgumentError("QueryFilter.RemoveIgnored: the object is null or destroyed");
    return;
  }
  for (size_t i = 0; i < ignored.size(); ++i) {
    if (ignored[i].Get() != object.Get()) continue;
    // Fills the gap with the last entry, so order is not kept: removing A from A, B, C leaves C,
    // B.
    ignored[i] = std::move(ignored.back());
    ignored.pop_back();
    return;
  }
}

void QueryFilter::UpdateLayerMask() {
  uint64_t bits = 0;
  bool present = false;
  // An element that is no int leaves the former layerMask in place.
  if (!MaskOfLiveArray(layerArray, &bits, &present)) return;
  layerMask = present ? bits : ~uint64_t{0};
}

bool QueryFilter::AcceptsObject(const ScriptRef& owner) const {
  // An entry whose object has died reads as null. The null test keeps it from matching a null
  // owner.
  for (const WeakRef& entry : ignored)
    if (entry.Get() != nullptr && entry.Get() == owner.Get()) return false;
  return true;
}

bool QueryFilter::AcceptsBody(const phx::Body& body) const {
  if ((body.filterWord & kNeverQueriedFlag) != 0) return false;
  return phx::QueryFilter::AcceptsBody(body);
}

// ---------------------------------------------------------------------------
// Classes

void LoadLayerSetClass(ScriptClass* c) {
  if (c == nullptr) return;
  // Callbacks are set before the class is published, so NewLayerSetObject finds it already
  // prepared.
  LayerSetBox::SetCallbacks(c);
  g_layerSetClass.Assign(c);
}

void LoadQueryFilterClass(ScriptClass* c) {
  if (c == nullptr) return;
  FilterBox::SetCallbacks(c);
  g_filterClass.Assign(c);
}

void ForgetLayerSetClass() { g_layerSetClass.Release(); }
void ForgetQueryFilterClass() { g_filterClass.Release(); }

void ForgetFilterClasses() {
  g_filterClass.Release();
  g_layerSetClass.Release();
}

ScriptClass* QueryFilterClass() { return g_filterClass.GetAs<ScriptClass>(); }

void NewLayerSetObject(ScriptRef* out) { LayerSetBox::New(g_layerSetClass, new (std::nothrow) LayerSet(), out); }
void NewQueryFilterObject(ScriptRef* out) { FilterBox::New(g_filterClass, new (std::nothrow) QueryFilter(), out); }
LayerSet* LayerSetOf(const ScriptRef& object) { return LayerSetBox::Of(object); }
QueryFilter* QueryFilterOf(const ScriptRef& object) { return FilterBox::Of(object); }

}  // namespace script
