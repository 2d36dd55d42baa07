#pragma once
// Link categories and edge usage: sixteen masks of accepted link categories
// (a link edge belongs to one category, 0 to 31), the edge usage settings,
// the filter and cost callbacks that read them for a character's searches,
// and the usage counters in the second user word of mesh edges. Scripts
// write masks and settings on their thread while searches read them on job
// threads: both are atomic.
#include <atomic>
#include <cstdint>

#include "engine/array.h"
#include "world/navigation/nav_types.h"

namespace engine {

struct NavLinkCategories {
  static constexpr int32_t MaskCount = 16;
  static constexpr int32_t AllSets = -1;
  // Every mask 0.
  static void Reset();
  // Sets outside 0 to 15 are refused (false; the script functions log at
  // level 5 and raise the module's script error).
  static bool Set(int32_t set, int32_t category, bool on);
  static bool Get(int32_t set, int32_t category);
  // -1 accepts every category; other sets outside 0 to 15 accept none.
  static bool Accepts(int32_t set, int32_t category);
  static uint32_t Mask(int32_t set);
  static bool IsValidSet(int32_t set) { return set >= 0 && set < MaskCount; }
};

// The scripts' SetNavBit and GetNavBit: a bit of the module's bit table.
inline constexpr auto& SetNavBit = NavLinkCategories::Set;
inline constexpr auto& GetNavBit = NavLinkCategories::Get;

// The category and cost range of a link edge's user word: a registered
// link's (its user value, its two parameters), or an object's of the
// module's mesh (its id word, its record's cost range); false for a word
// that is neither or names no live link or known object (such edges have no
// category: filtered sets refuse them, and they cost their base cost).
bool NavLinkEdgeCategory(uint32_t word, int32_t* category);
bool NavLinkEdgeCostRange(uint32_t word, float* low, float* high);

struct NavUsageSettings {
  std::atomic<uint8_t> counting{0};
  std::atomic<float> costPerUse{1.0f};
  std::atomic<float> baseCost{0.0f};
  std::atomic<int32_t> useCap{10};
};
NavUsageSettings& GetNavUsageSettings();

inline constexpr int32_t NavUsageCounterLimit = 9999;

struct NavEdgeUsage {
  // For each edge id (layer << 22 | index): the counter (second user word,
  // the edge copied for writing) moves by delta within 0 to 9999; edges whose
  // counter is above 9999 are not counted, ids outside the table skipped.
  static void Adjust(const nav::NavLayerTable& table, const EngineArray& ids, int32_t delta);
  // The counter of an edge id (-1 when the edge keeps no second word).
  static int32_t Counter(const nav::NavLayerTable& table, uint32_t id);
  // Lowers the old marks and empties the list; then, while counting is on,
  // takes `edges` (i32 ids) as the new list and raises them.
  static void Refresh(const nav::NavLayerTable& table, EngineArray* list, const int32_t* edges, int32_t count);
  static void Release(const nav::NavLayerTable& table, EngineArray* list);
};

// What a character's search asks of its callbacks about one crossing.
struct NavEdgeQuery {
  uint32_t filterWord = 0;  // bits 0..3 category set, 4..11 include, 12..19 exclude
  uint32_t faceFlags = 0;
  uint32_t edgeFlags = 0;   // 0x10: a user edge
  uint32_t userWord = 0;    // the edge's first user word (its tag)
  uint32_t edgeId = 0xffffffffu;
  float baseCost = 0.0f;
};

struct NavLinkFilter {
  static bool Accept(const NavEdgeQuery& query);
};

// A character's cost callback: a per-character seed prices each link the
// same on every search, and differently from other characters.
struct NavCostCallback {
  uint32_t referenceWord = 0xffff0001u;
  uint8_t active = 1;
  int32_t seed = 0;
  float factor = 1.0f;

  NavCostCallback(int32_t seedValue, float costFactor) : seed(seedValue), factor(costFactor) {}
  // `table` may be null (no usage is read then).
  float EdgeCost(const NavEdgeQuery& query, const nav::NavLayerTable* table) const;
  float GetFactor() const { return factor; }
};

// The category sub-init: the masks start empty (the three functions are
// among the module's global functions).
bool NavLinkCategoriesInitFeature();

}  // namespace engine
