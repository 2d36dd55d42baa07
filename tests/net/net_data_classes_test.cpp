/*
 * Drives the networking script classes through a script machine the way a script would, then
 * compares the result with the native data behind the object. A test defines a class, creates
 * objects of it, and writes or reads members by their 32-bit hash. NativeOf gives the native side
 * of the same object, where stored values, dirty marks and the order of slots can be checked
 * directly. Property calls return true on failure, so the helpers expect false.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engine/script/script_environment.h"
#include "net/replication/replication_script_parts.h"
#include "net/support/script/net_binding_tables.h"
#include "net/support/script/net_catalogue.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

// The machine is a fixture member, so it outlives the class and object references that the test
// bodies hold as locals.
class NetDataClassesTest : public ::testing::Test {
 protected:
  // Creates an empty class under the given name and lets the script type register its members on
  // it. Objects must be created after this step for NativeOf to have something to find.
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
  // A failed read is recorded as a test failure, yet the call still returns, so the caller goes on
  // with whatever the value holds.
  ScriptValue Get(ScriptObject* object, uint32_t member) {
    ScriptValue out;
    EXPECT_FALSE(vm_.GetProperty(object, member, &out)) << std::hex << member;
    return out;
  }
  // The value is taken as a copy because SetProperty wants an address, and callers mostly pass
  // temporaries.
  void Set(ScriptObject* object, uint32_t member, ScriptValue value) {
    EXPECT_FALSE(vm_.SetProperty(object, member, &value)) << std::hex << member;
  }

  ScriptVm vm_;
};

TEST_F(NetDataClassesTest, NewSettingsReadTheirDefaultsAndEachObjectKeepsItsOwn) {
  const ClassRef settingsClass = Define<TransformSettingsScript>("Settings");
  ScriptRef settings = NewObject(settingsClass);
  ScriptRef other = NewObject(settingsClass);
  const net_script::ClassInfo* info = net_script::FindClass(TransformSettingsClassHash);
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->rowCount, 19);
  // The defaults of the float rows, in row order. The 19 rows are 8 flags followed by these 11
  // numbers, so row 10 is compared with floats[2], which is 1000.
  const float floats[] = {200.0f, 0.01f, 1000.0f, 1.0f, 0.01f, 1.0f, 0.01f, 1.0f, 5.0f, 10.0f, 5.0f};
  for (int32_t k = 0; k < info->rowCount; ++k) {
    const uint32_t member = info->rows[k].hash;
    SCOPED_TRACE(::testing::Message() << std::hex << member);
    const ScriptValue value = Get(settings.Get(), member);
    if (k < 8) {
      // Of the eight flags, the first two default to true and the rest to false.
      EXPECT_EQ(value.AsBool(), k < 2);
    } else {
      EXPECT_EQ(value.AsFloat(), floats[k - 8]);
    }
  }
  Set(settings.Get(), 0x9f1da759u, ScriptValue::FromFloat(42.0f));
  Set(settings.Get(), 0xee98ced7u, ScriptValue::FromBool(true));
  EXPECT_EQ(TransformSettingsScript::NativeOf(settings.Get())->maxSpeed, 42.0f);
  EXPECT_EQ(TransformSettingsScript::NativeOf(settings.Get())->boundedPosition, 1);
  // The second object still reads its defaults, so the writes above went to one object's data and
  // not to anything the class shares.
  EXPECT_EQ(Get(other.Get(), 0x9f1da759u).AsFloat(), 1000.0f);
  EXPECT_FALSE(Get(other.Get(), 0xee98ced7u).AsBool());
}

TEST_F(NetDataClassesTest, RecordFieldsLandInTheirOwnSlots) {
  ScriptRef six = NewObject(Define<LinkedFloatRecord6Script>("Six"));
  const uint32_t members[] = {0x756608c4u, 0x5151c088u, 0xcf7e0423u, 0x80da491du, 0x0537607cu, 0x70fdaf0au};
  // The slots receive 1 to 6, all different and none zero, so two swapped hashes or a write that
  // went nowhere would show.
  for (int32_t i = 0; i < 6; ++i) Set(six.Get(), members[i], ScriptValue::FromFloat(static_cast<float>(i + 1)));
  const auto* native = LinkedFloatRecord6Script::NativeOf(six.Get());
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(native->fields.values[i], static_cast<float>(i + 1));
  ScriptRef three = NewObject(Define<FloatRecord3Script>("Three"));
  Set(three.Get(), 0x88b8ea00u, ScriptValue::FromFloat(3.0f));
  EXPECT_EQ(FloatRecord3Script::NativeOf(three.Get())->third, 3.0f);
  EXPECT_EQ(FloatRecord3Script::NativeOf(three.Get())->first, 0.0f);
}

TEST_F(NetDataClassesTest, ObjectFieldsCountTheNewObjectAndReleaseTheOld) {
  ScriptRef record = NewObject(Define<LinkedObjectRecordScript>("Linked"));
  ScriptRef target = NewObject(vm_.CreateClass("Target"));
  const int32_t before = target->refCount;
  Set(record.Get(), 0x264c31f5u, ScriptValue::FromObject(target.Get()));
  // The temporary value that carried the object is gone by now; what remains is the single
  // reference held by the field.
  EXPECT_EQ(target->refCount, before + 1);
  EXPECT_EQ(Get(record.Get(), 0x264c31f5u).AsObject(), target.Get());
  // An empty value clears the field, and the reference it held has to be given up.
  Set(record.Get(), 0x264c31f5u, ScriptValue());
  EXPECT_EQ(target->refCount, before);
  EXPECT_EQ(LinkedObjectRecordScript::NativeOf(record.Get())->fields.object.Get(), nullptr);
}

TEST_F(NetDataClassesTest, SentValuesAreMarkedForSendingEvenWhenTheValueStays) {
  ScriptRef flag = NewObject(Define<SentFlagScript>("Flag"));
  SentFlag* native = SentFlagScript::NativeOf(flag.Get());
  ASSERT_NE(native, nullptr);
  // The mark follows from the write itself and not from a difference: false is written, the value
  // reads 0, and both marks are set all the same.
  Set(flag.Get(), 0x4c124fc8u, ScriptValue::FromBool(false));
  EXPECT_EQ(native->value, 0);
  EXPECT_EQ(native->dirty, 1);
  EXPECT_EQ(native->changed, 1);
  Set(flag.Get(), 0x4c124fc8u, ScriptValue::FromBool(true));
  EXPECT_TRUE(Get(flag.Get(), 0x4c124fc8u).AsBool());

  ScriptRef number = NewObject(Define<SentFloatScript>("Float"));
  SentFloat* sent = SentFloatScript::NativeOf(number.Get());
  // The same hash names the value in the flag, sent float and received float classes; the object's
  // class decides which slot it reaches.
  Set(number.Get(), 0x4c124fc8u, ScriptValue::FromFloat(2.5f));
  EXPECT_EQ(sent->value, 2.5f);
  EXPECT_EQ(sent->dirty, 1);
  // The received twins store plainly.
  ScriptRef received = NewObject(Define<ReceivedFloatScript>("Received"));
  Set(received.Get(), 0x4c124fc8u, ScriptValue::FromFloat(1.5f));
  EXPECT_EQ(ReceivedFloatScript::NativeOf(received.Get())->value, 1.5f);
}

TEST_F(NetDataClassesTest, ANumberFieldRefusesAValueThatIsNotANumberAndKeepsItsOwn) {
  ScriptRef settings = NewObject(Define<TransformSettingsScript>("Settings"));
  ScriptRef six = NewObject(Define<LinkedFloatRecord6Script>("Six"));
  ScriptRef sent = NewObject(Define<SentFloatScript>("Float"));
  SentFloat* sentNative = SentFloatScript::NativeOf(sent.Get());
  ASSERT_NE(sentNative, nullptr);
  // Cleared so that a mark seen after a refused write can only come from that write.
  sentNative->dirty = 0;
  // The plain field form (the settings' range), the record form and the
  // sent value, which would otherwise be marked to go to the peers.
  const struct {
    ScriptObject* object;
    uint32_t member;
    // Points into the native data of an object, so the references above must stay alive as long as
    // this table is used.
    const float* field;
  } cases[] = {
      {settings.Get(), 0x9f1da759u, &TransformSettingsScript::NativeOf(settings.Get())->maxSpeed},
      {six.Get(), 0x756608c4u, &LinkedFloatRecord6Script::NativeOf(six.Get())->fields.values[0]},
      {sent.Get(), 0x4c124fc8u, &sentNative->value},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.member);
    const float before = *c.field;
    ScriptValue nan = ScriptValue::FromFloat(std::numeric_limits<float>::quiet_NaN());
    // True means the write was refused. The error stays pending on the machine until it is
    // cleared, which is done before the next write.
    EXPECT_TRUE(vm_.SetProperty(c.object, c.member, &nan));
    EXPECT_NE(vm_.GetError().code, 0);
    vm_.ClearError();
    // A NaN compares unequal even to itself, so this check would fail if the NaN had been stored.
    EXPECT_EQ(*c.field, before);
    EXPECT_EQ(sentNative->dirty, 0);
    // A refusal must not lock the field: an ordinary number is accepted straight afterwards. For
    // the sent value this write sets the mark, hence the reset at the end of the pass.
    Set(c.object, c.member, ScriptValue::FromFloat(7.0f));
    EXPECT_EQ(*c.field, 7.0f);
    sentNative->dirty = 0;
  }
}

TEST_F(NetDataClassesTest, TheReplicaMemberIsTheObjectsReplicaAndHandsItsTargetOn) {
  ScriptRef member = NewObject(Define<OwnedReplicatedScript>("ReplicaMember"));
  OwnedReplicated* replica = OwnedReplicatedScript::NativeOf(member.Get());
  ASSERT_NE(replica, nullptr);
  // Both ways of reaching the native side must arrive at the same replica; code that counts
  // references and code that replicates would otherwise work on different objects.
  EXPECT_EQ(static_cast<ObjectReplica*>(replica), CountedNativeOf<OwnedReplicated>(member.Get()));
  int32_t handed = 0;
  replica->onTarget = [&handed](void*) { ++handed; };
  ScriptRef target = NewObject(Define<SentFlagScript>("Target"));
  const int32_t before = target->refCount;
  Set(member.Get(), 0x87df1239u, ScriptValue::FromObject(target.Get()));
  EXPECT_EQ(Get(member.Get(), 0x87df1239u).AsObject(), target.Get());
  EXPECT_EQ(target->refCount, before + 1);
  EXPECT_EQ(handed, 1);
  // Clearing the target gives its reference back but does not call the handler, so the handler
  // need not expect a call for null.
  Set(member.Get(), 0x87df1239u, ScriptValue());
  EXPECT_EQ(target->refCount, before) << "the old target released";
  EXPECT_EQ(handed, 1) << "nothing handed for no target";

  // The changed-object report is bound (an unbound replica reports nothing).
  ScriptValue argument = ScriptValue::FromObject(target.Get());
  ScriptValue result;
  // Here true goes with the method being found, the reverse of the property calls. The hash one
  // higher belongs to no method and gives false.
  EXPECT_TRUE(vm_.InvokeByHash(member.Get(), 0x5a46042eu, 1, &argument, &result));
  EXPECT_FALSE(vm_.InvokeByHash(member.Get(), 0x5a46042fu, 1, &argument, &result));
}

}  // namespace
}  // namespace engine
