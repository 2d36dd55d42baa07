/*
 * Checks a table that maps byte-sized slots to attachment providers, and a transform state that
 * keeps a local matrix relative to the provider it follows. A state gets its provider directly,
 * through a slot or by a key match; its world matrix is then the local one placed in the
 * attachment's space, and setting the world works back to a local matrix. With no provider, local
 * and world are the same. The later tests pass states to and from entities, where the followed
 * target becomes the parent entity, and check who is told when that target changes.
 */
#include "net/replication/attachment_slots.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "engine/log_capture.h"

namespace engine {
namespace {

// An attachment at a fixed matrix, or one that does not evaluate.
class FixedAt : public TransformAttachment {
 public:
  // With valid false the attachment counts as not evaluating through IsValid alone; Update still
  // writes the matrix and returns true.
  explicit FixedAt(const Matrix4& m, bool valid = true) : m_(m), valid_(valid) {}
  bool IsValid() const override { return valid_; }
  bool Update(Matrix4* out) const override {
    *out = m_;
    return true;
  }

 private:
  Matrix4 m_;
  bool valid_;
};

class Provider : public AttachmentProvider {
 public:
  explicit Provider(TransformAttachment* a) : attachment(a) {}
  // The provider owns its attachment and releases it here, so a test hands over a new one and must
  // not release it again. Tests that need only the provider's address pass null.
  ~Provider() override { TransformAttachment::Release(attachment); }
  TransformAttachment* Attachment() const override { return attachment; }
  // Only the first key byte counts. A provider left at tag 0 matches a key that starts with 0.
  bool Matches(const Entity*, const uint8_t* key) const override { return key[0] == tag; }
  TransformAttachment* attachment;
  uint8_t tag = 0;
};

TEST(AttachmentSlotTableTest, SlotsGrowAndTrimWithTheHighestInUse) {
  AttachmentSlotTable table;
  Provider a(nullptr);
  Provider b(nullptr);
  EXPECT_FALSE(table.SetSlot(254, &a));
  ASSERT_TRUE(table.SetSlot(10, &a));
  // The count is the highest slot in use plus one, so filling slot 10 alone gives 11, with slots 0
  // to 9 present but empty.
  EXPECT_EQ(table.Count(), 11);
  for (uint8_t i = 0; i < 10; ++i) EXPECT_FALSE(table.HasSlot(i));
  EXPECT_EQ(table.GetSlot(11), nullptr);
  table.SetSlot(3, &b);
  EXPECT_EQ(table.IndexOfProvider(&b), 3);
  table.ClearSlot(10);
  // Clearing slot 10 also drops the empty slots 4 to 9 above the next one in use, leaving 3 + 1 =
  // 4. Clearing slot 3 then leaves nothing.
  EXPECT_EQ(table.Count(), 4);
  table.ClearSlot(3);
  EXPECT_EQ(table.Count(), 0);
  EXPECT_EQ(table.IndexOfProvider(&a), kNoSlot);
  b.tag = 7;
  table.SetSlot(0, &a);
  table.SetSlot(1, &b);
  // The provider in slot 0 still has tag 0, so the search must pass over it to reach the one with
  // tag 7.
  const uint8_t key[16] = {7};
  EXPECT_EQ(table.FindProviderMatching(nullptr, key), &b);
}

TEST(AttachmentSlotTableTest, WorldFollowsTheProvidersAttachment) {
  SyncedTransform state;
  Matrix4 world = Matrix4::Translation({1, 2, 3});
  state.SetWorldMatrix(world);  // no provider: stored as is
  EXPECT_EQ(state.GetWorldTranslation().x, 1.0f);
  EXPECT_EQ(state.local.GetTranslation().z, 3.0f);

  AttachmentSlotTable table;
  Provider parent(new FixedAt(Matrix4::Translation({10, 0, 0})));
  table.SetSlot(2, &parent);
  state.slotTable = &table;
  state.SetLocalAndSlot(Matrix4::Translation({1, 0, 0}), 2);
  EXPECT_EQ(state.GetSlotIndex(), 2);
  // The attachment stands at 10 and the local offset is 1, so the world x is 11.
  EXPECT_FLOAT_EQ(state.GetWorldTranslation().x, 11.0f);
  // Works backwards through the attachment: 15 in the world less 10 leaves a local x of 5.
  state.SetWorldTranslation({15, 0, 0});
  EXPECT_FLOAT_EQ(state.local.GetTranslation().x, 5.0f);
  EXPECT_EQ(table.IndexOf(parent.attachment), 2);
  EXPECT_EQ(table.AttachmentAt(2), parent.attachment);

  // An attachment that does not evaluate: world = local, and a set leaves local.
  Provider broken(new FixedAt(Matrix4::Translation({10, 0, 0}), false));
  SyncedTransform loose;
  loose.SetLocalAndProvider(Matrix4::Translation({4, 0, 0}), &broken);
  EXPECT_FLOAT_EQ(loose.GetWorldTranslation().x, 4.0f);
  loose.SetWorldMatrix(Matrix4::Translation({9, 0, 0}));
  EXPECT_FLOAT_EQ(loose.local.GetTranslation().x, 4.0f);

  char text[SyncedTransform::kStateTextSize];
  state.FormatTransformState(text);
  // The position after the slot is the attachment's own, 10, and not the resulting world position,
  // 15.
  EXPECT_STREQ(text, "slot 2 at (10.000, 0.000, 0.000), local (5.000, 0.000, 0.000)");
  loose.FormatTransformState(text);
  EXPECT_STREQ(text, "local (4.000, 0.000, 0.000)");

  // A transform value becomes the local matrix; slot 255 is no provider.
  TrsTransform trs;
  trs.translation = {0, 6, 0};
  SyncedTransform fromValue;
  fromValue.SetSlotTable(&table);
  fromValue.SetLocalFromTransformAndSlot(trs, 2);
  EXPECT_FLOAT_EQ(fromValue.GetWorldTranslation().x, 10.0f);
  EXPECT_FLOAT_EQ(fromValue.GetWorldTranslation().y, 6.0f);
  fromValue.SetLocalFromTransformAndSlot(trs, kNoSlot);
  EXPECT_EQ(fromValue.provider, nullptr);

  // Different providers are never nearly equal.
  SyncedTransform same = state;
  EXPECT_TRUE(SyncedTransform::TransformsNearlyEqual(state, same, 0.01f));
  same.provider = &broken;
  // The matrices are still equal and the tolerance is huge, so only the provider can make the two
  // states differ.
  EXPECT_FALSE(SyncedTransform::TransformsNearlyEqual(state, same, 1000.0f));
}

TEST(AttachmentSlotTableTest, EntitiesFollowTheSlotTheirStateNames) {
  Entity* parent = Entity::Create("parent", nullptr);
  Entity* child = Entity::Create("child", nullptr);
  parent->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  child->SetWorldMatrix(Matrix4::Translation({50, 0, 0}));
  {
    // The inner block makes the provider, and the attachment it owns, go away before the parent
    // entity it follows is released below.
    Provider follow(NewEntityFollowAttachment(parent));
    AttachmentSlotTable table;
    table.SetSlot(0, &follow);
    EXPECT_EQ(table.FindSlotOfTarget(parent), 0);
    SyncedTransform state;
    state.slotTable = &table;
    int32_t changes = 0;
    state.onTargetChanged = [&](const void*, const void*) { ++changes; };
    state.SetLocalAndSlot(Matrix4::Translation({2, 0, 0}), 0);
    state.ApplyToEntity(child, 1, true);
    EXPECT_EQ(child->GetParentEntity(), parent);
    EXPECT_FLOAT_EQ(child->WorldMatrix().GetTranslation().x, 12.0f);
    // Setting the slot and applying the state together give one notice, for the single change from
    // no target to the parent.
    EXPECT_EQ(changes, 1);

    SyncedTransform read;
    read.slotTable = &table;
    // Goes the other way: from the entity's parent and the table alone, a fresh state must recover
    // slot 0 and the local offset, 12 - 10 = 2.
    read.ReadFromEntity(*child, true);
    EXPECT_EQ(read.GetSlotIndex(), 0);
    EXPECT_FLOAT_EQ(read.local.GetTranslation().x, 2.0f);

    // No provider: the entity is detached where it stands.
    SyncedTransform loose;
    // Without a provider the local matrix is the world matrix, so the child ends up at 7 and not
    // at its earlier 12.
    loose.local = Matrix4::Translation({7, 0, 0});
    loose.ApplyToEntity(child, 0, true);
    EXPECT_EQ(child->GetParentEntity(), nullptr);
    EXPECT_FLOAT_EQ(child->WorldMatrix().GetTranslation().x, 7.0f);

    // Resolving without a table forgets a provider kept from before.
    SyncedTransform stale;
    stale.provider = &follow;
    stale.ReadFromEntity(*child, true);
    EXPECT_EQ(stale.provider, nullptr);
    // With the old provider forgotten, the entity's world position is taken as local unchanged;
    // relative to the parent at 10 it would have been -3.
    EXPECT_FLOAT_EQ(stale.local.GetTranslation().x, 7.0f);
  }
  child->Release();
  parent->Release();
}

// Copies, assignments and matches between states that follow different
// targets: which of them reset the owner's change markers, which tell the
// owner of a new target, and where a matched provider puts the entity.
TEST(AttachmentSlotTableTest, CopiesAssignmentsAndMatchesFollowTheirTargets) {
  Entity* first = Entity::Create("first", nullptr);
  Entity* second = Entity::Create("second", nullptr);
  Entity* child = Entity::Create("child", nullptr);
  first->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  second->SetWorldMatrix(Matrix4::Translation({0, 20, 0}));
  child->SetWorldMatrix(Matrix4::Translation({1, 2, 3}));
  {
    Provider followFirst(NewEntityFollowAttachment(first));
    Provider followSecond(NewEntityFollowAttachment(second));
    followFirst.tag = 1;
    followSecond.tag = 2;
    AttachmentSlotTable table;
    table.SetSlot(0, &followFirst);
    table.SetSlot(3, &followSecond);
    EXPECT_EQ(table.GetTargetOfSlot(0), first);
    EXPECT_EQ(table.GetTargetOfSlot(3), second);
    // Slot 1 is a gap below the highest slot in use and slot 4 is just past it; both must give
    // null.
    EXPECT_EQ(table.GetTargetOfSlot(1), nullptr);
    EXPECT_EQ(table.GetTargetOfSlot(4), nullptr);

    SyncedTransform src;
    src.slotTable = &table;
    src.SetLocalAndSlot(Matrix4::Translation({1, 0, 0}), 0);
    SyncedTransform dst;
    dst.changeA = 5;
    dst.changeB = 6;
    // The quiet copy leaves the change markers at 5 and 6, while the plain copy below resets both
    // to 0.
    SyncedTransform::CopyTransformStateQuiet(&dst, src);
    EXPECT_EQ(dst.changeA, 5);
    EXPECT_EQ(dst.changeB, 6);
    SyncedTransform::CopyTransformState(&dst, src);
    EXPECT_EQ(dst.changeA, 0);
    EXPECT_EQ(dst.changeB, 0);
    EXPECT_EQ(dst.provider, &followFirst);
    EXPECT_EQ(dst.slotTable, &table);
    EXPECT_FLOAT_EQ(dst.GetWorldTranslation().x, 11.0f);

    // Only an assignment with notify that changes the target tells the owner.
    std::vector<std::pair<const void*, const void*>> told;
    dst.onTargetChanged = [&](const void* before, const void* after) { told.emplace_back(before, after); };
    SyncedTransform other = src;
    other.SetLocalAndSlot(Matrix4::Translation({2, 0, 0}), 3);
    // Nothing is told here because dst already follows the first entity from the copy, nor on the
    // next line, where the target changes but notify is false. The third assignment does both and
    // tells once. src has no callback of its own, so that notice also shows that assigning leaves
    // the callback of dst in place.
    SyncedTransform::AssignTransformState(&dst, src, true);  // same target
    SyncedTransform::AssignTransformState(&dst, other, false);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(dst.provider, &followSecond);
    SyncedTransform::AssignTransformState(&dst, src, true);
    ASSERT_EQ(told.size(), 1u);
    // The callback receives the followed entities, old one first, and not the providers.
    EXPECT_EQ(told[0].first, second);
    EXPECT_EQ(told[0].second, first);

    // A rotation set in the world keeps the world position.
    const Quaternion turn = Quaternion::FromAxisAngle({0, 1, 0}, 1.5707964f);
    dst.SetWorldRotation(turn);
    EXPECT_FLOAT_EQ(dst.GetWorldTranslation().x, 11.0f);
    // Compares a rotated axis instead of the quaternions, because a quaternion and its negative
    // stand for the same rotation. The tolerance allows for rounding on the way through the local
    // matrix.
    const Float3 turned = Quaternion::RotateVector(Quaternion::FromMatrix(dst.GetWorldMatrix()), {1, 0, 0});
    const Float3 expected = Quaternion::RotateVector(turn, {1, 0, 0});
    EXPECT_NEAR(turned.x, expected.x, 1e-5f);
    EXPECT_NEAR(turned.z, expected.z, 1e-5f);

    // A matching provider takes the entity where it stands; no match detaches it.
    SyncedTransform matched;
    matched.slotTable = &table;
    const uint8_t second_key[16] = {2};
    // The key's first byte is 2, which picks the provider in slot 3. The child stays at world y =
    // 2 although its new parent is at 20, so the offset between them becomes 2 - 20 = -18.
    matched.AttachByMatch(child, second_key);
    EXPECT_EQ(matched.provider, &followSecond);
    EXPECT_EQ(child->GetParentEntity(), second);
    EXPECT_FLOAT_EQ(child->WorldMatrix().GetTranslation().y, 2.0f);
    const uint8_t no_key[16] = {9};
    matched.AttachByMatch(child, no_key);
    EXPECT_EQ(matched.provider, nullptr);
    EXPECT_EQ(child->GetParentEntity(), nullptr);
    EXPECT_FLOAT_EQ(child->WorldMatrix().GetTranslation().z, 3.0f);

    // The dump lists the slots in use from the highest down, between its
    // header and footer.
    LogCapture log;
    // The capture has to exist before the dump. Slots 1 and 2 are empty and get no line, so
    // header, slot 3, slot 0 and footer make four; entries of other categories are filtered out
    // below.
    table.DumpSlotTable("session");
    std::vector<std::string> lines;
    for (const LogEntry& e : log.Entries())
      if (e.category == "net") lines.push_back(e.text);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find("session"), std::string::npos);
    EXPECT_NE(lines[1].find("3:"), std::string::npos);
    EXPECT_NE(lines[2].find("0:"), std::string::npos);
    EXPECT_NE(lines[3].find("session"), std::string::npos);
  }
  // Released only after the block above has ended, when the providers that follow these entities
  // are gone.
  child->Release();
  second->Release();
  first->Release();
}

}  // namespace
}  // namespace engine
