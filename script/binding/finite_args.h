#pragma once
// A float argument a native can only take as a finite number: a volume, a
// gain, a fade time or a parameter that goes on into the mix. One that is
// not finite is refused with `refusal` as the script's error, so the call
// changes nothing.
#include <cmath>
#include <cstdint>
#include <string_view>

#include "script/binding/thunk.h"

namespace engine {

// The refusal of a number argument whose call has no more to say about it.
inline constexpr std::string_view kNotFiniteNumber = "a number argument must be a finite number";

inline float FiniteFloatArg(ScriptArguments& args, int32_t index, std::string_view refusal = kNotFiniteNumber) {
  const float value = args.Float(index);
  if (!args.Failed() && !std::isfinite(value)) args.Refuse(refusal);
  return value;
}

inline constexpr std::string_view kNotFiniteVector = "a vector argument must have finite components";

// A boxed 3D vector argument a native can only take with finite components
// (a position, a velocity, a point to reach): false, and *out untouched, for
// null or a value of another type, as ScriptArguments::Vector3; a vector with
// a component that is not finite is refused with `refusal` as the script's
// error, so the call changes nothing.
inline bool FiniteVector3Arg(ScriptArguments& args, int32_t index, Float3* out,
                             std::string_view refusal = kNotFiniteVector) {
  Float3 value;
  if (!args.Vector3(index, &value)) return false;
  if (!IsFinite(value)) {
    if (!args.Failed()) args.Refuse(refusal);
    return false;
  }
  *out = value;
  return true;
}

}  // namespace engine
