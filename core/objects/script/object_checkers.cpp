/*
 * Checks script arguments against fixed lists of expected types. The functions for runs of two or
 * four arguments pass a constant list and a start index to one shared loop, and a true result
 * tells the caller to stop checking.
 */
#include "core/objects/script/object_checkers.h"

namespace engine {

namespace {

bool CheckRun(ScriptCheckContext* context, int32_t i, const ExpectedType* types, int32_t count) {
  for (int32_t k = 0; k < count; ++k) {
    // Types count from 0 and arguments from i: with i = 2, types[1] is compared with argument 3.
    // Arguments after the first report are left unchecked.
    if (CheckArgumentType(context, i + k, types[k])) return true;
  }
  return false;
}

}  // namespace

bool CheckArgsStringStringStringBool(ScriptCheckContext* context, int32_t i) {
  static constexpr ExpectedType run[] = {expect::String, expect::String, expect::String, expect::Bool};
  return CheckRun(context, i, run, 4);
}

bool CheckArgPairIntString(ScriptCheckContext* context, int32_t i) {
  static constexpr ExpectedType run[] = {expect::Int, expect::String};
  return CheckRun(context, i, run, 2);
}

bool CheckArgsFloat4(ScriptCheckContext* context, int32_t i) {
  static constexpr ExpectedType run[] = {expect::Float, expect::Float, expect::Float, expect::Float};
  return CheckRun(context, i, run, 4);
}

bool CheckArgClass9BE26FB8(ScriptCheckContext* context, int32_t i) {
  return CheckArgumentType(context, i, expect::Class9BE26FB8);
}

bool CheckSignatureVoidVector3x3(ScriptCheckContext* context) {
  return CheckSignatureOf<expect::Void, expect::Vector3, expect::Vector3, expect::Vector3>(context);
}

}  // namespace engine
