/*
 * Decides which link edges a path search may use and what crossing them costs. The filter looks up
 * an edge's category, from the mesh's object table or the link registry, and tests it against one
 * of the global category masks. The cost callback adds a seeded random cost and a charge for edges
 * already in use, taken from counters that Refresh raises and Release lowers. Scripts change the
 * masks and settings through the thunks at the end. Each of these values is atomic on its own, but
 * a group of them is not read as one.
 */
#include "world/navigation/nav_link_categories.h"

#include <algorithm>

#include "engine/random.h"
#include "platform/navmesh/navmesh.h"
#include "script/binding/thunk.h"
#include "world/navigation/nav_layers.h"
#include "world/navigation/nav_link_registry.h"
#include "world/navigation/nav_mesh_instance.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_field_thunks.h"
#include "world/navigation/nav_script_classes.h"
#include "world/navigation/nav_signatures.h"
#include "world/navigation/nav_types.h"

namespace engine {

namespace {

// One 32-bit mask per set, with one bit per category.
std::atomic<uint32_t> g_masks[NavLinkCategories::MaskCount];
NavUsageSettings g_usage;

constexpr LogSite kBadSet{5, "navigation", "a link category set lies outside 0 to 15"};

}  // namespace

void NavLinkCategories::Reset() {
  for (auto& mask : g_masks) mask.store(0, std::memory_order_relaxed);
}

bool NavLinkCategories::Set(int32_t set, int32_t category, bool on) {
  if (!IsValidSet(set)) return false;
  // Categories wrap at 32: category 33 shares bit 1 with category 1, and -1 uses bit 31.
  const uint32_t bit = 1u << (static_cast<uint32_t>(category) & 31u);
  if (on) {
    // An atomic read-modify-write, so changes to different categories of one set made at the same
    // time don't lose each other.
    g_masks[set].fetch_or(bit, std::memory_order_relaxed);
  } else {
    g_masks[set].fetch_and(~bit, std::memory_order_relaxed);
  }
  return true;
}

bool NavLinkCategories::Get(int32_t set, int32_t category) {
  return IsValidSet(set) && (Mask(set) >> (static_cast<uint32_t>(category) & 31u) & 1u) != 0;
}

// AllSets is tested before the lookup because it stands for no mask of its own.
bool NavLinkCategories::Accepts(int32_t set, int32_t category) { return set == AllSets || Get(set, category); }

uint32_t NavLinkCategories::Mask(int32_t set) {
  // A set out of range reads as an empty mask, so it accepts no category.
  return IsValidSet(set) ? g_masks[set].load(std::memory_order_relaxed) : 0u;
}

namespace {

// The object table of the module's mesh, when the word is an object tag
// whose object it holds.
const NavMeshInstance* ObjectOwner(uint32_t word) {
  // Null stands for a word of another kind, no loaded mesh or an object that is gone. Callers then
  // try the word as a link tag.
  if (!NavObjects::IsObjectTag(word)) return nullptr;
  NavWorldState* world = GetNavWorldState();
  const NavMeshInstance* instance = world != nullptr ? world->meshRuntime : nullptr;
  return instance != nullptr && NavObjects::Exists(instance->objectTable, NavObjects::TagIndex(word)) ? instance
                                                                                                      : nullptr;
}

}  // namespace

// The category is written only when true is returned. Objects give their id as the category, links
// their userValue.
bool NavLinkEdgeCategory(uint32_t word, int32_t* category) {
  if (const NavMeshInstance* instance = ObjectOwner(word)) {
    *category = static_cast<int32_t>(NavObjects::GetIdOf(instance, NavObjects::TagIndex(word)));
    return true;
  }
  if (!NavObjects::IsLinkTag(word)) return false;
  const NavVolumeRecord* link = NavLinkRegistry::Get(static_cast<int32_t>(NavObjects::TagIndex(word)));
  if (link == nullptr) return false;
  *category = link->link.userValue;
  return true;
}

bool NavLinkEdgeCostRange(uint32_t word, float* low, float* high) {
  if (const NavMeshInstance* instance = ObjectOwner(word)) {
    // ObjectOwner has already confirmed that the object exists, so its sub-record is read
    // directly.
    const NavObjectSubRecord* sub = NavObjects::GetSubRecord(instance, NavObjects::TagIndex(word));
    *low = sub->costLow;
    *high = sub->costHigh;
    return true;
  }
  if (!NavObjects::IsLinkTag(word)) return false;
  const NavVolumeRecord* link = NavLinkRegistry::Get(static_cast<int32_t>(NavObjects::TagIndex(word)));
  if (link == nullptr) return false;
  *low = link->link.param0;
  *high = link->link.param1;
  return true;
}

NavUsageSettings& GetNavUsageSettings() { return g_usage; }

// ---------------------------------------------------------------------------
// Usage counters

namespace {

int32_t* CounterOf(const nav::NavLayerTable& table, uint32_t id, bool create) {
  nav::NavMeshLayer* layer = table.LayerAt(id >> 22);
  // This counter is the second user word of an edge, so a layer needs a stride of at least 2.
  // NavUsage counts in the first word instead.
  if (layer == nullptr || id == 0xffffffffu || layer->edgeUserStride < 2) return nullptr;
  const auto index = static_cast<int32_t>(id & 0x3fffffu);
  if (index >= layer->EdgeCount()) return nullptr;
  int32_t* words = NavGeometry::GetEdgeUserData(layer, index, create);
  return words != nullptr ? words + 1 : nullptr;
}

}  // namespace

void NavEdgeUsage::Adjust(const nav::NavLayerTable& table, const EngineArray& ids, int32_t delta) {
  for (int32_t i = 0; i < ids.count; ++i) {
    // Copies the base edge if needed, for a negative delta too, since the stored base words are
    // not written.
    int32_t* counter = CounterOf(table, static_cast<uint32_t>(ArrayAt<int32_t>(ids, i)), true);
    // The unsigned comparison leaves alone both values above the limit and negative ones, as -1
    // becomes 4294967295. Other counters are kept between 0 and the limit.
    if (counter == nullptr || static_cast<uint32_t>(*counter) > NavUsageCounterLimit) continue;
    *counter = std::clamp(*counter + delta, 0, NavUsageCounterLimit);
  }
}

// Looks without creating a copy, so a query doesn't change the mesh. -1 means that the edge has no
// counter.
int32_t NavEdgeUsage::Counter(const nav::NavLayerTable& table, uint32_t id) {
  const int32_t* counter = CounterOf(table, id, false);
  if (counter != nullptr) return *counter;
  // A base edge without a copy reads its stored words.
  nav::NavMeshLayer* layer = table.LayerAt(id >> 22);
  if (layer == nullptr || layer->edgeUserStride < 2) return -1;
  const auto index = static_cast<int32_t>(id & 0x3fffffu);
  if (index >= layer->baseEdgeCount) return -1;
  // With a stride of 2, the counter of edge 7 is word 15.
  return layer->edgeUserData.At<int32_t>(index * layer->edgeUserStride + 1);
}

void NavEdgeUsage::Refresh(const nav::NavLayerTable& table, EngineArray* list, const int32_t* edges, int32_t count) {
  // The old edges are lowered before the list is refilled, or they would stay counted for good.
  // This happens even with counting switched off, so the list then ends up empty.
  Release(table, list);
  if (g_usage.counting.load(std::memory_order_relaxed) == 0) return;
  for (int32_t i = 0; i < count; ++i) list->Grow(ElementWordOf<int32_t>(), &edges[i]);
  Adjust(table, *list, 1);
}

void NavEdgeUsage::Release(const nav::NavLayerTable& table, EngineArray* list) {
  Adjust(table, *list, -1);
  // Emptying the list makes a second Release do nothing, so no edge is lowered twice for one
  // raise.
  list->count = 0;
}

// ---------------------------------------------------------------------------
// Callbacks

bool NavLinkFilter::Accept(const NavEdgeQuery& q) {
  // The filter word holds the set in bits 0 to 3, the include mask in bits 4 to 11 and the exclude
  // mask in bits 12 to 19. 0x1023 means set 3, include 0x02 and exclude 0x01: a face with flags
  // 0x02 passes, one with 0x03 is refused.
  const uint32_t include = (q.filterWord >> 4) & 0xffu;
  const uint32_t exclude = (q.filterWord >> 12) & 0xffu;
  // An include mask of 0 asks for nothing; otherwise one shared bit is enough.
  if (include != 0 && (include & q.faceFlags) == 0) return false;
  if ((exclude & q.faceFlags) != 0) return false;
  if ((q.edgeFlags & nav::UserEdgeFlag) == 0) return true;
  // User edges with neither tag have no category to test, so the face masks alone decide.
  if (!NavObjects::IsLinkTag(q.userWord) && !NavObjects::IsObjectTag(q.userWord)) return true;
  // Object tags have no category without an object table to read it from.
  int32_t category = 0;
  // A tagged edge whose object or link can no longer be found is refused.
  if (!NavLinkEdgeCategory(q.userWord, &category)) return false;
  return NavLinkCategories::Get(static_cast<int32_t>(q.filterWord & 0xfu), category);
}

float NavCostCallback::EdgeCost(const NavEdgeQuery& q, const nav::NavLayerTable* table) const {
  float usage = 0.0f;
  if (table != nullptr && g_usage.counting.load(std::memory_order_relaxed) != 0) {
    const int32_t c = NavEdgeUsage::Counter(*table, q.edgeId);
    // Leaves out -1, for an edge without a counter, and values above the limit, which are not
    // counts.
    if (c >= 0 && c <= NavUsageCounterLimit) {
      // With a counter of 5, a cap of 3, 2 per use and a base cost of 1, the charge is 3 * 2 + 1 =
      // 7. An unused edge pays nothing, not even the base cost, and a cap of 0 or less turns the
      // charge off.
      const int32_t n = std::min(c, g_usage.useCap.load(std::memory_order_relaxed));
      usage = n <= 0 ? 0.0f
                     : static_cast<float>(n) * g_usage.costPerUse.load(std::memory_order_relaxed) +
                           g_usage.baseCost.load(std::memory_order_relaxed);
    }
  }
  if ((q.edgeFlags & nav::UserEdgeFlag) == 0) return q.baseCost + usage;
  float low = 0.0f, high = 0.0f;
  // The result is not needed: when the word can't be resolved, the range stays 0 to 0.
  NavLinkEdgeCostRange(q.userWord, &low, &high);
  const uint32_t index = NavObjects::TagIndex(q.userWord);
  // A new generator seeded from the callback's seed and the tag index gives an edge the same draw
  // whenever it is asked for, so its random part doesn't change during a search. Seed 1 and index
  // 5 give 1048581; only the low 12 bits of the seed survive the shift.
  RandomGenerator draw((static_cast<uint32_t>(seed) << 20) | index);
  // The factor scales the draw and the base cost but not the usage: a draw of 3, a base cost of
  // 10, a factor of 0.5 and a usage of 7 give 13.5.
  return (draw.NextFloatInRange(low, high) + q.baseCost) * factor + usage;
}

// ---------------------------------------------------------------------------
// Script access

namespace {

bool ResetThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 0, argv)) return true;
  NavLinkCategories::Reset();
  return EndCall(vm);
}

bool SetThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  if (!BeginFunctionCall(vm, argc, 3, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t set = args.Int(0), category = args.Int(1);
  const bool on = args.Bool(2);
  // Checked after all three arguments are read, so a bad one leaves the masks unchanged.
  if (args.Failed()) return true;
  if (!NavLinkCategories::Set(set, category, on)) RaiseNavScriptError(vm, kBadSet);
  return EndCall(vm);
}

bool GetThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue* result) {
  if (!BeginFunctionCall(vm, argc, 2, argv)) return true;
  ScriptArguments args(vm, argv);
  const int32_t set = args.Int(0), category = args.Int(1);
  if (args.Failed()) return true;
  // Get answers false for a bad set too, so the range is tested here to give the script an error
  // instead of a plain false.
  if (!NavLinkCategories::IsValidSet(set)) {
    RaiseNavScriptError(vm, kBadSet);
    return true;
  }
  ReturnBool(result, NavLinkCategories::Get(set, category));
  return EndCall(vm);
}

// The settings class's objects carry no state of their own: the properties
// are the module's globals, so the object a script reads them through is
// not looked at (one without its native part reads the same values).
template <class Body>
bool UsageProperty(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value, Body body) {
  vm->EnterCall(self, argc, value);
  body(value);
  return EndCall(vm);
}

bool GetCounting(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UsageProperty(vm, self, argc, value, [](ScriptValue* v) { ReturnBool(v, g_usage.counting.load() != 0); });
}
bool SetCounting(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UsageProperty(vm, self, argc, value, [](ScriptValue* v) {
    // Stored as a byte; any value but 0 reads as on.
    g_usage.counting.store(NavPayloadByte(v));
  });
}
// The member pointer is a template argument, so one getter and one setter serve both float
// settings.
template <std::atomic<float> NavUsageSettings::*Field>
bool GetFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UsageProperty(vm, self, argc, value, [](ScriptValue* v) { ReturnFloat(v, (g_usage.*Field).load()); });
}
template <std::atomic<float> NavUsageSettings::*Field>
bool SetFloat(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UsageProperty(vm, self, argc, value, [](ScriptValue* v) {
    // Finite only: an infinite cost per use beside an opposite infinite base
    // cost makes a used edge's cost NaN, and the path search orders its open
    // faces by those costs.
    if (float x = 0.0f; NavPayloadNumber(v, &x)) (g_usage.*Field).store(x);
  });
}
bool GetCap(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UsageProperty(vm, self, argc, value, [](ScriptValue* v) { ReturnInt(v, g_usage.useCap.load()); });
}
bool SetCap(ScriptVm* vm, ScriptObject* self, int32_t argc, ScriptValue* value) {
  return UsageProperty(vm, self, argc, value, [](ScriptValue* v) {
    // Negative caps are stored as given; EdgeCost treats them like 0.
    g_usage.useCap.store(NavPayloadInt(v));
  });
}

}  // namespace

void AddNavUsageSettingsEntries(NavBindingTable* t, int32_t slot) {
  // The four properties take four slots in a row from the given one, so their order here fixes
  // which slot each gets.
  t->AddProperty(0x9258db52u, &GetCounting, &SetCounting, 0, t->Slot(slot++));
  t->AddProperty(0xd68bb7bau, &GetFloat<&NavUsageSettings::costPerUse>, &SetFloat<&NavUsageSettings::costPerUse>, 0,
                 t->Slot(slot++));
  t->AddProperty(0x1dbdeab8u, &GetFloat<&NavUsageSettings::baseCost>, &SetFloat<&NavUsageSettings::baseCost>, 0,
                 t->Slot(slot++));
  t->AddProperty(0x709ac871u, &GetCap, &SetCap, 0, t->Slot(slot++));
}

// Both outputs are written on a match and left alone otherwise. The checker has to agree with the
// order in which the thunk reads its arguments.
bool FindNavCategoryFunction(uint32_t hash, ScriptMethodThunk* thunk, ScriptSignatureChecker* checker) {
  namespace s = nav_sig;
  switch (hash) {
    case 0xfcb72649u: *thunk = &ResetThunk, *checker = s::VoidOf; return true;
    case 0x6583de69u: *thunk = &SetThunk, *checker = s::VoidIntIntBool; return true;
    case 0x42db8f95u: *thunk = &GetThunk, *checker = s::Of<s::Bool, s::Int, s::Int>; return true;
    default: return false;
  }
}

bool NavLinkCategoriesInitFeature() {
  // Clears the category masks; the usage settings keep their values.
  NavLinkCategories::Reset();
  return true;
}

}  // namespace engine
