#pragma once
// Curves that effect records refer to: a counted list of keys {time, value}
// with linear interpolation between them. Records hold them through
// FloatCurveRef, which owns one count; replacing the curve releases the old
// count.
#include <cstdint>
#include <vector>

#include "engine/weak_ref.h"
#include "engine/math.h"

namespace engine {

// A curve is authored as keys and read by the particle runtime as 64 evenly
// spaced samples (Bake makes them from the keys): the samples sit at the
// centres of 64 cells over [start, start + length), `rate` cells per unit.
class FloatCurve : public CountedObject {
 public:
  // At most this many keys are read from a document or a stream.
  static constexpr uint32_t MaxKeys = 1u << 16;
  static constexpr int32_t SampleCount = 64;

  std::vector<Float2> keys;  // x: time, y: value; kept in the order given
  float samples[SampleCount] = {};
  float rate = 0.0f;
  float length = 0.0f;
  float start = 0.0f;

  // The value at `time` from the keys: the first key's value before it, the
  // last key's after it, 0 without keys.
  float Evaluate(float time) const;
  // Fills the samples from the keys (one cell per unit over a single key).
  void Bake();
};

// A counted reference to a curve; null means no curve.
template <class Curve>
class CurveRef {
 public:
  // The stream holds a presence byte for a null curve.
  static constexpr int64_t MinTaggedBytes = 1;

  CurveRef() noexcept = default;
  CurveRef(const CurveRef& other) noexcept : ref_(other.ref_) {}
  CurveRef& operator=(const CurveRef& other) noexcept {
    ref_ = other.ref_;
    return *this;
  }
  // Takes over the caller's count.
  static CurveRef Adopt(Curve* curve) noexcept {
    CurveRef ref;
    ref.ref_ = CountedRef::Adopt(curve);
    return ref;
  }
  Curve* Get() const noexcept { return ref_.GetAs<Curve>(); }
  Curve* operator->() const noexcept { return Get(); }
  explicit operator bool() const noexcept { return Get() != nullptr; }
  void Reset() noexcept { ref_.Reset(); }

 private:
  CountedRef ref_;
};

using FloatCurveRef = CurveRef<FloatCurve>;

// A colour: red, green, blue, alpha.
using Color = Vector4;

// A colour over time: keys {time, colour} in the order given, read by the
// particle runtime as 256 entries over the normalised age [0, 1] (Bake makes
// them from the keys; they sit at the centres of 256 cells, `rate` cells per
// unit) sampled like a FloatCurve without a start.
class ColorCurve : public CountedObject {
 public:
  static constexpr uint32_t MaxKeys = FloatCurve::MaxKeys;
  static constexpr int32_t EntryCount = 256;
  struct Key {
    float time = 0.0f;
    Color color;
  };
  std::vector<Key> keys;
  Color entries[EntryCount] = {};
  float rate = 0.0f;

  // The colour at `time` from the keys: the first key's before it, the last
  // key's after it, 0 without keys.
  Color Evaluate(float time) const;
  void Bake();
};

using ColorCurveRef = CurveRef<ColorCurve>;

// A curve given by its keys {time, value} alone, embedded in a record (no
// count of its own), or counted (KeyframeCurve) where records share it.
struct KeyframeKeys {
  static constexpr uint32_t MaxKeys = FloatCurve::MaxKeys;
  std::vector<Float2> keys;
  void SetKeyCount(size_t count) { keys.resize(count); }
  void SetKey(size_t index, float time, float value) {
    if (index < keys.size()) keys[index] = Float2{time, value};
  }
  // Linear between the keys: the first key's value before it, the last's
  // after it, 0 without keys.
  float Evaluate(float time) const {
    if (keys.empty()) return 0.0f;
    if (time <= keys.front().x) return keys.front().y;
    for (size_t i = 1; i < keys.size(); ++i) {
      if (time <= keys[i].x) {
        const float span = keys[i].x - keys[i - 1].x;
        const float f = span > 0.0f ? (time - keys[i - 1].x) / span : 1.0f;
        return keys[i - 1].y + (keys[i].y - keys[i - 1].y) * f;
      }
    }
    return keys.back().y;
  }
};

class KeyframeCurve : public CountedObject, public KeyframeKeys {};

using KeyframeCurveRef = CurveRef<KeyframeCurve>;

}  // namespace engine
