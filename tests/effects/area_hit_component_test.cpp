// Moving area hits: flight, the first hit and its stand-off, stalls,
// leaving the world, and the class's members.
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "core/entity/entity.h"
#include "effects/gameplay/area_hit_component.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/gameplay_script_classes.h"
#include "engine/script/script_environment.h"
#include "platform/physics/physics_engine.h"
#include "platform/scriptvm/script_vm.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/hit_record.h"
#include "script/utility/query_filter.h"
#include "script/values/script_vector.h"

namespace engine::gameplay {
namespace {

// A shape that counts its queries and hits nothing.
class CountingShape final : public QueryShape {
 public:
  bool Test(const phx::QueryWorld&, const Float3&, const Matrix4&, const phx::QueryFilter&,
            phx::RayHit*) const override {
    ++tests;
    return false;
  }
  mutable int tests = 0;
};

// Each test drives one component directly: the script VM owns the object that holds it, the entity
// gives it a position, and the physics world is what its shape queries. Script events end in the
// counters of calls_, so a test steps the flight and then compares counts and positions.
class AreaHitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setter hands back the environment that was active, and TearDown needs it to undo this
    // line.
    previous_ = SetScriptEnvironment(&environment_);
    vector_ = vm_.CreateClass("AreaVector");
    SetScriptVectorCallbacks(vector_.Get());
    // Read before the next line replaces it; read afterwards, it would give the test's own class
    // and TearDown would restore the wrong one.
    previousVector_ = GetScriptVectorClass();
    SetScriptVectorClass(vector_.Get());
    hit_ = vm_.CreateClass("AreaHitRecord");
    script::LoadHitRecordClass(hit_.Get());
    filter_ = vm_.CreateClass("AreaFilter");
    script::LoadQueryFilterClass(filter_.Get());
    shapeClass_ = vm_.CreateClass("AreaShape");
    // Objects of this class need room for a native holder, because UseShape installs a query shape
    // in one.
    const ScriptSizeCallable size = [] { return NativeHolderSize; };
    const ScriptSizeCallable alignment = [] { return NativeHolderAlignment; };
    shapeClass_->SetCallbacks(&size, &alignment, nullptr);
    area_ = vm_.CreateClass("AreaHit");
    DefineGameplayClass(GameplayClass::AreaHitComponent, area_.Get());
    // The order here decides the index in calls_: 0 for target hits, 1 for area event B, 2 for
    // stalls. Reordering the hashes silently changes what the tests count.
    const uint32_t hashes[] = {AreaHitComponent::OnTargetHitHash, AreaHitComponent::OnAreaEventBHash,
                               AreaHitComponent::OnAreaEventDHash};
    for (int i = 0; i < 3; ++i) {
      // The index is captured by value because the handlers run long after the loop variable is
      // gone.
      vm_.ImplementMember(area_->Scope(), hashes[i], [this, i](ScriptVm*, ScriptObject*, int32_t, ScriptValue*,
                                                                ScriptValue*) {
        ++calls_[i];
        return false;
      });
    }
    vm_.CreateObject(vm_.ObjectAllocator(), area_, &object_);
    // A plain pointer into the native part of object_, valid while that reference is held.
    component_ = CountedNativeOf<AreaHitComponent>(object_.Get());
    ASSERT_NE(component_, nullptr);
    entity_ = Entity::Create("area");
    component_->SetEntity(entity_);
    script::NewQueryFilterObject(&component_->queryFilter);
  }
  void TearDown() override {
    component_ = nullptr;
    object_.Reset();
    shape_.Reset();
    vm_.EventQueue().Clear();
    // A failed assertion in SetUp still leads here, possibly before the entity was created, hence
    // the null check.
    if (entity_ != nullptr) entity_->Release();
    while (!world_.bodies.empty()) world_.RemoveBody(world_.bodies.back());
    GameplayClassSlot(GameplayClass::AreaHitComponent).Release();
    script::ForgetHitRecordClass();
    script::ForgetFilterClasses();
    SetScriptVectorClass(previousVector_);
    SetScriptEnvironment(previous_);
  }
  // Takes over the caller's reference. After the release, the script object held by shape_ and
  // areaObjectB keeps the shape alive, so a test that wants to look at the shape later must add a
  // reference of its own first.
  void UseShape(QueryShape* shape) {
    vm_.CreateObject(vm_.ObjectAllocator(), shapeClass_, &shape_);
    ASSERT_TRUE(InstallQueryShape(shape_.Get(), shape));
    QueryShape::Release(shape);
    component_->areaObjectB = shape_;
  }
  // Writes into the vector the component already holds instead of setting a property, so the
  // values reach the flight without the check a property write makes.
  void Fly(const Float3& velocity) { WriteScriptVector3(component_->areaVector, velocity); }
  // The queue is pumped once, after the last tick, so counters are meant to be read after Step
  // returns. With the default dt, Step(10) is one second of flight.
  void Step(int n, float dt = 0.1f) {
    for (int i = 0; i < n; ++i) component_->Tick(&query_, dt);
    vm_.EventQueue().Pump();
  }
  Float3 Where() const { return entity_->WorldMatrix().GetTranslation(); }
  // Returns the VM's error code, 0 for success. The old error is cleared first so that the code
  // belongs to this call.
  int32_t Call(uint32_t method, std::vector<ScriptValue> args, ScriptValue* result) {
    vm_.ClearError();
    vm_.InvokeByHash(object_.Get(), method, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data(),
                     result);
    return vm_.GetError().code;
  }

  // Members are destroyed in reverse order, so the VM must stay first: the environment and the
  // references below it go before it does. For the same reason world_ precedes query_, which
  // points to it.
  ScriptVm vm_;
  ScriptEnvironment environment_{&vm_};
  ScriptEnvironment* previous_ = nullptr;
  ClassRef vector_, hit_, filter_, shapeClass_, area_;
  ScriptClass* previousVector_ = nullptr;
  ScriptRef object_, shape_;
  AreaHitComponent* component_ = nullptr;
  Entity* entity_ = nullptr;
  phx::World world_{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query_{&world_};
  int calls_[3] = {};  // hits, area events B, stalls
};

TEST_F(AreaHitTest, AtRestItNeitherMovesNorQueries) {
  // Linked, it is in its entity's list and asks for the every-frame update.
  EXPECT_NE(entity_->Flags() & Entity::ComponentsNeedUpdate, 0u);
  auto* shape = new CountingShape();
  // Keeps the counter readable after UseShape has given up the first reference; released at the
  // end of the test.
  shape->AddRef();
  UseShape(shape);
  Step(3);
  EXPECT_EQ(shape->tests, 0);
  EXPECT_FLOAT_EQ(LengthSquared(Where()), 0.0f);
  Fly({1.0f, 0.0f, 0.0f});
  Step(1);
  EXPECT_EQ(shape->tests, 1);
  EXPECT_FLOAT_EQ(Where().x, 0.1f);
  QueryShape::Release(shape);
  component_->ReleaseEntity();
  EXPECT_EQ(entity_->Flags() & Entity::ComponentsNeedUpdate, 0u);
}

TEST_F(AreaHitTest, TheFirstHitStopsItAtTheStandOffOrAtThePreviousPositionWhenCloser) {
  // The surface nearest the start is at x = 5 - 1 = 4. Stand-off 0.25 stops the area at 3.75;
  // stand-off 2 would put it at 2, behind the 3 it had already reached, so it stays at 3.
  phx::AddStaticSphere(&world_, {5.0f, 0.0f, 0.0f}, 1.0f);
  UseShape(new RayQueryShape());
  struct Case {
    float standOff;
    float expectedX;
  };
  // Steps of 1.5 from 0: the fourth crosses the surface at 4 from 3 (at 4.5).
  for (const Case c : {Case{0.0f, 4.0f}, Case{0.25f, 3.75f}, Case{2.0f, 3.0f}}) {
    SCOPED_TRACE(c.standOff);
    entity_->SetWorldMatrix(Matrix4::Identity());
    // The case before left the component stopped, and without a reset it would not fly again.
    component_->Reset();
    component_->amountA = 100.0f;
    component_->amountC = c.standOff;
    calls_[0] = 0;
    Fly({15.0f, 0.0f, 0.0f});
    // Two steps reach x = 3, short of the surface; the next would end at 4.5 and so meets it.
    Step(2);
    EXPECT_EQ(calls_[0], 0);
    Step(1);
    EXPECT_EQ(calls_[0], 1);
    EXPECT_NEAR(Where().x, c.expectedX, 1e-4f);
    ScriptValue stopped;
    ASSERT_EQ(Call(0x8dfcc616u, {}, &stopped), 0);
    EXPECT_TRUE(stopped.AsBool());
    Step(2);
    EXPECT_EQ(calls_[0], 1) << "stopped: no more queries";
    EXPECT_NEAR(Where().x, c.expectedX, 1e-4f);
  }
  // A launch clears the stop until the component hits again.
  ScriptValue none;
  ASSERT_EQ(Call(0xbf802f6du, {ScriptValue::FromBool(true)}, &none), 0);
  ScriptValue stopped;
  ASSERT_EQ(Call(0x8dfcc616u, {}, &stopped), 0);
  EXPECT_FALSE(stopped.AsBool());
}

// The script's reset: the velocity back to the default vector, the filter
// forgets whom it passed by, the flight's state starts over; the settings
// (limits, distance limit, stand-off, flagA) stay.
TEST_F(AreaHitTest, ResetStartsTheFlightOverAndKeepsTheSettings) {
  Fly({1.0f, 2.0f, 3.0f});
  ScriptRef passedBy;
  // The filter ignores script objects; a vector serves here simply as one to be forgotten.
  NewScriptVector3({0.0f, 0.0f, 0.0f}, &passedBy);
  script::QueryFilter* filter = script::QueryFilterOf(component_->queryFilter);
  ASSERT_NE(filter, nullptr);
  filter->AddIgnored(passedBy);
  ASSERT_EQ(filter->ignored.size(), 1u);
  AreaHitComponent& a = *component_;
  // Fields the reset should change get values unlike their expected results, so one that is passed
  // over shows up below.
  a.flagA = 1;
  a.flagB = 1;
  a.flagC = 0;
  a.flagD = 1;
  a.flagE = 1;
  a.amountA = 7.0f;
  a.amountB = 5.0f;
  a.amountC = 0.5f;
  a.limitA = 2.0f;
  a.limitB = 3.0f;
  a.limitC = 4.0f;
  a.started = 1;
  a.start = {1.0f, 1.0f, 1.0f};

  ScriptValue none;
  ASSERT_EQ(Call(0x744b8f32u, {}, &none), 0);
  Float3 velocity;
  ASSERT_TRUE(ReadScriptVector3(a.areaVector, &velocity));
  EXPECT_EQ((std::vector<float>{velocity.x, velocity.y, velocity.z}),
            (std::vector<float>{DefaultVector3.x, DefaultVector3.y, DefaultVector3.z}));
  EXPECT_TRUE(filter->ignored.empty());
  // flagC is the one flag that goes up, from 0 to 1; flagA keeps its 1 as a setting.
  EXPECT_EQ((std::vector<int>{a.flagA, a.flagB, a.flagC, a.flagD, a.flagE, a.started}),
            (std::vector<int>{1, 0, 1, 0, 0, 0}));
  // amountB returns to 0 and limitC to -1, while the other four keep what was set above.
  EXPECT_EQ((std::vector<float>{a.amountA, a.amountB, a.amountC, a.limitA, a.limitB, a.limitC}),
            (std::vector<float>{7.0f, 0.0f, 0.5f, 2.0f, 3.0f, -1.0f}));
}

TEST_F(AreaHitTest, StallsAreReportedOnlyWithAStallDistance) {
  Fly({0.1f, 0.0f, 0.0f});
  component_->amountA = 100.0f;
  // The window in seconds. Ticks of 0.1 first pass 0.25 at 0.3, where the area has moved 0.03,
  // well under a stall distance of 1.
  component_->limitB = 0.25f;
  Step(10);
  EXPECT_EQ(calls_[2], 0) << "limitA below 0";
  component_->limitA = 0.0f;
  Step(10);
  EXPECT_EQ(calls_[2], 0) << "limitA 0";
  component_->limitA = 1.0f;
  Step(10);
  EXPECT_GE(calls_[2], 2) << "0.1 in a second is a stall every 0.3 s";
  // Moving farther than the stall distance within the window is no stall.
  calls_[2] = 0;
  // At this speed 0.3 seconds cover 15 units, and the whole second 50, still within the distance
  // limit of 100.
  Fly({50.0f, 0.0f, 0.0f});
  Step(10);
  EXPECT_EQ(calls_[2], 0);
}

TEST_F(AreaHitTest, LeavingTheWorldIsReportedOnceAndEndsTheUpdates) {
  // Puts the distance limit out of reach, so that the event can come from the world's edge alone.
  component_->amountA = 1e9f;
  // One unit inside the edge; the single step of 10 units ends 9 units outside.
  entity_->SetWorldMatrix(Matrix4::Translation({AreaWorldExtent - 1.0f, 0.0f, 0.0f}));
  Fly({100.0f, 0.0f, 0.0f});
  Step(1);
  EXPECT_EQ(calls_[1], 1);
  EXPECT_EQ(component_->flagB, 1);
  const Float3 at = Where();
  Step(3);
  EXPECT_EQ(calls_[1], 1);
  EXPECT_FLOAT_EQ(Where().x, at.x);
  // Past the distance limit the event comes with every update.
  component_->Reset();
  entity_->SetWorldMatrix(Matrix4::Identity());
  // The first step already covers 1 unit, twice the limit, so all three ticks report.
  component_->amountA = 0.5f;
  Fly({10.0f, 0.0f, 0.0f});
  calls_[1] = 0;
  Step(3);
  EXPECT_EQ(calls_[1], 3);
}

TEST_F(AreaHitTest, ANumberPropertyThatIsNotFiniteIsRefusedAndKept) {
  ScriptValue limit = ScriptValue::FromFloat(4.0f);
  // A good value goes in first, so that a refused write can be told from one that fell back to a
  // default.
  vm_.SetProperty(object_.Get(), 0x517abef3u, &limit);
  ASSERT_EQ(component_->limitA, 4.0f);
  for (float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity()}) {
    vm_.ClearError();
    ScriptValue in = ScriptValue::FromFloat(bad);
    vm_.SetProperty(object_.Get(), 0x517abef3u, &in);
    EXPECT_NE(vm_.GetError().code, 0) << bad;
    EXPECT_EQ(component_->limitA, 4.0f) << bad;
  }
  vm_.ClearError();
}

TEST_F(AreaHitTest, VectorsThatAreNotFiniteAreRefusedAndChangeNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  ScriptRef good;
  NewScriptVector3({1.0f, 2.0f, 3.0f}, &good);
  ScriptValue in = ScriptValue::FromObject(good.Get());
  vm_.SetProperty(object_.Get(), 0x935b9de7u, &in);
  ASSERT_EQ(component_->vectorA.y, 2.0f);
  // One bad component per case, each on a different axis, so a check that skips an axis fails.
  const Float3 cases[] = {{nan, 0, 0}, {0, inf, 0}, {0, 0, -inf}};
  for (const Float3& bad : cases) {
    // Set through the property: a script error, the acceleration kept.
    ScriptRef boxed;
    NewScriptVector3(bad, &boxed);
    ScriptValue value = ScriptValue::FromObject(boxed.Get());
    vm_.ClearError();
    vm_.SetProperty(object_.Get(), 0x935b9de7u, &value);
    EXPECT_NE(vm_.GetError().code, 0);
    EXPECT_EQ(component_->vectorA.y, 2.0f);
    // Written into the velocity the script holds: the area does not move.
    Fly(bad);
    // The acceleration kept from above is (1, 2, 3), and it must not move the area either while
    // the velocity is not finite.
    Step(1);
    EXPECT_TRUE(IsFinite(Where()));
    EXPECT_FLOAT_EQ(LengthSquared(Where()), 0.0f);
  }
  vm_.ClearError();
}

TEST_F(AreaHitTest, VectorPropertiesGiveANewObjectOnEveryRead) {
  ScriptValue v{ScriptValue::FromObject(nullptr)};
  ScriptRef boxed;
  NewScriptVector3({1.0f, 2.0f, 3.0f}, &boxed);
  ScriptValue in = ScriptValue::FromObject(boxed.Get());
  vm_.SetProperty(object_.Get(), 0x935b9de7u, &in);
  EXPECT_FLOAT_EQ(component_->vectorA.y, 2.0f);
  ScriptValue a, b;
  vm_.GetProperty(object_.Get(), 0x935b9de7u, &a);
  vm_.GetProperty(object_.Get(), 0x935b9de7u, &b);
  ASSERT_NE(a.AsObject(), nullptr);
  // Different objects with equal contents: a script that changes the vector it read does not
  // change what another read returned.
  EXPECT_NE(a.AsObject(), b.AsObject());
  Float3 fa, fb;
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(a.AsObject()), &fa));
  ASSERT_TRUE(ReadScriptVector3(ScriptRef(b.AsObject()), &fb));
  EXPECT_FLOAT_EQ(fa.z, fb.z);
  EXPECT_NE(Call(0x2ee7d507u, {}, &v), 0) << "SetActive takes one argument";
  EXPECT_EQ(Call(0x2ee7d507u, {ScriptValue::FromBool(false)}, &v), 0);
  // The refused call above has no effect to check; this one, with its argument, clears flagC.
  EXPECT_EQ(component_->flagC, 0);
}

}  // namespace
}  // namespace engine::gameplay
