/*
 * Keeps a ribbon's points and segments in rings over reusable slots, so dropping from either end
 * moves indices instead of elements. A point ring grows like an array until it has 512 slots and
 * only then wraps, while the segment and side rings can wrap at any size. The pops and pushes keep
 * head, tail and count in step, because At() finds elements from head alone. A segment also holds
 * a counted emitter reference, which is given up when its slot is cleared or destroyed.
 */
#include "effects/ribbons/ribbon_rings.h"

#include <cstring>

#include "effects/particles/emitter_instance.h"
#include "engine/random.h"

namespace engine {

// ----- point ring ------------------------------------------------------------

void RibbonPointRing::Clear() {
  ResetIndices();
  points.count = 0;
}

void RibbonPointRing::ResetIndices() {
  tail = -1;
  head = 0;
  count = 0;
}

void RibbonPointRing::PopFront() {
  if (count == 0) return;
  ++head;
  --count;
  if (count == 0) {
    head = 0;
    tail = -1;
  }
  // Head passes the last slot only when the live run wraps, so the next oldest point is in slot 0.
  if (head == Size()) head = 0;
}

int32_t RibbonPointRing::PopBack() {
  if (count == 0) return 0;
  --tail;
  --count;
  if (count == 0) {
    head = 0;
    tail = -1;
  } else if (tail == -1) {
    tail = Size() - 1;  // the ring had wrapped
  }
  return count;
}

void RibbonPointRing::PushBack(const RibbonPoint& point) {
  const int32_t beforeHead = ((head - 1) % MaxRibbonPoints + MaxRibbonPoints) % MaxRibbonPoints;
  if (count != 0 && tail == beforeHead) {
    // Full: the oldest point goes, its slot takes the new one.
    ++head;
    --count;
    if (head == Size()) head = 0;
  }
  ++count;
  ++tail;
  // With 512 slots, head 0 and tail 511, the step above leaves head 1 and count 511; here count is
  // 512 again, tail goes from 512 to 0, and slot 0 is overwritten.
  if (Size() >= MaxRibbonPoints) {
    if (tail >= Size()) tail = 0;
    std::memcpy(&Slot(tail), &point, sizeof(RibbonPoint));
  } else if (tail < Size()) {
    // A slot freed by PopBack: the new point goes where the tail is, not
    // behind the stale slot.
    std::memcpy(&Slot(tail), &point, sizeof(RibbonPoint));
  } else if (Size() < points.capacity) {
    ++points.count;
    std::memcpy(&Slot(points.count - 1), &point, sizeof(RibbonPoint));
  } else if (points.Grow(RibbonPointElementWord, &point) == nullptr) {
    // No memory: the point is not kept.
    --count;
    --tail;
    if (count == 0) {
      head = 0;
      tail = -1;
    }
  }
}

// ----- segments --------------------------------------------------------------

namespace {

void FillNoise(NoiseTrack& track, RandomGenerator& random) {
  for (float& sample : track.samples) sample = random.NextFloat();
}

}  // namespace

RibbonSegment::RibbonSegment() {
  RandomGenerator& random = GlobalRandomGenerator();
  for (NoiseTrack* track : {&offsetNoiseX, &offsetNoiseY, &offsetNoiseZ, &scaleNoise, &rotationNoise}) {
    FillNoise(*track, random);
  }
}

// Draws nothing from the generator: a copy keeps the noise of its source, so a moved strip looks
// the same.
RibbonSegment::RibbonSegment(const RibbonSegment& other) { *this = other; }

RibbonSegment& RibbonSegment::operator=(const RibbonSegment& other) {
  if (this == &other) return *this;
  if (!points.points.AssignFrom(other.points.points, RibbonPointElementWord)) points.points.count = 0;
  points.head = other.points.head;
  points.tail = other.points.tail;
  points.count = other.points.count;
  // After a failed copy the indices describe slots that are not there: with 40 slots in the
  // source, 0 differs from 40 and the ring becomes empty.
  if (points.points.count != other.points.points.count) points.ResetIndices();
  rotationNoise = other.rotationNoise;
  scaleNoise = other.scaleNoise;
  offsetNoiseX = other.offsetNoiseX;
  offsetNoiseY = other.offsetNoiseY;
  offsetNoiseZ = other.offsetNoiseZ;
  for (int32_t i = 0; i < ModifierCount; ++i) modifiers[i] = other.modifiers[i];
  modifierOffset = other.modifierOffset;
  lightCellCache = other.lightCellCache;
  lightIndexCache = other.lightIndexCache;
  light = other.light;
  lightSamplePosition = other.lightSamplePosition;
  for (int32_t i = 0; i < 4; ++i) reserved[i] = other.reserved[i];
  Follow(other.emitter);
  return *this;
}

RibbonSegment::~RibbonSegment() { ClearSlot(); }

void RibbonSegment::Follow(EmitterInstance* instance) {
  // The new count is taken before the old one is released, so following the same emitter again
  // cannot drop its last reference.
  if (instance != nullptr) instance->AddRef();
  EmitterInstance* old = emitter;
  emitter = instance;
  if (old != nullptr) EmitterInstance::Release(old);
}

void RibbonSegment::ClearSlot() {
  Follow(nullptr);
  points.points.count = 0;
  points.points.Free(RibbonPointElementWord);
}

void RibbonSegmentRing::PopOldest() {
  if (count <= 0) return;
  RibbonSegment& oldest = slots[static_cast<size_t>(head)];
  oldest.ClearSlot();
  oldest.points.ResetIndices();
  --count;
  if (count == 0) {
    head = 0;
    tail = 0;
  } else {
    // Head is derived from tail and the reduced count: with 4 slots, tail 0 and 2 segments left, 0
    // - 2 + 1 is -1, which wraps to slot 3.
    head = tail - count + 1;
    if (head < 0) head += Size();
  }
}

void RibbonSegmentRing::ClearAll() {
  slots.clear();
  head = 0;
  tail = 0;
  count = 0;
}

int32_t RibbonSegmentRing::CountStripVertices() const {
  int32_t vertices = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t points = At(i).points.count;
    // Segments of 5, 1 and 2 points give 7 + 0 + 4 = 11 vertices.
    if (points >= 2) vertices += points + 2;
  }
  return vertices;
}

// ----- side ring -------------------------------------------------------------

void RibbonSideRing::Empty() {
  slots.clear();
  head = 0;
  tail = 0;
  count = 0;
}

void RibbonSideRing::PushRaw(const Float3& raw) {
  // Reserving comes first because growth may move head, and because the modulo below needs at
  // least one slot.
  Reserve(count + 1);
  tail = (head + count) % Size();
  ++count;
  slots[static_cast<size_t>(tail)] = RibbonSideEntry{raw, 0};
}

void RibbonSideRing::DropOldest() {
  if (count <= 0) return;
  slots[static_cast<size_t>(head)].ClearSlot();
  Reserve(count - 1);
  if (count == 1) {
    head = 0;
    tail = 0;
  } else {
    head = tail - (count - 1) + 1;
    if (head < 0) head += Size();
  }
  --count;
}

void RibbonSideRing::DropNewest() {
  if (count <= 0) return;
  slots[static_cast<size_t>(tail)].ClearSlot();
  Reserve(count - 1);
  // The count is still the old one here: head 4, count 4 and 6 slots give (4 + 4 - 2) % 6 = 0 as
  // the new tail.
  tail = count == 1 ? 0 : (head + count - 2) % Size();
  --count;
}

}  // namespace engine
