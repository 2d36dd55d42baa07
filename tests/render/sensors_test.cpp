#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "core/entity/entity.h"
#include "core/groups/object_groups.h"
#include "render/scene/sensors.h"
#include "script/values/script_containers.h"
#include "tests/core/entity_script_support.h"

namespace engine {
namespace {

struct SensorTest : ::testing::Test {
  EntityScriptFixture fixture;
  ClassRef proximityClass, coneClass;
  std::vector<Entity*> entities;
  std::vector<ScriptRef> objects;

  void SetUp() override {
    proximityClass = fixture.vm.CreateClass("ProximitySensor");
    LoadProximitySensorClass(proximityClass.Get());
    coneClass = fixture.vm.CreateClass("ViewConeSensor");
    LoadViewConeSensorClass(coneClass.Get());
  }
  void TearDown() override {
    GetObjectGroups().Clear();
    objects.clear();
    for (Entity* e : entities) e->Release();
    ForgetSensorClasses();
  }
  // An entity at `at` in group "crew" (or none), following an anchor there
  // (owners are placed by their attachment); its script object.
  ScriptRef Member(Float3 at, bool inGroup = true) {
    objects.push_back(fixture.AnchoredEntity(at, &entities));
    if (inGroup) GetObjectGroups().Add("crew", objects.back().Get());
    return objects.back();
  }
  ScriptRef NewSensor(const ClassRef& c) {
    ScriptRef out;
    fixture.vm.CreateObject(fixture.vm.ObjectAllocator(), c, &out);
    return out;
  }
  // The objects of a result array, in order.
  static std::vector<ScriptObject*> Objects(const ScriptValue& array) {
    std::vector<ScriptObject*> out;
    const ScriptArrayPayload* payload = GetScriptArray(ScriptRef(array.AsObject()));
    if (payload != nullptr)
      for (int32_t i = 0; i < payload->Count(); ++i) out.push_back(payload->At(i).AsObject());
    return out;
  }
  void Set(const ScriptRef& object, uint32_t hash, ScriptValue value) {
    fixture.vm.SetProperty(object.Get(), hash, &value);
  }
  // A cone of group "crew" around `owner` along `forward`.
  ScriptRef Cone(const ScriptRef& owner, const ScriptRef& forward, float halfAngle, float range) {
    ScriptRef cone = NewSensor(coneClass);
    Set(cone, 0x7fd87290u, ScriptValue::FromObject(owner.Get()));
    Set(cone, 0x3c3d4557u, ScriptValue::FromString("crew"));
    Set(cone, 0x14d14741u, ScriptValue::FromObject(forward.Get()));
    Set(cone, 0xe7793a91u, ScriptValue::FromFloat(halfAngle));
    Set(cone, 0x5a0c58fdu, ScriptValue::FromFloat(range));
    return cone;
  }
};

TEST_F(SensorTest, ProximityFindsMembersWithinTheRadiusNearestFirstTheOwnerIncluded) {
  ScriptRef owner = Member({0, 0, 0});
  ScriptRef far = Member({5, 0, 0});
  ScriptRef atRadius = Member({0, 0, 4});
  ScriptRef beyond = Member({0, 4.01f, 0});
  ScriptRef near = Member({1, 0, 0});
  Member({0.5f, 0, 0}, false);  // not in the group
  // Of the two classes only the proximity sensor's, with its script
  // member, is completed when its handler binds it.
  EXPECT_EQ(proximityClass->FinalizeCount(), 1);
  EXPECT_EQ(coneClass->FinalizeCount(), 0);
  ScriptRef sensor = NewSensor(proximityClass);
  ASSERT_NE(ProximitySensorOf(sensor.Get()), nullptr);
  Set(sensor, 0x7fd87290u, ScriptValue::FromObject(owner.Get()));
  Set(sensor, 0x3c3d4557u, ScriptValue::FromString("crew"));
  Set(sensor, 0x5a0c58fdu, ScriptValue::FromFloat(4));
  const ScriptValue found = fixture.Call(sensor.Get(), 0x6fdf366bu);
  EXPECT_EQ(Objects(found), (std::vector<ScriptObject*>{owner.Get(), near.Get(), atRadius.Get()}));
  (void)far;
  (void)beyond;
  // A member that died is passed by.
  fixture.vm.KillObject(near.Get());
  EXPECT_EQ(Objects(fixture.Call(sensor.Get(), 0x6fdf366bu)), (std::vector<ScriptObject*>{owner.Get(), atRadius.Get()}));
  // A group member with no entity behind it has no position: never found,
  // not even by a negative radius (which squares like its opposite).
  ScriptRef nowhere = fixture.Vector({0, 0, 0});
  GetObjectGroups().Add("crew", nowhere.Get());
  for (const float radius : {4.0f, -4.0f}) {
    Set(sensor, 0x5a0c58fdu, ScriptValue::FromFloat(radius));
    EXPECT_EQ(Objects(fixture.Call(sensor.Get(), 0x6fdf366bu)), (std::vector<ScriptObject*>{owner.Get(), atRadius.Get()}))
        << "radius " << radius;
  }
  // No owner, or an unknown group: nothing.
  Set(sensor, 0x3c3d4557u, ScriptValue::FromString("nobody"));
  EXPECT_TRUE(Objects(fixture.Call(sensor.Get(), 0x6fdf366bu)).empty());
}

// A list the gameplay components keep under a name answers before the
// object groups; a name the source does not know falls back to them.
std::vector<WeakRef> g_listed;
bool ListedSource(std::string_view name, std::vector<WeakRef>* out) {
  if (name != "scripted") return false;
  for (const WeakRef& r : g_listed) out->push_back(r);
  return true;
}

TEST_F(SensorTest, ANamedListOfTheGameplayComponentsIsSearchedFirst) {
  ScriptRef owner = Member({0, 0, 0});
  ScriptRef listed = Member({1, 0, 0}, false);
  g_listed.clear();
  AssignWeak(&g_listed.emplace_back(), listed.Get());
  const SensorGroupSource before = GetSensorGroupSource();
  SetSensorGroupSource(&ListedSource);
  ScriptRef sensor = NewSensor(proximityClass);
  Set(sensor, 0x7fd87290u, ScriptValue::FromObject(owner.Get()));
  Set(sensor, 0x3c3d4557u, ScriptValue::FromString("scripted"));
  Set(sensor, 0x5a0c58fdu, ScriptValue::FromFloat(4));
  EXPECT_EQ(Objects(fixture.Call(sensor.Get(), 0x6fdf366bu)), (std::vector<ScriptObject*>{listed.Get()}));
  Set(sensor, 0x3c3d4557u, ScriptValue::FromString("crew"));
  EXPECT_EQ(Objects(fixture.Call(sensor.Get(), 0x6fdf366bu)), (std::vector<ScriptObject*>{owner.Get()}));
  SetSensorGroupSource(before);
  g_listed.clear();
}

// The owner is where its attachment puts it, whatever its own matrix says;
// without an attachment it is nowhere.
TEST_F(SensorTest, TheOwnerIsPlacedByItsAttachment) {
  ScriptRef owner = Member({0, 0, 0}, false);
  ScriptRef near = Member({1, 0, 0});
  Member({9, 0, 0});
  Entity* ownerEntity = entities[0];
  ownerEntity->SetWorldMatrix(Matrix4::Translation({9, 0, 0}));
  ScriptRef sensor = NewSensor(proximityClass);
  ProximitySensor* p = ProximitySensorOf(sensor.Get());
  ASSERT_NE(p, nullptr);
  p->SetOwner(owner);
  p->SetGroup("crew");
  p->SetRadius(2);
  std::vector<WeakRef> found;
  p->Collect(&found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Get(), near.Get());
  ownerEntity->ClearParentAttachment();
  found.clear();
  p->Collect(&found);
  EXPECT_TRUE(found.empty()) << "no attachment, no position";
}

// A sensor's job reads where its owner is while the owner's link is
// replaced on the script thread: the job holds the link it evaluates, so a
// replaced link is never freed under it (a use after free or data race
// before; the sanitizer builds see it).
TEST_F(SensorTest, TheOwnersLinkMayBeReplacedWhileAJobPlacesTheOwner) {
  Entity* anchor = Entity::Create("anchor");
  anchor->SetWorldMatrix(Matrix4::Translation({3, 0, 0}));
  Entity* owner = Entity::Create("owner");
  entities.push_back(owner);
  entities.push_back(anchor);
  ScriptRef object = fixture.EntityObject(owner);
  ASSERT_TRUE(owner->AttachToEntity(anchor));
  std::atomic<bool> stop{false};
  std::atomic<int32_t> placed{0};
  std::thread job([&] {
    while (!stop.load()) {
      Float3 at;
      if (GetOwnerPosition(object.Get(), &at)) {
        EXPECT_EQ(at.x, 3.0f);
        placed.fetch_add(1);
      }
    }
  });
  for (int32_t i = 0; i < 20000; ++i) {
    if (i % 2 == 0) {
      owner->AttachToEntity(anchor);  // a new link; the old one is released
    } else {
      owner->ClearParentAttachment();
    }
  }
  owner->AttachToEntity(anchor);
  while (placed.load() == 0) std::this_thread::yield();
  stop.store(true);
  job.join();
  EXPECT_GT(placed.load(), 0);
}

TEST_F(SensorTest, TheConeFindsItsBoundaryButNeverTheOwnerAndEmptyShapesFindNothing) {
  ScriptRef owner = Member({0, 0, 0});
  ScriptRef ahead = Member({0, 0, 5});
  ScriptRef edge = Member({5, 0, 5});  // 45 degrees off the axis
  ScriptRef wide = Member({5, 0, 4});  // just outside
  ScriptRef behind = Member({0, 0, -2});
  ScriptRef far = Member({0, 0, 20});
  ScriptRef forward = fixture.Vector({0, 0, 2});
  ScriptRef cone = Cone(owner, forward, 45.001f, 10);
  EXPECT_EQ(Objects(fixture.Call(cone.Get(), 0x6fdf366bu)), (std::vector<ScriptObject*>{ahead.Get(), edge.Get()}));
  (void)wide;
  (void)behind;
  (void)far;
  struct Case {
    uint32_t hash;
    ScriptValue value;
  };
  ScriptRef zero = fixture.Vector({0, 0, 0});
  for (const Case& c : {Case{0xe7793a91u, ScriptValue::FromFloat(0)}, Case{0x5a0c58fdu, ScriptValue::FromFloat(-1)},
                        Case{0x14d14741u, ScriptValue::FromObject(zero.Get())}}) {
    ScriptRef sensor = Cone(owner, forward, 90, 10);
    Set(sensor, c.hash, c.value);
    EXPECT_TRUE(Objects(fixture.Call(sensor.Get(), 0x6fdf366bu)).empty()) << std::hex << c.hash;
  }
}

// An infinite half-angle made the cone's cosine no number, which let every
// member in range through; an infinite radius or range has no distance to
// sort by. The script is told and the sensor keeps the amount it had.
TEST_F(SensorTest, ASensorRefusesAnAmountThatIsNotFiniteAndKeepsItsOwn) {
  ScriptRef owner = Member({0, 0, 0});
  ScriptRef ahead = Member({0, 0, 5});
  Member({0, 0, -2});  // behind the cone
  Member({0, 0, 50});  // past both
  ScriptRef forward = fixture.Vector({0, 0, 1});
  ScriptRef cone = Cone(owner, forward, 30, 10);
  ScriptRef proximity = NewSensor(proximityClass);
  Set(proximity, 0x7fd87290u, ScriptValue::FromObject(owner.Get()));
  Set(proximity, 0x3c3d4557u, ScriptValue::FromString("crew"));
  Set(proximity, 0x5a0c58fdu, ScriptValue::FromFloat(6));
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    ScriptRef* sensor;
    uint32_t hash;
    float kept;
  };
  for (const Case& c : {Case{&cone, 0xe7793a91u, 30}, Case{&cone, 0x5a0c58fdu, 10}, Case{&proximity, 0x5a0c58fdu, 6}}) {
    for (const float bad : {inf, -inf, std::numeric_limits<float>::quiet_NaN()}) {
      ScriptValue value = ScriptValue::FromFloat(bad);
      EXPECT_TRUE(fixture.vm.SetProperty(c.sensor->Get(), c.hash, &value)) << std::hex << c.hash;
      ScriptValue read;
      fixture.vm.GetProperty(c.sensor->Get(), c.hash, &read);
      EXPECT_EQ(read.AsFloat(), c.kept) << std::hex << c.hash;
    }
  }
  EXPECT_EQ(Objects(fixture.Call(cone.Get(), 0x6fdf366bu)), (std::vector<ScriptObject*>{ahead.Get()}));
  EXPECT_EQ(Objects(fixture.Call(proximity.Get(), 0x6fdf366bu)).size(), 3u);  // the owner, ahead and behind
}

TEST_F(SensorTest, AnActivatedSensorRunsAndDeliversItsMembersOnTheScriptQueue) {
  ScriptRef owner = Member({0, 0, 0});
  ScriptRef near = Member({1, 0, 0});
  std::vector<std::vector<ScriptObject*>> deliveries;
  fixture.vm.ImplementMember(proximityClass->Scope(), kSensorResultsMemberHash,
                             [&](ScriptVm*, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
                               if (argc == 1) deliveries.push_back(Objects(argv[0]));
                               return false;
                             });
  ScriptRef sensor = NewSensor(proximityClass);
  Set(sensor, 0x7fd87290u, ScriptValue::FromObject(owner.Get()));
  Set(sensor, 0x3c3d4557u, ScriptValue::FromString("crew"));
  Set(sensor, 0x5a0c58fdu, ScriptValue::FromFloat(2));
  ProximitySensor* native = ProximitySensorOf(sensor.Get());
  fixture.Call(sensor.Get(), 0x52a66c0cu);
  EXPECT_TRUE(native->IsActive());
  // One run as a worker makes it: results wait for the script thread.
  native->Run();
  EXPECT_TRUE(deliveries.empty());
  fixture.vm.KillObject(near.Get());  // dies before the queue runs
  fixture.vm.EventQueue().Pump();
  ASSERT_EQ(deliveries.size(), 1u);
  EXPECT_EQ(deliveries[0], (std::vector<ScriptObject*>{owner.Get()}));
  // A sensor object that is gone gets nothing.
  native->AddRef();
  fixture.vm.KillObject(sensor.Get());
  native->Run();
  fixture.vm.EventQueue().Pump();
  EXPECT_EQ(deliveries.size(), 1u);
  GetFrameScheduler().ForgetIndexedNode(native);
  ProximitySensor::Release(native);
}

}  // namespace
}  // namespace engine
