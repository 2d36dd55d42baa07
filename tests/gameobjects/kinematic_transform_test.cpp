/*
 * Follows a kinematic transform from registration to a spawned object whose velocity is measured
 * each frame. Registering puts a property in the module's class descriptor; its factories make the
 * descriptor that reads and writes the settings, and the instance that holds the matrix. Spawning
 * sets the start position, a move changes the matrix, and a timed update derives velocity from the
 * distance between the two. Attachments follow an instance without keeping it alive. Registration
 * goes to a shared registry and may be repeated, so tests ask for it without regard to their
 * order.
 */
#include "gameobjects/components/kinematic_transform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_tick.h"
#include "core/objects/spawn_record.h"
#include "core/reflection/class_desc.h"
#include "core/objects/object_registry.h"
#include "engine/document/member_document.h"
#include "engine/stream.h"
#include "gameobjects/registration.h"
#include "gameobjects/framework/game_object_module.h"
#include "gameobjects/game_object.h"
#include "gameobjects/hook_table.h"

namespace engine {
namespace {

Matrix4 Translation(float x, float y, float z) {
  Matrix4 m;
  m.SetTranslation(Float3{x, y, z});
  return m;
}

TEST(KinematicTransformTest, RegistrationAndHooksAreMadeOnce) {
  ASSERT_TRUE(RegisterKinematicTransform());
  const int32_t count = GetModuleClassDesc()->PropertyCount();
  ASSERT_TRUE(RegisterKinematicTransform());
  EXPECT_EQ(GetModuleClassDesc()->PropertyCount(), count);
  PropertyDesc* property = GetModuleClassDesc()->FindProperty(KinematicTransformClassName);
  ASSERT_NE(property, nullptr);
  EXPECT_TRUE(GetKinematicTransformKey()->IsSet());
  ASSERT_NE(property->createPart, nullptr);
  RefHolderBase* part = property->createPart(nullptr, nullptr, nullptr);
  EXPECT_NE(dynamic_cast<KinematicTransform*>(part), nullptr);
  delete part;

  KinematicTransformDescriptor descriptor;
  HookTable hooks;
  hooks.Insert(NodeAttachmentHookKind(), 100, [](GameObject*, void*, void*, void*) { return true; });
  descriptor.RegisterHooks(hooks);
  // Registered twice on purpose: the list ends with the lambda and one entry of ours, not two.
  descriptor.RegisterHooks(hooks);
  const HookList* list = hooks.List(NodeAttachmentHookKind());
  ASSERT_EQ(list->Count(), 2);
  // Ours went in before the entry of the same order that was there.
  EXPECT_EQ(list->At(0).order, KinematicAttachHookOrder);
  EXPECT_NE(list->At(0).function, list->At(1).function);
  EXPECT_EQ(hooks.List(InitHookKind())->Count(), 1);
}

TEST(KinematicTransformTest, TheRegistrationInPiecesFillsACallersClassDescriptor) {
  ASSERT_TRUE(RegisterKinematicTransform());  // the key is set once, in the module's registry
  ModuleClassDesc local("Local", "test");
  PropertyDesc* bare = AddKinematicTransformProperty(&local, "Mover", "test");
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->name.View(), "Mover");
  EXPECT_NE(bare->create, nullptr);
  EXPECT_NE(bare->copy, nullptr);
  EXPECT_EQ(bare->createPart, nullptr);
  // A listed name keeps its property; the instance form gives it the factory.
  EXPECT_EQ(AddKinematicTransformWithInstances(&local, "Mover", "test"), bare);
  EXPECT_EQ(local.PropertyCount(), 1);
  EXPECT_NE(bare->createPart, nullptr);
  PropertyDesc* whole = AddKinematicTransformComponent(&local);
  ASSERT_NE(whole, nullptr);
  EXPECT_EQ(whole->name.View(), KinematicTransformClassName);
  EXPECT_EQ(whole->typeKey, GetKinematicTransformKey());
  EXPECT_EQ(local.PropertyCount(), 2);
  EXPECT_EQ(AddKinematicTransformProperty(nullptr), nullptr);

  PropertyDesc blank;
  // The two setters work on a property outside any class. What create makes is counted and given
  // back with Release, while the part from createPart is deleted.
  SetKinematicDescriptorFactories(&blank);
  SetKinematicInstanceFactory(&blank);
  ASSERT_NE(blank.create, nullptr);
  DescriptorBase* made = blank.create();
  EXPECT_NE(dynamic_cast<KinematicTransformDescriptor*>(made), nullptr);
  DescriptorBase::Release(made);
  RefHolderBase* part = blank.createPart(nullptr, nullptr, nullptr);
  EXPECT_NE(dynamic_cast<KinematicTransform*>(part), nullptr);
  delete part;
  SetKinematicInstanceFactory(nullptr);
}

TEST(KinematicTransformTest, VelocityIsMeasuredFromTheSpawnAndRotationKeepsThePosition) {
  KinematicTransform holder;
  SpawnRecord record;
  record.transform = Translation(1, 2, 3);
  // placement points into the record itself, so the record must stay where it is until Spawn
  // returns.
  record.placement = &record.transform;
  ASSERT_TRUE(holder.Spawn(&record));
  Float3 v;
  holder.GetVelocity(&v);
  EXPECT_EQ(v.x, 0.0f);
  holder.Translate(Float3{2, 0, -4});
  holder.UpdateVelocity(0.0f);  // no step: nothing measured
  // Neither a zero step nor one of exactly MinStep measures. They must also leave the previous
  // position alone, or the 0.5 step below would find no distance covered.
  holder.UpdateVelocity(KinematicTransform::MinStep);
  holder.GetVelocity(&v);
  EXPECT_EQ(v.x, 0.0f);
  holder.UpdateVelocity(0.5f);
  holder.GetVelocity(&v);
  // Moved by (2, 0, -4) in a step of 0.5: 2 / 0.5 = 4 and -4 / 0.5 = -8.
  EXPECT_FLOAT_EQ(v.x, 4.0f);
  EXPECT_FLOAT_EQ(v.z, -8.0f);
  holder.UpdateVelocity(0.5f);  // unmoved since
  holder.GetVelocity(&v);
  EXPECT_EQ(v.x, 0.0f);

  Matrix4 turn;  // a quarter turn about z, with a translation of its own
  turn.m[0][0] = 0;
  turn.m[0][1] = 1;
  turn.m[1][0] = -1;
  turn.m[1][1] = 0;
  turn.SetTranslation(Float3{50, 50, 50});
  // Only the turn is taken: the holder stays at (3, 2, -1), the spawn position plus the move, and
  // the 50s are ignored.
  holder.Rotate(turn);
  EXPECT_FLOAT_EQ(holder.Position().x, 3.0f);
  EXPECT_FLOAT_EQ(holder.Position().y, 2.0f);
  EXPECT_FLOAT_EQ(holder.Position().z, -1.0f);
  EXPECT_FLOAT_EQ(holder.transform.m[0][1], 1.0f);
  // The offset applies after the turn, along the world's x, so 3 becomes 4. Applied before the
  // turn it would follow the rotated x axis and raise y instead.
  holder.Multiply(Translation(1, 0, 0));
  EXPECT_FLOAT_EQ(holder.Position().x, 4.0f);
  Matrix4 got;
  ASSERT_TRUE(holder.GetTransform(&got));
  EXPECT_FLOAT_EQ(got.m[3][0], 4.0f);
}

TEST(KinematicTransformTest, FollowAttachmentsAreReusedAndStopWithTheirHolder) {
  auto* holder = new KinematicTransform;
  holder->transform = Translation(5, 0, 0);
  TransformAttachment* made = nullptr;
  CreateFollowAttachment(holder, nullptr, &made);
  ASSERT_NE(made, nullptr);
  Matrix4 at;
  ASSERT_TRUE(made->Evaluate(&at));
  EXPECT_FLOAT_EQ(at.m[3][0], 5.0f);
  // A follow attachment as the parent is taken again and rebound.
  auto* other = new KinematicTransform;
  other->transform = Translation(9, 0, 0);
  TransformAttachment* again = nullptr;
  // The same attachment comes back with one more reference, so again and made are each released
  // below, though both point to one object.
  CreateFollowAttachment(other, made, &again);
  EXPECT_EQ(again, made);
  ASSERT_TRUE(again->Evaluate(&at));
  EXPECT_FLOAT_EQ(at.m[3][0], 9.0f);
  // The attachment does not own its holder. Once the holder is deleted, Evaluate reports failure
  // and has no position to give.
  delete other;
  EXPECT_FALSE(again->Evaluate(&at));
  TransformAttachment::Release(again);
  // No holder: an attachment that follows nothing.
  TransformAttachment* empty = nullptr;
  CreateFollowAttachment(nullptr, nullptr, &empty);
  ASSERT_NE(empty, nullptr);
  EXPECT_FALSE(empty->IsValid());
  TransformAttachment::Release(empty);
  TransformAttachment::Release(made);
  delete holder;
}

TEST(KinematicTransformTest, TheBinaryFormLeadsWithTheTagAndReadsBack) {
  KinematicTransformDescriptor written;
  written.objectName = EngineString("crane");
  written.nodeName = EngineString("hook");
  written.keepWorld = true;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  written.WriteBinary(writer);
  const std::string bytes(out.View());
  uint32_t tag = 0;
  ASSERT_GE(bytes.size(), 4u);
  std::memcpy(&tag, bytes.data(), 4);
  EXPECT_EQ(tag, 0x0667477fu);
  MemoryStream in(bytes.data(), bytes.size());
  TaggedBinaryReader reader(in);
  KinematicTransformDescriptor read;
  ASSERT_TRUE(read.ReadBinary(reader));
  EXPECT_EQ(read.objectName.View(), "crane");
  EXPECT_EQ(read.nodeName.View(), "hook");
  EXPECT_TRUE(read.keepWorld);
  std::string wrong = bytes;
  // Flipping one bit of the first byte spoils the tag, and the reader refuses the whole form.
  wrong[0] ^= 1;
  MemoryStream bad(wrong.data(), wrong.size());
  TaggedBinaryReader badReader(bad);
  EXPECT_FALSE(read.ReadBinary(badReader));
}

TEST(KinematicTransformTest, TheDocumentFormsReadBackAndKeepWhatTheyDoNotName) {
  // CreateFromMemberDocument below finds the class through the module's descriptor, so it must be
  // registered first.
  RegisterKinematicTransform();
  KinematicTransformDescriptor written;
  written.objectName = EngineString("crane");
  written.nodeName = EngineString("hook");
  written.keepWorld = true;

  DocumentTable table;
  written.WriteDocument(table);
  KinematicTransformDescriptor fromTable;
  fromTable.ReadDocument(table);
  EXPECT_EQ(fromTable.objectName.View(), "crane");
  EXPECT_EQ(fromTable.nodeName.View(), "hook");
  EXPECT_TRUE(fromTable.keepWorld);

  // The member form names its class, so the registry's creation reads it.
  MemberDocument value;
  written.WriteMemberDocument(&value);
  CountedRef made = CreateFromMemberDocument(GetModuleClassDesc(), &value, nullptr);
  const auto* created = made.GetAs<KinematicTransformDescriptor>();
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->nodeName.View(), "hook");
  EXPECT_TRUE(created->keepWorld);

  KinematicTransformDescriptor partial;
  partial.nodeName = EngineString("kept");
  MemberDocument some;
  ASSERT_TRUE(MemberDocument::ParseView(R"({"objectName": "door", "nodeName": null})", some));
  // A null member counts as not named: objectName becomes door, while nodeName keeps its value. A
  // null document, further down, changes nothing.
  partial.ReadMemberDocument(&some);
  EXPECT_EQ(partial.objectName.View(), "door");
  EXPECT_EQ(partial.nodeName.View(), "kept");
  partial.ReadMemberDocument(nullptr);
  EXPECT_EQ(partial.objectName.View(), "door");
}

// An object of a type whose one component is a kinematic transform,
// spawned at (4, 5, 6).
GameObject* SpawnCrane() {
  RegisterKinematicTransform();
  RegisterGameObjectTypes();
  MemberDocument values;
  // EXPECT and not ASSERT, which returns without a value and so cannot be used in a function that
  // returns a pointer.
  EXPECT_TRUE(MemberDocument::ParseView(R"({"components": {"motion": {"class": "KinematicTransform"}}})", values));
  ObjectType* type = NewObjectTypeFromMember("Crane", &values);
  if (type == nullptr) return nullptr;
  SpawnRecord record;
  record.name = EngineString("crane");
  record.transform = Translation(4, 5, 6);
  record.placement = &record.transform;
  ObjectCreateParams params;
  params.record = &record;
  GameObject* object = CreateObject(type, params);
  CountedObject::Release(type);
  return object;
}

// Destroys and then purges, so after this call the object and pointers to its components are
// dangling.
void DestroyNow(GameObject* object) {
  GameObjectRegistry& registry = GetObjectRegistry();
  registry.DestroyNow(object);
  registry.PurgeDestroyed();
}

TEST(KinematicTransformTest, AnObjectOfATypeListingItIsPlacedAtItsSpawnAndFollowedThroughItsNodes) {
  GameObject* object = SpawnCrane();
  ASSERT_NE(object, nullptr);
  auto* holder = dynamic_cast<KinematicTransform*>(object->ComponentAt(0));
  ASSERT_NE(holder, nullptr);
  EXPECT_FLOAT_EQ(holder->Position().y, 5.0f);
  // Spawning sets the previous position too, so the jump from the origin to (4, 5, 6) is not
  // measured as motion.
  EXPECT_FLOAT_EQ(holder->previousPosition.z, 6.0f);
  // The type lists no model, yet asking for the node hook works: the kinematic transform answers
  // with its own matrix, whose x is 4.
  TransformAttachment* attachment = CreateGameObjectNodeAttachment(object, "hook", nullptr);
  ASSERT_NE(attachment, nullptr);
  Matrix4 at;
  ASSERT_TRUE(attachment->Evaluate(&at));
  EXPECT_FLOAT_EQ(at.m[3][0], 4.0f);
  DestroyNow(object);
  EXPECT_FALSE(attachment->IsValid());  // the holder went with its object
  TransformAttachment::Release(attachment);
}

TEST(KinematicTransformTest, TheFrameMeasuresTheVelocityOfASpawnedOneUntilItsObjectGoes) {
  ASSERT_TRUE(InitGameObjectModule());
  // The step length is a global, so the old value is kept and put back at the end for later tests.
  const float delta = FrameDeltaTime;
  FrameDeltaTime = 0.5f;
  GameObject* object = SpawnCrane();
  ASSERT_NE(object, nullptr);
  auto* holder = dynamic_cast<KinematicTransform*>(object->ComponentAt(0));
  ASSERT_NE(holder, nullptr);
  const Matrix4 moved = Translation(7, 5, 2);
  holder->SetTransform(&moved);  // as a script moves it
  // The callbacks do the measuring. From (4, 5, 6) to (7, 5, 2) is (3, 0, -4), which over a step
  // of 0.5 gives (6, 0, -8), with a length of sqrt(36 + 64) = 10.
  RunPostFrameCallbacks();
  Float3 v;
  holder->GetVelocity(&v);
  EXPECT_FLOAT_EQ(v.x, 6.0f);
  EXPECT_FLOAT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, -8.0f);
  EXPECT_FLOAT_EQ(holder->Speed(), 10.0f);  // what the script's speed reads
  RunPostFrameCallbacks();  // unmoved over the next frame
  EXPECT_FLOAT_EQ(holder->Speed(), 0.0f);
  // Compared as a difference, since the count may include transforms from elsewhere. It is read
  // again only after another frame has run, because that is when the gone holder is dropped.
  const int32_t stepped = SteppedKinematicTransformCount();
  DestroyNow(object);
  RunPostFrameCallbacks();  // the gone holder is dropped, never read
  EXPECT_EQ(SteppedKinematicTransformCount(), stepped - 1);
  FrameDeltaTime = delta;
  ShutdownGameObjectModule();
}

}  // namespace
}  // namespace engine
