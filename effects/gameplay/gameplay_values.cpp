/*
 * Stateless arithmetic, copying and lookup over small value structs. Functions that write through
 * a pointer do nothing when it is null, and the setter and the search tell a refusal or a miss by
 * false or -1.
 */
#include "effects/gameplay/gameplay_values.h"

#include "effects/gameplay/effect_requests.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {

float ParamMid(const ParamValue& p) { return p.a + p.b * ValueMidFactor; }
float ParamScale(const ParamValue& p, const ParamValue& other) { return p.a * other.a; }
float ParamScaleRange(const ParamValue& p, const ParamValue& other) { return p.b * other.a; }
float ParamBase(const ParamValue& p) { return p.a; }

void OrientedBoxCenter(const OrientedBox& box, Float3* out) {
  if (out == nullptr) return;
  // Extents 2, 4, 6 from a zero origin on the default axes give the centre (1, 2, 3).
  const float x = box.hx * ValueMidFactor;
  const float y = box.hy * ValueMidFactor;
  const float z = box.hz * ValueMidFactor;
  *out = {box.origin.x + box.axisX.x * x + box.axisY.x * y + box.axisZ.x * z,
          box.origin.y + box.axisX.y * x + box.axisY.y * y + box.axisZ.y * z,
          box.origin.z + box.axisX.z * x + box.axisY.z * y + box.axisZ.z * z};
}

void RequestVectorOf(const EffectRequest& request, Float3* out) {
  if (out != nullptr) *out = request.vector;
}

void BoxVectorSource(const VectorSource& source, ScriptRef* out) {
  if (out == nullptr) return;
  out->Reset();
  NewScriptVector3(source.useFirst != 0 ? source.first : source.second, out);
}

bool SetThresholded(ThresholdedValues* values, int32_t index, float x) {
  if (values == nullptr || values->enabled == 0) return false;
  // NaN is refused with the values above the limit.
  if (!(x <= ThresholdedValueLimit)) return false;
  // With a capacity of 8 the valid indices are 0 to 7; a refused index leaves the stored values as
  // they were.
  if (index < 0 || index >= ThresholdedValues::Capacity) return false;
  values->values[index] = x;
  return true;
}

int32_t FindPointerIndex(const EngineArray& pairs, const void* pointer) {
  struct Pair {
    const void* first;
    const void* second;
  };
  // With duplicates the lowest index wins; a count of 0 or less skips the loop.
  for (int32_t i = 0; i < pairs.count; ++i) {
    if (ArrayAt<Pair>(pairs, i).first == pointer) return i;
  }
  return -1;
}

}  // namespace engine::gameplay
