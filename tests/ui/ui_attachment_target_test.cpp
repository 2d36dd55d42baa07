/*
 * Checks the adapters that let world UI follow a script object's place. An entity or node
 * attachment object goes in, and out comes a target from a fixed pool that reads position and
 * orientation when asked. The pool is shared by the whole process, as is the resolver through
 * which the world UI reaches it, so each test has to leave both empty.
 */
#include "ui/world/ui_attachment_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/hook_directory.h"
#include "tests/core/entity_script_support.h"

namespace engine {
namespace {

struct UiAttachmentTargetTest : ::testing::Test {
  EntityScriptFixture fixture;
  std::vector<Entity*> entities;
  // The resolver goes first so that nothing can ask for new adapters; the adapters then let go of
  // their attachments before the entities are released.
  void TearDown() override {
    SetUiWorldTargetResolver(nullptr);
    ReleaseUiAttachmentTargets();
    for (Entity* e : entities) e->Release();
  }
  ScriptRef Attachment(const Matrix4& m) {
    ScriptRef out;
    TransformAttachment* fixed = NewFixedAttachment(m);
    EXPECT_TRUE(NewNodeAttachmentObject(fixed, &out));
    // The script object holds the attachment by now, so the creating reference is given up here.
    TransformAttachment::Release(fixed);
    return out;
  }
};

TEST_F(UiAttachmentTargetTest, EntitiesAndNodeAttachmentsAreTrackedWhereTheyEvaluate) {
  ScriptRef entity = fixture.AnchoredEntity({1, 2, 3}, &entities);
  // The rotation comes first in the product, so it turns the frame without moving the place, which
  // stays at (4, 0, 0).
  ScriptRef node = Attachment(Matrix4::RotateY(1.5707964f) * Matrix4::Translation({4, 0, 0}));
  const struct {
    const char* what;
    ScriptObject* object;
    Float3 position;
  } tracked[] = {{"an entity", entity.Get(), {1, 2, 3}}, {"a node attachment", node.Get(), {4, 0, 0}}};
  for (const auto& c : tracked) {
    UiWorldTarget* target = UiAttachmentTargetOf(c.object);
    ASSERT_NE(target, nullptr) << c.what;
    EXPECT_TRUE(target->IsValid()) << c.what;
    const Float3 at = target->Position();
    EXPECT_NEAR(at.x, c.position.x, 1e-5f) << c.what;
    EXPECT_NEAR(at.y, c.position.y, 1e-5f) << c.what;
    EXPECT_NEAR(at.z, c.position.z, 1e-5f) << c.what;
  }
  // Only the size of the turn is checked, not its sign.
  EXPECT_NEAR(std::fabs(UiAttachmentTargetOf(node.Get())->Orientation().y), 90.0f, 1e-3f) << "a quarter turn, in degrees";
  EXPECT_NEAR(UiAttachmentTargetOf(entity.Get())->Orientation().y, 0.0f, 1e-4f);

  // The entity moves: the same adapter reads the new place.
  UiWorldTarget* first = UiAttachmentTargetOf(entity.Get());
  // AnchoredEntity puts more than one entity in the list; the one at index 1 is the one whose
  // matrix decides the tracked place.
  entities[1]->SetWorldMatrix(Matrix4::Translation({7, 0, 0}));
  EXPECT_EQ(UiAttachmentTargetOf(entity.Get()), first);
  EXPECT_NEAR(first->Position().x, 7.0f, 1e-5f);

  ScriptRef plain = fixture.Vector({0, 0, 0});
  EXPECT_EQ(UiAttachmentTargetOf(plain.Get()), nullptr);
  EXPECT_EQ(UiAttachmentTargetOf(nullptr), nullptr);
  fixture.vm.KillObject(node.Get());
  EXPECT_EQ(UiAttachmentTargetOf(node.Get()), nullptr) << "destroyed";
}

TEST_F(UiAttachmentTargetTest, AdaptersAreReusedInTurnAndHoldTheirAttachments) {
  std::vector<ScriptRef> objects;
  std::vector<UiWorldTarget*> targets;
  // Runs one past the pool size on purpose, so the last request finds every adapter taken and gets
  // the first one again.
  for (int32_t i = 0; i <= UiAttachmentTargetCount; ++i) {
    objects.push_back(Attachment(Matrix4::Translation({static_cast<float>(i), 0, 0})));
    targets.push_back(UiAttachmentTargetOf(objects.back().Get()));
  }
  EXPECT_EQ(targets.front(), targets.back()) << "the oldest adapter is taken again";
  EXPECT_NEAR(targets.back()->Position().x, static_cast<float>(UiAttachmentTargetCount), 1e-5f);
  // The adapter keeps its attachment alive after the object lets it go.
  objects.back().Reset();
  EXPECT_TRUE(targets.back()->IsValid());
  ReleaseUiAttachmentTargets();
  // The released adapter can still be asked through the old pointer; it just reports that it is no
  // longer valid.
  EXPECT_FALSE(targets.back()->IsValid());
}

TEST_F(UiAttachmentTargetTest, TheWorldUiFindsThemThroughTheInstalledResolver) {
  ScriptRef entity = fixture.AnchoredEntity({0, 5, 0}, &entities);
  SetUiWorldTargetResolver(nullptr);
  // Without a resolver even a trackable entity has no target.
  EXPECT_EQ(UiWorldTargetOf(entity.Get()), nullptr);
  EXPECT_FALSE(FindHookSlot("UiWorldTargetResolver")->installed());
  SetUiWorldTargetResolver(&UiAttachmentTargetOf);
  EXPECT_TRUE(FindHookSlot("UiWorldTargetResolver")->installed());
  ASSERT_NE(UiWorldTargetOf(entity.Get()), nullptr);
  EXPECT_NEAR(UiWorldTargetOf(entity.Get())->Position().y, 5.0f, 1e-5f);
}

}  // namespace
}  // namespace engine
