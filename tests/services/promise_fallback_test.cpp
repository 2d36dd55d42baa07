/*
 * Checks the fallback that turns a call with a value into a rejection of the promise it was made
 * for. The fallback answers false in either case, so the promise itself has to be inspected to see
 * whether anything happened. Only a pending promise changes; a settled one keeps its state.
 */
#include "services/documents/promise_fallback.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

TEST(PromiseFallbackTest, RejectsOnlyPendingPromisesNamingTheValue) {
  const VmTableRef pending = Promise::Create();
  const VmTableRef settled = Promise::Create();
  ASSERT_TRUE(Promise::Of(settled)->Resolve(ScriptValue()));
  PromiseFallback onPending = MakePromiseFallback(pending);
  PromiseFallback onSettled = MakePromiseFallback(settled);

  EXPECT_FALSE(onPending(ScriptValue::FromInt(42)));
  EXPECT_FALSE(onSettled(ScriptValue::FromInt(42)));
  EXPECT_EQ(Promise::Of(pending)->GetState(), Promise::Rejected);
  EXPECT_EQ(Promise::Of(pending)->Code(), PromiseFallbackCode);
  EXPECT_NE(std::string(Promise::Of(pending)->Message().View()).find("42"), std::string::npos);
  EXPECT_EQ(Promise::Of(settled)->GetState(), Promise::Resolved);

  // A second call leaves the first rejection.
  onPending(ScriptValue::FromInt(7));
  // The message still names 42 and holds no 7, so the second value did not replace it.
  EXPECT_EQ(std::string(Promise::Of(pending)->Message().View()).find("7"), std::string::npos);
  // A null handle has no promise to reject, and the answer is false.
  EXPECT_FALSE(RejectPromiseWithValue(VmTableRef(), ScriptValue()));
}

TEST(PromiseFallbackTest, DescriptionsOfLongTextsAreBounded) {
  const VmTableRef promise = Promise::Create();
  const std::string huge(100000, 'x');
  ScriptValue value;
  value.SetString(huge);
  RejectPromiseWithValue(promise, value);
  EXPECT_LT(Promise::Of(promise)->Message().View().size(), 1024u);
}

}  // namespace
}  // namespace engine
