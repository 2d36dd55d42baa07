#pragma once
// Script curves: the native part of the curve objects that scripts hand to
// camera and motion components. A curve maps a float to a float through
// piecewise-linear keys (held at the end values outside the key range); each
// key also carries a second value, the curve's follow target, read through
// FollowTarget. A three-value curve (Curve3) does the same for a Float3.
//
// Keys are set when the curve is built; evaluation never allocates. A curve
// without keys evaluates to 0.
#include <cstdint>

#include "engine/array.h"
#include "engine/math.h"

namespace engine {

class ScriptObject;
class ScriptRef;

struct CurveKey {
  float x = 0.0f;
  float value = 0.0f;
  float follow = 0.0f;
};

class Curve {
 public:
  Curve() = default;
  virtual ~Curve();
  Curve(const Curve&) = delete;
  Curve& operator=(const Curve&) = delete;

  // The value at x.
  virtual float Evaluate(float x) const;
  // The second value at x: the target a follower aims for at that input.
  virtual float FollowTarget(float x) const;

  // Inserts a key at its sorted place (a key at an existing x replaces it).
  // False for a non-finite key or when memory runs out.
  bool AddKey(float x, float value, float follow = 0.0f);
  int32_t KeyCount() const { return keys_.count; }
  // The x of the first and the last key; false (outputs untouched) without
  // keys.
  bool KeyRange(float* first, float* last) const;

 private:
  float Sample(float x, bool follow) const;
  EngineArray keys_;  // CurveKey, ascending by x
};

struct Curve3Key {
  float x = 0.0f;
  Float3 value;
};

class Curve3 {
 public:
  Curve3() = default;
  virtual ~Curve3();
  Curve3(const Curve3&) = delete;
  Curve3& operator=(const Curve3&) = delete;

  virtual Float3 Evaluate(float x) const;
  bool AddKey(float x, const Float3& value);
  int32_t KeyCount() const { return keys_.count; }

 private:
  EngineArray keys_;  // Curve3Key, ascending by x
};

// Curve objects: script objects whose native part owns a curve (deleted
// with the object). False when the object has no room for a part.
bool InitScriptCurvePart(ScriptObject* object, Curve* curve);
bool InitScriptCurve3Part(ScriptObject* object, Curve3* curve);
// The curve behind a script reference: null for a null or destroyed object,
// one without a native part or an object of another kind (the curve is
// missing).
const Curve* GetScriptCurve(const ScriptRef& ref);
const Curve3* GetScriptCurve3(const ScriptRef& ref);

}  // namespace engine
