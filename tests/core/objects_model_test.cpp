/*
 * Builds scene objects from model descriptors and checks the model part they carry: what it shows,
 * where it stands, and how scripts, attachments and jobs reach it. A test usually declares a type
 * that names a model, spawns an object of it, takes the model part with PartOf, and then reads the
 * part, its entity and its model instance side by side. The type registry, model resources,
 * message handler table and script environment outlive a single test, so a test that swaps or
 * edits one of the last three, or the model type key, puts it back before it ends. Many expected
 * positions rest on the same lamp: its arm sits 1 up in y, and the bulb a further 2 in z.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/entity/entity.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/models/model_attachment.h"
#include "core/objects/models/model_descriptor.h"
#include "core/objects/models/model_object.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_globals.h"
#include "core/objects/object_registries.h"
#include "core/objects/descriptor_refs.h"
#include "core/objects/object_attachments.h"
#include "core/objects/transform_holder.h"
#include "engine/log_capture.h"
#include "core/objects/typed_records.h"
#include "core/objects/script/part_script.h"
#include "core/scene/scene.h"
#include "engine/script/script_environment.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "model_test_support.h"

namespace engine {
namespace {

TEST_F(ModelFixture, TheModelIsFoundUnderTheModelTypesIndexOfTheMoment) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* first = Spawn("lamp");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetModelInstance(), PartOf(first)->model);
  // The model type registered again (as a key not yet registered at the
  // first call would be): its new index is the one that finds the part.
  TypeKey* key = GetModelObjectTypeKey();
  // The key is shared by the whole process, so a copy is taken before Clear and assigned back at
  // the end; without that, later lookups of model parts would run on the index made here.
  const TypeKey saved(*key);
  key->Clear();
  // The second half proves something only if the cleared key really gets another index, hence a
  // hard stop when both are equal.
  ASSERT_NE(GetModelObjectTypeKey()->TypeIndex(), saved.TypeIndex());
  DeclareType("lamp again", "test/lamp");
  CompositeObject* second = Spawn("lamp again");
  ASSERT_NE(second, nullptr);
  ASSERT_NE(PartOf(second), nullptr);
  EXPECT_EQ(second->GetModelInstance(), PartOf(second)->model);
  EXPECT_NE(second->GetModelInstance(), nullptr);
  // This object was made under the new index, so it is destroyed before the saved key returns.
  DestroyObject(second);
  *key = saved;
}

TEST_F(ModelFixture, ObjectsShowTheirModelAtThePlacement) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ASSERT_NE(object, nullptr);
  ModelObject* part = PartOf(object);
  ASSERT_NE(part, nullptr);
  ASSERT_NE(part->model, nullptr);
  EXPECT_EQ(object->GetModelInstance(), part->model);
  EXPECT_TRUE(part->IsVisible());  // switch1 at set-up
  EXPECT_EQ(part->model->WorldMatrix().GetTranslation().x, 5.0f);
  // The bulb's world z is its own offset of 2, since neither the object's placement at (5, 0, 0)
  // nor the arm's offset of (0, 1, 0) adds to z. Small whole numbers are exact in float, so plain
  // equality is enough.
  EXPECT_EQ(part->model->FindNodeByName("bulb")->world.GetTranslation().z, 2.0f);
  EXPECT_EQ(part->model->owner, object);
  EXPECT_EQ(GetOwnerObject(part->model), object);
  EXPECT_EQ(GetOwnerObject(nullptr), nullptr);

  // The model follows its entity.
  part->GetEntity()->MoveTo(Matrix4::Translation({1, 2, 3}), 1);
  // No update step runs between MoveTo and this read, so the entity must pass its move on to the
  // model at once.
  EXPECT_EQ(part->model->WorldMatrix().GetTranslation().y, 2.0f);

  // A type whose model does not exist makes a part without model that
  // takes set-up and descriptor changes without touching a model.
  DeclareType("ghost", "test/none");
  CompositeObject* ghost = Spawn("ghost");
  ASSERT_NE(ghost, nullptr);
  EXPECT_EQ(ghost->GetModelInstance(), nullptr);
  ModelObject* empty = PartOf(ghost);
  // Set-up is run by hand without a context and still has to succeed; the calls after it must
  // likewise cope with a null model.
  EXPECT_TRUE(empty->OnSetup(nullptr));
  empty->SetRenderSwitch(0);
  empty->HideAllNodes();
  EXPECT_FALSE(empty->IsVisible());
  EXPECT_EQ(empty->DestroyKeepingTransform().GetTranslation().x, 0.0f);
}

// The descriptor's scale vector times its scale sizes the model; a product
// past the float range (both factors come from a file) leaves the model's
// scale as it was, so its world matrix stays finite.
// Pins are raised and lowered from any thread; none is lost.
TEST_F(ModelFixture, PinsAreCountedFromAnyThread) {
  DeclareType("lamp", "test/lamp");
  ModelObject* part = PartOf(Spawn("lamp"));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->PinCount(), 0);
  std::vector<std::thread> threads;
  // One round of the inner loop raises twice and lowers once, a net gain of 1, so four threads of
  // 1000 rounds end at 4 * 1000 * 1 = 4000. A count updated without atomic steps could lose some
  // of these and end elsewhere.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([part] {
      for (int i = 0; i < 1000; ++i) {
        part->AdjustPinCount(true);
        part->AdjustPinCount(true);
        part->AdjustPinCount(false);
      }
    });
  }
  // The joins come before the final read, so no thread is still counting and none outlives the
  // vector.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(part->PinCount(), 4000);
}

TEST_F(ModelFixture, TheDescriptorsScaleSizesTheModelWhenItIsFinite) {
  // In the second row 1e30 * 1e30 = 1e60 is past the float maximum of about 3.4e38 and becomes
  // infinity. The vector is then refused as a whole: y and z, whose products of 1e30 would fit,
  // stay at 1 as well.
  const struct {
    float scale;
    Float3 vector;
    Float3 expected;
  } cases[] = {
      {2.0f, {1, 2, 3}, {2, 4, 6}},
      {1e30f, {1e30f, 1, 1}, {1, 1, 1}},
      {0.0f, {5, 5, 5}, {1, 1, 1}},  // about zero: not applied
  };
  for (const auto& c : cases) {
    ModelDescriptor* d = NewModelDescriptor();
    d->modelName.SetText("test/lamp");
    d->scale = c.scale;
    d->scaleVector = c.vector;
    ModelObject* part = PartOf(SpawnWithPart(d));
    ASSERT_NE(part->model, nullptr) << c.scale;
    const Float3 scale = part->model->Scale();
    EXPECT_EQ(scale.x, c.expected.x) << c.scale;
    EXPECT_EQ(scale.y, c.expected.y) << c.scale;
    EXPECT_EQ(scale.z, c.expected.z) << c.scale;
    part->ApplyNodeOverrides();  // a descriptor's overrides apply the scale again
    // An infinite scale would leave infinity or NaN in this first element, so a finite value here
    // shows that the refusal also holds when the overrides run.
    EXPECT_TRUE(std::isfinite(part->model->WorldMatrix().m[0][0])) << c.scale;
    EXPECT_EQ(part->model->Scale().x, c.expected.x) << c.scale;
  }
}

TEST_F(ModelFixture, ShowHideSwitchesAndChannels) {
  // With false as the third argument the part starts hidden, so the first Show below is a real
  // change and sends its message.
  DeclareType("lamp", "test/lamp", false);
  CompositeObject* object = Spawn("lamp");
  ModelObject* part = PartOf(object);
  MessageHandlerTable handlers;
  // The handlers are lambdas without captures, so their counters have to be static. Statics keep
  // their values if the test is repeated in one process, which is why they are zeroed first.
  static int shows = 0, switches = 0;
  shows = switches = 0;
  handlers.Insert(ModelObject::ShowMessageKind(), 10000, [](CompositeObject*, void*) { return ++shows > 0; });
  handlers.Insert(ModelObject::SetSwitchMessageKind(), 10000, [](CompositeObject*, void*) { return ++switches > 0; });
  object->handlers = &handlers;

  part->Show();
  part->Show();
  EXPECT_EQ(shows, 1);  // edge-triggered
  part->Hide();
  EXPECT_FALSE(part->IsVisible());

  // There are switches 0 and 1 here; 2 names neither, so both bits stay clear and no message goes
  // out.
  part->SetRenderSwitch(2);
  EXPECT_EQ(part->model->flagsB & 0x180u, 0u);
  EXPECT_EQ(switches, 0);
  // The value -1 stands for both switches: 0x180 is the two bits 0x80 and 0x100 together. The
  // handler hears of it once, not once per switch.
  part->SetRenderSwitch(-1);
  EXPECT_EQ(part->model->flagsB & 0x180u, 0x180u);
  EXPECT_EQ(switches, 1);
  EXPECT_TRUE(part->GetRenderSwitch(1));
  part->ClearRenderSwitch(0);
  EXPECT_FALSE(part->GetRenderSwitch(0));

  // Here -1 sets bits 1 to 4, which together are 0x1e. Channel 0 alone gives 0x2, so the channel
  // numbers start at bit 1 and bit 0 is left alone.
  part->EnableChannel(-1);
  EXPECT_EQ(part->model->channels, 0x1e);
  part->DisableChannel(-1);
  part->EnableChannel(0);
  EXPECT_EQ(part->model->channels, 0x2);
  part->EnableChannel(20);  // beyond the word: nothing
  EXPECT_EQ(part->model->channels, 0x2);
  // The table is a local while the object lives on, so the pointer goes back to the shared table
  // before the local one is gone.
  object->handlers = GetObjectHandlerTable();
}

TEST_F(ModelFixture, PlacementOperationsMoveTheEntityAndReadTheModel) {
  DeclareType("lamp", "test/lamp", false);
  CompositeObject* object = Spawn("lamp");
  ModelObject* part = PartOf(object);
  ASSERT_NE(part->model, nullptr);
  MessageHandlerTable handlers;
  static int moves = 0;
  moves = 0;
  handlers.Insert(ModelObject::MovedMessageKind(), 10000, [](CompositeObject*, void*) { return ++moves > 0; });
  object->handlers = &handlers;

  // The table was put in after the spawn, so the count starts from this move and not from any
  // message sent during set-up.
  part->MoveEntity(Matrix4::Translation({1, 2, 3}));
  EXPECT_EQ(moves, 1);
  Matrix4 world;
  ASSERT_TRUE(part->GetTransform(&world));
  EXPECT_EQ(world.GetTranslation().y, 2.0f);

  // A quarter turn about z turns the first axis onto y and keeps the position.
  part->ApplyRotation(Matrix4::RotateZ(1.5707963f));
  ASSERT_TRUE(part->GetTransform(&world));
  // The float nearest to a quarter turn is not exact and its cosine is not quite 0, so the axes
  // are compared with a tolerance. The position is not touched by the rotation and can be compared
  // exactly.
  EXPECT_NEAR(world.m[0][1], 1.0f, 1e-5f);
  EXPECT_NEAR(world.m[0][0], 0.0f, 1e-5f);
  EXPECT_EQ(world.GetTranslation().x, 1.0f);
  EXPECT_EQ(world.GetTranslation().z, 3.0f);

  Matrix4 placed = Matrix4::Translation({7, 8, 9});
  // The model is placed without going through its entity, which was last put at (1, 2, 3). The
  // answers 8 and 9 below therefore come from the model itself.
  part->model->SetWorldMatrix(placed);
  EXPECT_EQ(part->GetModelPosition().y, 8.0f);
  Matrix4 read;
  ASSERT_TRUE(part->GetWorldMatrix(&read));
  EXPECT_EQ(read.GetTranslation().z, 9.0f);
  // The first triple is the centre. It is returned as it was set: z is 6, not 6 + 9 = 15 as it
  // would be if the model's position were added.
  part->model->SetBounds({{4, 5, 6}, {1, 2, 3}});
  EXPECT_EQ(part->GetBoundsCenter().z, 6.0f);
  // From here on the object must not point at the local table, which ends with this test.
  object->handlers = GetObjectHandlerTable();

  // Without a model or an entity: zero answers and no message.
  ModelObject bare;
  Matrix4 untouched;
  EXPECT_FALSE(bare.GetWorldMatrix(&untouched));
  EXPECT_EQ(bare.GetModelPosition().x, 0.0f);
  EXPECT_EQ(bare.GetBoundsCenter().x, 0.0f);
  bare.MoveEntity(placed);
  bare.ApplyRotation(placed);
  // The count is still the 1 from the first MoveEntity. So neither ApplyRotation nor the model's
  // own SetWorldMatrix sent the moved message, and the bare part sent none either.
  EXPECT_EQ(moves, 1);
}

TEST_F(ModelFixture, DrawRequestsLogAMissingNodeWithTheObjectsName) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp");
  ModelObject* part = PartOf(object);
  // The capture starts after the spawn, so nothing logged while the object was built enters the
  // counts.
  LogCapture capture;
  part->DrawNode(EngineString("bulb"));
  part->DrawNodeTree(EngineString(), 0, 1.0f, true, EngineString());  // the root
  // Checking for zero here ties the three entries below to the three calls with a missing node.
  EXPECT_EQ(capture.Count(), 0u);
  part->DrawNode(EngineString("missing"));
  part->DrawNodeBounds(EngineString("missing"), 0, 1.0f, EngineString());
  part->DrawNodeTree(EngineString("missing"), 0, 1.0f, false, EngineString());
  const std::vector<LogEntry> entries = capture.Entries();
  ASSERT_EQ(entries.size(), 3u);
  for (const LogEntry& e : entries) {
    EXPECT_EQ(e.level, 5u);
    // The whole argument list is compared, so the order matters: the object's name first, then the
    // node's.
    EXPECT_EQ(e.arguments, (std::vector<std::string>{std::string(object->GetName().View()), "missing"}));
  }
}

TEST_F(ModelFixture, NodeVisibilityKeepsLockedNodes) {
  DeclareType("lamp", "test/lamp");
  ModelObject* part = PartOf(Spawn("lamp"));
  ModelInstance* model = part->model;
  part->HideAllNodes();
  // Masking and comparing with the full mask asks for all the script hide bits, where a test
  // against zero would pass with one of them.
  EXPECT_EQ(model->FindNodeByName("arm")->hideWord & SceneNode::ScriptHideBits, SceneNode::ScriptHideBits);
  EXPECT_NE(model->FindNodeByName("arm")->changeWord & SceneNode::HideChanged, 0u);
  EXPECT_EQ(model->FindNodeByName("locked")->hideWord, 0u);
  EXPECT_EQ(model->FindNodeByName("pair")->hideWord, 0u);  // 0x800 without 0x1000 is locked
  EXPECT_NE(model->FindNodeByName("pairok")->hideWord, 0u);
  EXPECT_TRUE(part->IsNodeHidden(EngineString("arm")));
  EXPECT_TRUE(part->IsNodeHidden(EngineString("missing")));  // a missing node counts as hidden

  // The pattern reaches the bulb but not the arm above it. The bulb then counts as shown although
  // its parent is still hidden: IsNodeHidden looks at the node's own word and does not climb to
  // the ancestors.
  part->ShowNodes(EngineString("b*"), true);
  EXPECT_FALSE(part->IsNodeHidden(EngineString("bulb")));
  EXPECT_TRUE(part->IsNodeHidden(EngineString("arm")));
  part->ShowNodes(EngineString("arm"), false);
  EXPECT_FALSE(part->IsNodeHidden(EngineString("arm")));

  // Any hidden bit counts, not only the script's own.
  model->FindNodeByName("arm")->hideWord = 0x4;
  EXPECT_TRUE(part->IsNodeHidden(EngineString("arm")));

  // The mark lives in the same hideWord as the hide bits. The bulb gets it and the root does not,
  // so the walk tells mesh nodes from the rest.
  part->FlagAllMeshNodes();
  EXPECT_NE(model->FindNodeByName("bulb")->hideWord & SceneNode::MeshMark, 0u);
  EXPECT_EQ(model->FindNodeByName("root")->hideWord & SceneNode::MeshMark, 0u);
}

TEST_F(ModelFixture, DirectionScaleAndNodeMatrices) {
  DeclareType("lamp", "test/lamp");
  ModelObject* part = PartOf(Spawn("lamp", Matrix4::Translation({4, 5, 6})));
  // This is a copy, to be compared after the calls; the reference taken further down follows the
  // model instead.
  const Matrix4 before = part->model->WorldMatrix();
  // Neither a zero vector nor one with NaN can be normalised, so both calls must leave the
  // orientation alone.
  part->SetDirection(0, 0, 0);
  part->SetDirection(NAN, 0, 1);
  EXPECT_EQ(part->model->WorldMatrix().m[1][1], before.m[1][1]);
  // The direction has length 2 but arrives as 1 in the second row of the matrix: it is normalised
  // first, and that row is the axis turned towards it. The position stays, with z still 6.
  part->SetDirection(0, 0, 2);
  const Matrix4& m = part->model->WorldMatrix();
  EXPECT_NEAR(m.m[1][0], 0.0f, 1e-5f);
  EXPECT_NEAR(m.m[1][1], 0.0f, 1e-5f);
  EXPECT_NEAR(m.m[1][2], 1.0f, 1e-5f);
  EXPECT_EQ(m.GetTranslation().z, 6.0f);

  Entity* entity = part->GetEntity();
  // The flags are cleared before the node setters so that the bits read afterwards can only have
  // been set by the call in between.
  entity->ClearFlagBits(0xffff);
  part->SetNodeLocalMatrix(EngineString("arm"), Matrix4::Translation({0, 3, 0}), false);
  // Setting a local matrix raises 0x861, which is the 0x821 expected from the scale call below
  // plus the bit 0x40.
  EXPECT_EQ(entity->Flags() & 0x861u, 0x861u);
  EXPECT_EQ(part->GetNodeLocalMatrix(EngineString("arm")).GetTranslation().y, 3.0f);
  entity->ClearFlagBits(0xffff);
  part->SetNodeUniformScale(EngineString("arm"), 2.0f);
  EXPECT_EQ(entity->Flags() & 0x821u, 0x821u);

  part->SetScale(0.0f, 0.0f, 0.0f);  // clamped to the minimum
  EXPECT_NEAR(part->model->Scale().x, ModelObject::MinScale, 1e-7f);
  // SetScale is absolute. Coming from the minimum, the result is 2 and not 2 * MinScale.
  part->SetScale(2.0f, 2.0f, 2.0f);
  EXPECT_NEAR(part->GetAverageScale(), 2.0f, 1e-6f);
  // The entity takes the scaled matrix (its transform getters see the size),
  // the model, told of the move, keeps its scale once rather than twice.
  const Matrix4& placed = entity->WorldMatrix();
  // The length of the first row is the scale along that axis. Measuring the length rather than one
  // element works for a turned matrix too, which this one is after SetDirection.
  EXPECT_NEAR(std::sqrt(placed.m[0][0] * placed.m[0][0] + placed.m[0][1] * placed.m[0][1] +
                        placed.m[0][2] * placed.m[0][2]),
              2.0f, 1e-4f);
  EXPECT_NEAR(part->model->Scale().x, 2.0f, 1e-6f);
  EXPECT_EQ(part->model->WorldMatrix().GetTranslation().z, 6.0f);

  // The rest matrix composes the ancestors' rest matrices root first.
  const Matrix4 rest = part->GetNodeRestMatrix(EngineString("bulb"));
  // Vectors are rows here, so the innermost matrix stands on the left: bulb, then arm, then the
  // model's world matrix. The arm enters with its rest offset of (0, 1, 0), although its local
  // matrix was set to (0, 3, 0) and scaled by 2 above, so those changes do not leak into the rest
  // matrix.
  const Matrix4 expected = Matrix4::Translation({0, 0, 2}) * Matrix4::Translation({0, 1, 0}) * part->model->WorldMatrix();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(rest.m[r][c], expected.m[r][c], 1e-4f);
  }
  // The two answers fit together: the -1 given for a missing node is accepted by GetNodeName and
  // yields an empty name.
  EXPECT_EQ(part->GetNodeIndex(EngineString("missing")), -1);
  EXPECT_EQ(part->GetNodeName(-1).View(), "");
  EXPECT_EQ(part->GetModelName().View(), "test/lamp");
}

TEST_F(ModelFixture, AnAttachedModelsScaleReplacesTheOldOneInItsLocalMatrix) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* post = Spawn("lamp", Matrix4::Translation({1, 0, 0}));
  ModelObject* bulb = PartOf(Spawn("lamp", Matrix4::Translation({1, 2, 0})));
  // An empty node name attaches to the post as a whole rather than to one of its nodes.
  bulb->AttachToObjectNode(post, std::string_view(), true);
  Entity* entity = bulb->GetEntity();
  ASSERT_NE(entity->GetParentAttachment(), nullptr);
  const auto rowLength = [](const Matrix4& m) {
    return std::sqrt(m.m[0][0] * m.m[0][0] + m.m[0][1] * m.m[0][1] + m.m[0][2] * m.m[0][2]);
  };
  // Two scalings in a row tell replacing from multiplying: 2 and then 3 must leave a length of 3,
  // where a product would give 6.
  bulb->SetScale(2.0f, 2.0f, 2.0f);
  bulb->SetScale(3.0f, 3.0f, 3.0f);
  EXPECT_NEAR(rowLength(entity->LocalMatrix()), 3.0f, 1e-4f);
  EXPECT_NEAR(bulb->model->Scale().x, 3.0f, 1e-6f);
}

TEST_F(ModelFixture, AttachingByNodeNameNeedsTheNodeAndAPreOffsetMovesTheAttachedPlace) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* post = Spawn("lamp", Matrix4::Translation({1, 0, 0}));
  ModelObject* bulb = PartOf(Spawn("lamp", Matrix4::Translation({7, 7, 7})));
  Entity* entity = bulb->GetEntity();
  ASSERT_NE(entity, nullptr);

  // A node the post's model lacks: nothing is attached.
  bulb->AttachToObjectByName(post, "no such node");
  EXPECT_EQ(entity->GetParentAttachment(), nullptr);
  EXPECT_EQ(entity->Flags() & Entity::ExternallyDriven, 0u);

  // A node it has: the entity snaps onto the node with an identity local
  // matrix and is driven from then on.
  bulb->AttachToObjectByName(post, "bulb");
  ASSERT_NE(entity->GetParentAttachment(), nullptr);
  EXPECT_NE(entity->Flags() & Entity::ExternallyDriven, 0u);
  // With the post at (1, 0, 0) its bulb stands at (1, 1, 2). The entity must land there from (7,
  // 7, 7), with nothing of the old place left over in its local matrix.
  const Float3 node = PartOf(post)->model->FindNodeByName("bulb")->world.GetTranslation();
  const Float3 at = entity->WorldMatrix().GetTranslation();
  EXPECT_NEAR(at.x, node.x, 1e-5f);
  EXPECT_NEAR(at.y, node.y, 1e-5f);
  EXPECT_NEAR(at.z, node.z, 1e-5f);
  EXPECT_TRUE(entity->LocalMatrix().NearlyEquals(Matrix4::Identity(), 1e-6f));

  // The pre-offset applies in the post's own frame before its placement.
  bulb->AttachWithOffset(post, std::string_view(), Matrix4::Translation({0, 0, 5}));
  ASSERT_NE(entity->GetParentAttachment(), nullptr);
  // The post's origin (1, 0, 0) plus the offset (0, 0, 5) gives (1, 0, 5). Had the earlier
  // attachment to the bulb still counted, the result would be (1, 1, 7).
  const Float3 offset = entity->WorldMatrix().GetTranslation();
  EXPECT_NEAR(offset.x, 1.0f, 1e-5f);
  EXPECT_NEAR(offset.y, 0.0f, 1e-5f);
  EXPECT_NEAR(offset.z, 5.0f, 1e-5f);
}

TEST_F(ModelFixture, DescriptorReplacementKeepsOrRecreatesTheModel) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp");
  ModelObject* part = PartOf(object);
  ModelInstance* first = part->model;

  ModelDescriptor* same = NewModelDescriptor();
  same->modelName.SetText("test/lamp");
  same->switch1 = true;
  // Adopt takes over the reference that came with the new descriptor, so there is no Release to
  // match it; CountedRef's plain constructor is used elsewhere in this file together with a
  // Release.
  part->SetDescriptor(CountedRef::Adopt(same));
  EXPECT_EQ(part->model, first);  // same name: kept

  ModelDescriptor* keep = NewModelDescriptor();
  keep->modelName.SetText(ModelObject::KeepCurrentModel);
  // The marker text stands where a model name would and keeps whatever model the part has, so the
  // pointer must not change.
  part->SetDescriptor(CountedRef::Adopt(keep));
  EXPECT_EQ(part->model, first);

  ModelDescriptor* other = NewModelDescriptor();
  other->modelName.SetText("test/crate");
  other->switch1 = true;
  // A different name replaces the model, so from here on the pointer saved in first no longer
  // stands for the part's model.
  part->SetDescriptor(CountedRef::Adopt(other));
  ASSERT_NE(part->model, nullptr);
  EXPECT_EQ(part->model->resource->name.View(), "test/crate");
  EXPECT_TRUE(part->IsVisible());
  EXPECT_NE(part->model->flagsB & ModelInstance::TransformChanged, 0u);

  // Streamed data holds the model back until it has been read (the reads
  // and the wake-up are the model streaming tests').
  DeclareType("held", "test/streamed", true, true);
  ModelObject* held = PartOf(Spawn("held"));
  ASSERT_NE(held->model, nullptr);
  // While the model is held back it exists and can be inspected, but it has no render mode yet,
  // and the part itself remembers that it is waiting.
  EXPECT_NE(held->model->flagsA & ModelInstance::HeldForStreaming, 0u);
  EXPECT_EQ(held->model->renderMode, 0u);
  EXPECT_TRUE(held->waitingForStreaming);
}

// The render mode at set-up: a named mode wins; without one (or with the
// no-choice text) a model with no mode property of its own takes its
// resource's default mode; else the mode is reset. The chosen bit follows
// unless the model holds bit 3.
TEST_F(ModelFixture, TheRenderModeComesFromTheTextTheModelsPropertiesAndItsResource) {
  // The columns are the descriptor's text, the model's own properties, the resource's default mode
  // and the mode expected. Row four shows the order of the choice: there is no named mode, but the
  // model has a property of its own, so the default of 1 is passed over and the mode is reset to
  // 0.
  const struct {
    const char* text;
    const char* properties;
    uint32_t resourceDefault;
    uint32_t mode;
  } cases[] = {
      {"wireframe", "", 1, 2},
      {"", "", 1, 1},
      {ModelObject::NoRenderModeChoice, "", 1, 1},
      {"", "unlit", 1, 0},
      {ModelObject::NoRenderModeChoice, "", 0, 0},
  };
  for (const auto& c : cases) {
    // The resource comes from the registry and is shared, so what is written here is what the
    // model spawned below reads. It has to be written before the spawn, because set-up is what
    // chooses the mode.
    ModelResource* resource = GetModelRegistry()->LoadResource("test/crate");
    ASSERT_NE(resource, nullptr);
    resource->propertyText = c.properties;
    resource->defaultRenderMode = c.resourceDefault;
    ModelDescriptor* d = NewModelDescriptor();
    d->modelName.SetText("test/crate");
    d->text = c.text;
    ModelObject* part = PartOf(SpawnWithPart(d));
    ASSERT_NE(part->model, nullptr);
    EXPECT_EQ(part->model->renderMode, c.mode) << c.text << " / " << c.properties;
    EXPECT_NE(part->model->flagsA & ModelInstance::RenderModeChosen, 0u) << c.text;
    // Set-up has already raised the chosen bit, so it is cleared by hand while bit 3 (0x8) is set.
    // Only then does the check after ApplyRenderMode show that the bit was not raised again.
    part->model->flagsA = (part->model->flagsA & ~ModelInstance::RenderModeChosen) | 0x8;
    part->ApplyRenderMode();
    EXPECT_EQ(part->model->flagsA & ModelInstance::RenderModeChosen, 0u) << "bit 3 holds the choice back";
  }
  // The edited resource stays in the registry, so its text and default mode are emptied for tests
  // that load it later.
  ModelResource* resource = GetModelRegistry()->LoadResource("test/crate");
  resource->propertyText = "";
  resource->defaultRenderMode = 0;
}

// A replacement that keeps the model resets the switches the new
// descriptor turns off: the root node's flag goes, and a model shown by the
// old descriptor only is hidden; with the same value nothing changes.
TEST_F(ModelFixture, AKeptModelTakesTheNewDescriptorsSwitchesBack) {
  ModelDescriptor* shown = NewModelDescriptor();
  shown->modelName.SetText("test/lamp");
  shown->switch1 = true;
  shown->switch2 = true;
  ModelObject* part = PartOf(SpawnWithPart(shown));
  ASSERT_NE(part->model, nullptr);
  ASSERT_TRUE(part->IsVisible());
  ASSERT_NE(part->model->OwnNode()->flagsB & 0x20u, 0u);

  // switch2 is not set in this descriptor while the old one had it on, so the root node's 0x20
  // must go. switch1 is on in both, so the part stays visible.
  ModelDescriptor* same = NewModelDescriptor();
  same->modelName.SetText(ModelObject::KeepCurrentModel);
  same->switch1 = true;
  part->SetDescriptor(CountedRef::Adopt(same));
  EXPECT_TRUE(part->IsVisible());
  EXPECT_EQ(part->model->OwnNode()->flagsB & 0x20u, 0u);

  ModelDescriptor* hidden = NewModelDescriptor();
  hidden->modelName.SetText("test/lamp");
  part->SetDescriptor(CountedRef::Adopt(hidden));
  EXPECT_FALSE(part->IsVisible());
  part->Show();  // shown by a script: the same switch value again leaves it
  ModelDescriptor* again = NewModelDescriptor();
  again->modelName.SetText("test/lamp");
  part->SetDescriptor(CountedRef::Adopt(again));
  EXPECT_TRUE(part->IsVisible());
}

// A descriptor's node overrides hide nodes and set local matrices; the
// replacement undoes them before the new descriptor's own are applied.
TEST_F(ModelFixture, ReplacedNodeOverridesAreUndone) {
  ModelDescriptor* d = NewModelDescriptor();
  d->modelName.SetText("test/lamp");
  // In an override, enabled set to true hides the node. The arm's entry leaves it alone and
  // changes only the matrix.
  d->nodeTransforms.FindOrAdd(InternedString::FromCString("bulb"))->value.enabled = true;
  d->nodeTransforms.FindOrAdd(InternedString::FromCString("arm"))->value.matrix = Matrix4::Translation({4, 0, 0});
  ModelObject* part = PartOf(SpawnWithPart(d));
  ASSERT_NE(part->model, nullptr);
  SceneNode* bulb = part->model->FindNodeByName("bulb");
  SceneNode* arm = part->model->FindNodeByName("arm");
  ASSERT_TRUE(bulb != nullptr && arm != nullptr);
  EXPECT_TRUE(bulb->IsHidden());
  EXPECT_EQ(arm->local.GetTranslation().x, 4.0f);

  ModelDescriptor* plain = NewModelDescriptor();
  plain->modelName.SetText("test/lamp");
  ModelInstance* kept = part->model;
  part->SetDescriptor(CountedRef::Adopt(plain));
  // The node pointers taken above belong to this model, so they may be read again only after it is
  // certain that the same model was kept.
  ASSERT_EQ(part->model, kept);
  EXPECT_FALSE(bulb->IsHidden());
  // The local matrix goes back to the identity, not to the arm's rest offset: y is 0 here although
  // the arm rests at y = 1, so the two are stored apart.
  EXPECT_EQ(arm->local.GetTranslation().x, 0.0f);
  EXPECT_EQ(arm->local.GetTranslation().y, 0.0f) << "back to the identity";
}

// A recreated model (a new model name, or a reload of its model) is placed
// where its entity stands: the model's own world matrix carries the
// descriptor's scale, which the new model would take a second time and
// hand to the new entity.
TEST_F(ModelFixture, ARecreatedModelStandsWhereItsEntityStood) {
  ModelDescriptor* scaled = NewModelDescriptor();
  scaled->modelName.SetText("test/lamp");
  scaled->scale = 2.0f;
  auto* type = new ObjectDescriptor();
  type->layout.AddPart(scaled);
  // The layout keeps its own reference to the part's descriptor, so the one from its creation is
  // let go here. The object descriptor gets the same treatment below, once defaultDescriptor holds
  // it.
  DescriptorBase::Release(scaled);
  DeclareObjectType("big lamp", type);
  GetObjectTypeRegistry()->FindType("big lamp")->defaultDescriptor = CountedRef(type);
  DescriptorBase::Release(type);

  // Both ways to a new model are taken: first a descriptor with another model name, then a reload
  // under the same name. Each round spawns a fresh object, so the second does not inherit the
  // first one's crate.
  for (const bool reload : {false, true}) {
    ModelObject* part = PartOf(Spawn("big lamp", Matrix4::Translation({3, 0, 0})));
    ASSERT_NE(part->model, nullptr);
    ASSERT_EQ(part->model->WorldMatrix().m[0][0], 2.0f);
    if (reload) {
      ASSERT_GE(ReloadModelObjects("test/lamp"), 1);
    } else {
      ModelDescriptor* other = NewModelDescriptor();
      other->modelName.SetText("test/crate");
      other->scale = 2.0f;
      part->SetDescriptor(CountedRef::Adopt(other));
    }
    ASSERT_NE(part->model, nullptr) << reload;
    const Matrix4& world = part->model->WorldMatrix();
    // The scale must be applied once. Starting from the old model's world matrix, which already
    // holds the 2, would give 2 * 2 = 4.
    EXPECT_EQ(world.m[0][0], 2.0f) << reload;
    EXPECT_EQ(world.GetTranslation().x, 3.0f) << reload;
    ASSERT_NE(part->GetEntity(), nullptr);
    // The descriptor's scale stays with the model, and the entity keeps a unit matrix at x = 3.
    // SetScale is different: it writes the size into the entity too.
    EXPECT_EQ(part->GetEntity()->WorldMatrix().m[0][0], 1.0f) << reload;
    EXPECT_EQ(part->GetEntity()->WorldMatrix().GetTranslation().x, 3.0f) << reload;
  }
}

TEST_F(ModelFixture, AKeptModelWithARenderSideControllerTakesTheNewInstanceSettings) {
  DeclareType("lamp", "test/lamp");
  // A type whose model switches levels of detail: its model has the
  // render-side controller.
  ModelDescriptor* lod = NewModelDescriptor();
  lod->modelName.SetText("test/lamp");
  // Choosing an entry of the pair list is what gives this model its controller; the plain lamp
  // does without one and serves as the counter-case.
  lod->pairList.selected = 2;
  auto* type = new ObjectDescriptor();
  type->layout.AddPart(lod);
  DescriptorBase::Release(lod);
  DeclareObjectType("lod lamp", type);
  GetObjectTypeRegistry()->FindType("lod lamp")->defaultDescriptor = CountedRef(type);
  DescriptorBase::Release(type);

  for (const bool withController : {true, false}) {
    ModelObject* part = PartOf(Spawn(withController ? "lod lamp" : "lamp"));
    ASSERT_NE(part->model, nullptr);
    ASSERT_EQ(part->model->lodController != nullptr, withController);
    ModelInstance* first = part->model;
    // Both counters are read before the replacement and compared as differences, because creating
    // the model may already have raised them.
    const int32_t rebuilds = first->renderRebuilds;
    const int32_t refreshes = first->refreshes;
    ModelDescriptor* same = NewModelDescriptor();
    same->modelName.SetText(ModelObject::KeepCurrentModel);
    ModelInstanceSettings& s = same->instanceSettings;
    s.value0 = 0.25f;
    s.value6 = 6.5f;
    s.value7 = 7.5f;
    s.switchA = false;
    s.switchB = true;
    s.modes.enabled = false;
    s.modes.modeA = 4;
    s.modes.modeC = 9;
    // Two entries are made and just the second is filled, so the list arriving on the render side
    // reads 0 and 3.
    s.valueList.Resize(2);
    s.valueList.At(1) = 3.0f;
    part->SetDescriptor(CountedRef::Adopt(same));
    ASSERT_EQ(part->model, first) << "kept";
    const ModelRenderSettings& applied = first->renderSettings;
    if (withController) {
      // Every value reaches the render side, not only the first.
      EXPECT_EQ(first->renderRebuilds, rebuilds + 1);
      EXPECT_EQ(applied.values[0], 0.25f);
      EXPECT_EQ(applied.values[6], 6.5f);
      EXPECT_EQ(applied.value7, 7.5f);
      // The render side stores this switch inverted: switchA is false above, so notSwitchA is
      // true.
      EXPECT_TRUE(applied.notSwitchA);
      EXPECT_TRUE(applied.switchB);
      EXPECT_FALSE(applied.modesEnabled);
      EXPECT_EQ(applied.modes[0], 4);
      EXPECT_EQ(applied.modes[2], 9);
      EXPECT_EQ(applied.valueList, (std::vector<float>{0.0f, 3.0f}));
      EXPECT_EQ(first->refreshes, refreshes) << "the settings alone refresh nothing";
    } else {
      EXPECT_EQ(first->renderRebuilds, rebuilds) << "no render side to rebuild";
      // Without a controller the new settings are not carried over, and the model keeps the values
      // it had, such as 50 and 10000, although the part now has the new descriptor.
      EXPECT_EQ(applied.values[0], 50.0f);
      EXPECT_EQ(applied.values[6], 10000.0f);
      EXPECT_FALSE(applied.notSwitchA);
      EXPECT_TRUE(applied.modesEnabled);
      EXPECT_EQ(applied.modes[2], 2);
      EXPECT_TRUE(applied.valueList.empty());
    }
  }
}

TEST_F(ModelFixture, SceneObjectFunctions) {
  DeclareType("lamp", "test/lamp");
  // The counter runs on across tests, so its growth is checked and not its value. Both objects are
  // spawned without a name and must still end up with two different ones.
  const int32_t counter = NamedObjectCounter();
  ScriptRef a = SpawnAttachedObject(EngineString("lamp"), EngineString(), EngineString(), EngineString());
  ScriptRef b = SpawnAttachedObject(EngineString("lamp"), EngineString(), EngineString(), EngineString());
  EXPECT_EQ(NamedObjectCounter(), counter + 2);
  ASSERT_EQ(LiveObjectCount(), 2);
  EXPECT_NE(LiveObjectAt(0)->GetName().View(), LiveObjectAt(1)->GetName().View());
  // A type that was not declared gives an empty reference instead of an object.
  EXPECT_FALSE(SpawnAttachedObject(EngineString("nothing"), EngineString(), EngineString(), EngineString()));
  EXPECT_TRUE(ObjectExists(LiveObjectAt(0)->GetName().View()));

  // Attached to a node of another object.
  CompositeObject* base = Spawn("lamp", Matrix4::Translation({10, 0, 0}));
  // The path used next finds its object by this name, so the name is set before the spawn.
  base->name = "base";
  SpawnAttachedObject(EngineString("lamp"), EngineString("base/bulb"), EngineString("child"), EngineString("child"));
  // New objects join the end of the live list, so the last one is the child just made. With its
  // base at x = 10 and attached to the bulb, it stands at x = 10 and z = 2.
  ModelObject* child = PartOf(LiveObjectAt(LiveObjectCount() - 1));
  EXPECT_EQ(child->model->WorldMatrix().GetTranslation().x, 10.0f);
  EXPECT_EQ(child->model->WorldMatrix().GetTranslation().z, 2.0f);

  const int32_t refreshes = WorldManagerRefreshCount();
  EXPECT_EQ(ReloadModelObjects("unknown"), 0);
  // A reload that matches no object still refreshes the world manager once.
  EXPECT_EQ(WorldManagerRefreshCount(), refreshes + 1);
  // Each reloaded object is given its own descriptor again: its model part
  // hears of it once.
  static int32_t replaced = 0;
  replaced = 0;
  const DescriptorReplacedListener previous =
      SetDescriptorReplacedListener([](ScriptObject*, const DescriptorBase* before, const DescriptorBase* after) {
        // A replacement counts only when the old and the new descriptor are the same pointer, so a
        // copy handed to the part would not be counted.
        replaced += before == after ? 1 : 0;
      });
  EXPECT_EQ(ReloadModelObjects("test/lamp"), LiveObjectCount());
  SetDescriptorReplacedListener(previous);
  EXPECT_EQ(replaced, LiveObjectCount());
  EXPECT_NE(PartOf(LiveObjectAt(0))->model, nullptr);

  ActivateObjectsByModelName("test/lamp");
  EXPECT_NE(LiveObjectAt(0)->activationState & CompositeObject::ActivatedFlag, 0u);

  // The ten functions bind in the global scope.
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The global scope already has members of its own, so the ten functions are checked as growth
  // over this number.
  const int32_t before = vm.MemberCount(environment.GlobalScope());
  BindSceneObjectFunctions(&environment);
  EXPECT_EQ(vm.MemberCount(environment.GlobalScope()), before + 10);
  ScriptValue result;
  ScriptValue name = ScriptValue::FromString("base");
  vm.InvokeByHash(nullptr, 0xee30bc2bu, 1, &name, &result);
  EXPECT_TRUE(result.AsBool());
  // The records are cleared first, so the single report counted below can only come from the next
  // call, whose one argument is the wrong count for that function.
  vm.ClearRecords();
  vm.InvokeByHash(nullptr, 0x8e1ac030u, 1, &name, &result);  // the stubs check their count only
  EXPECT_EQ(vm.ReportCount(), 1);
}

// These are plain functions because ScriptSizeCallable is built from a function's address.
size_t HolderSize() { return NativeHolderSize; }
size_t HolderAlignment() { return NativeHolderAlignment; }

TEST_F(ModelFixture, GlobalsGiveTheScriptObjectOfTheSceneObjectTheyHold) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  // The environment is reached through a global pointer and this one is a local, so the old
  // pointer is kept and put back on the last line.
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef lampClass = vm.CreateClass("Lamp");
  ScriptSizeCallable size(&HolderSize);
  ScriptSizeCallable alignment(&HolderAlignment);
  // The class is given the addresses of the two callables, so they have to stay in scope for as
  // long as it makes objects.
  lampClass->SetCallbacks(&size, &alignment, nullptr);
  DeclareType("lamp", "test/lamp");
  CompositeObject* object = Spawn("lamp");
  CreateWeakRefScriptObject(&object->scriptObject, &lampClass, object, object->WeakBlockSlot());
  ASSERT_TRUE(object->scriptObject);

  // A second script object of the same scene object, held by a global.
  ScriptRef view;
  CreateWeakRefScriptObject(&view, &lampClass, object, object->WeakBlockSlot());
  ASSERT_TRUE(environment.SetGlobalObject("lamp", view.Get()));
  // A global holding an object whose native is not a scene object.
  CompositeObject stranger;
  ScriptRef foreign;
  CreateWeakRefScriptObject(&foreign, &lampClass, &stranger, stranger.WeakBlockSlot());
  ASSERT_TRUE(environment.SetGlobalObject("stranger", foreign.Get()));
  EXPECT_FALSE(environment.SetGlobalObject("", view.Get()));

  // The global holds the second script object, yet the answer is the scene object's own. The
  // lookup goes from the held script object to its native scene object, and from there to that
  // object's scriptObject.
  EXPECT_EQ(GetGlobalObjectScriptObject("lamp").Get(), object->scriptObject.Get());
  {
    LogCapture capture;
    // A name that is not there and a native that is no scene object both give nothing, with one
    // log entry each. Entries follow the loop, so entry 1 belongs to the stranger.
    for (const char* name : {"none", "stranger"}) EXPECT_FALSE(GetGlobalObjectScriptObject(name)) << name;
    const std::vector<LogEntry> entries = capture.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].level, 5u);
    EXPECT_EQ(entries[1].arguments[0], "stranger");
  }

  // Through the bound function: the object comes back with its own count.
  BindSceneObjectFunctions(&environment);
  ScriptValue name = ScriptValue::FromString("lamp");
  ScriptValue result;
  const int32_t counts = object->scriptObject.Get()->refCount;
  EXPECT_TRUE(vm.InvokeByHash(nullptr, 0xd3d318d3u, 1, &name, &result));
  EXPECT_EQ(result.AsObject(), object->scriptObject.Get());
  EXPECT_EQ(object->scriptObject.Get()->refCount, counts + 1);
  // The result still holds the reference counted above; assigning an empty value lets it go.
  result = ScriptValue();

  // The global keeps its object alive; removing it lets go, and a destroyed
  // scene object is no longer found.
  ScriptObject* viewObject = view.Get();
  const int32_t viewCounts = viewObject->refCount;
  EXPECT_TRUE(environment.SetGlobalObject("lamp", nullptr));
  EXPECT_EQ(viewObject->refCount, viewCounts - 1);
  // The remaining entry is the stranger: setting a name to null removes it from the table instead
  // of storing a null.
  EXPECT_EQ(environment.GlobalObjectCount(), 1);
  // The global is set again before the object is destroyed. The lookup must then fail even though
  // the script object in the global is still alive, since the scene object behind it is gone.
  ASSERT_TRUE(environment.SetGlobalObject("lamp", view.Get()));
  DestroyObject(object);
  EXPECT_FALSE(GetGlobalObjectScriptObject("lamp"));
  // The local environment is about to end, so the global pointer leaves it first.
  SetScriptEnvironment(previous);
}

TEST_F(ModelFixture, ScriptSideOfTheModelObject) {
  ScriptVm vm;
  ScriptEnvironment environment(&vm);
  ScriptEnvironment* previous = SetScriptEnvironment(&environment);
  ClassRef modelClass = vm.CreateClass("ModelObject");
  RegisterModelObjectScriptClass(modelClass.Get());
  EXPECT_EQ(ModelObjectScriptClass().Get(), modelClass.Get());
  ScriptBindingTable* table = ModelObject::GetBindingTable();
  const uint32_t declared[] = {0x448f021cu, 0x10938263u, 0x7461e6c1u, 0x79226fa7u};
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(table->EntryAt(i)->Kind(), ScriptEntryKind::Member);
    EXPECT_EQ(table->EntryAt(i)->MemberHash(), declared[i]);
    // The slots follow one another 8 bytes apart from offset 16: 16, 24, 32 and 40. The order of
    // the table therefore fixes where a member lives.
    EXPECT_EQ(table->EntryAt(i)->SlotOffset(), 16 + 8 * i);
  }

  ModelDescriptor* part = NewModelDescriptor();
  part->modelName.SetText("test/lamp");
  // The class in the descriptor is what gives the spawned part a script object; the calls below
  // need it.
  part->scriptClass = modelClass;
  CompositeObject* made = ModelFixture::SpawnWithPart(part);
  ModelObject* model = PartOf(made);
  ASSERT_TRUE(model->scriptObject);
  static int shownCalls = 0, switchCalls = 0, switchArgument = 0;
  shownCalls = switchCalls = 0;
  vm.ImplementMember(modelClass->Scope(), 0x10938263u, [](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
    ++shownCalls;
    return false;
  });
  vm.ImplementMember(modelClass->Scope(), 0x79226fa7u, [](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
    ++switchCalls;
    // Any argument count but one is recorded as -99, so a wrong call shows up as a wrong value and
    // not as a stale one.
    switchArgument = argc == 1 ? argv[0].AsInt() : -99;
    return false;
  });
  model->Show();
  model->Show();
  EXPECT_EQ(shownCalls, 1);
  // The script receives the -1 as it was passed, in one call, and not once for each switch it
  // stands for.
  model->SetRenderSwitch(-1);
  EXPECT_EQ(switchCalls, 1);
  EXPECT_EQ(switchArgument, -1);

  // Through the VM: a method with its arity, a wrong count reported.
  ScriptValue result;
  ASSERT_TRUE(vm.InvokeByHash(model->scriptObject.Get(), 0x988b9f9au, 0, nullptr, &result));
  EXPECT_TRUE(result.AsBool());
  vm.ClearRecords();
  ScriptValue extra = ScriptValue::FromInt(1);
  vm.InvokeByHash(model->scriptObject.Get(), 0x988b9f9au, 1, &extra, &result);
  EXPECT_EQ(vm.ReportCount(), 1);

  // Names come back as a script array; a vector argument that is not a live
  // vector changes nothing.
  ASSERT_TRUE(vm.InvokeByHash(model->scriptObject.Get(), 0xb5fb4d38u, 0, nullptr, &result));
  const ScriptArrayPayload* names = GetScriptArray(ScriptRef(result.AsObject()));
  ASSERT_NE(names, nullptr);
  // There is one name per node in the model's own order, so an index into this array can serve as
  // a node index.
  ASSERT_EQ(names->Count(), model->model->Nodes().Count());
  EXPECT_EQ(names->At(2).AsString()->View(), "bulb");
  const Float3 scaleBefore = model->model->Scale();
  // A null object stands in for a vector; the call may go through, but the scale must be the same
  // afterwards.
  ScriptValue notAVector = ScriptValue::FromObject(nullptr);
  vm.InvokeByHash(model->scriptObject.Get(), 0x3f392de8u, 1, &notAVector, &result);
  EXPECT_EQ(model->model->Scale().x, scaleBefore.x);
  // The total is pinned, so binding one more member or method, or dropping one, means changing
  // this number too.
  EXPECT_EQ(table->EntryCount(), 85);

  // Faces: 1 and 2 are the box's +y and -x; 7 is an error and the zero vector.
  const Float3 up = model->GetModelFaceOffset(1);
  EXPECT_NEAR(up.y, 0.5f, 1e-5f);
  const Float3 left = model->GetModelFaceOffset(2);
  EXPECT_NEAR(left.x, -0.5f, 1e-5f);
  // The error is cleared first, so a code other than 0 afterwards was raised by the call with face
  // 7.
  vm.ClearError();
  const Float3 none = model->GetModelFaceOffset(7);
  EXPECT_EQ(none.x, 0.0f);
  EXPECT_NE(vm.GetError().code, 0);
  DestroyObject(made);  // the VM outlives the objects it made
  SetScriptEnvironment(previous);
}

TEST_F(ModelFixture, TheUpdateJobStartsOnceAndMeasures) {
  ASSERT_TRUE(StartModelUpdateJob());
  ObjectListJob* job = GetModelUpdateJob();
  ASSERT_NE(job, nullptr);
  // A second start reports success but makes nothing new: the job pointer is the same as before.
  EXPECT_TRUE(StartModelUpdateJob());
  EXPECT_EQ(GetModelUpdateJob(), job);
  EXPECT_EQ(job->measureCost, 1);
  // Stopping also clears the pointer, which leaves the next user free to start a job afresh.
  StopModelUpdateJob();
  EXPECT_EQ(GetModelUpdateJob(), nullptr);
}

TEST_F(ModelFixture, ControllersFromTheLinkedDescriptor) {
  ModelDescriptor* part = NewModelDescriptor();
  part->modelName.SetText("test/lamp");
  auto* list = static_cast<TypedRecordList*>(CreateRecord(GetSingleTypeRegistry()->FindType(type_names::TypedRecordList)));
  // Two slots are made and one is filled. The empty one still becomes a controller entry, so the
  // controller has two entries and its indices stay in line with the list.
  ResizeDescriptorRefArray(list->items, 2);
  DescriptorRefAt(list->items, 0) = CountedRef::Adopt(CreateRecord(GetElementTypeRegistry()->FindType(type_names::TypedRecord)));
  part->linkedDescriptor.ref = CountedRef::Adopt(list);
  auto* object = new ObjectDescriptor();
  object->layout.AddPart(part);
  DescriptorBase::Release(part);
  ObjectInitContext context;
  CompositeObject* made = CreateObjectFromDescriptor(CountedRef::Adopt(object), &context);
  ModelObject* model = PartOf(made);
  ASSERT_NE(model->model->controller, nullptr);
  ASSERT_EQ(model->model->controller->entries.size(), 2u);
  EXPECT_EQ(model->model->controller->entries[0].View(), type_names::TypedRecord);
  EXPECT_EQ(model->model->controller->Find(""), 1);
}

TEST_F(ModelFixture, ASourcesInlineDescriptorNamesTheTypeItsObjectIsMadeOf) {
  DeclareType("lamp", "test/lamp");
  DeclareType("crate", "test/crate");
  struct Case {
    const char* key;
    const char* value;
    const char* model;  // null: no object
  } cases[] = {
      {"type", "lamp", "test/lamp"},
      {"class", "lamp", "test/lamp"},
      {"type", "None", nullptr},
      {"type", "nowhere", nullptr},
      {"other", "lamp", "test/crate"},  // names no type: the source's type
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + "=" + c.value);
    ObjectSource source;
    // This is the type used when the inline document names none, as the last row shows with its
    // crate.
    source.typeName = "crate";
    DocumentTable inlineDescriptor;
    inlineDescriptor.SetChild(std::string_view(c.key), DocumentNode::FromString(c.value));
    source.document = inlineDescriptor.ToNode();
    CompositeObject* made = CreateObjectFromSource(&source);
    if (c.model == nullptr) {
      // A type key that names nothing usable gives no object at all; the source's own type does
      // not step in for it.
      EXPECT_EQ(made, nullptr);
      continue;
    }
    ASSERT_NE(made, nullptr);
    ASSERT_NE(PartOf(made)->model, nullptr);
    EXPECT_EQ(PartOf(made)->model->name.View(), c.model);
    DestroyObject(made);
  }
}

TEST_F(ModelFixture, AttachmentsFollowObjectsAndNodesFoundByPath) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* lamp = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ASSERT_NE(lamp, nullptr);
  // Paths are resolved through the table of registered scene objects, so the lamp is entered there
  // before any path is tried.
  ASSERT_TRUE(RegisterSceneObject(lamp));
  const struct {
    const char* path;
    bool found;
    Float3 at;
  } cases[] = {
      {"lamp\\bulb", true, {5, 1, 2}}, {"lamp/arm", true, {5, 1, 0}}, {"lamp", true, {5, 0, 0}},
      {"lamp\\missing", false, {}},   {"nobody/arm", false, {}},
  };
  // Both separators are accepted, and a path without a node means the object itself. The bulb is
  // expected at (5, 0, 0) + (0, 1, 0) + (0, 0, 2) = (5, 1, 2).
  for (const auto& c : cases) {
    AttachmentRef a = AttachmentRef::Adopt(CreateAttachmentFromPath(c.path));
    ASSERT_EQ(static_cast<bool>(a), c.found) << c.path;
    if (!a) continue;
    EXPECT_EQ(a->GetKind(), ModelNodeAttachment::Kind) << c.path << ": made by the type's creator";
    Matrix4 m;
    ASSERT_TRUE(a->Evaluate(&m)) << c.path;
    EXPECT_NEAR(m.GetTranslation().x, c.at.x, 1e-5f) << c.path;
    EXPECT_NEAR(m.GetTranslation().y, c.at.y, 1e-5f) << c.path;
    EXPECT_NEAR(m.GetTranslation().z, c.at.z, 1e-5f) << c.path;
  }
  // The object gone: the attachment stops answering.
  AttachmentRef kept = AttachmentRef::Adopt(CreateAttachmentFromPath("lamp\\bulb"));
  // The attachment is still held while its object goes. It must notice the loss and refuse to
  // evaluate, not answer with the last known place.
  DestroyObject(lamp);
  EXPECT_EQ(FindSceneObject("lamp"), nullptr) << "an object leaves the table as it goes";
  EXPECT_FALSE(kept->IsValid());
  Matrix4 untouched = Matrix4::Translation({7, 7, 7});
  EXPECT_FALSE(kept->Evaluate(&untouched));
}

TEST_F(ModelFixture, HoldersAttachFromNamedDescriptorsAndDriveFromNodes) {
  DeclareType("lamp", "test/lamp");
  CompositeObject* lamp = Spawn("lamp", Matrix4::Translation({5, 0, 0}));
  ASSERT_TRUE(RegisterSceneObject(lamp));
  TransformHolder holder;
  holder.component.CreateEntity("holder");
  // The z of -3 matches no part of the lamp, so later reads can tell an entity that stayed from
  // one that snapped onto a node.
  holder.GetEntity()->SetWorldMatrix(Matrix4::Translation({0, 0, -3}));
  LogCapture capture;

  NamedDescriptor d;
  EXPECT_TRUE(holder.ApplyNamedDescriptor(d)) << "no object named: nothing to do";
  EXPECT_EQ(holder.GetEntity()->GetParentAttachment(), nullptr);
  d.objectName = "nobody";
  // An unknown object and an unknown node are both logged but answered differently: the missing
  // object still returns true, while a known object without the named node returns false. Neither
  // attaches anything.
  EXPECT_TRUE(holder.ApplyNamedDescriptor(d));
  EXPECT_TRUE(capture.Contains("nobody"));
  d.objectName = "lamp";
  d.nodeName = "nowhere";
  EXPECT_FALSE(holder.ApplyNamedDescriptor(d));
  EXPECT_TRUE(capture.Contains("nowhere"));
  EXPECT_EQ(holder.GetEntity()->GetParentAttachment(), nullptr);

  d.nodeName = "arm";
  EXPECT_TRUE(holder.ApplyNamedDescriptor(d));
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().y, 1.0f, 1e-5f) << "snapped onto the node";
  EXPECT_NE(holder.GetEntity()->Flags() & Entity::ExternallyDriven, 0u);

  // The holder is detached and put back at z = -3, so the next call differs from the last one in
  // keepWorld alone.
  holder.Detach();
  holder.GetEntity()->SetWorldMatrix(Matrix4::Translation({0, 0, -3}));
  d.keepWorld = true;
  EXPECT_TRUE(holder.ApplyNamedDescriptor(d));
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().z, -3.0f, 1e-5f) << "kept in place";

  holder.Detach();
  holder.DriveFromNode("lamp\\bulb", true);
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().z, 2.0f, 1e-5f);
  // A path that cannot be resolved leaves the entity where the last drive put it, at the bulb's z
  // of 2.
  holder.DriveFromNode("nobody", true);
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().z, 2.0f, 1e-5f);
  // The lamp was registered by hand and is taken out of the table again; the holder is shut down
  // before it goes out of scope.
  UnregisterSceneObject(lamp);
  holder.Shutdown();
}

}  // namespace
}  // namespace engine
