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

inline float FiniteFloatArg(ScriptArguments& args, int32_t index, std::string_view refusal) {
  const float value = args.Float(index);
  if (!args.Failed() && !std::isfinite(value)) args.Refuse(refusal);
  return value;
}

}  // namespace engine
