/*
 * Gives the animation code a handful of independent helpers: a type id made on first use, counted
 * objects hung on skeleton nodes, text splitting, threshold and plane tests, a type test by name
 * and the release of a scratch block. Apart from the id they keep no state of their own, so they
 * need no order of calls.
 */
#include "anim/animation_utilities.h"

#include <cmath>
#include <cstring>
#include <new>

#include "anim/runtime_memory.h"
#include "core/scene/model_instance.h"
#include "engine/memory.h"
#include "engine/string.h"

namespace engine {

namespace {
constexpr uint32_t StringWord = ElementWordOf<EngineString>();
}  // namespace

int32_t GetAnimationTypeId() {
  // A function static: its guard lets one caller allocate the id.
  static const int32_t id = AllocateTypeId();
  return id;
}

bool TypedSlotMap::Set(ModelNode* node, const void* typeKey, NodeSlotObject* object) {
  auto* held = static_cast<NodeSlotObject*>(node->FindAttachment(typeKey));
  if (object == nullptr) {
    if (node->RemoveAttachment(typeKey)) NodeSlotObject::Release(held);
    return true;
  }
  // The new count is taken before the old one is dropped, so setting the object already held
  // cannot end it in between. If the slot is refused, this count is given back and the held object
  // keeps its own.
  object->AddRef();
  if (!node->SetAttachment(typeKey, object)) {
    NodeSlotObject::Release(object);
    return false;
  }
  NodeSlotObject::Release(held);
  return true;
}

void SplitText(std::string_view text, std::string_view separator, EngineArray* out) {
  size_t start = 0;
  // With "a,,b" and ",", start goes 0, 2, 3: the empty part at 2 is passed over and "a" and "b"
  // are appended. A trailing separator leaves start at the text's size, where nothing is found and
  // the loop ends.
  while (start <= text.size()) {
    const size_t found = separator.empty() ? std::string_view::npos : text.find(separator, start);
    const size_t end = found == std::string_view::npos ? text.size() : found;
    if (end > start) {
      void* slot = out->Grow(StringWord);
      if (slot != nullptr) ::new (slot) EngineString(text.substr(start, end - start));
    }
    if (found == std::string_view::npos) break;
    start = found + separator.size();
  }
}

bool CollectThreadArenas(ScratchArena** out, int32_t* count) {
  ThreadArenaAllocator* arenas = GetThreadArenaAllocator();
  *count = 0;
  return arenas == nullptr || arenas->CollectArenas(out, count);
}

void SelectThresholdSegment(ThresholdSegments* segments, float value) {
  segments->current = 0;
  // With thresholds 1, 2, 5 a value of 2 passes the first two and gives segment 2.
  for (int32_t i = 0; i < segments->count && value >= segments->thresholds[i]; ++i) segments->current = i + 1;
}

bool IntersectSegmentWithPlane(const float a[3], const float b[3], int32_t axis, float coordinate, float out[3]) {
  if (axis < 0 || axis > 2) return false;
  // Past this test one end is greater than the coordinate and the other is not, so the division
  // below has no zero divisor. From 1 to 5 with the plane at 2, t is 0.25.
  if ((a[axis] > coordinate) == (b[axis] > coordinate)) return false;
  const float t = std::fabs((a[axis] - coordinate) / (b[axis] - a[axis]));
  for (int i = 0; i < 3; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
  return true;
}

namespace {

constexpr const char* CallableTypeName = "AnimationModuleCallable";
constexpr char CallablePrefix[] = "AnimCb:";
static_assert(sizeof(CallablePrefix) == 8, "the prefix is seven characters");

}  // namespace

const char* GetCallableTypeName() { return CallableTypeName; }

bool IsCallableType(const void*, const char* const* name) {
  if (name == nullptr || *name == nullptr) return false;
  return std::strcmp(*name, CallableTypeName) == 0 || std::strncmp(*name, CallablePrefix, 7) == 0;
}

void DestroyThreadScratchBlock(void* block) {
  if (block == nullptr) return;
  auto* scratch = static_cast<ThreadScratchBlock*>(block);
  scratch->fillCount = 0;
  HeapFreeSized(scratch, sizeof(ThreadScratchBlock));
}

}  // namespace engine
