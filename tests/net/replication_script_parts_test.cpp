/*
 * Checks the script classes that tie a script object to a native replication part. Every test
 * registers classes on the fixture's VM, creates objects from them and reads the natives back
 * through `NativeOf`, then compares default fields and the link from the native to its own object.
 * Three tests also call a class's instance hook by hand on an object flagged as destroyed. The
 * class lists filled by registration are reached through free functions rather than the VM, so
 * they have to be released while the VM still exists.
 */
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
    // The class has to exist before `Register` can set it up, and `made` keeps it referenced while
    // the routine works on the raw pointer.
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
    // GoogleTest calls TearDown after the test body's local refs are gone and before the fixture's
    // members are destroyed, so the list lets go of its classes while `vm_` is still there.
    classes.ReleaseAll(nullptr, false);
  }

  ScriptVm vm_;
};

TEST_F(ReplicationScriptPartsTest, PartsAreOneHolderAndTheirNativesHaveOneCount) {
  // The order matters: the objects below are created by index, 0 replicator, 1 interpolating, 2
  // smoothing, 3 buffer, 4 settings.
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
  // ASSERT and not EXPECT, here and for the other natives: it leaves the test on a null pointer,
  // where the next lines would dereference it.
  ASSERT_NE(native, nullptr);
  EXPECT_EQ(native->RefCount(), 1);
  EXPECT_EQ(native->weakSelf.Get(), replicator.Get());  // pointed back at its object
  ScriptRef receiver = NewObject(classes[1]);
  auto* interpolating = InterpolatingReceiverScript::NativeOf(receiver.Get());
  ASSERT_NE(interpolating, nullptr);
  // This receiver keeps its link inside the timeline it contains, not in a field of its own; the
  // smoothing receiver below keeps it as `teleportTarget`.
  EXPECT_EQ(interpolating->timeline.weakSelf.Get(), receiver.Get());
  EXPECT_EQ(interpolating->velocityWindow, 50);
  ScriptRef smoothing = NewObject(classes[2]);
  ASSERT_NE(SmoothingReceiverScript::NativeOf(smoothing.Get()), nullptr);
  EXPECT_EQ(SmoothingReceiverScript::NativeOf(smoothing.Get())->teleportTarget.Get(), smoothing.Get());
  ScriptRef buffer = NewObject(classes[3]);
  ASSERT_NE(RemoteTransformBufferScript::NativeOf(buffer.Get()), nullptr);
  EXPECT_EQ(RemoteTransformBufferScript::NativeOf(buffer.Get())->delayMs, 50);
  EXPECT_EQ(RemoteTransformBufferScript::NativeOf(buffer.Get())->weakSelf.Get(), buffer.Get());
  // The settings a receiver reaches through its settings reference are the
  // value the object holds, with their defaults.
  ScriptRef settings = NewObject(classes[4]);
  SettingsLink link;
  // The link is given only the script ref, so a non-null `Get` shows that it finds the native from
  // the object.
  link.ref = settings;
  ASSERT_NE(link.Get(), nullptr);
  EXPECT_EQ(link.Get()->sendPosition, 1);
  EXPECT_EQ(link.Get()->weakSelf.Get(), settings.Get());  // pointed at its own object
  EXPECT_FLOAT_EQ(link.Get()->positionRange, 200.0f);
}

TEST_F(ReplicationScriptPartsTest, ReplicatedValuesStartUnboundWithOneCountAndPointBackAtTheirObject) {
  const ClassRef notifierClass = Define<StateNotifierScript>("Notifier");
  const ClassRef receivedFlagClass = Define<ReceivedFlagScript>("ReceivedFlag");
  const ClassRef sentFlagClass = Define<SentFlagScript>("SentFlag");
  const ClassRef receivedFloatClass = Define<ReceivedFloatScript>("ReceivedFloat");
  const ClassRef sentFloatClass = Define<SentFloatScript>("SentFloat");
  // The list holds addresses, so looping over it copies no class refs; hence the double step
  // `(*c)->`.
  for (const ClassRef* c : {&notifierClass, &receivedFlagClass, &sentFlagClass, &receivedFloatClass, &sentFloatClass}) {
    EXPECT_EQ((*c)->NativeSize(), NativeHolderSize);
    EXPECT_EQ((*c)->NativeAlignment(), 8u);
  }
  ScriptRef notifier = NewObject(notifierClass);
  ScriptStateNotifier* state = StateNotifierScript::NativeOf(notifier.Get());
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->RefCount(), 1);
  EXPECT_EQ(state->notifyScript, 0);
  EXPECT_EQ(state->weakSelf.Get(), notifier.Get());

  ScriptRef received = NewObject(receivedFloatClass);
  ScriptReceivedFloat* timeline = ReceivedFloatScript::NativeOf(received.Get());
  ASSERT_NE(timeline, nullptr);
  EXPECT_EQ(timeline->RefCount(), 1);
  // As a capacity, -1 means not bound yet; as the result of `Push` it means that no slot was
  // given, so `values` has nothing to store and stays empty.
  EXPECT_EQ(timeline->ring.capacity, -1);
  EXPECT_EQ(timeline->ring.Push(10), -1);  // unbound: refused
  EXPECT_TRUE(timeline->values.empty());
  EXPECT_EQ(timeline->weakSelf.Get(), received.Get());
  EXPECT_FALSE(timeline->settings);
  ScriptRef flag = NewObject(receivedFlagClass);
  ASSERT_NE(ReceivedFlagScript::NativeOf(flag.Get()), nullptr);
  EXPECT_EQ(ReceivedFlagScript::NativeOf(flag.Get())->ring.capacity, -1);

  ScriptRef sent = NewObject(sentFloatClass);
  ScriptSentFloat* set = SentFloatScript::NativeOf(sent.Get());
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->RefCount(), 1);
  // A binding of 0 together with no peers is the state before anything is bound; the flag set
  // below also starts with a ring capacity of 0.
  EXPECT_EQ(set->binding, 0u);
  EXPECT_TRUE(set->peers.empty());
  EXPECT_EQ(set->weakSelf.Get(), sent.Get());
  ScriptRef sentFlag = NewObject(sentFlagClass);
  ScriptSentFlag* flagSet = SentFlagScript::NativeOf(sentFlag.Get());
  ASSERT_NE(flagSet, nullptr);
  EXPECT_EQ(flagSet->RefCount(), 1);
  EXPECT_EQ(flagSet->binding, 0u);
  EXPECT_EQ(flagSet->ringCapacity, 0);
  EXPECT_TRUE(flagSet->peers.empty());
  EXPECT_EQ(flagSet->weakSelf.Get(), sentFlag.Get());
  // Natives of different classes are never read as each other.
  EXPECT_EQ(CountedNativeOf<ScriptSentFloat>(sentFlag.Get()), nullptr);
}

TEST_F(ReplicationScriptPartsTest, RecordClassesHoldZeroedRecordsAndTheLinkedOnesPointAtTheirObject) {
  const ClassRef plain = Define<FloatRecord3Script>("Floats3");
  const ClassRef six = Define<LinkedFloatRecord6Script>("LinkedFloats6");
  const ClassRef three = Define<LinkedFloatRecord3Script>("LinkedFloats3");
  const ClassRef object = Define<LinkedObjectRecordScript>("LinkedObject");
  // The plain record has no link to check, only its zeroed value; the three linked kinds are
  // checked for both or for the link alone.
  ScriptRef a = NewObject(plain);
  ASSERT_NE(FloatRecord3Script::NativeOf(a.Get()), nullptr);
  EXPECT_EQ(FloatRecord3Script::NativeOf(a.Get())->third, 0.0f);
  ScriptRef b = NewObject(six);
  auto* record = LinkedFloatRecord6Script::NativeOf(b.Get());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->weakSelf.Get(), b.Get());
  // Exact comparison is enough here because the fields are expected to be zero from the start, not
  // the result of arithmetic.
  for (float v : record->fields.values) EXPECT_EQ(v, 0.0f);
  ScriptRef c = NewObject(three);
  ASSERT_NE(LinkedFloatRecord3Script::NativeOf(c.Get()), nullptr);
  EXPECT_EQ(LinkedFloatRecord3Script::NativeOf(c.Get())->weakSelf.Get(), c.Get());
  ScriptRef d = NewObject(object);
  auto* held = LinkedObjectRecordScript::NativeOf(d.Get());
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(held->weakSelf.Get(), d.Get());
  EXPECT_FALSE(held->fields.object);

  // The hook on a destroyed object leaves the record's link as it is.
  held->weakSelf.Release();
  // The link was emptied just before, since one that still pointed at the object could not show
  // whether the hook had written it. The flag is set by hand; `d` keeps the object itself alive.
  d->flags |= ScriptObject::DestroyedFlag;
  object->InstanceHook()(ScriptRef(d.Get()));
  EXPECT_EQ(held->weakSelf.Get(), nullptr);
  // Cleared again so that the release of `d` at the end of the test meets the object with its
  // flags as they were.
  d->flags &= ~ScriptObject::DestroyedFlag;
}

TEST_F(ReplicationScriptPartsTest, RegistryObjectsHoldANewReplicaOrRecordOfTheirOwn) {
  const ClassRef hubClass = Define<ReplicaHubScript>("Hub");
  EXPECT_EQ(hubClass->NativeSize(), NativeHolderSize);
  EXPECT_EQ(hubClass->NativeAlignment(), 8u);
  ScriptRef hub = NewObject(hubClass);
  ScriptHubReplica* replica = ReplicaHubScript::NativeOf(hub.Get());
  ASSERT_NE(replica, nullptr);
  EXPECT_EQ(replica->RefCount(), 1);
  EXPECT_EQ(replica->hubObject.Get(), hub.Get());  // ready and closed go to this object
  // A new replica has no list position yet, and -1 cannot be mistaken for the first index, 0.
  EXPECT_EQ(replica->listIndex, -1);
  EXPECT_EQ(replica->ready, 0);
  ScriptRef second = NewObject(hubClass);
  // Both hubs are alive at this point, so different addresses prove two replicas; after a release
  // the same address could be handed out again.
  EXPECT_NE(ReplicaHubScript::NativeOf(second.Get()), replica);

  const ClassRef ownedClass = Define<OwnedReplicatedScript>("Owned");
  ScriptRef owned = NewObject(ownedClass);
  ASSERT_NE(OwnedReplicatedScript::NativeOf(owned.Get()), nullptr);
  EXPECT_EQ(OwnedReplicatedScript::NativeOf(owned.Get())->Owner(), nullptr);
  EXPECT_FALSE(OwnedReplicatedScript::NativeOf(owned.Get())->held);
  // One class's object is never read as the other's.
  EXPECT_EQ(CountedNativeOf<ScriptHubReplica>(owned.Get()), nullptr);
  // The counterpart of the null above: the same call succeeds on the right class, so that null
  // comes from the class mismatch and not from a lookup that fails for everything.
  EXPECT_EQ(CountedNativeOf<ScriptHubReplica>(hub.Get()), replica);

  // The hook on a destroyed hub leaves the replica's link alone.
  replica->hubObject.Release();
  hub->flags |= ScriptObject::DestroyedFlag;
  hubClass->InstanceHook()(ScriptRef(hub.Get()));
  EXPECT_EQ(replica->hubObject.Get(), nullptr);
  hub->flags &= ~ScriptObject::DestroyedFlag;
  // TearDown releases only the list of `ReplicationScriptClasses`, so the test that registers the
  // hub and owned classes releases this one itself.
  RegistryScriptClasses().ReleaseAll(nullptr, false);
}

TEST_F(ReplicationScriptPartsTest, TheSelfHookOnADestroyedObjectChangesNothing) {
  const ClassRef replicatorClass = Define<TransformReplicatorScript>("Replicator");
  ScriptRef object = NewObject(replicatorClass);
  auto* native = TransformReplicatorScript::NativeOf(object.Get());
  ASSERT_NE(native, nullptr);
  // Creation has already set this link, so it is emptied first; only then does a null after the
  // hook show that nothing was written.
  native->weakSelf.Release();
  object->flags |= ScriptObject::DestroyedFlag;
  replicatorClass->InstanceHook()(ScriptRef(object.Get()));
  EXPECT_EQ(native->weakSelf.Get(), nullptr);
  // Undone before `object` goes out of scope, as the flag was only set to steer the hook.
  object->flags &= ~ScriptObject::DestroyedFlag;
}

}  // namespace
}  // namespace engine
