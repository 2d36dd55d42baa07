#pragma once
// Small records of the navigation module: the face filter's word forms,
// the packed edge word of path vertices, move requests, targets, distance
// ranges and the debug caches with the module's debug stamp.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"
#include "engine/random.h"
#include "engine/weak_ref.h"
#include "world/navigation/nav_types.h"

namespace engine {

// One of two candidates at random: the second when the engine-wide
// generator's draw reaches RandomPickThreshold, else the first.
template <class T>
T PickRandom(T first, T second) {
  return GlobalRandomGenerator().NextFloat() >= RandomPickThreshold ? second : first;
}

// The 16-bit word of a face filter: exclude << 8 | include.
struct NavFaceFilterWords {
  static NavFaceFilter FromWord(uint32_t word) { return {word & 0xffu, (word >> 8) & 0xffu}; }
  static uint32_t ToWord(const NavFaceFilter& f) { return (f.excludeFlags & 0xffu) << 8 | (f.includeFlags & 0xffu); }
  static void AddInclude(NavFaceFilter* f, uint32_t flags) { f->includeFlags |= flags; }
  static void AddExclude(NavFaceFilter* f, uint32_t flags) { f->excludeFlags |= flags; }
  // No include mask or a shared include flag, and no exclude mask or no
  // shared exclude flag.
  static bool Accepts(const NavFaceFilter& f, uint32_t flags) {
    return (f.includeFlags == 0 || (flags & f.includeFlags) != 0) && (f.excludeFlags == 0 || (flags & f.excludeFlags) == 0);
  }
};

// The packed edge word of a path vertex: link + 1 in the kept bits, the
// vertex's counter above them.
struct NavPathVertexWords {
  static void Clear(NavPathVertex* v) { *v = NavPathVertex(); }
  static NavPathVertex FromPoint(const Float3& point, float clearance);
  static NavPathVertex FromWord(const Float3& point, uint32_t word, float clearance);
  // The counter saturates at NavUsageMaximum and at 0.
  static void IncrementExtra(NavPathVertex* v);
  static void DecrementExtra(NavPathVertex* v);
  static uint32_t ToWord(const NavPathVertex& v);
  static bool WordHasNoLink(uint32_t word) { return static_cast<int32_t>(word & NavUsageKeptMask) <= 0; }
};

// A move request as agents hand it on: its points and its tuning.
struct NavMoveRequest {
  static constexpr float RandomFlagChance = 0.5f;
  void* owner = nullptr;
  EngineArray points;  // 16-byte points
  float value = 0.0f;
  float unset = -888.0f;
  int32_t first = 0;
  int32_t second = 0;
  float limit = -1.0f;
  uint8_t enabled = 1;
  uint8_t randomFlag = 0;  // 1 when the engine's generator fell below the chance
  uint8_t done = 0;
  float maxDistance = 3.40282e38f;
  float ratio = 0.5f;
  int32_t last = 0;

  NavMoveRequest(void* owner, const Float3& point, float value);
  NavMoveRequest(void* owner, const EngineArray& points16, float value);
  NavMoveRequest(const NavMoveRequest&) = delete;
  NavMoveRequest& operator=(const NavMoveRequest&) = delete;
  ~NavMoveRequest() { points.Free(); }
};

// A target: a counted weak reference to an object (null without one),
// three caller words, an index and two points.
struct NavTargetRecord {
  WeakRef object;
  uint32_t words[3] = {};
  int32_t index = -1;
  Float3 point;
  Float3 second;
  // `slot` is the object's weak-block slot (its first member).
  NavTargetRecord(void* target, WeakRefBlock** slot, uint32_t a, uint32_t b, uint32_t c);
  NavTargetRecord(uint32_t a, uint32_t b);
};

struct NavDistanceRange {
  static constexpr float Epsilon = 1e-4f;
  void* owner = nullptr;
  float min = 0.0f;
  float max = 0.0f;
  float value = 0.0f;
  float maxSquared = 0.0f;
  float minSquared = 0.0f;
  NavDistanceRange(void* owner, float min, float max, float value)
      : owner(owner), min(min), max(max), value(value), maxSquared(max * max), minSquared(min * min) {}
  bool IsValid() const { return min <= max - Epsilon; }
  // Strictly between the two distances of the owner point.
  bool Contains(const Float3& point, const Float3& ownerPoint) const;
};

// A debug display cache: refreshed whenever the module's debug stamp
// moves on (InvalidateNavDebug while debug display is on).
struct NavDebugCache {
  uint32_t data[4] = {0, 0, 0, 0xffffffffu};
  int32_t key = -1;
  int32_t stamp = -1;
  uint8_t filled = 0;
  bool NeedsRefresh(int32_t asked) const;
  void Set(int32_t newKey);
};
int32_t GetNavDebugStamp();
void SetNavDebugStamp(int32_t stamp);
// The three debug display switches.
void SetNavDebugDisplay(int32_t which, bool on);
// With a loaded mesh and a display switch on, every cache refreshes.
void InvalidateNavDebugWhileShown();

}  // namespace engine
