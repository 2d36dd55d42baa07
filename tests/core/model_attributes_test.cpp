#include <gtest/gtest.h>

#include "core/entity/entity.h"
#include "core/objects/message_handlers.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/object_attachments.h"
#include "model_test_support.h"

namespace engine {
namespace {

using ModelAttachmentTest = ModelFixture;

// Asks the object's handlers for an attachment, as another object does.
AttachmentRef RequestAttachment(CompositeObject* object, const char* node, TransformAttachment* candidate) {
  AttachmentRef out;
  EngineString name(node);
  CreateAttachmentRequest request{&name, candidate, &out};
  object->handlers->Run(GetCreateAttachmentMessageKind(), object, &request);
  return out;
}

TEST_F(ModelAttachmentTest, AttachmentsFollowTheNodeOrTheModelUntilThePartGoes) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ASSERT_NE(object, nullptr);
  ModelObject* part = PartOf(object);

  AttachmentRef bulb = RequestAttachment(object, "bulb", nullptr);
  ASSERT_EQ(AttachmentKind(bulb.Get()), ModelNodeAttachment::Kind);
  Matrix4 m;
  ASSERT_TRUE(bulb->Evaluate(&m));
  EXPECT_EQ(m.GetTranslation().x, 5.0f);
  EXPECT_EQ(m.GetTranslation().z, 2.0f);
  auto* typed = static_cast<ModelNodeAttachment*>(bulb.Get());
  EXPECT_EQ(typed->GetOwner(), object);
  EXPECT_EQ(typed->GetModelInstance(), part->model);
  EXPECT_EQ(typed->GetEntity(), part->GetEntity());

  // An empty name, and a name that matches nothing, follow the model.
  for (const char* name : {"", "nothing"}) {
    AttachmentRef whole = RequestAttachment(object, name, nullptr);
    ASSERT_TRUE(whole) << name;
    EXPECT_EQ(static_cast<ModelNodeAttachment*>(whole.Get())->Node(), nullptr);
    part->GetEntity()->MoveTo(Matrix4::Translation({1, 2, 3}), 1);
    ASSERT_TRUE(whole->Evaluate(&m));
    EXPECT_EQ(m.GetTranslation().y, 2.0f) << name;
  }

  // Destroying the part leaves the attachment invalid, not dangling.
  DestroyObject(object);
  EXPECT_FALSE(bulb->IsValid());
  EXPECT_FALSE(bulb->Evaluate(&m));
  EXPECT_EQ(typed->GetOwner(), nullptr);
  EXPECT_EQ(typed->GetModelInstance(), nullptr);
  EXPECT_EQ(typed->GetEntity(), nullptr);
}

TEST_F(ModelAttachmentTest, CandidatesOfThisKindAreRetargetedInPlace) {
  DeclareType("lamp", "test/lamp");
  DeclareType("ghost", "test/none");
  CompositeObject* lamp = Spawn("lamp");
  CompositeObject* ghost = Spawn("ghost");

  // A part without model: the identity.
  AttachmentRef none = RequestAttachment(ghost, "bulb", nullptr);
  ASSERT_TRUE(none);
  Matrix4 m = Matrix4::Translation({9, 9, 9});
  ASSERT_TRUE(none->Evaluate(&m));
  EXPECT_EQ(m.GetTranslation().x, 0.0f);

  // The same attachment, retargeted to the lamp's arm, offsets dropped.
  none->SetOffset(Matrix4::Translation({0, 0, 7}), true);
  TransformAttachment* same = none.Get();
  same->AddRef();
  AttachmentRef arm = RequestAttachment(lamp, "arm", same);
  EXPECT_EQ(arm.Get(), same);
  EXPECT_EQ(arm->Flags(), 0u);
  ASSERT_TRUE(arm->Evaluate(&m));
  EXPECT_EQ(m.GetTranslation().y, 1.0f);
  EXPECT_EQ(m.GetTranslation().z, 0.0f);

  // Another kind is not reused (and its count is given back).
  TransformAttachment* other = NewObjectAttachment(lamp, "");
  other->AddRef();
  AttachmentRef fresh = RequestAttachment(lamp, "bulb", other);
  EXPECT_NE(fresh.Get(), other);
  EXPECT_EQ(other->RefCount(), 1);
  TransformAttachment::Release(other);
}

}  // namespace
}  // namespace engine
