#pragma once
// Curves that effect records refer to: a counted list of keys {time, value}
// with linear interpolation between them. Records hold them through
// FloatCurveRef, which owns one count; replacing the curve releases the old
// count.
#include <cstdint>
#include <vector>

#include "core/reflection/weak_ref.h"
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

// A counted reference to a FloatCurve; null means no curve.
class FloatCurveRef {
 public:
  FloatCurveRef() noexcept = default;
  FloatCurveRef(const FloatCurveRef& other) noexcept : ref_(other.ref_) {}
  FloatCurveRef& operator=(const FloatCurveRef& other) noexcept {
    ref_ = other.ref_;
    return *this;
  }
  // Takes over the caller's count.
  static FloatCurveRef Adopt(FloatCurve* curve) noexcept {
    FloatCurveRef ref;
    ref.ref_ = CountedRef::Adopt(curve);
    return ref;
  }
  FloatCurve* Get() const noexcept { return ref_.GetAs<FloatCurve>(); }
  FloatCurve* operator->() const noexcept { return Get(); }
  explicit operator bool() const noexcept { return Get() != nullptr; }
  void Reset() noexcept { ref_.Reset(); }

 private:
  CountedRef ref_;
};

}  // namespace engine
