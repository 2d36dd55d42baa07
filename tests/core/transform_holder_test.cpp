#include <gtest/gtest.h>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/transform_holder.h"
#include "entity_script_support.h"
#include "entity_test_support.h"

namespace engine {
namespace {

class TransformHolderTest : public EntityWorldsTest, public EntityScriptFixture {
 protected:
  // A holder with an entity of its own at `at`.
  static void Place(TransformHolder& holder, const Matrix4& at) {
    holder.component.CreateEntity("holder");
    holder.component.Register();
    holder.GetEntity()->SetWorldMatrix(at);
  }
};

TEST_F(TransformHolderTest, AttachingSnapsAndDrivesTheEntityAndKeepWorldHoldsItInPlace) {
  OwnedEntity parent;
  parent->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  TransformHolder holder;
  Place(holder, Matrix4::Translation({0, 5, 0}));
  EXPECT_EQ(holder.component.Order(), 5);

  AttachmentRef follow = AttachmentRef::Adopt(NewEntityAttachment(parent.get()));
  holder.AttachToAttachment(follow.Get());
  Entity* e = holder.GetEntity();
  EXPECT_TRUE(holder.HasParentEntity());
  EXPECT_EQ(holder.GetParentAttachment().Get(), follow.Get());
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 10.0f, 1e-5f) << "snapped onto the parent";
  EXPECT_NE(e->Flags() & Entity::ExternallyDriven, 0u);

  holder.Detach();
  EXPECT_FALSE(holder.HasParentEntity());
  EXPECT_EQ(e->Flags() & Entity::ExternallyDriven, 0u);

  // With the offset kept the attachment evaluates to where the holder is.
  e->SetWorldMatrix(Matrix4::Translation({0, 5, 0}));
  AttachmentRef kept = AttachmentRef::Adopt(NewEntityAttachment(parent.get()));
  holder.KeepWorldOffset(kept.Get());
  holder.AttachToAttachment(kept.Get());
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().x, 0.0f, 1e-5f);
  EXPECT_NEAR(e->WorldMatrix().GetTranslation().y, 5.0f, 1e-5f);

  // A node attachment object, then an invalid one: a script error, the link kept.
  ScriptRef node;
  ASSERT_TRUE(NewNodeAttachmentObject(follow.Get(), &node));
  holder.AttachToNodeObject(node);
  EXPECT_EQ(holder.GetParentAttachment().Get(), follow.Get());
  EXPECT_FALSE(TakeError());
  holder.AttachToNodeObject(Vector({}));
  EXPECT_TRUE(TakeError());
  EXPECT_EQ(holder.GetParentAttachment().Get(), follow.Get());

  // The end: links, children and components go, the entity is released.
  OwnedEntity child;
  child->AttachToEntity(e);
  holder.Shutdown();
  EXPECT_EQ(holder.GetEntity(), nullptr);
  EXPECT_EQ(child->GetParentEntity(), nullptr);
}

TEST_F(TransformHolderTest, DistancesDirectionsAndHeadings) {
  TransformHolder a;
  TransformHolder b;
  Place(a, Matrix4::Identity());
  Place(b, Matrix4::Translation({3, 0, 4}));
  EXPECT_FLOAT_EQ(a.DistanceTo(&a), 0.0f);
  EXPECT_FLOAT_EQ(a.DistanceSquaredTo(&b), 25.0f);
  EXPECT_FLOAT_EQ(a.DistanceTo(&b), 5.0f);
  EXPECT_FLOAT_EQ(a.DistanceToPoint(Vector({0, 0, 2})), 2.0f);
  EXPECT_NEAR(a.DirectionTo(&b), std::atan2(3.0f, 4.0f), 1e-5f);
  EXPECT_NEAR(a.DirectionToPoint(Vector({-1, 0, 0})), -kPi / 2, 1e-5f);
  EXPECT_FLOAT_EQ(a.DirectionToPoint(Vector({0, 0, 0})), 0.0f) << "a target at the holder has no direction";

  EXPECT_FLOAT_EQ(a.DistanceToPoint(ScriptRef()), 0.0f);
  EXPECT_TRUE(TakeError());

  TransformHolder none;
  EXPECT_FLOAT_EQ(none.DistanceTo(&a), 0.0f) << "no entity, no transform";
  ScriptRef noMatrix;
  none.NewTransformObject(&noMatrix);
  EXPECT_FALSE(noMatrix);

  b.SetHeading(1.0f);
  EXPECT_NEAR(b.Heading(), 1.0f, 1e-5f);
  EXPECT_NEAR(b.GetEntity()->WorldMatrix().GetTranslation().z, 4.0f, 1e-6f) << "position kept";
  ScriptRef matrix;
  b.NewTransformObject(&matrix);
  ASSERT_NE(GetBoxedMatrix(&matrix), nullptr);
  EXPECT_FLOAT_EQ(GetBoxedMatrix(&matrix)->GetTranslation().x, 3.0f);
  EXPECT_FLOAT_EQ(b.Speed(), 0.0f);
}

TEST_F(TransformHolderTest, ApplyTransformSetsLocalUnderALinkOrTheWorldWithout) {
  OwnedEntity parent;
  parent->SetWorldMatrix(Matrix4::Translation({10, 0, 0}));
  TransformHolder holder;
  Place(holder, Matrix4::Identity());
  holder.ApplyTransform(nullptr, Matrix4::Translation({1, 2, 3}), 0);
  EXPECT_FLOAT_EQ(holder.GetEntity()->WorldMatrix().GetTranslation().y, 2.0f);
  AttachmentRef follow = AttachmentRef::Adopt(NewEntityAttachment(parent.get()));
  holder.ApplyTransform(follow.Get(), Matrix4::Translation({0, 1, 0}), 0);
  EXPECT_EQ(holder.GetEntity()->GetParentEntity(), parent.get());
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().x, 10.0f, 1e-5f);
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().y, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace engine
