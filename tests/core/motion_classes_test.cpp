/*
 * Counts what the script classes of the motion and bootstrap code bind when they are defined, and
 * compares the counts with a table. Each case creates an empty class, runs its define function and
 * looks only at bindings added since then in that class's own scope, sorted by kind. A member
 * added to a class, or to one it builds on, changes these numbers, so the table has to change with
 * it.
 */
#include <gtest/gtest.h>

#include "core/bootstrap/bootstrap_classes.h"
#include "motion_test_support.h"
#include "script/jobbindings/approach_classes.h"
#include "script/jobbindings/follow_classes.h"
#include "script/jobbindings/motor_class.h"
#include "script/jobbindings/native_class.h"

namespace engine {
namespace {

// Every class of the motion and bootstrap modules binds its members, and a
// derived class its base's as well: properties, methods and declared members
// in the class's scope.
class MotionClassCountsTest : public ::testing::Test, public MotionScriptFixture {};

TEST_F(MotionClassCountsTest, EachClassBindsItsMembers) {
  // A base's members count again in each derived row: ScalarApproach has 3 properties and
  // LinearApproach 4, which are those 3 and its own speed.
  const struct {
    const char* name;
    void (*define)(ScriptClass*);
    int32_t properties, methods, declared;
  } cases[] = {
      {"CharacterMotor", &DefineMotorClass, 13, 8, 2},
      {"TransformMotion", [](ScriptClass* c) { DefineFollowClass(TransformMotionClassHash, c); }, 3, 1, 0},
      {"RailConstraint", [](ScriptClass* c) { DefineFollowClass(RailConstraintClassHash, c); }, 6, 1, 2},
      {"FollowTarget", [](ScriptClass* c) { DefineFollowClass(FollowTargetClassHash, c); }, 6, 4, 1},
      {"ScalarApproach", [](ScriptClass* c) { DefineApproachClass(ScalarApproachClassHash, c); }, 3, 2, 0},
      {"LinearApproach", [](ScriptClass* c) { DefineApproachClass(LinearApproachClassHash, c); }, 4, 2, 0},
      {"ProportionalApproach", [](ScriptClass* c) { DefineApproachClass(ProportionalApproachClassHash, c); }, 6, 2, 0},
      {"CurveApproach", [](ScriptClass* c) { DefineApproachClass(CurveApproachClassHash, c); }, 4, 2, 0},
      {"PositionBase", [](ScriptClass* c) { DefineApproachClass(PositionApproachBaseClassHash, c); }, 3, 2, 0},
      {"PositionApproach", [](ScriptClass* c) { DefineApproachClass(PositionApproachClassHash, c); }, 4, 2, 0},
      {"ProportionalPosition",
       [](ScriptClass* c) { DefineApproachClass(ProportionalPositionApproachClassHash, c); }, 6, 2, 0},
      {"RotationApproach", [](ScriptClass* c) { DefineApproachClass(RotationApproachClassHash, c); }, 7, 2, 0},
      {"CurvePosition", [](ScriptClass* c) { DefineApproachClass(CurvePositionApproachClassHash, c); }, 4, 2, 0},
      {"ProxyBehaviour", &DefineProxyBehaviourClass, 0, 0, 2},
      {"ProxyClusterer", &DefineProxyClustererClass, 7, 3, 0},
  };
  for (const auto& c : cases) {
    ClassRef cls = vm.CreateClass(c.name);
    // The VM keeps one list of bindings for all cases, so the count before the definition marks
    // where this class's entries begin.
    const int32_t before = vm.BindingCount();
    c.define(cls.Get());
    // One slot for each member kind, with the kind's number as the index; a kind numbered above 3
    // would need a larger array.
    int32_t counts[4] = {};
    for (int32_t i = before; i < vm.BindingCount(); ++i) {
      const platform::VmBinding& b = vm.Binding(i);
      if (b.scope == cls->Scope()) ++counts[static_cast<int>(b.kind)];
    }
    EXPECT_EQ(counts[static_cast<int>(platform::VmMemberKind::Property)], c.properties) << c.name;
    EXPECT_EQ(counts[static_cast<int>(platform::VmMemberKind::Method)], c.methods) << c.name;
    EXPECT_EQ(counts[static_cast<int>(platform::VmMemberKind::Declared)], c.declared) << c.name;
  }
  // The definitions above also fill handles that outlive the loop, so they are emptied here for
  // the tests that follow.
  ReleaseFollowClasses(&environment);
  ReleaseApproachClasses(&environment);
  ReleaseMotorClass(&environment);
  ReleaseBootstrapClasses(&environment);
}

}  // namespace
}  // namespace engine
