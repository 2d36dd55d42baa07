#include <gtest/gtest.h>

#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

class ReplicationScriptPartsTest : public ::testing::Test {
 protected:
  // A class of the VM set up by the registration routine of `Script`.
  template <class Script>
  ClassRef Define(const char* name) {
    ClassRef made = vm_.CreateClass(name);
    Script::Register(made.Get());
    return made;
  }
  ScriptRef NewObject(const ClassRef& scriptClass) {
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), scriptClass, &out);
    return out;
  }
  void TearDown() override {
    const NativeClassList& classes = ReplicationScriptClasses();
    classes.ReleaseAll(nullptr, false);
  }

  ScriptVm vm_;
};

TEST_F(ReplicationScriptPartsTest, PartsAreOneHolderAndTheirNativesHaveOneCount) {
  const ClassRef classes[] = {
      Define<TransformReplicatorScript>("Replicator"), Define<InterpolatingReceiverScript>("Interpolating"),
      Define<SmoothingReceiverScript>("Smoothing"), Define<RemoteTransformBufferScript>("Buffer"),
      Define<TransformSettingsScript>("Settings")};
  for (const ClassRef& c : classes) {
    EXPECT_EQ(c->NativeSize(), NativeHolderSize);  // every part the same two words
    EXPECT_EQ(c->NativeAlignment(), 8u);
  }
  ScriptRef replicator = NewObject(classes[0]);
  auto* native = TransformReplicatorScript::NativeOf(replicator.Get());
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->RefCount(), 1);
  EXPECT_EQ(native->weakSelf.Get(), replicator.Get());  // pointed back at its object
  ScriptRef receiver = NewObject(classes[1]);
  auto* interpolating = InterpolatingReceiverScript::NativeOf(receiver.Get());
  ASSERT_NE(interpolating, nullptr);
  EXPECT_EQ(interpolating->timeline.weakSelf.Get(), receiver.Get());
  EXPECT_EQ(interpolating->velocityWindow, 50);
  ScriptRef smoothing = NewObject(classes[2]);
  ASSERT_NE(SmoothingReceiverScript::NativeOf(smoothing.Get()), nullptr);
  EXPECT_EQ(SmoothingReceiverScript::NativeOf(smoothing.Get())->teleportTarget.Get(), smoothing.Get());
  ScriptRef buffer = NewObject(classes[3]);
  ASSERT_NE(RemoteTransformBufferScript::NativeOf(buffer.Get()), nullptr);
  EXPECT_EQ(RemoteTransformBufferScript::NativeOf(buffer.Get())->delayMs, 50);
  // The settings a receiver reaches through its settings reference are the
  // value the object holds, with their defaults.
  ScriptRef settings = NewObject(classes[4]);
  SettingsLink link;
  link.ref = settings;
  ASSERT_NE(link.Get(), nullptr);
  EXPECT_EQ(link.Get()->sendPosition, 1);
  EXPECT_FLOAT_EQ(link.Get()->positionRange, 200.0f);
}

TEST_F(ReplicationScriptPartsTest, TheSelfHookOnADestroyedObjectChangesNothing) {
  const ClassRef replicatorClass = Define<TransformReplicatorScript>("Replicator");
  ScriptRef object = NewObject(replicatorClass);
  auto* native = TransformReplicatorScript::NativeOf(object.Get());
  ASSERT_NE(native, nullptr);
  native->weakSelf.Release();
  object->flags |= ScriptObject::DestroyedFlag;
  replicatorClass->InstanceHook()(ScriptRef(object.Get()));
  EXPECT_EQ(native->weakSelf.Get(), nullptr);
  object->flags &= ~ScriptObject::DestroyedFlag;
}

}  // namespace
}  // namespace engine
