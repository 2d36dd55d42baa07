/*
 * Checks how an entity's world matrix is derived from its local matrix, its parent and its
 * inheritance flags, and who is told when it changes. Matrices act on row vectors, so a product
 * reads from left to right and a child's world is local * parent. Setting a world matrix
 * recomputes the local one against the parent without its scale; an update goes the other way.
 * Most tests call the transform functions directly, while the update fixture runs the default
 * world's members by hand, with NextFrame() between runs to reset the frame marks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "entity_test_support.h"

namespace engine {
namespace {

using Log = std::vector<std::string>;
// Wide enough for the rounding of sines, cosines and chained float products, which rarely come out
// exact.
constexpr float kTolerance = 1e-4f;

Matrix4 Translation(float x, float y, float z) { return Matrix4::Translation({x, y, z}); }

// rotation about Y, then translation
Matrix4 Pose(float yawRadians, const Float3& t) {
  Matrix4 m = Matrix4::RotateY(yawRadians);
  // Set after the rotation, so the translation is not turned: Pose(kPi / 2, {10, 0, 0}) stands at
  // x = 10.
  m.SetTranslation(t);
  return m;
}

::testing::AssertionResult Near(const Matrix4& actual, const Matrix4& expected) {
  // Returns an assertion result instead of a bool so that a failing check prints both matrices row
  // by row.
  if (actual.NearlyEquals(expected, kTolerance)) return ::testing::AssertionSuccess();
  auto failure = ::testing::AssertionFailure();
  for (int r = 0; r < 4; ++r) {
    failure << "\n  row " << r << ": " << actual.m[r][0] << " " << actual.m[r][1] << " " << actual.m[r][2] << " "
            << actual.m[r][3] << "   expected " << expected.m[r][0] << " " << expected.m[r][1] << " "
            << expected.m[r][2] << " " << expected.m[r][3];
  }
  return failure;
}

// A parent at the identity takes a child whose world (and so local) matrix
// is `local`; the parent then moves to `parentAfter` and the child is
// updated. The child's world must be `expected`.
struct InheritanceCase {
  const char* name;
  // This and the next flag go to SetInheritance(); scaleAware is set separately as a flag bit.
  bool rotation;
  bool position;
  bool scaleAware;
  // Given to the child as its world matrix before it has a parent; attaching under an identity
  // parent turns it into the local matrix unchanged.
  Matrix4 local;
  Matrix4 parentAfter;
  Matrix4 expected;
};

TEST(EntityTransformTest, ChildWorldFollowsTheParentByTheInheritanceRules) {
  const float quarter = kPi / 2;
  const Matrix4 local = Translation(1, 0, 0);
  // With the child at (1,0,0), the four rigid cases end at (10,0,-1) with both bits, (0,0,-1) with
  // rotation only, (11,0,0) with position only and (1,0,0) with neither. Inherited rotation
  // therefore also swings the child's offset around the parent.
  const Matrix4 parentPose = Pose(quarter, {10, 0, 0});
  // Rotating (1,0,0) a quarter turn about Y gives (0,0,-1).
  Matrix4 scaledParent = Matrix4::Scale({2, 2, 2});
  scaledParent.SetTranslation({0, 5, 0});
  // Child of size 3 at offset 1 under a parent of size 2 at y = 5: normally it keeps size 3 and
  // lands at (1,5,0); scale-aware it gets size 6 and lands at (2,5,0).
  Matrix4 localWithSize = Matrix4::Scale({3, 3, 3});
  localWithSize.SetTranslation({1, 0, 0});
  Matrix4 scaledChild = Matrix4::Scale({3, 3, 3});
  scaledChild.SetTranslation({1, 5, 0});
  Matrix4 bothScaled = Matrix4::Scale({6, 6, 6});
  bothScaled.SetTranslation({2, 5, 0});

  const InheritanceCase cases[] = {
      {"both: world = local x parent", true, true, false, local, parentPose, local * parentPose},
      {"rotation only: the parent's movement stays out", true, false, false, local, parentPose,
       local * Matrix4::RotateY(quarter)},
      {"position only: the parent's rotation stays out", false, true, false, local, parentPose,
       local * Translation(10, 0, 0)},
      {"neither: the world matrix is left alone", false, false, false, local, parentPose, local},
      {"parent scale does not reach the child", true, true, false, localWithSize, scaledParent, scaledChild},
      {"scale-aware: offset and size scale with the parent", true, true, true, localWithSize, scaledParent,
       bothScaled},
  };
  for (const InheritanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    OwnedEntity parent;
    OwnedEntity child;
    child->SetWorldMatrix(c.local);
    ASSERT_TRUE(child->AttachToEntity(parent.get()));
    ASSERT_TRUE(Near(child->LocalMatrix(), c.local));
    child->SetInheritance(c.rotation, c.position, false);
    if (c.scaleAware) child->SetFlagBits(Entity::ScaleAwareInheritance);
    parent->SetWorldMatrix(c.parentAfter);
    // The child fetches the parent's current world matrix itself, so neither a world nor a frame
    // is needed.
    child->UpdateTransform();
    EXPECT_TRUE(Near(child->WorldMatrix(), c.expected));
  }
}

TEST(EntityTransformTest, ComposeMatchesTheMatrixProductForRigidTransforms) {
  const Matrix4 local = Pose(0.3f, {1, 2, 3}) * Matrix4::RotateX(0.7f);
  const Matrix4 parent = Pose(-1.1f, {-4, 0.5f, 9});
  Matrix4 composed;
  ComposeTransforms(local, parent, false, &composed);
  EXPECT_TRUE(Near(composed, local * parent));
  // Without any scale both forms must agree, so the flag may not disturb rotation or position.
  ComposeTransforms(local, parent, true, &composed);
  EXPECT_TRUE(Near(composed, local * parent));
}

// The composition is translation, rotation and scale combined: a child of
// per-axis size under a parent of one or of several sizes, both inheritance
// forms. The expected matrix is built from the parts, never by a product.
TEST(EntityTransformTest, ComposeCombinesPositionRotationAndScale) {
  struct Case {
    const char* name;
    TrsTransform local;
    TrsTransform parent;
  };
  // Two rotations about different slanted axes do not commute, so parts combined in the wrong
  // order would show in the result.
  const Quaternion turn = Quaternion::FromAxisAngle({0.3f, 1, -0.2f}, 0.9f);
  const Quaternion tilt = Quaternion::FromAxisAngle({1, 0, 0.5f}, -0.4f);
  const Case cases[] = {
      {"rigid under rigid", {{1, 2, 3}, tilt, {1, 1, 1}}, {{-4, 0.5f, 9}, turn, {1, 1, 1}}},
      {"sized child under a uniformly scaled parent", {{1, -2, 0.5f}, tilt, {0.5f, 2, 3}}, {{7, 8, 9}, turn, {4, 4, 4}}},
      {"sized child under a parent of several sizes", {{1, -2, 0.5f}, tilt, {0.5f, 2, 3}}, {{7, 8, 9}, turn, {1, 2, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool scaleAware : {false, true}) {
      SCOPED_TRACE(scaleAware ? "scale-aware" : "parent scale kept out");
      TrsTransform parent = c.parent;
      // Only the expected value drops the parent's scale here. ComposeTransforms() still receives
      // the scaled parent and has to leave the scale out by itself.
      if (!scaleAware) parent.scale = {1, 1, 1};
      TrsTransform expected;
      // Combine() takes the parent first, the reverse of ComposeTransforms(). Under a parent of
      // several sizes a plain matrix product would shear a rotated child, which translation,
      // rotation and scale cannot express, so the product is no reference here.
      TrsTransform::Combine(parent, c.local, &expected);
      Matrix4 composed;
      ComposeTransforms(c.local.ToMatrix(), c.parent.ToMatrix(), scaleAware, &composed);
      EXPECT_TRUE(Near(composed, expected.ToMatrix()));
    }
  }
}

TEST(EntityTransformTest, SetWorldMatrixRecomputesTheLocalMatrixAgainstTheUnscaledParent) {
  OwnedEntity parent;
  OwnedEntity child;
  // The scale stands on the left and applies first, so the parent's position stays (3,0,0) and is
  // not multiplied by 4.
  Matrix4 parentWorld = Matrix4::Scale({4, 4, 4}) * Pose(0.5f, {3, 0, 0});
  parent->SetWorldMatrix(parentWorld);
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  const Matrix4 world = Pose(1.0f, {0, 2, 0});
  child->SetWorldMatrix(world);
  EXPECT_TRUE(Near(child->WorldMatrix(), world));
  Matrix4 unscaled = parentWorld;
  unscaled.RemoveScale();
  // The local matrix is solved against the parent without its scale; with the scale left in, it
  // would carry a size of 1/4 to make up for it.
  EXPECT_TRUE(Near(child->LocalMatrix() * unscaled, world));
  // Compared with the whole mask, so every bit of the mark must be set and not just one of them.
  EXPECT_EQ(child->Flags() & Entity::MatrixChangedMark, Entity::MatrixChangedMark);
}

TEST(EntityTransformTest, SnapAttachPutsTheEntityAtTheUnscaledParent) {
  OwnedEntity parent;
  OwnedEntity child;
  const Matrix4 parentWorld = Matrix4::Scale({2, 2, 2}) * Pose(0.25f, {7, 8, 9});
  parent->SetWorldMatrix(parentWorld);
  child->SetWorldMatrix(Translation(100, 0, 0));
  AttachmentRef link = AttachmentRef::Adopt(NewEntityFollowAttachment(parent.get()));
  ASSERT_TRUE(child->Attach(link.Get(), true));
  EXPECT_TRUE(Near(child->LocalMatrix(), Matrix4::Identity()));
  // The parent's position and rotation are taken over, its size of 2 is not, and the child's
  // earlier place at x = 100 is lost.
  EXPECT_TRUE(Near(child->WorldMatrix(), Pose(0.25f, {7, 8, 9})));
  EXPECT_EQ(child->GetParentEntity(), parent.get());
  // One count is the handle's, taken over by Adopt(), and the other is held by the child.
  EXPECT_EQ(link->RefCount(), 2);

  // Without snap the world stays.
  OwnedEntity other;
  other->SetWorldMatrix(Translation(100, 0, 0));
  ASSERT_TRUE(other->Attach(link.Get(), false));
  EXPECT_TRUE(Near(other->WorldMatrix(), Translation(100, 0, 0)));
  // The update derives the world again from the local matrix, so the entity stays put only because
  // attaching recomputed that matrix against the parent.
  other->UpdateTransform();
  EXPECT_TRUE(Near(other->WorldMatrix(), Translation(100, 0, 0)));
}

TEST(EntityTransformTest, AttachmentOffsetsAndOverride) {
  OwnedEntity parent;
  parent->SetWorldMatrix(Pose(kPi / 2, {10, 0, 0}));
  AttachmentRef link = AttachmentRef::Adopt(NewEntityFollowAttachment(parent.get()));
  Matrix4 out;
  // With true the offset is multiplied on the left and acts in the parent's own space; with false
  // it is multiplied on the right and acts in world space.
  link->SetOffsetMatrix(Translation(0, 1, 0), true);
  ASSERT_TRUE(link->Evaluate(&out));
  EXPECT_TRUE(Near(out, Translation(0, 1, 0) * parent->WorldMatrix()));
  link->SetOffsetMatrix(Translation(0, 0, 5), false);
  ASSERT_TRUE(link->Evaluate(&out));
  // The two offsets are kept side by side: the second call does not replace the first. The
  // position is (10,1,0) after the first and (10,1,5) after both.
  EXPECT_TRUE(Near(out, Translation(0, 1, 0) * parent->WorldMatrix() * Translation(0, 0, 5)));

  AttachmentRef plain = AttachmentRef::Adopt(NewEntityFollowAttachment(parent.get()));
  // The override replaces the parent's quarter turn but keeps its position, which leaves a bare
  // translation to x = 10.
  plain->SetOverrideRotation(Matrix4::Identity());
  ASSERT_TRUE(plain->Evaluate(&out));
  EXPECT_TRUE(Near(out, Translation(10, 0, 0)));

  parent.Reset();
  // The attachment does not keep its parent alive. Evaluate() still succeeds afterwards, so a
  // caller cannot tell a lost parent from its return value.
  ASSERT_TRUE(plain->Evaluate(&out));
  EXPECT_TRUE(Near(out, Matrix4::Identity())) << "a gone entity gives the identity";
  EXPECT_EQ(plain->GetParentEntity(), nullptr);
}

// The frame's own update: members of the default world run by hand.
class EntityTransformUpdateTest : public EntityWorldsTest {};

TEST_F(EntityTransformUpdateTest, UpdateTakesThePreviousWorldAndTellsEveryComponent) {
  Log log;
  OwnedEntity parent;
  OwnedEntity child;
  LoggingComponent a(&log, "a", 1);
  LoggingComponent b(&log, "b", 2);
  // Registered in the order b, a, but told in the order a, b: the order number given to the
  // constructor decides.
  for (LoggingComponent* c : {&b, &a}) {
    c->SetEntity(child.get());
    c->Register();
  }
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  // The first run uses up the marks of creation and attachment, so the log below shows the
  // parent's move alone.
  RunDefaultWorld();
  log.clear();

  NextFrame();
  // Copied by value, because the update overwrites the entity's matrix in place.
  const Matrix4 before = child->WorldMatrix();
  parent->SetWorldMatrix(Translation(0, 3, 0));
  RunDefaultWorld();
  EXPECT_EQ(log, (Log{"a:transform", "b:transform"}));
  EXPECT_TRUE(Near(child->WorldMatrix(), Translation(0, 3, 0)));
  EXPECT_TRUE(Near(child->PreviousWorldMatrix(), child->WorldMatrix())) << "taken after the update";
  // newWorld points at the entity's own matrix and follows later changes, while oldCopy keeps the
  // value from before the update.
  EXPECT_EQ(a.lastChange.newWorld, &child->WorldMatrix());
  EXPECT_TRUE(Near(a.lastChange.oldCopy, before));
  EXPECT_EQ(a.lastChange.reserved, 0);
  EXPECT_EQ(a.lastChange.flag, 1);
  EXPECT_EQ(child->Flags() & (Entity::TransformDirty | Entity::ClearedAfterUpdate), 0u);

  // Nothing changed: nobody is told.
  log.clear();
  NextFrame();
  RunDefaultWorld();
  EXPECT_TRUE(log.empty());

  // A component that needs updates gets one every frame, with equal
  // matrices for a still entity.
  a.SetNeedsUpdate(true);
  a.Register();  // listed twice now; NeedsUpdate answers true
  // The entity's flag shows up after a registration during which the component answers that it
  // needs updates.
  EXPECT_NE(child->Flags() & Entity::ComponentsNeedUpdate, 0u);
  log.clear();
  NextFrame();
  RunDefaultWorld();
  // Listed twice, a is told twice. b asked for nothing but is told as well, since the notification
  // goes to the whole list.
  EXPECT_EQ(log, (Log{"a:transform", "a:transform", "b:transform"}));
  EXPECT_TRUE(Near(a.lastChange.oldCopy, *a.lastChange.newWorld));
}

TEST_F(EntityTransformUpdateTest, ComponentsAreToldWhateverTheCallerClearsAndOnlyWhileListed) {
  Log log;
  OwnedEntity parent;
  OwnedEntity child;
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  LoggingComponent a(&log, "a", 1);
  a.SetEntity(child.get());
  a.Register();
  // The flags shown to callers stay within the low 16 bits, so what the entity notes about its
  // components cannot be seen or cleared through them.
  EXPECT_EQ(child->Flags(), child->Flags() & 0xffffu) << "no bookkeeping bit shows";
  RunDefaultWorld();
  log.clear();

  // A caller that clears every bit it can does not make the entity forget
  // that it has a component.
  child->ClearFlagBits(0xffffffffu);
  // These bits have to come back after the full clear: an inactive entity is not updated, and
  // without the inheritance bits the parent's move would not reach it.
  child->SetFlagBits(Entity::Active | Entity::InheritRotation | Entity::InheritPosition);
  NextFrame();
  parent->SetWorldMatrix(Translation(0, 2, 0));
  RunDefaultWorld();
  EXPECT_EQ(log, (Log{"a:transform"}));
  EXPECT_TRUE(Near(child->WorldMatrix(), Translation(0, 2, 0)));

  // Once the list is empty nobody is told, and a component added again is.
  child->RemoveComponent(&a);
  log.clear();
  NextFrame();
  parent->SetWorldMatrix(Translation(0, 4, 0));
  RunDefaultWorld();
  EXPECT_TRUE(log.empty());
  // The matrix is updated whether or not a component is listed.
  EXPECT_TRUE(Near(child->WorldMatrix(), Translation(0, 4, 0)));
  // Removal leaves the component's link to its entity in place, so registering again needs no new
  // SetEntity().
  a.Register();
  NextFrame();
  parent->SetWorldMatrix(Translation(0, 6, 0));
  RunDefaultWorld();
  EXPECT_EQ(log, (Log{"a:transform"}));
}

TEST(EntityTransformTest, RootWithoutParentKeepsItsWorldThroughTheUpdate) {
  Log log;
  OwnedEntity e;
  LoggingComponent c(&log, "c");
  c.SetEntity(e.get());
  c.Register();
  e->SetWorldMatrix(Pose(0.4f, {1, 2, 3}));
  e->UpdateTransform();
  EXPECT_TRUE(Near(e->WorldMatrix(), Pose(0.4f, {1, 2, 3})));
  // The world matrix was already set before the update, and with no parent nothing is recomputed,
  // so old and new are equal; the component is told once all the same.
  EXPECT_TRUE(Near(c.lastChange.oldCopy, *c.lastChange.newWorld));
  EXPECT_EQ(c.transformChanges, 1);
}

TEST(EntityTransformTest, MoveToTellsComponentsAndRecomputesChildren) {
  Log log;
  OwnedEntity parent;
  OwnedEntity child;
  LoggingComponent onParent(&log, "parent");
  onParent.SetEntity(parent.get());
  onParent.Register();
  LoggingComponent onChild(&log, "child");
  onChild.SetEntity(child.get());
  onChild.Register();
  child->SetWorldMatrix(Translation(1, 0, 0));
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  log.clear();

  // A move takes effect at once, without an update: the parent's components hear it first, then
  // the child is recomputed from its local (1,0,0) to (1,0,7).
  parent->MoveTo(Translation(0, 0, 7), 3);
  EXPECT_EQ(log, (Log{"parent:moved", "child:moved"}));
  EXPECT_EQ(onParent.lastMoveMode, 3);
  EXPECT_TRUE(Near(onParent.lastMovedOld, Matrix4::Identity()));
  EXPECT_TRUE(Near(parent->PreviousWorldMatrix(), Matrix4::Identity()));
  EXPECT_TRUE(Near(child->WorldMatrix(), Translation(1, 0, 7)));
  // The previous matrix keeps the place before the move, unlike after a frame update, where it
  // already equals the new world.
  EXPECT_TRUE(Near(child->PreviousWorldMatrix(), Translation(1, 0, 0)));
  EXPECT_TRUE(Near(onChild.lastMovedOld, Translation(1, 0, 0)));
  EXPECT_TRUE(Near(onChild.lastMovedNew, Translation(1, 0, 7)));
  EXPECT_EQ(parent->Flags() & Entity::MovedMark, Entity::MovedMark);
  EXPECT_EQ(child->Flags() & Entity::MovedMark, Entity::MovedMark);
}

TEST(EntityTransformTest, ChildListKeepsOneEntryAndDropsTheDead) {
  OwnedEntity parent;
  Entity* child = Entity::Create();
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  // Attaching again to the same parent must not add a second entry, or the child would be walked
  // twice.
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  EXPECT_EQ(parent->ChildCount(), 1);
  parent->AddChild(child);
  EXPECT_EQ(parent->ChildCount(), 1);

  // A child that dies while linked: its teardown leaves the list.
  child->Release();
  EXPECT_EQ(parent->ChildCount(), 0);

  // An entry whose child died without leaving it is dropped at the next walk.
  Entity* stray = Entity::Create();
  parent->AddChild(stray);
  stray->Release();
  EXPECT_EQ(parent->ChildCount(), 1);
  // ChildCount() still counts a dead entry and ChildAt() gives null for it, so code that goes over
  // the list must check each child.
  EXPECT_EQ(parent->ChildAt(0), nullptr);
  parent->Update(nullptr);
  EXPECT_EQ(parent->ChildCount(), 0);
}

TEST(EntityTransformTest, ClearAndDetachAllChildren) {
  OwnedEntity parent;
  OwnedEntity a;
  OwnedEntity b;
  parent->SetWorldMatrix(Translation(5, 0, 0));
  ASSERT_TRUE(a->AttachToEntity(parent.get()));
  ASSERT_TRUE(b->AttachToEntity(parent.get()));
  a->SetInheritance(false, true, true);
  EXPECT_EQ(parent->ChildCount(), 2);

  parent->DetachAllChildren();
  EXPECT_EQ(parent->ChildCount(), 0);
  for (Entity* e : {a.get(), b.get()}) {
    EXPECT_EQ(e->GetParentAttachment(), nullptr);
    // Attaching under the parent at x = 5 had made the local matrix a translation by -5; without a
    // parent it must equal the world matrix again.
    EXPECT_TRUE(Near(e->LocalMatrix(), Matrix4::Identity()));
    EXPECT_TRUE(Near(e->WorldMatrix(), Matrix4::Identity())) << "the world stays as it was";
    // Detaching also restores both inheritance bits, including the rotation bit switched off for
    // `a` above.
    EXPECT_EQ(e->Flags() & (Entity::InheritRotation | Entity::InheritPosition),
              Entity::InheritRotation | Entity::InheritPosition);
  }
}

TEST(EntityTransformTest, AttachRefusesCycles) {
  OwnedEntity a;
  OwnedEntity b;
  OwnedEntity c;
  ASSERT_TRUE(b->AttachToEntity(a.get()));
  ASSERT_TRUE(c->AttachToEntity(b.get()));
  // The chain is a, then b, then c; placing a under c would close it into a loop.
  EXPECT_FALSE(a->AttachToEntity(c.get()));
  EXPECT_FALSE(a->AttachToEntity(a.get()));
  AttachmentRef link = AttachmentRef::Adopt(NewEntityFollowAttachment(c.get()));
  // The same refusal has to hold when the link is built by hand, for both ways of attaching.
  EXPECT_FALSE(a->Attach(link.Get(), false));
  EXPECT_FALSE(a->AttachWithLocal(link.Get(), Matrix4::Identity()));
  EXPECT_EQ(a->GetParentAttachment(), nullptr);
  EXPECT_EQ(c->GetParentEntity(), b.get());
  // An update walks down through the children, so it would not come to an end if one of the
  // refused links had been made.
  a->Update(nullptr);  // the hierarchy is still a tree
}

TEST(EntityTransformTest, AttachWithLocalMovesTheChildEntry) {
  OwnedEntity first;
  OwnedEntity second;
  OwnedEntity child;
  ASSERT_TRUE(child->AttachToEntity(first.get()));
  second->SetWorldMatrix(Translation(0, 10, 0));
  AttachmentRef link = AttachmentRef::Adopt(NewEntityFollowAttachment(second.get()));
  // The given matrix becomes the local one as it stands, so the child does not keep its old world
  // place: (1,0,0) under (0,10,0) gives (1,10,0).
  ASSERT_TRUE(child->AttachWithLocal(link.Get(), Translation(1, 0, 0)));
  // The old parent's entry has to go as well, or two parents would both update the child.
  EXPECT_EQ(first->ChildCount(), 0);
  EXPECT_EQ(second->ChildCount(), 1);
  EXPECT_EQ(link->RefCount(), 2);
  child->UpdateTransform();
  EXPECT_TRUE(Near(child->WorldMatrix(), Translation(1, 10, 0)));
}

TEST(EntityTransformTest, TransformWorldSides) {
  OwnedEntity e;
  e->SetWorldMatrix(Pose(kPi / 2, {1, 0, 0}));
  e->TransformWorld(Translation(0, 0, 1), MatrixOrder::Local);
  // One unit along the entity's own z axis, which points along world x.
  EXPECT_TRUE(Near(e->WorldMatrix(), Pose(kPi / 2, {2, 0, 0})));
  // World order multiplies on the right, so the step runs along the world's z axis whatever way
  // the entity faces: (2,0,0) becomes (2,0,1).
  e->TransformWorld(Translation(0, 0, 1), MatrixOrder::World);
  EXPECT_TRUE(Near(e->WorldMatrix(), Pose(kPi / 2, {2, 0, 1})));
}


// The plain composition is the bare product local x parent: the parent's
// scale reaches the child and the inheritance bits do not apply.
TEST(EntityTransformTest, PlainCompositionIsTheProductWhateverTheInheritanceBits) {
  OwnedEntity parent;
  OwnedEntity child;
  const Matrix4 parentWorld = Matrix4::Scale({2, 2, 2}) * Pose(0.5f, {3, 0, 0});
  child->ComputeWorldPlain();
  EXPECT_TRUE(Near(child->WorldMatrix(), Matrix4::Identity())) << "no parent: the world stays";

  parent->SetWorldMatrix(parentWorld);
  ASSERT_TRUE(child->AttachToEntity(parent.get()));
  const Matrix4 local = Pose(0.25f, {1, 0, 0});
  child->SetLocalMatrix(local);
  // With every inheritance bit off, an ordinary update would leave the world matrix alone, so a
  // matching product proves that this path ignores the bits.
  child->SetInheritance(false, false, false);
  child->ComputeWorldPlain();
  // The parent's size of 2 doubles both the child's size and its offset, which now lies 2 units
  // from the parent's position.
  EXPECT_TRUE(Near(child->WorldMatrix(), local * parentWorld));
}

}  // namespace
}  // namespace engine
