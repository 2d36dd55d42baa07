#include "effects/gameplay/gameplay_signatures.h"

namespace engine::gameplay {

bool CheckArgsObjectBoolFloatInt(ScriptCheckContext* context, int32_t i) {
  return CheckArgumentType(context, i, expect::AnyObject) || CheckArgumentType(context, i + 1, expect::Bool) ||
         CheckArgPairFloatInt(context, i + 2);
}

}  // namespace engine::gameplay
