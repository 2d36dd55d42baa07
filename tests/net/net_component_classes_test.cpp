/*
 * Checks the script side of the transform components: member hashes are looked up and called
 * through the virtual machine, and the effect is read from the native object behind the script
 * object. The fixture supplies creation, property access and method calls, each of which fails the
 * test when the machine reports an error. Later tests cover the parent table, which the sender
 * uses to name an entity's parent by slot, first with a stand-alone table and then with the
 * session's attachment slots.
 */
#include <gtest/gtest.h>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"

#include "net/replication/attachment_slots.h"
#include "net/replication/replicated_parents.h"
#include "net/replication/replication_script_parts.h"
#include "net/session/session_script_parts.h"
#include "net/support/script/net_binding_tables.h"
#include "net/support/script/net_catalogue.h"
#include "net/support/script/net_thunks.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {
namespace {

class NetComponentClassesTest : public ::testing::Test {
 protected:
  // Registers the native part on a new class before creating the object, so the caller can reach
  // the native object through the same Script type.
  template <class Script>
  ScriptRef New(const char* name) {
    ClassRef made = vm_.CreateClass(name);
    Script::Register(made.Get());
    ScriptRef out;
    vm_.CreateObject(vm_.ObjectAllocator(), made, &out);
    return out;
  }
  ScriptValue Get(ScriptObject* object, uint32_t member) {
    ScriptValue out;
    // The virtual machine returns true on failure, so false means that the member was found and
    // read.
    EXPECT_FALSE(vm_.GetProperty(object, member, &out)) << std::hex << member;
    return out;
  }
  void Set(ScriptObject* object, uint32_t member, ScriptValue value) {
    EXPECT_FALSE(vm_.SetProperty(object, member, &value)) << std::hex << member;
  }
  ScriptValue Call(ScriptObject* object, uint32_t member, ScriptValue* argument = nullptr) {
    // Finds the method through the object's own class, so a member that was never registered fails
    // on its kind. The null check keeps such a failure from turning into a call through a null
    // thunk; the result is then an empty value.
    const platform::VmMemberInfo info = vm_.FindMember(ScriptVm::ClassOfObject(object)->Scope(), member);
    EXPECT_EQ(info.kind, platform::VmMemberKind::Method) << std::hex << member;
    ScriptValue result;
    if (info.thunk != nullptr) {
      EXPECT_FALSE(vm_.CallThunk(info.thunk, object, argument != nullptr ? 1 : 0, argument, &result));
    }
    return result;
  }

  platform::ScriptVm vm_;
};

TEST(NetComponentThunksTest, EveryComponentMemberIsBound) {
  const uint32_t classes[] = {SmoothingReceiverClassHash, InterpolatingReceiverClassHash, TransformReplicatorClassHash,
                              RemoteTransformBufferClassHash};
  for (uint32_t hash : classes) {
    const net_script::ClassInfo* info = net_script::FindClass(hash);
    ASSERT_NE(info, nullptr);
    for (int32_t k = 0; k < info->rowCount; ++k) {
      const net_script::MemberRow& row = info->rows[k];
      // Rows of this kind are skipped because they are not expected to have a native thunk.
      if (row.kind == net_script::RowKind::ScriptMember) continue;
      EXPECT_NE(net_script::FindThunk(hash, row.hash), nullptr) << std::hex << hash << " " << row.hash;
    }
  }
}

// One member switches position and rotation together, and two others switch one each. The joint
// one reads true when both are on: after switching both off, turning on position alone still reads
// false, and adding rotation makes it true.
TEST_F(NetComponentClassesTest, ReceiverSwitchesGoThroughTheReceiver) {
  ScriptRef receiver = New<SmoothingReceiverScript>("Smoothing");
  SmoothingTransformReceiver* native = SmoothingReceiverScript::NativeOf(receiver.Get());
  ASSERT_NE(native, nullptr);
  EXPECT_TRUE(Get(receiver.Get(), 0x0366f56au).AsBool());
  Set(receiver.Get(), 0x0366f56au, ScriptValue::FromBool(false));
  EXPECT_EQ(native->applyPosition, 0);
  EXPECT_EQ(native->applyRotation, 0);
  Set(receiver.Get(), 0xe6a44dc1u, ScriptValue::FromBool(true));
  EXPECT_TRUE(Get(receiver.Get(), 0xe6a44dc1u).AsBool());
  EXPECT_FALSE(Get(receiver.Get(), 0x0366f56au).AsBool()) << "rotation is still off";
  Set(receiver.Get(), 0x1c30b41bu, ScriptValue::FromBool(true));
  EXPECT_TRUE(Get(receiver.Get(), 0x0366f56au).AsBool());
}

TEST_F(NetComponentClassesTest, SmoothingStateReadsZeroUntilTheSmoothersExist) {
  ScriptRef receiver = New<SmoothingReceiverScript>("Smoothing");
  SmoothingTransformReceiver* native = SmoothingReceiverScript::NativeOf(receiver.Get());
  EXPECT_EQ(Call(receiver.Get(), 0xc911a376u).AsFloat(), 0.0f);
  // This call creates the smoothers; until then there is no distance to report and the method
  // answers 0.
  Call(receiver.Get(), 0x81807ce8u);
  ASSERT_NE(native->positionSmoother, nullptr);
  native->positionSmoother->target = {3, 4, 0};
  native->positionSmoother->current = {0, 0, 0};
  // The distance between target and current position: (3, 4, 0) from the origin gives 5.
  EXPECT_FLOAT_EQ(Call(receiver.Get(), 0xc911a376u).AsFloat(), 5.0f);
  Set(receiver.Get(), 0x305edf4bu, ScriptValue::FromFloat(2.0f));
  EXPECT_EQ(native->snapDistance, 2.0f);
  // The interpolating receiver's create step does nothing.
  ScriptRef interpolating = New<InterpolatingReceiverScript>("Interpolating");
  Call(interpolating.Get(), 0x81807ce8u);
  Set(interpolating.Get(), 0x048b19a4u, ScriptValue::FromInt(80));
  EXPECT_EQ(InterpolatingReceiverScript::NativeOf(interpolating.Get())->velocityWindow, 80);
}

TEST_F(NetComponentClassesTest, TheReplicatorsChangeDrivenSwitchKeepsItsOtherFlagsAndSettingsAreCounted) {
  ScriptRef replicator = New<TransformReplicatorScript>("Replicator");
  TransformReplicator* native = TransformReplicatorScript::NativeOf(replicator.Get());
  // Starts with another flag set, so a switch that assigned the whole field instead of its own bit
  // would lose it.
  native->flags = TransformReplicator::kForceSend;
  Set(replicator.Get(), 0xd1ece5a1u, ScriptValue::FromBool(true));
  EXPECT_EQ(native->flags, TransformReplicator::kForceSend | TransformReplicator::kChangeDriven);
  EXPECT_TRUE(Get(replicator.Get(), 0xd1ece5a1u).AsBool());
  Set(replicator.Get(), 0xd1ece5a1u, ScriptValue::FromBool(false));
  EXPECT_EQ(native->flags, TransformReplicator::kForceSend);

  ScriptRef settings = New<TransformSettingsScript>("Settings");
  const int32_t before = settings->refCount;
  Set(replicator.Get(), 0xb55a2253u, ScriptValue::FromObject(settings.Get()));
  // The property holds a counted reference: setting it adds one, and the empty value set below
  // gives it back.
  EXPECT_EQ(settings->refCount, before + 1);
  EXPECT_EQ(Get(replicator.Get(), 0xb55a2253u).AsObject(), settings.Get());
  EXPECT_NE(native->settings.Get(), nullptr);
  Set(replicator.Get(), 0xb55a2253u, ScriptValue());
  EXPECT_EQ(settings->refCount, before);
  EXPECT_EQ(native->settings.Get(), nullptr);
  // No entity yet: an empty object.
  EXPECT_EQ(Get(replicator.Get(), 0x9a5e2683u).AsObject(), nullptr);
}

// A table only the test knows: the components hold its pointer.
class FixedParentTable final : public ReplicatedParentTable {
 public:
  uint8_t IndexOf(const TransformAttachment*) const override { return kNoParentIndex; }
  TransformAttachment* AttachmentAt(uint8_t) const override { return nullptr; }
};

TEST_F(NetComponentClassesTest, BothTransformComponentsTakeTheParentTableOfTheObjectGiven) {
  FixedParentTable table;
  ScriptRef holder = New<ParentTableObjectScript>("ParentTable");
  ParentTableObjectScript::NativeOf(holder.Get())->table = &table;
  ScriptRef empty = New<ParentTableObjectScript>("EmptyParentTable");
  ScriptRef receiver = New<InterpolatingReceiverScript>("Interpolating");
  ScriptRef replicator = New<TransformReplicatorScript>("Replicator");
  InterpolatingTransformReceiver* in = InterpolatingReceiverScript::NativeOf(receiver.Get());
  TransformReplicator* out = TransformReplicatorScript::NativeOf(replicator.Get());
  struct Case {
    ScriptObject* argument;
    const ReplicatedParentTable* expected;
  };
  ScriptRef gone = New<ParentTableObjectScript>("GoneParentTable");
  ParentTableObjectScript::NativeOf(gone.Get())->table = &table;
  // The table was set before the object was killed, so the null expected for this case comes from
  // the object being gone and not from an empty field.
  vm_.KillObject(gone.Get());
  // A new object carries the session's attachment slot table.
  const ReplicatedParentTable* session = &SessionAttachmentSlots();
  // The holder's table is set again between the other cases, so each of them has to replace a
  // different pointer and cannot pass on a value left from before.
  const Case cases[] = {{holder.Get(), &table}, {empty.Get(), session}, {holder.Get(), &table}, {gone.Get(), nullptr},
                        {holder.Get(), &table}, {nullptr, nullptr}};
  for (const Case& c : cases) {
    ScriptValue argument = ScriptValue::FromObject(c.argument);
    Call(receiver.Get(), 0x348274b0u, &argument);
    Call(replicator.Get(), 0x348274b0u, &argument);
    EXPECT_EQ(in->parentTable, c.expected);
    EXPECT_EQ(out->parentTable, c.expected);
  }
}

// The session's slot of an attachment that follows a parent entity.
class FollowProvider final : public AttachmentProvider {
 public:
  // The provider keeps the new attachment for its whole life and releases it in its destructor.
  explicit FollowProvider(Entity* parent) : attachment_(NewEntityFollowAttachment(parent)) {}
  ~FollowProvider() override { TransformAttachment::Release(attachment_); }
  TransformAttachment* Attachment() const override { return attachment_; }
  bool Matches(const Entity*, const uint8_t*) const override { return false; }

 private:
  TransformAttachment* attachment_;
};

// A parent-table object a script makes names the session's slots: a
// replicator given it encodes an entity hanging from a provider of the
// session's table by that provider's slot.
TEST_F(NetComponentClassesTest, AParentTableObjectNamesTheSessionsSlotOfTheEntitysParent) {
  Entity* parent = Entity::Create("parent", nullptr);
  Entity* child = Entity::Create("child", nullptr);
  {
    // Lives in an inner scope, so the provider and the script objects are gone before the two
    // entities are released.
    FollowProvider follow(parent);
    AttachmentSlotTable& slots = SessionAttachmentSlots();
    ASSERT_TRUE(slots.SetSlot(5, &follow));
    SyncedTransform state;
    state.slotTable = &slots;
    // Slot 5 names the parent, so applying the state hangs the child from it. This gives the
    // replicator below a real parent to look up.
    state.SetLocalAndSlot(Matrix4::Translation({2, 0, 0}), 5);
    state.ApplyToEntity(child, 1, true);
    ASSERT_EQ(child->GetParentEntity(), parent);

    ScriptRef holder = New<ParentTableObjectScript>("ParentTable");
    ScriptRef replicator = New<TransformReplicatorScript>("Replicator");
    TransformReplicator* out = TransformReplicatorScript::NativeOf(replicator.Get());
    out->SetEntity(child);
    EXPECT_EQ(out->GetParentIndex(), kNoParentIndex) << "no table yet";
    ScriptValue argument = ScriptValue::FromObject(holder.Get());
    Call(replicator.Get(), 0x348274b0u, &argument);
    EXPECT_EQ(out->GetParentIndex(), 5);
    slots.ClearSlot(5);
    // The provider and the parent link still exist; clearing the slot alone changes the answer, so
    // the index is looked up on each call and not kept.
    EXPECT_EQ(out->GetParentIndex(), kNoParentIndex);
    // Lets go of the child before the test releases it. The slot was cleared earlier for a like
    // reason: the session's table outlives the local provider.
    out->Detach();
  }
  child->Release();
  parent->Release();
}

}  // namespace
}  // namespace engine
