#pragma once
// Small services of the animation module: its process-wide type id, its
// counted object in a skeleton node's typed slots (the node's four
// attachments), name splitting, and the collection of the thread arenas.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/weak_ref.h"

namespace engine {

struct ModelNode;
struct ScratchArena;

// Taken from AllocateTypeId once per process, whichever thread asks first.
int32_t GetAnimationTypeId();

// A node slot holds its object by the object's own count.
using NodeSlotObject = CountedObject;

struct TypedSlotMap {
  // A non-null object takes the type's slot with a count of its own (the
  // object held before drops one); null empties the slot and drops the
  // held object's count. False when the node has no free slot.
  static bool Set(ModelNode* node, const void* typeKey, NodeSlotObject* object);
};

// Appends the non-empty parts of `text` between occurrences of the
// separator to `out` (EngineString); a separator is consumed whole. An
// empty separator gives the text as one part.
void SplitText(std::string_view text, std::string_view separator, EngineArray* out);

// The thread arenas of every registered thread, at most 64; false when more
// threads hold one (the first 64 are collected).
bool CollectThreadArenas(ScratchArena** out, int32_t* count);

// A list of ascending thresholds and the segment a value falls in: 0 below
// the first, i + 1 at or above threshold i (up to the count).
struct ThresholdSegments {
  const float* thresholds = nullptr;
  int32_t count = 0;
  int32_t current = 0;
};
void SelectThresholdSegment(ThresholdSegments* segments, float value);

// Where the segment a-b crosses the plane at `coordinate` along `axis`
// (0 x, 1 y, 2 z): false when both ends lie on the same side (a coordinate
// counts as beyond the plane only when greater).
bool IntersectSegmentWithPlane(const float a[3], const float b[3], int32_t axis, float coordinate, float out[3]);
inline bool ClipSegmentToBound(const float a[3], const float b[3], int32_t axis, float bound, float out[3]) {
  return IntersectSegmentWithPlane(a, b, axis, bound, out);
}

// The name of the module's callable type, and the type test of its
// callables: true for that name, and for any name that starts with the
// module's seven-character callable prefix; false for a null name.
const char* GetCallableTypeName();
bool IsCallableType(const void* ignored, const char* const* name);

// The animation core's per-thread scratch block: 16,384 bytes and the
// count of those in use. Its thread slot destroys it with
// DestroyThreadScratchBlock, which clears the count and frees the block
// (null is ignored).
struct ThreadScratchBlock {
  static constexpr size_t Bytes = 16384;
  uint8_t bytes[Bytes];
  int32_t fillCount;
};
static_assert(sizeof(ThreadScratchBlock) == 16388, "the block and its count");
void DestroyThreadScratchBlock(void* block);

}  // namespace engine
