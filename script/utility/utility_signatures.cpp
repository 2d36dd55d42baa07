/*
 * Tests runs of call arguments against fixed type lists, each starting at the index the caller
 * gives; longer checks chain a second run at the next free index.
 */
#include "script/utility/utility_signatures.h"

#include <initializer_list>

namespace script::sig {

namespace {
// Arguments i, i + 1, ... against the expected types in order.
bool CheckRun(ScriptCheckContext* context, int32_t i, std::initializer_list<ExpectedType> expected) {
  // Stops at the first true answer, so later arguments are not tested once a report has ended the
  // check.
  for (const ExpectedType& type : expected)
    if (engine::CheckArgumentType(context, i++, type)) return true;
  return false;
}
}  // namespace

bool CheckArgsObjectFilterVector3Float(ScriptCheckContext* context, int32_t i) {
  return CheckRun(context, i, {Swept, Filter}) || engine::CheckArgPairVector3Float(context, i + 2);
}
bool CheckArgsFilterInt(ScriptCheckContext* context, int32_t i) { return CheckRun(context, i, {Filter, Int}); }
bool CheckArgMap(ScriptCheckContext* context, int32_t i) { return CheckRun(context, i, {Map}); }
// Covers five arguments, not three: from i = 1 it tests 1 to 3 here and 4 and 5 as Float and
// Filter.
bool CheckArgsVector3Vector3Float(ScriptCheckContext* context, int32_t i) {
  return CheckRun(context, i, {Vector3, Vector3, Float}) || CheckArgsFloatFilter(context, i + 3);
}
bool CheckArgsPoseCast(ScriptCheckContext* context, int32_t i) {
  return CheckRun(context, i, {Vector3, Float, Vector3, Float, Matrix, Vector3});
}
bool CheckArgsFloatFilter(ScriptCheckContext* context, int32_t i) { return CheckRun(context, i, {Float, Filter}); }

}  // namespace script::sig
