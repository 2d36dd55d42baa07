#pragma once
// The rings of the ribbon effects. A ribbon effect owns a ring of segments
// (continuous strips), each segment a ring of points; a point is both the
// simulation record of one sample and the vertex the renderer copies as it
// is. Rings keep {head, tail, count} over `size` constructed slots: logical
// index i lives at (head + i) mod size, tail is -1 while a point ring is
// empty. No locking: one thread updates an effect at a time.
#include <cstdint>
#include <vector>

#include "effects/ribbons/ribbon_math.h"
#include "engine/array.h"
#include "engine/math.h"
#include "script/shared/ring_buffer.h"

namespace engine {

class EmitterInstance;

// The vertex layout of the ribbon draws: 96 bytes, copied as one block.
struct RibbonPoint {
  Float3 position;
  float distance = 0.0f;  // along the ribbon from its first point
  float reserved16 = 0.0f;
  float lifeFade = 1.0f;  // the life table at the point's age
  float age = 0.0f;       // normalised, at most 1; negative: not simulated
  uint32_t colour = 0;    // packed, alpha in the top byte
  float value32 = 0.0f;
  float width = 0.0f;
  float rotation = 0.0f;
  float noiseScale = 1.0f;
  uint32_t lightPacked = 0;
  float lightIntensity = 0.0f;
  float lightW = 0.0f;
  float reserved60 = 0.0f;
  Float3 offset;  // drawn displacement from `position`
  float reserved76 = 0.0f;
  float randomBase32 = 0.0f;
  float randomWidth = 0.0f;
  float value88 = 0.0f;
  float reserved92 = 0.0f;
};
static_assert(sizeof(RibbonPoint) == 96, "a ribbon point is a 96-byte vertex");

inline constexpr uint32_t RibbonPointElementWord = MakeElementWord(96, 8);  // 0x8000060
// A segment never holds more points; from here on the oldest is overwritten.
inline constexpr int32_t MaxRibbonPoints = 512;

struct RibbonPointRing {
  EngineArray points;  // RibbonPoint; count = constructed slots (`size`)
  int32_t head = 0;
  int32_t tail = -1;
  int32_t count = 0;

  int32_t Size() const { return points.count; }
  RibbonPoint& Slot(int32_t physical) { return ArrayAt<RibbonPoint>(points, physical); }
  const RibbonPoint& Slot(int32_t physical) const { return ArrayAt<RibbonPoint>(points, physical); }
  // Logical index: 0 is the oldest point.
  RibbonPoint& At(int32_t i) { return Slot((head + i) % Size()); }
  const RibbonPoint& At(int32_t i) const { return Slot((head + i) % Size()); }

  // Empties the ring; the storage stays for reuse.
  void Clear();
  void ResetIndices();
  void PopFront();
  // Returns the new count.
  int32_t PopBack();
  // A plain array growing at its end below 512 points; at 512 the oldest is
  // dropped and its slot takes the new point.
  void PushBack(const RibbonPoint& point);
};

struct RibbonModifierState {
  float timer = 0.0f;
  Float3 previousDirection;
  Float3 currentDirection;
};

// One continuous strip.
struct RibbonSegment {
  static constexpr int32_t ModifierCount = 3;

  RibbonPointRing points;
  NoiseTrack rotationNoise;
  NoiseTrack scaleNoise;
  NoiseTrack offsetNoiseX;
  NoiseTrack offsetNoiseY;
  NoiseTrack offsetNoiseZ;
  RibbonModifierState modifiers[ModifierCount];
  Float3 modifierOffset;
  uint16_t lightCellCache = 0xffff;
  int32_t lightIndexCache = -1;
  Vector4 light{0.0f, 0.0f, 0.0f, -1.0f};
  Float3 lightSamplePosition;
  int32_t reserved[4] = {};
  EmitterInstance* emitter = nullptr;  // counted

  // The noise samples come from the global generator: the offset tracks x,
  // y, z, then scale, then rotation.
  RibbonSegment();
  RibbonSegment(const RibbonSegment& other);
  RibbonSegment& operator=(const RibbonSegment& other);
  ~RibbonSegment();

  // Null past the third modifier: a settings record carries at most three.
  RibbonModifierState* ModifierState(int32_t i) { return i >= 0 && i < ModifierCount ? &modifiers[i] : nullptr; }
  // Points at an emitter (a count of its own), releasing the one before.
  void Follow(EmitterInstance* instance);
  // The emitter reference goes and the point storage is freed.
  void ClearSlot();
};

struct RibbonSideEntry {
  Float3 position;
  uint8_t flag = 0;
  void ClearSlot() { *this = RibbonSideEntry(); }
};

// The ring of segments and the side ring grow by the rule of every ring of
// constructed slots (GrowRing): to 3n/2, the shorter of the two wrapped runs
// moved behind the other.
template <class T>
struct RibbonRing {
  std::vector<T> slots;  // constructed slots (`size`)
  int32_t head = 0;
  int32_t tail = 0;
  int32_t count = 0;

  int32_t Size() const { return static_cast<int32_t>(slots.size()); }
  T& At(int32_t i) { return slots[static_cast<size_t>((head + i) % Size())]; }
  const T& At(int32_t i) const { return slots[static_cast<size_t>((head + i) % Size())]; }

  void Reserve(int32_t n) { GrowRing(slots, n, &head, &tail, count); }

  T* Append(const T& value) {
    Reserve(count + 1);
    tail = (head + count) % Size();
    ++count;
    T& slot = slots[static_cast<size_t>(tail)];
    slot.ClearSlot();
    slot = value;
    return &slot;
  }
};

struct RibbonSegmentRing : RibbonRing<RibbonSegment> {
  // Nothing on an empty ring.
  void PopOldest();
  // Every constructed slot cleared, none left.
  void ClearAll();
  // Over the live segments with at least two points: count + 2 each (the
  // separated-strip layout of the renderer).
  int32_t CountStripVertices() const;
};

// The raw samples some ribbons keep beside their points, one per point of
// the oldest segment.
struct RibbonSideRing : RibbonRing<RibbonSideEntry> {
  void Empty();
  // Pushes the raw position at the tail.
  void PushRaw(const Float3& raw);
  // The entry at the head (or tail) reset and the run shortened by one.
  void DropOldest();
  void DropNewest();
};

}  // namespace engine
