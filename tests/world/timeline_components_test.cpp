#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <utility>

#include "core/entity/entity.h"
#include "core/groups/object_groups.h"
#include "core/jobs/frame_pacing.h"
#include "platform/physics/physics_engine.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "tests/core/entity_script_support.h"
#include "world/timeline/snapshot_timeline_module.h"
#include "world/timeline/support_demo.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"

namespace engine {
namespace {

constexpr uint32_t kGroundSnapClass = 0xb369ae45u;
constexpr uint32_t kHeightFieldClass = 0x92f1187fu;
constexpr uint32_t kHeightSourceClass = 0x2ab8d04cu;
constexpr uint32_t kEntityProperty = 0x9a5e2683u;

// The frame delta for one test, put back afterwards.
struct FrameDelta {
  explicit FrameDelta(float dt) : saved(FrameDeltaTime) { FrameDeltaTime = dt; }
  ~FrameDelta() { FrameDeltaTime = saved; }
  float saved;
};

class TimelineComponents : public ::testing::Test {
 protected:
  TimelineComponents() : world(phx::WorldDesc{}, phx::WorldVersion), query(&world) {
    EXPECT_TRUE(SnapshotTimelineModule::Init(nullptr));
    entity = Entity::Create("component owner");
  }
  ~TimelineComponents() override {
    objects.clear();
    entity->Release();
    SnapshotTimelineModule::Shutdown(nullptr);
    while (!world.bodies.empty()) world.RemoveBody(world.bodies.back());
  }
  ScriptRef Make(uint32_t hash) {
    ClassRef& c = classes[hash];
    if (!c) c = script.vm.CreateClass(FindTimelineClass(hash)->name);
    SnapshotTimelineModule::OnClassDeclared(hash, c.Get());
    ScriptRef out;
    NewScriptInstance(hash, &out);
    objects.push_back(out);
    return out;
  }
  template <class T>
  static T* NativeOf(const ScriptRef& object) {
    return dynamic_cast<T*>(CountedNativeOf<TimelineNative>(object.Get()));
  }
  // The entity's transform update as the components hear it.
  TransformChange Change(Matrix4* world, uint16_t suppress = 0) {
    return TransformChange{world, world, *world, suppress, TransformChangeVector, 1};
  }

  EntityScriptFixture script;
  phx::World world;
  phx::QueryWorld query;
  Entity* entity = nullptr;
  std::map<uint32_t, ClassRef> classes;
  std::vector<ScriptRef> objects;
};

TEST_F(TimelineComponents, BothComponentsTakeAndGiveTheirEntityThroughTheEntityProperty) {
  for (uint32_t hash : {kGroundSnapClass, kHeightFieldClass}) {
    SCOPED_TRACE(hash);
    ScriptRef object = Make(hash);
    auto* component = dynamic_cast<EntityComponent*>(CountedNativeOf<TimelineNative>(object.Get()));
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(component->Order(), hash == kGroundSnapClass ? 3 : 4);
    ScriptValue value;
    ASSERT_FALSE(script.vm.GetProperty(object.Get(), kEntityProperty, &value));
    EXPECT_EQ(value.AsObject(), nullptr) << "no entity yet";

    ScriptRef ref = script.EntityObject(entity);
    ScriptValue set = ScriptValue::FromObject(ref.Get());
    ASSERT_FALSE(script.vm.SetProperty(object.Get(), kEntityProperty, &set));
    EXPECT_EQ(component->GetEntity(), entity);
    EXPECT_EQ(entity->ComponentCount(), 1) << "listed while linked";
    ASSERT_FALSE(script.vm.GetProperty(object.Get(), kEntityProperty, &value));
    EXPECT_EQ(ResolveEntityObject(value.AsObject()), entity);

    ScriptValue none = ScriptValue::FromObject(nullptr);
    ASSERT_FALSE(script.vm.SetProperty(object.Get(), kEntityProperty, &none));
    EXPECT_EQ(component->GetEntity(), nullptr);
    EXPECT_EQ(entity->ComponentCount(), 0);
  }
}

TEST_F(TimelineComponents, GroundSnapMovesItsEntityOnATransformChangeUnlessSuppressedOrStill) {
  phx::AddStaticPlane(&world, {0, 0, 0}, {0, 1, 0});
  ScriptRef object = Make(kGroundSnapClass);
  GroundSnapComponent* snap = NativeOf<GroundSnapComponent>(object);
  ASSERT_NE(snap, nullptr);
  snap->SetEntity(entity);
  Matrix4 high = Matrix4::Translation({0, 5, 0});
  entity->SetWorldMatrix(high);

  {
    FrameDelta none(0.0f);
    TransformChange change = Change(&high);
    snap->OnTransformChangedIn(&change, &query);
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().y, 5.0f) << "no time step: nothing";
  }
  FrameDelta frame(0.1f);
  TransformChange suppressed = Change(&high, 1);
  snap->OnTransformChangedIn(&suppressed, &query);
  EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().y, 5.0f) << "a suppressed change is left alone";

  // 20 per second over 0.1 s: 2 down; a still entity gets the same again.
  for (int i = 0; i < 2; ++i) {
    Matrix4 world = high;
    TransformChange change = Change(&world);
    snap->OnTransformChangedIn(&change, &query);
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().y, 3.0f);
  }
  snap->Detach();
}

TEST_F(TimelineComponents, HeightFieldLiftsItsEntityOntoItsSourcesAndLeavesItAboveThem) {
  ScriptRef field = Make(kHeightFieldClass);
  HeightFieldComponent* component = NativeOf<HeightFieldComponent>(field);
  ASSERT_NE(component, nullptr);
  component->SetEntity(entity);
  // A source at height 2 whose profile objects are no curves: its bump is
  // flat at its origin's height.
  ScriptRef sourceObject = Make(kHeightSourceClass);
  HeightSource* source = NativeOf<HeightSource>(sourceObject);
  ASSERT_NE(source, nullptr);
  source->profileX = sourceObject;
  source->profileZ = sourceObject;
  const Matrix4 at = Matrix4::Translation({0, 2, 0});
  source->Step(&at);
  ScriptRef array;
  ASSERT_TRUE(NewScriptArray(&array, ScriptType::Object("HeightSource")));
  GetScriptArray(array)->PushBack(ScriptValue::FromObject(sourceObject.Get()));
  component->sources = array;

  FrameDelta frame(0.1f);
  struct Case {
    Float3 at;
    float y;
  };
  const Case cases[] = {{{1, 0, 1}, 2.0f}, {{1, 4, 1}, 4.0f}, {{8, 0, 0}, 0.0f}};
  for (const Case& c : cases) {
    Matrix4 world = Matrix4::Translation(c.at);
    entity->SetWorldMatrix(world);
    TransformChange change = Change(&world);
    component->OnTransformChanged(&change);
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().y, c.y) << c.at.x << " " << c.at.y;
    EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().x, c.at.x);
  }
  // Without sources the entity stays where it is.
  component->sources = ScriptRef();
  Matrix4 low = Matrix4::Translation({1, 0, 1});
  entity->SetWorldMatrix(low);
  TransformChange change = Change(&low);
  component->OnTransformChanged(&change);
  EXPECT_FLOAT_EQ(entity->WorldMatrix().GetTranslation().y, 0.0f);
  component->Detach();
  // The source's profiles are the source's own object: a cycle of counts
  // that nothing else would break.
  source->profileX = ScriptRef();
  source->profileZ = ScriptRef();
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(TimelineSupportDemo, TheProbeReportsTheVisibleBodyAndTheChannelEchoesItsValues) {
  const TimelineSupportDemoResult result = RunTimelineSupportDemo();
  EXPECT_EQ(result.probeReports, 1);
  EXPECT_EQ(result.probeFound, 3) << "the body behind is outside the cone, the far one is hidden";
  EXPECT_EQ(result.written.size(), 3u);
  EXPECT_EQ(result.echoed, result.written);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A script sets the cone and the counts on an object of the class and asks
// it: the answer is the cone's members, nearest first, thinned to the
// budget, with a new spread each run.
TEST_F(TimelineComponents, TheBudgetedQueryThinsWhatItsViewConeSeesForAScript) {
  std::vector<Entity*> entities;
  std::vector<ScriptRef> members;
  ScriptRef eye = script.AnchoredEntity({0, 0, 0}, &entities);
  for (int i = 1; i <= 5; ++i) {
    members.push_back(script.AnchoredEntity({0, 0, static_cast<float>(i)}, &entities));
    GetObjectGroups().Add("crew", members.back().Get());
  }
  GetObjectGroups().Add("crew", script.AnchoredEntity({0, 0, -3}, &entities).Get());  // behind: not seen
  GetObjectGroups().Add("crew", script.AnchoredEntity({0, 0, 11}, &entities).Get());  // beyond the range
  {
    ScriptRef query = Make(0x2b4793ecu);
    auto set = [&](uint32_t hash, ScriptValue value) { EXPECT_FALSE(script.vm.SetProperty(query.Get(), hash, &value)); };
    set(0x7fd87290u, ScriptValue::FromObject(eye.Get()));
    set(0x3c3d4557u, ScriptValue::FromString("crew"));
    set(0x14d14741u, ScriptValue::FromObject(script.Vector({0, 0, 1}).Get()));
    set(0xe7793a91u, ScriptValue::FromFloat(30.0f));
    set(0x5a0c58fdu, ScriptValue::FromFloat(10.0f));
    set(0xbcc9bcfau, ScriptValue::FromInt(1));
    set(0x8f148d5eu, ScriptValue::FromInt(2));
    ScriptValue half;
    ASSERT_FALSE(script.vm.GetProperty(query.Get(), 0xe7793a91u, &half));
    EXPECT_EQ(half.AsFloat(), 30.0f);
    auto ask = [&] {
      std::vector<ScriptObject*> out;
      const ScriptValue found = script.Call(query.Get(), 0x6fdf366bu);
      const ScriptArrayPayload* array = GetScriptArray(ScriptRef(found.AsObject()));
      if (array != nullptr)
        for (int32_t i = 0; i < array->Count(); ++i) out.push_back(array->At(i).AsObject());
      return out;
    };
    // 5 in the cone, a budget of 1 + 2: the first, then every second of
    // the rest by the run's parity.
    EXPECT_EQ(ask(), (std::vector<ScriptObject*>{members[0].Get(), members[1].Get(), members[3].Get()}));
    EXPECT_EQ(ask(), (std::vector<ScriptObject*>{members[0].Get(), members[2].Get(), members[4].Get()}));
    // A result it keeps beyond the spread stays in order.
    BudgetedSceneQuery* native = NativeOf<BudgetedSceneQuery>(query);
    ASSERT_NE(native, nullptr);
    native->priorityObjects.push_back(members[4].Get());
    EXPECT_EQ(ask(), (std::vector<ScriptObject*>{members[0].Get(), members[1].Get(), members[3].Get(), members[4].Get()}));
    // Counts at the top of the int range keep everything the cone sees.
    set(0xbcc9bcfau, ScriptValue::FromInt(INT32_MAX));
    set(0x8f148d5eu, ScriptValue::FromInt(INT32_MAX));
    EXPECT_EQ(ask().size(), members.size());
    set(0x5a0c58fdu, ScriptValue::FromFloat(0.0f));
    EXPECT_TRUE(ask().empty()) << "no range: no members";
    objects.clear();  // the query's references go before the entities
  }
  GetObjectGroups().Clear();
  members.clear();
  eye = ScriptRef();
  for (Entity* e : entities) e->Release();
}

// Tuning a script gives the components: amounts that are no finite number
// are refused (the field keeps its value), and finite ones that would make
// the steps grow or overflow leave every result a number.
TEST_F(TimelineComponents, TuningKeepsEveryStepANumber) {
  constexpr uint32_t kTurnRateClass = 0x5050b5afu;
  struct Refusal {
    uint32_t cls;
    uint32_t property;
    float start;
  };
  const Refusal refusals[] = {{kGroundSnapClass, 0xa8b87b25u, 1.0f},   {kGroundSnapClass, 0xcb86dcacu, 1000.0f},
                              {kGroundSnapClass, 0x27e473f4u, 20.0f},  {kTurnRateClass, 0x35b05263u, 6.0f},
                              {kTurnRateClass, 0x37a80101u, 0.3f},     {kHeightSourceClass, 0xf30ac1deu, 10.0f},
                              {kHeightSourceClass, 0x5a870f48u, 0.0f}, {kHeightSourceClass, 0x32645485u, 0.5f}};
  for (const Refusal& r : refusals) {
    ScriptRef object = Make(r.cls);
    for (float bad : {INFINITY, -INFINITY, NAN}) {
      ScriptValue set = ScriptValue::FromFloat(bad);
      EXPECT_TRUE(script.vm.SetProperty(object.Get(), r.property, &set)) << std::hex << r.property;
      script.vm.ClearError();
      ScriptValue v;
      ASSERT_FALSE(script.vm.GetProperty(object.Get(), r.property, &v));
      EXPECT_EQ(v.AsFloat(), r.start) << std::hex << r.property;
    }
  }

  // A smoothing weight of 10 and a negative rate limit: the turn rate
  // stays within the limit's size over a long turn.
  ScriptRef trackerObject = Make(kTurnRateClass);
  TurnRateTracker* tracker = NativeOf<TurnRateTracker>(trackerObject);
  ASSERT_NE(tracker, nullptr);
  for (auto [property, value] : {std::pair{0x37a80101u, 10.0f}, std::pair{0x35b05263u, -1.0f}}) {
    ScriptValue set = ScriptValue::FromFloat(value);
    ASSERT_FALSE(script.vm.SetProperty(trackerObject.Get(), property, &set));
  }
  tracker->lastPosition = {2, 0, 0};
  tracker->lastSample = {2, 0, 0};
  tracker->lastDirection = {0, 0, 1};
  for (int i = 1; i <= 200; ++i) {
    const float a = 0.2f * static_cast<float>(i);
    tracker->Step({2.0f * std::cos(a), 0, 2.0f * std::sin(a)}, 0.1f);
    ASSERT_TRUE(std::isfinite(tracker->turnRate)) << i;
    ASSERT_LE(std::fabs(tracker->turnRate), 1.0f) << i;
  }

  // A height source's strength with a weight of 5 stays between where it
  // was and its target.
  ScriptRef sourceObject = Make(kHeightSourceClass);
  HeightSource* source = NativeOf<HeightSource>(sourceObject);
  ASSERT_NE(source, nullptr);
  for (auto [property, value] : {std::pair{0x32645485u, 5.0f}, std::pair{0x5a870f48u, 2.0f}}) {
    ScriptValue set = ScriptValue::FromFloat(value);
    ASSERT_FALSE(script.vm.SetProperty(sourceObject.Get(), property, &set));
  }
  const Matrix4 at = Matrix4::Identity();
  for (int i = 0; i < 100; ++i) {
    source->Step(&at);
    ASSERT_GE(source->strength, 0.0f) << i;
    ASSERT_LE(source->strength, 2.0f) << i;
  }

  // A bump past the float's range (profile curves a script filled with
  // huge values) raises nothing: a height field's point stays a number.
  source->profileX = sourceObject;
  source->profileZ = sourceObject;
  Float3 p{1, 0.5f, 1};
  source->Raise(&p, [](const ScriptRef&, float) { return 1e30f; });
  EXPECT_EQ(p.y, 0.5f);
  source->profileX = ScriptRef();
  source->profileZ = ScriptRef();
}

}  // namespace
}  // namespace engine
