/*
 * Packs path vertices into words and back, fills move requests and targets, and tests distance
 * ranges and debug caches. A word carries only link and counter, so position and clearance must be
 * supplied again when a vertex is rebuilt. Debug caches compare their own stamp with one shared
 * stamp, so changing that stamp makes caches filled under another value stale without a list of
 * them.
 */
#include "world/navigation/nav_small_records.h"

#include <algorithm>

#include "engine/random.h"
#include "world/navigation/nav_records.h"

namespace engine {

namespace {
int32_t g_debugStamp = 0;
bool g_debugDisplay[3] = {};
}  // namespace

NavPathVertex NavPathVertexWords::FromPoint(const Float3& point, float clearance) {
  NavPathVertex v;
  v.x = point.x, v.y = point.y, v.z = point.z;
  v.clearance = clearance;
  v.link = -1;
  v.counter = 0;
  return v;
}

NavPathVertex NavPathVertexWords::FromWord(const Float3& point, uint32_t word, float clearance) {
  NavPathVertex v = FromPoint(point, clearance);
  // Links are stored one higher so that kept bits of 0 can mean no link: 0 gives -1 and 5 gives 4.
  v.link = static_cast<int32_t>(word & NavUsageKeptMask) - 1;
  v.counter = static_cast<int32_t>((word >> NavUsageShift) & NavUsageMaximum);
  return v;
}

void NavPathVertexWords::IncrementExtra(NavPathVertex* v) {
  v->counter = std::min(v->counter + 1, static_cast<int32_t>(NavUsageMaximum));
}

void NavPathVertexWords::DecrementExtra(NavPathVertex* v) { v->counter = std::max(v->counter - 1, 0); }

uint32_t NavPathVertexWords::ToWord(const NavPathVertex& v) {
  return (static_cast<uint32_t>(v.counter) & NavUsageMaximum) << NavUsageShift |
         (static_cast<uint32_t>(v.link + 1) & NavUsageKeptMask);
}

NavMoveRequest::NavMoveRequest(void* owner, const Float3& point, float value) : owner(owner), value(value) {
  const float p[4] = {point.x, point.y, point.z, 0.0f};
  points.Grow(MakeElementWord(16, 8), p);
  randomFlag = GlobalRandomGenerator().NextFloat() < RandomFlagChance ? 1 : 0;
}

NavMoveRequest::NavMoveRequest(void* owner, const EngineArray& points16, float value) : owner(owner), value(value) {
  points.ConstructFrom(points16.count, MakeElementWord(16, 8), points16.items);
  randomFlag = GlobalRandomGenerator().NextFloat() < RandomFlagChance ? 1 : 0;
}

NavTargetRecord::NavTargetRecord(void* target, WeakRefBlock** slot, uint32_t a, uint32_t b, uint32_t c)
    : words{a, b, c} {
  // Without both pointers the words are still kept, but the reference stays null.
  if (target != nullptr && slot != nullptr) object.Assign(target, slot);
}

NavTargetRecord::NavTargetRecord(uint32_t a, uint32_t b) : words{a, b, 0} {}

bool NavDistanceRange::Contains(const Float3& point, const Float3& ownerPoint) const {
  const float dx = ownerPoint.x - point.x, dy = ownerPoint.y - point.y, dz = ownerPoint.z - point.z;
  const float d = dx * dx + dy * dy + dz * dz;
  // Squares are compared, so no root is needed, and both limits are excluded: for a range of 2 to
  // 5, d must lie between 4 and 25, and exactly 4 fails.
  return minSquared < d && d < maxSquared;
}

bool NavDebugCache::NeedsRefresh(int32_t asked) const {
  // One mismatch is enough: an unfilled cache asks for a refresh even when key and stamp agree.
  return !(filled != 0 && key == asked && stamp == g_debugStamp && data[3] == 0xffffffffu);
}

void NavDebugCache::Set(int32_t newKey) {
  key = newKey;
  stamp = g_debugStamp;
  filled = 1;
}

int32_t GetNavDebugStamp() { return g_debugStamp; }
void SetNavDebugStamp(int32_t stamp) { g_debugStamp = stamp; }

void SetNavDebugDisplay(int32_t which, bool on) {
  // Other indices are ignored, which keeps the write inside the array.
  if (which >= 0 && which < 3) g_debugDisplay[which] = on;
}

void InvalidateNavDebugWhileShown() {
  if (!NavWorldState::HasMesh()) return;
  if (g_debugDisplay[0] || g_debugDisplay[1] || g_debugDisplay[2]) g_debugStamp = -2;
}

}  // namespace engine
