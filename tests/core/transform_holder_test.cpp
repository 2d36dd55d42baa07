#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/objects/script/transform_holder_script.h"
#include "core/objects/transform_holder.h"
#include "core/objects/volumes/volume_manager.h"
#include "core/objects/volumes/volume_module.h"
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

  AttachmentRef follow = AttachmentRef::Adopt(NewEntityFollowAttachment(parent.get()));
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
  AttachmentRef kept = AttachmentRef::Adopt(NewEntityFollowAttachment(parent.get()));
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

// An entity leads back to the object whose holder it belongs to; an entity
// of no holder leads nowhere.
TEST_F(TransformHolderTest, AnEntityLeadsBackToItsHoldersObject) {
  CompositeObject object;
  TransformHolder holder;
  holder.SetOwner(&object);
  Place(holder, Matrix4::Identity());
  EXPECT_EQ(ObjectOfEntity(holder.GetEntity()), &object);
  OwnedEntity loose;
  EXPECT_EQ(ObjectOfEntity(loose.get()), nullptr);
  EXPECT_EQ(ObjectOfEntity(nullptr), nullptr);
  holder.Shutdown();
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
  AttachmentRef follow = AttachmentRef::Adopt(NewEntityFollowAttachment(parent.get()));
  holder.ApplyTransform(follow.Get(), Matrix4::Translation({0, 1, 0}), 0);
  EXPECT_EQ(holder.GetEntity()->GetParentEntity(), parent.get());
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().x, 10.0f, 1e-5f);
  EXPECT_NEAR(holder.GetEntity()->WorldMatrix().GetTranslation().y, 1.0f, 1e-5f);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

class TransformHolderClassTest : public TransformHolderTest {
 protected:
  void SetUp() override {
    TransformHolderTest::SetUp();
    holderClass = vm.CreateClass("TransformHolderRef");
    RegisterTransformHolderRefClass(holderClass.Get());
  }
  void TearDown() override {
    UnregisterTransformHolderRefHandler(&environment);
    TransformHolderTest::TearDown();
  }
  ClassRef holderClass;
};

TEST_F(TransformHolderClassTest, MembersReachTheHolderWeaklyAndCheckTheirArguments) {
  EXPECT_EQ(GetTransformHolderRefTable()->EntryCount(), 20);
  TransformHolder a;
  TransformHolder b;
  Place(a, Matrix4::Identity());
  Place(b, Matrix4::Translation({0, 0, 6}));
  ScriptRef selfA;
  ScriptRef selfB;
  NewTransformHolderObject(&a, &selfA);
  NewTransformHolderObject(&b, &selfB);
  ASSERT_TRUE(selfA);
  EXPECT_EQ(ResolveTransformHolderObject(selfA.Get()), &a);

  EXPECT_FLOAT_EQ(Call(selfA.Get(), 0x4643765cu, {ScriptValue::FromObject(selfA.Get())}).AsFloat(), 0.0f);
  EXPECT_FLOAT_EQ(Call(selfA.Get(), 0x4643765cu, {ScriptValue::FromObject(selfB.Get())}).AsFloat(), 6.0f);
  EXPECT_FLOAT_EQ(Call(selfA.Get(), 0x430c0e21u, {ScriptValue::FromObject(selfB.Get())}).AsFloat(), 36.0f);
  EXPECT_FALSE(TakeError());
  // Another class's object is not a holder: reported, 0.
  ScriptRef vector = Vector({1, 0, 0});
  EXPECT_FLOAT_EQ(Call(selfA.Get(), 0x4643765cu, {ScriptValue::FromObject(vector.Get())}).AsFloat(), 0.0f);
  EXPECT_TRUE(TakeError());
  EXPECT_FLOAT_EQ(Call(selfA.Get(), 0xe31b37ecu, {ScriptValue::FromObject(vector.Get())}).AsFloat(), 1.0f);

  // Entry 20 false on an untracked holder keeps -1; heading round trip.
  ScriptValue no;
  no.SetBool(false);
  Call(selfA.Get(), 0x279f511du, {no});
  EXPECT_EQ(a.trackingId, -1);
  ScriptValue angle;
  angle.SetFloat(0.5f);
  Call(selfA.Get(), 0x1ec4bd21u, {angle});
  EXPECT_NEAR(Call(selfA.Get(), 0xee46d986u).AsFloat(), 0.5f, 1e-5f);
  // A heading that is not finite is refused: the holder keeps its own.
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    angle.SetFloat(bad);
    Call(selfA.Get(), 0x1ec4bd21u, {angle});
    EXPECT_TRUE(TakeError()) << bad;
    EXPECT_NEAR(Call(selfA.Get(), 0xee46d986u).AsFloat(), 0.5f, 1e-5f) << bad;
  }

  // Entry 19: the entity as an entity reference object.
  ScriptValue entity = Call(selfA.Get(), 0x7c3a3211u);
  EXPECT_EQ(ResolveEntityObject(entity.AsObject()), a.GetEntity());

  // `new` and a holder that is gone: bad bound object.
  ScriptRef fresh;
  vm.CreateObject(vm.ObjectAllocator(), holderClass, &fresh);
  const int32_t reports = vm.ReportCount();
  Call(fresh.Get(), 0x5b788be4u);
  EXPECT_GT(vm.ReportCount(), reports);
  {
    TransformHolder gone;
    NewTransformHolderObject(&gone, &fresh);
  }
  EXPECT_EQ(ResolveTransformHolderObject(fresh.Get()), nullptr);
}

// The point members with points a script left without a number, or so far
// off that a float cannot hold the distance's square: refused or the largest
// float, never a value that is not a number.
TEST_F(TransformHolderClassTest, PointMeasuresAnswerNumbersForEveryPoint) {
  TransformHolder a;
  Place(a, Matrix4::Translation({-3.0e38f, 0, 0}));
  ScriptRef self;
  NewTransformHolderObject(&a, &self);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const uint32_t members[] = {0xe31b37ecu, 0xcd10ec8cu, 0x7122afe7u};  // distance, squared, direction
  for (uint32_t member : members) {
    for (const Float3& bad : {Float3{nan, 0, 0}, Float3{0, inf, 0}, Float3{0, 0, -inf}}) {
      ScriptRef point = Vector(bad);
      const float got = Call(self.Get(), member, {ScriptValue::FromObject(point.Get())}).AsFloat();
      EXPECT_TRUE(TakeError()) << std::hex << member;
      EXPECT_EQ(got, 0.0f) << std::hex << member;
    }
    // Finite, but 6e38 away: the difference itself overflows a float.
    ScriptRef far = Vector({3.0e38f, 0, 0});
    const float got = Call(self.Get(), member, {ScriptValue::FromObject(far.Get())}).AsFloat();
    EXPECT_FALSE(TakeError()) << std::hex << member;
    EXPECT_TRUE(std::isfinite(got)) << std::hex << member;
    if (member != 0x7122afe7u) {
      EXPECT_EQ(got, member == 0xcd10ec8cu ? FLT_MAX : std::sqrt(FLT_MAX));
    }
  }
  // Straight along +x from a holder facing +z: a quarter turn.
  ScriptRef far = Vector({3.0e38f, 0, 0});
  EXPECT_NEAR(Call(self.Get(), 0x7122afe7u, {ScriptValue::FromObject(far.Get())}).AsFloat(), kPi / 2, 1e-5f);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A volume over everything that takes sources of one type.
class EverywhereVolume : public TriggerVolume {
 public:
  bool Contains(const Float3&) const override { return true; }
  VolumeBox GetBounds() const override { return VolumeBox{{-10, -10, -10}, {10, 10, 10}}; }
  const VolumeSelector* GetSelector() const override { return &selector; }
  VolumeSelector selector{{EngineString("tracked")}, {}, false};
};

TEST_F(TransformHolderTest, TrackingKeepsItsIdUntilItEnds) {
  ASSERT_TRUE(InitVolumeModule());
  VolumeManager* manager = GetVolumeManager();
  CompositeObject* object = new CompositeObject();
  object->descriptor = DescriptorRef::Adopt(new NamedDescriptor());
  // The object's type, as the selectors resolve "tracked": its descriptor.
  manager->Selectors().SetResolver(
      [](std::string_view name, void* context) -> VolumeTypeId { return name == "tracked" ? context : nullptr; },
      object->descriptor.Get());
  EverywhereVolume volume;
  const int16_t volumeId = manager->RegisterVolume(&volume);
  ASSERT_GE(volumeId, 0);

  TransformHolder holder;
  holder.SetOwner(object);
  Place(holder, Matrix4::Identity());
  holder.SetTracked(true);
  const int16_t id = holder.trackingId;
  ASSERT_GE(id, 0);
  holder.SetTracked(true);
  EXPECT_EQ(holder.trackingId, id) << "a tracked holder keeps its id";

  // An attachment by id follows the tracked source.
  TransformHolder follower;
  Place(follower, Matrix4::Translation({3, 3, 3}));
  holder.GetEntity()->SetWorldMatrix(Matrix4::Translation({1, 0, 0}));
  follower.AttachToId(id);
  EXPECT_NEAR(follower.GetEntity()->WorldMatrix().GetTranslation().x, 1.0f, 1e-5f);

  holder.SetTracked(false);
  EXPECT_EQ(holder.trackingId, -1);
  EXPECT_EQ(manager->Source(id), nullptr);
  follower.Shutdown();
  holder.Shutdown();
  manager->UnregisterVolume(volumeId, false);
  ShutdownVolumeModule();
  delete object;
}

}  // namespace
}  // namespace engine
