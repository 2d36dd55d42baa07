/*
 * Evaluates piecewise-linear curves over sorted key arrays and ties curve objects to script
 * objects. Adding a key finds its place by binary search, and evaluation uses the same search to
 * pick two neighbouring keys and blend them, so both rest on the ascending order of x. A script
 * object owns its curve through a native part, whose holder table both deletes the curve and tells
 * which kind of curve it is.
 */
#include "script/curves/curve.h"

#include <cmath>

#include "engine/script/values/script_object.h"

namespace engine {

namespace {

constexpr uint32_t CurveKeyWord = ElementWordOf<CurveKey>();
constexpr uint32_t Curve3KeyWord = ElementWordOf<Curve3Key>();

// The index of the first key whose x is not below `x` (count when none).
template <class Key>
int32_t LowerBound(const EngineArray& keys, float x) {
  // Keys before lo are below x and keys from hi on are not. With keys at 0, 10 and 20, x = 10
  // gives 1 and x = 25 gives 3.
  int32_t lo = 0, hi = keys.count;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (ArrayAt<Key>(keys, mid).x < x) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// Where x falls among the keys: the two keys around it and the weight of the
// second. Outside the range both are the end key.
template <class Key>
void Bracket(const EngineArray& keys, float x, int32_t* a, int32_t* b, float* t) {
  // Needs at least one key, which the callers check first. With keys at 0 and 10, x = 5 gives i =
  // 1, the pair 0 and 1, and t = 0.5.
  const int32_t i = LowerBound<Key>(keys, x);
  *t = 0.0f;
  if (i == 0) {
    *a = *b = 0;
  } else if (i == keys.count) {
    *a = *b = keys.count - 1;
  } else {
    *a = i - 1;
    *b = i;
    const float x0 = ArrayAt<Key>(keys, *a).x, x1 = ArrayAt<Key>(keys, *b).x;
    *t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0f;
  }
}

template <class Key>
bool InsertKey(EngineArray* keys, uint32_t word, const Key& key) {
  const int32_t i = LowerBound<Key>(*keys, key.x);
  if (i < keys->count && ArrayAt<Key>(*keys, i).x == key.x) {
    ArrayAt<Key>(*keys, i) = key;
    return true;
  }
  return keys->InsertAt(i, 1, &key, word) != nullptr;
}

}  // namespace

Curve::~Curve() { keys_.Free(); }

float Curve::Sample(float x, bool follow) const {
  if (keys_.count == 0) return 0.0f;
  // NaN is read at the first key. Infinities need no such step, as they fall outside the keys and
  // take an end value.
  if (std::isnan(x)) x = ArrayAt<CurveKey>(keys_, 0).x;
  int32_t a, b;
  float t;
  Bracket<CurveKey>(keys_, x, &a, &b, &t);
  const CurveKey& ka = ArrayAt<CurveKey>(keys_, a);
  const CurveKey& kb = ArrayAt<CurveKey>(keys_, b);
  const float va = follow ? ka.follow : ka.value, vb = follow ? kb.follow : kb.value;
  return va + (vb - va) * t;
}

float Curve::Evaluate(float x) const { return Sample(x, false); }

bool Curve::KeyRange(float* first, float* last) const {
  if (keys_.count == 0) return false;
  *first = ArrayAt<CurveKey>(keys_, 0).x;
  *last = ArrayAt<CurveKey>(keys_, keys_.count - 1).x;
  return true;
}

float Curve::FollowTarget(float x) const { return Sample(x, true); }

bool Curve::AddKey(float x, float value, float follow) {
  // A NaN x would break the sorted order, as it compares false with every key.
  if (!std::isfinite(x) || !std::isfinite(value) || !std::isfinite(follow)) return false;
  return InsertKey(&keys_, CurveKeyWord, CurveKey{x, value, follow});
}

Curve3::~Curve3() { keys_.Free(); }

Float3 Curve3::Evaluate(float x) const {
  if (keys_.count == 0) return {};
  if (std::isnan(x)) x = ArrayAt<Curve3Key>(keys_, 0).x;
  int32_t a, b;
  float t;
  Bracket<Curve3Key>(keys_, x, &a, &b, &t);
  return Lerp(ArrayAt<Curve3Key>(keys_, a).value, ArrayAt<Curve3Key>(keys_, b).value, t);
}

bool Curve3::AddKey(float x, const Float3& value) {
  if (!std::isfinite(x) || !std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z)) {
    return false;
  }
  return InsertKey(&keys_, Curve3KeyWord, Curve3Key{x, value});
}

namespace {

void DestroyCurvePart(ScriptNativePart* part) {
  // The cast must name the type that was installed, as the word carries no type of its own.
  delete static_cast<Curve*>(part->word);
  part->word = nullptr;
}
void DestroyCurve3Part(ScriptNativePart* part) {
  delete static_cast<Curve3*>(part->word);
  part->word = nullptr;
}
// The address of a table is the kind tag that PartOf compares, so each curve type needs its own
// table.
const ScriptHolderTable kCurveHolder{&DestroyCurvePart};
const ScriptHolderTable kCurve3Holder{&DestroyCurve3Part};

// The part's word when the object is live and its part is of that holder.
void* PartOf(const ScriptRef& ref, const ScriptHolderTable* holder) {
  ScriptObject* object = ref.Get();
  if (object == nullptr || object->IsDestroyed()) return nullptr;
  ScriptNativePart* part = object->NativePart();
  return part != nullptr && part->holder == holder ? part->word : nullptr;
}

}  // namespace

bool InitScriptCurvePart(ScriptObject* object, Curve* curve) {
  // With a null object nothing is installed and the curve stays the caller's.
  return object != nullptr && object->InstallNativePart(&kCurveHolder, curve);
}

bool InitScriptCurve3Part(ScriptObject* object, Curve3* curve) {
  return object != nullptr && object->InstallNativePart(&kCurve3Holder, curve);
}

const Curve* GetScriptCurve(const ScriptRef& ref) { return static_cast<const Curve*>(PartOf(ref, &kCurveHolder)); }

const Curve3* GetScriptCurve3(const ScriptRef& ref) {
  return static_cast<const Curve3*>(PartOf(ref, &kCurve3Holder));
}

}  // namespace engine
