/*
 * Checks who owns what once a remote call has been built from a target, a path and a script array.
 * The target and path are passed by pointer and left empty, while the argument values are copied
 * and hold counts of their own until the call is refilled.
 */
#include "net/session/remote_call.h"

#include <gtest/gtest.h>

#include "script/values/script_containers.h"
#include "tests/net/script_fixture.h"

namespace engine {
namespace {

class RemoteCallTest : public testing_support::ScriptFixture {};

TEST_F(RemoteCallTest, TakesTheTargetAndPathAndCopiesTheArguments) {
  ClassRef unit = Class("CallUnit");
  ScriptRef argumentObject = Object(unit);
  ScriptRef arguments;
  ASSERT_TRUE(NewScriptArray(&arguments, ScriptType::Int()));
  GetScriptArray(arguments)->PushBack(ScriptValue::FromInt(7));
  GetScriptArray(arguments)->PushBack(ScriptValue::FromObject(argumentObject.Get()));
  // This baseline already includes the local reference and the array's element, so the rise by one
  // seen later is the call's own copy.
  const int32_t countBefore = argumentObject->refCount;

  ClassOrObjectRef target = ClassOrObjectRef::FromClass(unit);
  FieldPath path;
  path.Push(FieldPath::ChildStep(1));
  path.Push(FieldPath::MemberStep(4));
  RemoteCall call(&target, &path, arguments);
  EXPECT_EQ(target.Kind(), 0) << "the source reference is handed over";
  EXPECT_EQ(path.count, 0);
  EXPECT_EQ(call.target.GetClass().Get(), unit.Get());
  ASSERT_EQ(call.path.count, 2);
  // Member 4 as a step is 4 * 2 = 8.
  EXPECT_EQ(call.path.steps[1], 8u);
  ASSERT_EQ(call.arguments.size(), 2u);
  EXPECT_EQ(call.arguments[0].AsInt(), 7);
  EXPECT_EQ(call.arguments[1].AsObject(), argumentObject.Get());
  EXPECT_EQ(argumentObject->refCount, countBefore + 1) << "the copied object value holds a count";

  // Reused as a builder: the old arguments go, no array gives none.
  RemoteCall::FromScriptArguments(&call, ClassOrObjectRef(), FieldPath{}, ScriptRef());
  EXPECT_TRUE(call.arguments.empty());
  EXPECT_EQ(argumentObject->refCount, countBefore);
  EXPECT_EQ(call.target.Kind(), 0);
}

}  // namespace
}  // namespace engine
