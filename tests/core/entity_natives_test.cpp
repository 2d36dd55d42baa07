/*
 * Runs an entity's script-facing calls against boxed vectors, matrices, orientations and node
 * objects, with good and bad arguments. Bad arguments meet one of two rules: the Write calls and
 * MoveToFromScript return false and raise an error, while the parent and node calls treat the
 * object as none and detach without one. TakeError reports a raised error and clears it, so each
 * check starts fresh. Where a refused write is followed by a read, the old value must still be
 * there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "entity_script_support.h"
#include "entity_test_support.h"

namespace engine {
namespace {

class EntityNativesTest : public EntityWorldsTest, public EntityScriptFixture {};

// Each scale and offset is different, so a swapped axis or component shows up. With no rotation,
// the axes come out as (2,0,0), (0,3,0) and (0,0,4).
Matrix4 Placed() {
  Matrix4 m = Matrix4::Scale({2, 3, 4});
  m.SetTranslation({5, 6, 7});
  return m;
}

TEST_F(EntityNativesTest, WritersCopyTheWorldMatrixIntoBoxedVectors) {
  OwnedEntity e;
  e->SetWorldMatrix(Placed());
  struct Case {
    const char* name;
    std::function<bool(const ScriptRef&)> write;
    Float3 expected;
  };
  // The axes are expected with their scale still in them, not at unit length, while the
  // orientation is zero because neither scale nor translation may leak into it.
  const std::vector<Case> cases = {
      {"position", [&](const ScriptRef& v) { return e->WritePosition(v); }, {5, 6, 7}},
      {"x axis", [&](const ScriptRef& v) { return e->WriteAxisX(v); }, {2, 0, 0}},
      {"y axis", [&](const ScriptRef& v) { return e->WriteAxisY(v); }, {0, 3, 0}},
      {"z axis", [&](const ScriptRef& v) { return e->WriteAxisZ(v); }, {0, 0, 4}},
      {"scale", [&](const ScriptRef& v) { return e->WriteScale(v); }, {2, 3, 4}},
      {"orientation vector", [&](const ScriptRef& v) { return e->WriteOrientationVector(v); }, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // No case expects -1, so a component the writer skipped fails the comparison.
    ScriptRef v = Vector({-1, -1, -1});
    EXPECT_TRUE(c.write(v)) << c.name;
    const Float3 got = ReadVector(v);
    EXPECT_NEAR(got.x, c.expected.x, 1e-5f) << c.name;
    EXPECT_NEAR(got.y, c.expected.y, 1e-5f) << c.name;
    EXPECT_NEAR(got.z, c.expected.z, 1e-5f) << c.name;
    EXPECT_FALSE(TakeError()) << c.name;

    // Invalid targets: null, a matrix box (another class), a destroyed vector.
    ScriptRef none;
    EXPECT_FALSE(c.write(none)) << c.name;
    EXPECT_TRUE(TakeError()) << c.name;
    ScriptRef matrix = Matrix(Matrix4::Identity());
    EXPECT_FALSE(c.write(matrix)) << c.name;
    EXPECT_TRUE(TakeError()) << c.name;
    EXPECT_EQ(GetBoxedMatrix(&matrix)->GetTranslation().x, 0.0f) << "the wrong box is left alone";
    ScriptRef gone = Vector({8, 8, 8});
    // Sets the flag by hand instead of destroying the object, so its storage remains and the 8 can
    // be checked afterwards.
    gone.Get()->flags |= ScriptObject::DestroyedFlag;
    EXPECT_FALSE(c.write(gone)) << c.name;
    EXPECT_TRUE(TakeError()) << c.name;
    // Takes the mark off again before the value is read back and the reference is dropped.
    gone.Get()->flags &= static_cast<uint16_t>(~ScriptObject::DestroyedFlag);
    EXPECT_FLOAT_EQ(ReadVector(gone).x, 8.0f);
  }
}

TEST_F(EntityNativesTest, OrientationRoundTripsThroughItsBox) {
  OwnedEntity e;
  e->SetWorldMatrix(Matrix4::RotateY(0.5f));
  ScriptRef made;
  e->NewWorldOrientation(&made);
  Float3 angles;
  ASSERT_TRUE(ReadScriptOrientation(made, &angles));
  // The matrix is built in radians but the box holds degrees: 0.5 rad reads as about 28.65.
  EXPECT_NEAR(angles.y, 0.5f * 180.0f / 3.14159265f, 1e-3f);
  ScriptRef written;
  // Starts at zero, so the angle found later can only come from the write.
  NewScriptOrientation({0, 0, 0}, &written);
  EXPECT_TRUE(e->WriteOrientation(written));
  Float3 again;
  ASSERT_TRUE(ReadScriptOrientation(written, &again));
  EXPECT_NEAR(again.y, angles.y, 1e-5f);
  // A vector is not an orientation.
  EXPECT_FALSE(e->WriteOrientation(Vector({})));
  EXPECT_TRUE(TakeError());
}

TEST_F(EntityNativesTest, NewBoxesCopyTheMatrices) {
  OwnedEntity e;
  e->SetLocalMatrix(Matrix4::Translation({1, 0, 0}));
  e->SetWorldMatrix(Placed());
  ScriptRef local, world, position, axis, scale;
  e->NewLocalMatrixObject(&local);
  e->NewWorldMatrixObject(&world);
  e->NewWorldPositionVector(&position);
  // Index 2 is the z axis, (0,0,4) in this matrix.
  e->NewWorldAxisVector(2, &axis);
  e->NewWorldScaleVector(&scale);
  ASSERT_NE(GetBoxedMatrix(&local), nullptr);
  ASSERT_NE(GetBoxedMatrix(&world), nullptr);
  EXPECT_TRUE(GetBoxedMatrix(&world)->NearlyEquals(Placed(), 1e-6f));
  EXPECT_FLOAT_EQ(ReadVector(position).z, 7.0f);
  EXPECT_FLOAT_EQ(ReadVector(axis).z, 4.0f);
  EXPECT_FLOAT_EQ(ReadVector(scale).y, 3.0f);
}

TEST_F(EntityNativesTest, MoveToFromScriptTakesThePreviousWorldAndRefusesBadBoxes) {
  OwnedEntity e;
  LoggingComponent heard(nullptr, "c");
  heard.SetEntity(e.get());
  heard.Register();
  e->SetWorldMatrix(Matrix4::Translation({1, 0, 0}));
  e->UpdateTransform();
  // The previous matrix becomes the world held just before the move, x = 1, not the new x = 9.
  EXPECT_TRUE(e->MoveToFromScript(Matrix(Matrix4::Translation({9, 0, 0}))));
  EXPECT_FLOAT_EQ(e->WorldMatrix().GetTranslation().x, 9.0f);
  EXPECT_FLOAT_EQ(e->PreviousWorldMatrix().GetTranslation().x, 1.0f);
  // The move also reaches the registered component, with mode 1.
  EXPECT_EQ(heard.lastMoveMode, 1);

  // A vector in place of a matrix box: the entity stays at 9 instead of taking the 3.
  EXPECT_FALSE(e->MoveToFromScript(Vector({3, 3, 3})));
  EXPECT_TRUE(TakeError());
  EXPECT_FLOAT_EQ(e->WorldMatrix().GetTranslation().x, 9.0f);
}

TEST_F(EntityNativesTest, ParentAndLocalFromScriptTreatBadObjectsAsNone) {
  OwnedEntity parent;
  OwnedEntity child;
  parent->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));

  // A live parent and a local matrix: attached, local set, flag 0x4 cleared.
  child->SetFlagBits(Entity::ExternallyDriven);
  // The matrix is taken as the local one, so its y of 2 is stored unchanged although the parent
  // stands at x = 10.
  child->SetParentFromScript(EntityObject(parent.get()), Matrix(Matrix4::Translation({0, 2, 0})));
  EXPECT_EQ(child->GetParentEntity(), parent.get());
  EXPECT_FLOAT_EQ(child->LocalMatrix().GetTranslation().y, 2.0f);
  EXPECT_EQ(child->Flags() & Entity::ExternallyDriven, 0u);

  // A dead reference detaches; a null matrix keeps what the detach left.
  ScriptRef dead;
  {
    OwnedEntity gone;
    // The script object holds no strong count, so the entity ends with this block and the object
    // is left referring to nothing.
    dead = EntityObject(gone.get());
  }
  child->SetParentFromScript(dead, ScriptRef());
  EXPECT_EQ(child->GetParentEntity(), nullptr);
  EXPECT_FALSE(TakeError());

  // A null local: identity, and the bool still goes to 0x4 without a dirty mark.
  child->SetLocalMatrix(Matrix4::Translation({4, 4, 4}));
  // Cleared by hand so that the check below tells whether SetLocalFromScript itself marks the
  // transform dirty.
  child->ClearFlagBits(Entity::TransformDirty);
  child->SetLocalFromScript(ScriptRef(), true);
  EXPECT_TRUE(child->LocalMatrix().NearlyEquals(Matrix4::Identity(), 1e-6f));
  EXPECT_NE(child->Flags() & Entity::ExternallyDriven, 0u);
  EXPECT_EQ(child->Flags() & Entity::TransformDirty, 0u);
}

TEST_F(EntityNativesTest, AttachToNodeObjectFollowsItsSourceOrDetaches) {
  OwnedEntity parent;
  OwnedEntity child;
  // Adopt takes over the count the new attachment came with, so the node object's own count makes
  // it two.
  AttachmentRef source = AttachmentRef::Adopt(NewEntityFollowAttachment(parent.get()));
  ScriptRef node;
  ASSERT_TRUE(NewNodeAttachmentObject(source.Get(), &node));
  EXPECT_EQ(source->RefCount(), 2) << "the object holds a count";
  child->AttachToNodeObject(node);
  // The child is attached to the source inside the node object, not to the object that wraps it.
  EXPECT_EQ(child->GetParentAttachment(), source.Get());
  // An object of another class detaches.
  child->AttachToNodeObject(Vector({}));
  EXPECT_EQ(child->GetParentAttachment(), nullptr);
  EXPECT_FALSE(TakeError());
  // The child has already detached, so once the node object goes, the count held by source is the
  // one left.
  node.Reset();
  EXPECT_EQ(source->RefCount(), 1) << "the object's end releases its count";
}

}  // namespace
}  // namespace engine
