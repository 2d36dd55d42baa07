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

// The value at `time` of keys in time order, linear between two keys: the
// first key's value before it, the last key's after it, a default value
// without keys; a key at the time of the one before it jumps to its value.
template <class Key, class TimeOf, class ValueOf>
auto EvaluateKeys(const std::vector<Key>& keys, float time, TimeOf timeOf, ValueOf valueOf)
    -> decltype(valueOf(keys.front())) {
  using Value = decltype(valueOf(keys.front()));
  if (keys.empty()) return Value{};
  if (time <= timeOf(keys.front())) return valueOf(keys.front());
  for (size_t i = 1; i < keys.size(); ++i) {
    const float end = timeOf(keys[i]);
    if (time <= end) {
      const float begin = timeOf(keys[i - 1]);
      const float span = end - begin;
      if (!(span > 0.0f)) return valueOf(keys[i]);
      const Value a = valueOf(keys[i - 1]);
      return a + (valueOf(keys[i]) - a) * ((time - begin) / span);
    }
  }
  return valueOf(keys.back());
}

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
    return EvaluateKeys(keys, time, [](const Float2& k) { return k.x; }, [](const Float2& k) { return k.y; });
  }
};

class KeyframeCurve : public CountedObject, public KeyframeKeys {};

using KeyframeCurveRef = CurveRef<KeyframeCurve>;

}  // namespace engine
