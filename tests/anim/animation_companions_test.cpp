#include "anim/animation_companions.h"
#include "core/jobs/job_node.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "anim/companion_constants.h"
#include "anim/parameter_handles.h"
#include "core/entity/attachment_constants.h"
#include "core/entity/entity.h"
#include "core/entity/entity_classes.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/object_list_job.h"
#include "core/motion/approach_controllers.h"
#include "core/objects/models/model_object.h"
#include "engine/random.h"
#include "platform/physics/triangle_query.h"
#include "script/curves/curve.h"
#include "script/jobbindings/approach_classes.h"
#include "script/jobbindings/native_class.h"
#include "script/utility/scene_queries.h"
#include "scripted_component_support.h"

namespace engine {
namespace {

using animtest::Node;
using animtest::ScriptedAnimWorld;
using animtest::StandardDefinition;

constexpr uint32_t AimClass = 0x2554ca8fu;
constexpr uint32_t FloatHandleClass = 0x93292f39u;
constexpr uint32_t LocomotionClass = 0xe1c644dcu;
constexpr uint32_t InputDriverClass = 0x2cb96d73u;
constexpr uint32_t DirectionDriverClass = 0x35121500u;
constexpr uint32_t StallClass = 0x0a854a53u;
constexpr uint32_t ProbeClass = 0xc8f05c79u;
constexpr uint32_t ArmClass = 0x574637beu;

Matrix4 At(const Float3& p) { return Matrix4::Translation(p); }

class CompanionsTest : public ScriptedAnimWorld {
 protected:
  void SetUp() override {
    ScriptedAnimWorld::SetUp();
    AnimationDefinitionDesc d = StandardDefinition();
    d.nodes.push_back(Node(companion::kAimYawName, FloatParameterCode, ParameterNodeFlag));
    d.nodes.push_back(Node(companion::kAimPitchName, FloatParameterCode, ParameterNodeFlag));
    d.nodes.push_back(Node(companion::kAimTargetName, VectorParameterCode, ParameterNodeFlag));
    d.nodes.push_back(Node("heading", FloatParameterCode, ParameterNodeFlag));
    WriteAsset("walker", d);
    entityClass_ = vm_.CreateClass("EntityRef");
    RegisterEntityRefClass(entityClass_.Get());
    modelClass_ = vm_.CreateClass("ModelObject");
    RegisterModelObjectScriptClass(modelClass_.Get());
    Build(0x4334849fu);
    component_ = MakeComponent(&componentObject_, "walker");
    ASSERT_NE(component_, nullptr);
    ASSERT_NE(component_->instance, nullptr);
    // The component's model as a model object.
    part_.model = component_->GetModelInstance();
    vm_.CreateObject(vm_.ObjectAllocator(), modelClass_, &modelObject_);
    ASSERT_TRUE(native_class_detail::InstallWeakHolder(modelObject_.Get(), &part_, part_.WeakBlockSlot()));
  }
  void TearDown() override {
    DestroyAnimationUpdaters();
    part_.model = nullptr;
    modelObject_.Reset();
    ScriptedAnimWorld::TearDown();
  }
  // An entity reference to a new entity placed at `m` through a fixed link.
  ScriptRef PlacedEntity(const Matrix4& m) {
    Entity* e = Entity::Create("placed");
    entities_.push_back(e);
    TransformAttachment* link = NewFixedAttachment(m);
    e->Attach(link, true);
    TransformAttachment::Release(link);
    ScriptRef out;
    NewEntityScriptObject(e, &out);
    objects_.push_back(out);
    return out;
  }
  template <class T>
  T* Native(const ScriptRef& object) {
    return dynamic_cast<T*>(GetAnimationNativeObject(object));
  }
  float Parameter(const char* name) {
    ParameterRef ref;
    ref.SetName(name);
    return component_->instance->GetFloatParameter(&ref);
  }
  ScriptRef Handle(const char* name) {
    ScriptRef h = New(FloatHandleClass);
    FloatParameterHandle* native = FloatHandleOfObject(h);
    native->SetComponent(componentObject_);
    native->SetName(name);
    return h;
  }

  ClassRef entityClass_;
  ClassRef modelClass_;
  ScriptRef componentObject_;
  AnimationComponent* component_ = nullptr;
  ModelObject part_;
  ScriptRef modelObject_;
};

class AimTest : public CompanionsTest {
 protected:
  void SetUp() override {
    CompanionsTest::SetUp();
    Build(AimClass, {AimConstraint::AimedMember});
    object_ = New(AimClass);
    aim_ = Native<AimConstraint>(object_);
    ASSERT_NE(aim_, nullptr);
    aim_->SetComponent(componentObject_);
    aim_->SetModel(modelObject_);
    aim_->aimEntity = PlacedEntity(At({0, 1, 0}));
    aim_->supportEntity = PlacedEntity(At({0, 0, 0}));
    aim_->baseEntity = PlacedEntity(At({0, 0, 0}));
    aim_->aimTolerance = 0.1f;
  }
  void Change(const Matrix4& owner) {
    TransformChange change{};
    change.newWorld = &owner;
    aim_->OnTransformChanged(&change);
  }
  int32_t AimedPosts() {
    int32_t n = 0;
    for (const auto& e : Pump()) n += e.member == AimConstraint::AimedMember ? 1 : 0;
    return n;
  }
  ScriptRef object_;
  AimConstraint* aim_ = nullptr;
};

TEST_F(AimTest, AimsAtTheOwnerWithoutTargetAndPostsOncePerRise) {
  // No target: the owner's own position, straight ahead of the aiming entity.
  Change(At({0, 1, 10}));
  EXPECT_TRUE(aim_->aimed);
  EXPECT_NEAR(Parameter(companion::kAimYawName), 0.0f, 1e-5f);
  EXPECT_NEAR(Parameter(companion::kAimPitchName), 0.0f, 1e-5f);
  Change(At({0, 1, 10}));
  EXPECT_EQ(AimedPosts(), 1) << "two changes inside the tolerance post once";
  // Off to the side: the yaw follows, the latch drops; back again posts again.
  Change(At({10, 1, 0}));
  EXPECT_FALSE(aim_->aimed);
  EXPECT_NEAR(std::fabs(Parameter(companion::kAimYawName)), 1.5707963f, 1e-4f);
  Float3 dir = component_->aimDirection.Load();
  EXPECT_NEAR(dir.x, 1.0f, 1e-5f);
  Change(At({0, 1, 10}));
  EXPECT_EQ(AimedPosts(), 1);
  EXPECT_EQ(aim_->aimedPosts, 2);

  // A target entity wins over the owner.
  aim_->targetEntity = PlacedEntity(At({0, 11, 0}));
  Change(At({0, 1, 10}));
  EXPECT_NEAR(Parameter(companion::kAimPitchName), companion::kPitchBias, 1e-4f);
  EXPECT_FALSE(aim_->aimed);
}

// The constraint's own entity tells it of its moves. The yaw direction is
// the target's forward row when asked; a target straight above the base
// still writes the yaw (0: no angle about the up axis) and leaves the
// component's aim direction as the near-zero horizontal part.
TEST_F(AimTest, TheOwnEntitysMovesSetTheYawFromTheForwardRowOrTheTarget) {
  ASSERT_TRUE(aim_->entityPart.CreateEntity("aimer"));
  Entity* own = aim_->entityPart.GetEntity();
  ASSERT_NE(own, nullptr);
  Matrix4 facingX = At({0, 1, 10});
  facingX.m[0][0] = 0;
  facingX.m[0][2] = -1;
  facingX.m[2][0] = 1;
  facingX.m[2][2] = 0;
  struct Case {
    bool useTargetForward;
    Matrix4 target;
    float yaw;
    Float3 aimDirection;
  };
  const Case cases[] = {
      {true, facingX, 1.5707963f, {1, 0, 0}},
      {false, facingX, 0.0f, {0, 0, 1}},
      {false, At({0, 10, 0}), 0.0f, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "forward " << c.useTargetForward << " target y " << c.target.m[3][1]);
    aim_->useTargetForward = c.useTargetForward;
    aim_->targetEntity = PlacedEntity(c.target);
    ParameterRef yaw;
    yaw.SetName(companion::kAimYawName);
    component_->instance->SetFloatParameter(&yaw, 9.0f);
    own->SetWorldMatrix(Matrix4());
    own->UpdateTransform();
    EXPECT_NEAR(std::fabs(Parameter(companion::kAimYawName)), c.yaw, 1e-5f);
    const Float3 dir = component_->aimDirection.Load();
    EXPECT_NEAR(dir.x, c.aimDirection.x, 1e-5f);
    EXPECT_NEAR(dir.y, 0.0f, 1e-6f);
    EXPECT_NEAR(dir.z, c.aimDirection.z, 1e-5f);
  }
  aim_->entityPart.Detach();
}

// The script's new entity for the constraint takes its part out of the old
// entity's list, which another holder keeps alive.
TEST_F(AimTest, ANewEntityByNameLeavesTheOldEntitysList) {
  Entity* old = Entity::Create("kept");
  entities_.push_back(old);
  aim_->entityPart.SetEntity(old);
  ASSERT_EQ(old->ComponentCount(), 1);
  ScriptValue name = ScriptValue::FromString("aimer");
  ScriptValue none;
  EXPECT_TRUE(vm_.InvokeByHash(object_.Get(), 0xa880d0d3u, 1, &name, &none));
  EXPECT_EQ(old->ComponentCount(), 0);
  Entity* created = aim_->entityPart.GetEntity();
  ASSERT_NE(created, nullptr);
  ASSERT_NE(created, old);
  ASSERT_EQ(created->ComponentCount(), 1);
  EXPECT_EQ(created->ComponentAt(0), &aim_->entityPart);
  aim_->entityPart.Detach();
}

TEST_F(AimTest, ZeroToleranceAndMissingEntitiesNeverAim) {
  aim_->aimTolerance = 0.0f;
  Change(At({0, 1, 10}));
  EXPECT_FALSE(aim_->aimed);
  aim_->aimTolerance = 0.1f;
  // Without support entity nothing is written and the latch stays down.
  aim_->supportEntity.Reset();
  Change(At({10, 1, 0}));
  EXPECT_FALSE(aim_->aimed);
  EXPECT_EQ(Parameter(companion::kAimYawName), 0.0f);
  EXPECT_EQ(AimedPosts(), 0);
}

TEST_F(AimTest, EnablingWithoutComponentStoresTheFlagOnly) {
  ScriptRef other = New(AimClass);
  AimConstraint* aim = Native<AimConstraint>(other);
  aim->SetEnabled(true);
  EXPECT_TRUE(aim->enabled);
  EXPECT_FALSE(aim->registered);
  aim->SetComponent(componentObject_);
  EXPECT_TRUE(aim->registered);
  EXPECT_TRUE(component_->poseDeferredByConstraint);
  aim->SetEnabled(false);
  EXPECT_FALSE(aim->registered);
  EXPECT_FALSE(component_->poseDeferredByConstraint);

  // An enabled constraint that goes gives the component its pose back.
  aim->SetEnabled(true);
  EXPECT_TRUE(component_->poseDeferredByConstraint);
  objects_.erase(std::remove(objects_.begin(), objects_.end(), other), objects_.end());
  other.Reset();
  if (ObjectListJob* job = GetAnimationUpdater(AnimationUpdaterKind::Aim)) job->ApplyPending();
  EXPECT_FALSE(component_->poseDeferredByConstraint);
}

// A pose the constraint finishes for its component tells the model, and
// nothing when the component did not defer its pose this frame.
TEST_F(AimTest, ADeferredPoseTellsTheModel) {
  ScriptRef other = New(AimClass);
  AimConstraint* aim = Native<AimConstraint>(other);
  aim->SetComponent(componentObject_);
  ModelInstance* model = component_->GetModelInstance();
  ASSERT_NE(model, nullptr);
  const int32_t before = model->poseChanges;
  component_->poseDeferredThisFrame = false;
  aim->RunDeferredPose();
  EXPECT_EQ(model->poseChanges, before);
  component_->poseDeferredThisFrame = true;
  aim->RunDeferredPose();
  EXPECT_EQ(model->poseChanges, before + 1);
  EXPECT_FALSE(model->poseAfterMove);
  EXPECT_NE(model->flags & ModelInstance::PosedFlag, 0u);
  component_->poseDeferredThisFrame = false;
}

// The component's own step answers whether a constraint defers its pose
// when it has none to finish, and finishes one (telling the model) when
// the advance step left it.
TEST_F(AimTest, TheComponentFinishesOnlyAPoseLeftThisFrame) {
  ModelInstance* model = component_->GetModelInstance();
  ASSERT_NE(model, nullptr);
  const int32_t before = model->poseChanges;
  component_->poseDeferredThisFrame = false;
  for (const bool deferredByConstraint : {false, true}) {
    component_->poseDeferredByConstraint = deferredByConstraint;
    EXPECT_EQ(component_->RunDeferredPose(), deferredByConstraint);
  }
  EXPECT_EQ(model->poseChanges, before);
  component_->poseDeferredByConstraint = false;
  component_->poseDeferredThisFrame = true;
  EXPECT_TRUE(component_->RunDeferredPose());
  EXPECT_EQ(model->poseChanges, before + 1);
  component_->poseDeferredThisFrame = false;
}

class DriverTest : public CompanionsTest {};

TEST_F(DriverTest, LocomotionSmoothsSpeedAndUnwrapsHeading) {
  Build(FloatHandleClass);
  Build(LocomotionClass);
  ScriptRef object = New(LocomotionClass);
  auto* driver = Native<LocomotionDriver>(object);
  ASSERT_NE(driver, nullptr);
  driver->SetModel(modelObject_);
  EXPECT_FALSE(driver->Step(nullptr)) << "no handles";
  EXPECT_FALSE(TakeError()) << "from the job only a log record";
  driver->speedHandle = Handle("speed");
  driver->headingHandle = Handle("heading");
  ModelInstance* mi = component_->GetModelInstance();

  // Below the minimum: speed and heading 0.
  driver->minSpeed = 0.5f;
  mi->SetVelocity({0.2f, 0.0f, 0.0f});
  EXPECT_TRUE(driver->Step(nullptr));
  EXPECT_EQ(Parameter("speed"), 0.0f);
  EXPECT_EQ(Parameter("heading"), 0.0f);

  // Rate limit 0: every change blends.
  driver->minSpeed = 0.0f;
  driver->speedBlend = 0.5f;
  driver->headingBlend = 1.0f;
  mi->SetVelocity({0.0f, 0.0f, 4.0f});
  EXPECT_TRUE(driver->Step(nullptr));
  EXPECT_FLOAT_EQ(Parameter("speed"), 2.0f);
  // A large limit follows exactly.
  driver->speedRateLimit = 1000.0f;
  EXPECT_TRUE(driver->Step(nullptr));
  EXPECT_FLOAT_EQ(Parameter("speed"), 4.0f);

  // Just below the half turn, then just past it: unwrapped next to the
  // previous value, the half blend stays near the back, not the front.
  FloatHandleOfObject(driver->headingHandle)->SetValue(3.1f);
  mi->SetVelocity({-0.05f, 0.0f, -1.0f});
  driver->headingBlend = 0.5f;
  EXPECT_TRUE(driver->Step(nullptr));
  EXPECT_GT(std::fabs(Parameter("heading")), 3.0f);
}

// The direction driver writes the script's speed and the signed turn from
// the model's forward to the direction; the look target only with a bound
// component. A missing direction or model writes nothing.
TEST_F(DriverTest, DirectionDriverWritesSpeedTurnAndTheLookTarget) {
  Build(FloatHandleClass);
  Build(DirectionDriverClass);
  ScriptRef object = New(DirectionDriverClass);
  auto* driver = Native<DirectionDriver>(object);
  ASSERT_NE(driver, nullptr);
  driver->speedHandle = Handle("speed");
  driver->turnHandle = Handle("heading");
  ModelInstance* mi = component_->GetModelInstance();
  const Float3 forward = mi->GetNodeDirection();
  const Float3 up{mi->WorldMatrix().m[1][0], mi->WorldMatrix().m[1][1], mi->WorldMatrix().m[1][2]};
  const Float3 side = Normalize(Cross(forward, up));
  EXPECT_FALSE(driver->Drive(Vector(side), 2.0f));
  EXPECT_TRUE(TakeError()) << "no model";
  driver->SetModel(modelObject_);
  EXPECT_FALSE(driver->Drive(ScriptRef(), 2.0f));
  EXPECT_TRUE(TakeError()) << "no direction";
  EXPECT_EQ(Parameter("speed"), 0.0f);

  // Unbound: the parameters are written, the look target is not.
  component_->lookTarget = Float3{9.0f, 9.0f, 9.0f};
  ScriptValue args[2] = {ScriptValue::FromObject(Vector(side).Get()), ScriptValue::FromFloat(2.0f)};
  ScriptValue none;
  EXPECT_TRUE(vm_.InvokeByHash(object.Get(), 0xc344ba9cu, 2, args, &none));
  EXPECT_FALSE(TakeError());
  EXPECT_FLOAT_EQ(Parameter("speed"), 2.0f);
  const float turn = Parameter("heading");
  // Measured from the forward to the direction, right-handed about up: a
  // quarter turn the negative way to forward x up.
  EXPECT_NEAR(turn, -1.5707963f, 1e-5f);
  EXPECT_EQ(component_->lookTarget.Load().x, 9.0f);

  // Bound: the other side turns the other way; straight ahead does not turn.
  driver->SetComponent(componentObject_);
  EXPECT_TRUE(driver->Drive(Vector(side * -1.0f), 1.0f));
  EXPECT_NEAR(Parameter("heading"), -turn, 1e-5f);
  EXPECT_NEAR(component_->lookTarget.Load().x, -side.x, 1e-6f);
  EXPECT_NEAR(component_->lookTarget.Load().z, -side.z, 1e-6f);
  EXPECT_TRUE(driver->Drive(Vector(forward), 1.0f));
  EXPECT_NEAR(Parameter("heading"), 0.0f, 1e-5f);
}

// Binding a model keeps where it stands; the update measures along the zero
// direction, so it neither counts, moves its start nor posts.
TEST_F(DriverTest, TheStallDetectorStartsAtTheModelAndNeverCounts) {
  Build(StallClass, {StallDetector::StalledMember});
  ScriptRef object = New(StallClass);
  auto* detector = Native<StallDetector>(object);
  ASSERT_NE(detector, nullptr);
  ModelInstance* mi = component_->GetModelInstance();
  detector->lastPosition = Float3{7.0f, 7.0f, 7.0f};
  detector->SetModel(modelObject_);
  const Float3 start = mi->GetNodePosition();
  EXPECT_EQ(detector->lastPosition.x, start.x);
  EXPECT_EQ(detector->lastPosition.y, start.y);
  EXPECT_EQ(detector->lastPosition.z, start.z);
  detector->lastPosition = Float3{-4.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < 12; ++i) detector->Step();
  EXPECT_EQ(detector->sampleCount, 0);
  EXPECT_EQ(detector->displacementSum, 0.0f);
  EXPECT_EQ(detector->lastPosition.x, -4.0f);
  EXPECT_TRUE(Pump().empty());
}

TEST_F(DriverTest, InputDriverFallsBackOnDegenerateInputs) {
  Build(FloatHandleClass);
  Build(InputDriverClass);
  ScriptRef object = New(InputDriverClass);
  auto* driver = Native<InputDirectionDriver>(object);
  driver->speedHandle = Handle("speed");
  EXPECT_FALSE(driver->Drive(ScriptRef(), ScriptRef()));
  EXPECT_TRUE(TakeError()) << "no model";
  driver->SetModel(modelObject_);
  driver->SetComponent(componentObject_);
  EXPECT_TRUE(driver->Drive(ScriptRef(), ScriptRef()));
  EXPECT_EQ(Parameter("speed"), 0.0f) << "null input";
  // A reference along up falls back to forward: input y drives x.
  EXPECT_TRUE(driver->Drive(Vector({0, 3, 0}), Vector({0, 1, 0})));
  EXPECT_FLOAT_EQ(Parameter("speed"), 3.0f);
  EXPECT_NEAR(component_->lookTarget.Load().x, 3.0f, 1e-5f);
}

class ProbeTest : public CompanionsTest {
 protected:
  void TearDown() override {
    if (mesh_ != 0) phx::RemoveTriangleMesh(mesh_);
    CompanionsTest::TearDown();
  }
  // A probe of the script class writing the "speed" parameter, with a
  // smoother and its subject and surface at the origin.
  SurfaceProbe* PlacedProbe(ScriptRef* object, uint32_t member) {
    Build(FloatHandleClass);
    Build(ProbeClass, {member});
    *object = New(ProbeClass);
    auto* probe = Native<SurfaceProbe>(*object);
    if (probe == nullptr) return nullptr;
    probe->parameter = Handle("speed");
    ClassRef scalar = vm_.CreateClass("ScalarApproach");
    if (!DefineApproachClass(ScalarApproachClassHash, scalar.Get())) return nullptr;
    vm_.CreateObject(vm_.ObjectAllocator(), scalar, &probe->smoother);
    probe->subject = PlacedEntity(At({0, 0, 0}));
    probe->surface = PlacedEntity(At({0, 0, 0}));
    return probe;
  }
  uint32_t mesh_ = 0;
};

TEST_F(ProbeTest, TrianglesInTheSlabAreMeasured) {
  SurfaceProbe probe;
  probe.reach = 2.0f;
  // A step top at y 0.5 from z 0.5 to 2 across x -1..1, and a triangle that
  // touches x = 0 at one vertex only.
  const float v[] = {-1, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1, 0.5f, 2, 0, 0.2f, 1, -1, 0.2f, 1, -1, 0.2f, 1.5f};
  const uint32_t idx[] = {0, 1, 2, 3, 4, 5};
  mesh_ = phx::AddTriangleMesh(v, 6, idx, 2);
  ASSERT_NE(mesh_, 0u);
  phx::TriangleEntry entries[4];
  const float point[3] = {0, 0, 1};
  const int32_t n = phx::QueryTriangles(point, 2.0f, 10, entries, 4);
  ASSERT_EQ(n, 2);
  float top = probe.minHeight, minDist = probe.reach, maxDist = 0, res = 0;
  EXPECT_TRUE(probe.TestTriangles(entries, 1, 0.0f, Matrix4::Identity(), &top, &minDist, &maxDist, &res));
  EXPECT_FLOAT_EQ(top, 0.5f);
  EXPECT_FLOAT_EQ(res, 0.5f);
  EXPECT_GT(maxDist, minDist);
  top = probe.minHeight;
  EXPECT_FALSE(probe.TestTriangles(entries + 1, 1, 0.0f, Matrix4::Identity(), &top, &minDist, &maxDist, &res))
      << "touching the plane at one vertex";
  // An index outside the vertices is refused.
  const uint32_t bad[] = {0, 1, 9};
  EXPECT_EQ(phx::AddTriangleMesh(v, 3, bad, 1), 0u);
}

TEST_F(ProbeTest, UpdateWritesRestWithoutSubjectAndPostsMisses) {
  Build(FloatHandleClass);
  Build(ProbeClass, {SurfaceProbe::MissMember});
  ScriptRef object = New(ProbeClass);
  auto* probe = Native<SurfaceProbe>(object);
  ASSERT_NE(probe, nullptr);
  probe->Update();  // no handle: nothing
  probe->parameter = Handle("speed");
  probe->restValue = 0.4f;
  probe->Update();
  EXPECT_FLOAT_EQ(Parameter("speed"), 0.5f) << "valueOffset + restValue";
  EXPECT_TRUE(Pump().empty());

  // Subject, surface and smoother present, nothing in the slab: a miss.
  ClassRef scalar = vm_.CreateClass("ScalarApproach");
  ASSERT_TRUE(DefineApproachClass(ScalarApproachClassHash, scalar.Get()));
  vm_.CreateObject(vm_.ObjectAllocator(), scalar, &probe->smoother);
  probe->subject = PlacedEntity(At({0, 0, 0}));
  probe->surface = PlacedEntity(At({0, 0, 0}));
  probe->active = true;
  probe->Update();
  EXPECT_FALSE(probe->active);
  const auto events = Pump();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].member, SurfaceProbe::MissMember);
  probe->smoother.Reset();
}

TEST_F(ProbeTest, AHighTopKeepsTheHeldMaximumButIsStillReported) {
  ScriptRef object;
  SurfaceProbe* probe = PlacedProbe(&object, SurfaceProbe::HitMember);
  ASSERT_NE(probe, nullptr);
  auto* smoother = dynamic_cast<ScalarApproach*>(ResolveApproachController(probe->smoother));
  ASSERT_NE(smoother, nullptr);
  probe->holdMaximum = true;
  probe->active = true;
  probe->exitDistance = 2.0f;
  // A ledge just under the slab's top, 0.5 ahead.
  const float v[] = {-1, 0.98f, 0.5f, 1, 0.98f, 0.5f, 1, 0.98f, 0.9f, -1, 0.98f, 0.9f};
  const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
  mesh_ = phx::AddTriangleMesh(v, 4, idx, 2);
  smoother->SetTarget(0.2f);
  probe->Update();
  EXPECT_FLOAT_EQ(smoother->GetTarget(), 0.2f) << "too high to raise the held maximum";
  EXPECT_EQ(probe->hits, 1);
  EXPECT_NEAR(probe->lastResult[0], 0.98f, 1e-4f);
  const auto events = Pump();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].member, SurfaceProbe::HitMember);
  probe->smoother.Reset();
}

// A subject whose frame has no inverse (scaled to nothing) measures
// nothing, though a surface lies where the world's own axes would put it in
// the slab: the update is a miss.
TEST_F(ProbeTest, ASubjectWithoutInverseFindsNothing) {
  ScriptRef object;
  SurfaceProbe* probe = PlacedProbe(&object, SurfaceProbe::MissMember);
  ASSERT_NE(probe, nullptr);
  const float v[] = {-1, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1, 0.5f, 0.9f, -1, 0.5f, 0.9f};
  const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
  mesh_ = phx::AddTriangleMesh(v, 4, idx, 2);
  const struct {
    const char* name;
    Matrix4 subject;
    bool hit;
  } cases[] = {{"identity", At({0, 0, 0}), true},
               {"zero scale", MatrixFromRows(Float3{}, Float3{}, Float3{}, Float3{}), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    probe->subject = PlacedEntity(c.subject);
    const int32_t before = probe->hits;
    probe->Update();
    EXPECT_EQ(probe->hits - before, c.hit ? 1 : 0);
    const auto events = Pump();
    ASSERT_EQ(events.size(), c.hit ? 0u : 1u) << "the class answers the miss member only";
  }
  probe->smoother.Reset();
}

// The reach is a script's: one so far that a float step no longer moves the
// sweep, or an infinite one, still ends the update (with the capped sweep)
// and measures what lies ahead.
TEST_F(ProbeTest, AReachTooFarForItsStepsEndsTheSweep) {
  ScriptRef object;
  SurfaceProbe* probe = PlacedProbe(&object, SurfaceProbe::HitMember);
  ASSERT_NE(probe, nullptr);
  const float v[] = {-1, 0.5f, 0.5f, 1, 0.5f, 0.5f, 1, 0.5f, 0.9f, -1, 0.5f, 0.9f};
  const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
  mesh_ = phx::AddTriangleMesh(v, 4, idx, 2);
  for (float reach : {1e7f, INFINITY}) {
    probe->reach = reach;
    const int32_t before = probe->hits;
    probe->Update();
    EXPECT_EQ(probe->hits, before + 1) << reach;
    EXPECT_NEAR(probe->lastResult[3], 0.5f, 1e-4f) << reach;
  }
  Pump();
  probe->smoother.Reset();
}

class ArmTest : public CompanionsTest {
 protected:
  void SetUp() override {
    CompanionsTest::SetUp();
    savedTime_ = TotalTime;
    TotalTime = 10.0f;
  }
  void TearDown() override {
    TotalTime = savedTime_;
    CompanionsTest::TearDown();
  }
  // An arm of the script class whose entity hangs from a fixed link at
  // (0, 1, 0), pointing along +z.
  ArmComponent* PlacedArm(ScriptRef* object, Entity** entity) {
    Build(ArmClass);
    *object = New(ArmClass);
    auto* arm = Native<ArmComponent>(*object);
    if (arm == nullptr) return nullptr;
    Entity* e = Entity::Create("arm");
    entities_.push_back(e);
    TransformAttachment* link = NewFixedAttachment(At({0, 1, 0}));
    e->Attach(link, true);
    TransformAttachment::Release(link);
    arm->entityPart.SetEntity(e);
    *entity = e;
    return arm;
  }
  float savedTime_ = 0.0f;
};

TEST_F(ArmTest, KicksFollowThePattern) {
  ArmComponent arm;
  arm.ringRadius1 = 1.0f;
  arm.ringRadius2 = 2.0f;
  arm.ringRadius3 = 3.0f;
  arm.pattern = "";
  arm.kick[0] = 0.3f;
  arm.Kick();
  EXPECT_EQ(arm.kickTo[0], 0.0f);
  EXPECT_EQ(arm.kickTo[1], 0.0f);
  EXPECT_EQ(arm.kickFrom[0], 0.3f) << "an empty pattern resets the kick target only";
  EXPECT_EQ(arm.kickCount, 1);

  // The index uses the count after the increment: kick 2 reads letter 'e'
  // (ring 1 with four columns).
  arm.pattern = "aae";
  arm.Kick();
  const float r = std::hypot(arm.kickTo[0], arm.kickTo[1]);
  EXPECT_GE(r, 1.0f);
  EXPECT_LE(r, 2.0f);
  // A letter before 'a': radius 0.
  arm.pattern = "!";
  float x = 1, y = 1;
  RandomGenerator& random = GlobalRandomGenerator();
  const uint32_t saved = random.GetState();
  random.Seed(1234u);
  arm.KickOffset(0, &x, &y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  // It takes the generator as far as any other letter does.
  const uint32_t afterNegative = random.GetState();
  arm.pattern = "a";
  random.Seed(1234u);
  arm.KickOffset(0, &x, &y);
  EXPECT_EQ(random.GetState(), afterNegative);
  random.Seed(saved);

  // The override pins the curve time.
  arm.curveTime = 5.0f;
  arm.curveTimeOverride = 0.0f;
  arm.UpdateTiming();
  EXPECT_EQ(arm.curveTime, 0.0f);
}

// A letter's column picks the kick's direction: column c of n lies between
// c and c + 1 n-ths of a turn, x along the cosine and y along the sine.
TEST_F(ArmTest, AKicksDirectionLiesInItsLettersColumn) {
  ArmComponent arm;
  arm.ringRadius1 = 1.0f;
  arm.ringRadius2 = 2.0f;
  arm.ringRadius3 = 3.0f;
  arm.pattern = "abcdefgh";
  const float quarter = 1.57079633f;
  for (int32_t i = 0; i < 8; ++i) {
    for (int repeat = 0; repeat < 4; ++repeat) {
      float x = 0, y = 0;
      arm.KickOffset(i, &x, &y);
      if (std::hypot(x, y) < 1e-3f) continue;  // ring 0 drew a radius near 0
      float angle = std::atan2(y, x);
      if (angle < 0.0f) angle += 4.0f * quarter;
      const int32_t column = i % 4;
      EXPECT_GE(angle, column * quarter - 1e-4f) << static_cast<char>('a' + i);
      EXPECT_LE(angle, (column + 1) * quarter + 1e-4f) << static_cast<char>('a' + i);
    }
  }
}

// The ramp rises over the second kick duration after the last kick, on the
// game clock; a negative duration runs it the other way.
TEST_F(ArmTest, TheRampFollowsTheGameClockAfterAKick) {
  ArmComponent arm;
  arm.lastKickTime = 10.0f;
  arm.rampScale = 2.0f;
  arm.swayAmplitude = 3.0f;
  struct Case {
    float now, duration, ramp;
  } cases[] = {
      {10.05f, 0.1f, 0.0f},  // before the first duration ends
      {10.15f, 0.1f, 1.0f},  // halfway through the second
      {10.3f, 0.1f, 2.0f},   // past it
      {10.3f, 0.0f, 0.0f},   // no span: stays 0
      {9.85f, -0.1f, 1.0f},  // negative: 1 before 9.8, 0 after 9.9
      {9.7f, -0.1f, 2.0f},
      {10.0f, -0.1f, 0.0f},
  };
  for (const Case& c : cases) {
    TotalTime = c.now;
    arm.kickDuration = c.duration;
    EXPECT_NEAR(arm.RampValue(), c.ramp, 1e-3f) << c.now << " " << c.duration;
    EXPECT_NEAR(arm.GetRampValue(), c.ramp * 3.0f, 3e-3f) << c.now << " " << c.duration;
  }
  EXPECT_EQ(arm.GetCurveValue(), 0.0f) << "no curve";
}

// The orbit offset turns the point about the target: the up angle lifts it,
// the side angle moves it across; no target or a point straight above it
// gives none.
TEST_F(ArmTest, TheOrbitOffsetTurnsThePointAboutTheTarget) {
  ArmComponent arm;
  Float3 out;
  EXPECT_FALSE(arm.OrbitOffset(Float3{0, 0, 5}, 0.0f, 0.0f, &out)) << "no target";
  arm.target = PlacedEntity(At({0, 0, 0}));
  ASSERT_TRUE(arm.OrbitOffset(Float3{0, 0, 5}, 0.0f, 1.57079633f, &out));
  EXPECT_NEAR(out.x, 0.0f, 1e-5f);
  EXPECT_NEAR(out.y, 5.0f, 1e-5f);
  EXPECT_NEAR(out.z, 0.0f, 1e-5f);
  ASSERT_TRUE(arm.OrbitOffset(Float3{0, 0, 5}, 1.57079633f, 0.0f, &out));
  EXPECT_NEAR(std::fabs(out.x), 5.0f, 1e-5f);
  EXPECT_NEAR(out.y, 0.0f, 1e-5f);
  EXPECT_FALSE(arm.OrbitOffset(Float3{0, 4, 0}, 0.5f, 0.5f, &out)) << "straight above";
}

// No small-object updater keeps the arm: its timing runs in a frame node
// of its own, listed while the arm lives.
TEST_F(ArmTest, TheTimingRunsInTheArmsOwnFrameNode) {
  auto* arm = new (std::nothrow) ArmComponent();
  ASSERT_NE(arm, nullptr);
  JobNode* node = arm->TimingNode();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(arm->updater, AnimationUpdaterKind{});
  EXPECT_EQ(node->queueWord, static_cast<uint32_t>(QueueClass::Worker));
  auto listed = [node] {
    const EngineArray& all = GetAllJobNodes();
    for (int32_t i = 0; i < all.count; ++i) {
      if (JobNodeAt(all, i) == node) return true;
    }
    return false;
  };
  EXPECT_TRUE(listed());
  arm->curveTime = 5.0f;
  arm->curveTimeOverride = 0.0f;
  node->Run();
  EXPECT_EQ(arm->curveTime, 0.0f);
  delete arm;
  EXPECT_FALSE(listed());
}

// A curve time a script pinned far out and then let go is walked back a
// bounded way per frame: the walk ends where the float no longer tells a
// step from the time, and recovers a flat curve from a nearer time.
TEST_F(ArmTest, TheCurveRecoveryEndsForAnyPinnedTime) {
  auto* arm = new (std::nothrow) ArmComponent();
  ASSERT_NE(arm, nullptr);
  Curve flat;
  ASSERT_TRUE(flat.AddKey(0.0f, 1.0f));
  // The curve object on the stack, its native part behind its header; the
  // test holds its one count and keeps the curve.
  struct {
    ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
    ScriptNativePart part{nullptr, nullptr};
  } curveObject;
  ASSERT_TRUE(InitScriptCurvePart(&curveObject.header, &flat));
  arm->curve = ScriptRef(&curveObject.header);
  FrameDeltaTime = 0.1f;
  const struct {
    float pinned;
    bool recovers;  // within one frame's walk
  } cases[] = {{1.0e9f, false}, {30.0f, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pinned);
    arm->curveTimeOverride = c.pinned;
    arm->TimingNode()->Run();
    ASSERT_EQ(arm->curveTime, c.pinned);
    arm->curveTimeOverride = -1.0f;
    arm->TimingNode()->Run();  // returns: the walk is bounded
    EXPECT_TRUE(std::isfinite(arm->curveTime));
    EXPECT_LE(arm->curveTime, c.pinned);
    if (c.recovers) {
      EXPECT_LE(arm->curveTime, companion::kArmEpsilon);
    }
  }
  arm->curve.Reset();
  delete arm;
}

// After a kick's duration the curve time walks back as far as the frame's
// budget (delta x recovery rate) of curve drop reaches, the last step
// interpolated, never below 0; during a kick it stays.
TEST_F(ArmTest, TheCurveTimeWalksBackByTheFramesBudget) {
  auto* arm = new (std::nothrow) ArmComponent();
  ASSERT_NE(arm, nullptr);
  Curve rising;  // slope 2
  ASSERT_TRUE(rising.AddKey(0.0f, 0.0f));
  ASSERT_TRUE(rising.AddKey(10.0f, 20.0f));
  struct {
    ScriptObject header{nullptr, 1, 0, sizeof(ScriptObject)};
    ScriptNativePart part{nullptr, nullptr};
  } curveObject;
  ASSERT_TRUE(InitScriptCurvePart(&curveObject.header, &rising));
  arm->curve = ScriptRef(&curveObject.header);
  arm->recoveryRate = 1.0f;
  FrameDeltaTime = 0.1f;  // a budget of 0.1: 0.05 of curve time
  const struct {
    float lastKick, from, to;
  } cases[] = {
      {0.0f, 5.0f, 4.95f},    // long after the kick
      {0.0f, 0.03f, 0.0f},    // not below 0
      {9.95f, 5.0f, 5.0f},    // the kick's duration (0.1) not yet over at 10
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    arm->lastKickTime = c.lastKick;
    arm->curveTime = c.from;
    arm->UpdateTiming();
    EXPECT_NEAR(arm->curveTime, c.to, 1e-3f);
  }
  arm->curve.Reset();
  delete arm;
}

TEST_F(ArmTest, TheArmPlacesItsEntityAtFullLengthWithoutHit) {
  ScriptRef object;
  Entity* e = nullptr;
  ArmComponent* arm = PlacedArm(&object, &e);
  ASSERT_NE(arm, nullptr);
  arm->stopAtHit = false;
  arm->armLength = 4.0f;
  // The entity's own transform update places it.
  e->UpdateTransform();
  EXPECT_NEAR(arm->lastLength, 4.0f, 1e-4f);
  EXPECT_NEAR(e->WorldMatrix().m[3][2], 4.0f, 1e-4f);
  arm->entityPart.Detach();
}

// The attached entity sits at the arm's end turned as the arm's base is,
// its roll about the arm included.
TEST_F(ArmTest, TheAttachedEntityTakesTheBasesTurnAtTheEnd) {
  ScriptRef object;
  Entity* e = nullptr;
  ArmComponent* arm = PlacedArm(&object, &e);
  ASSERT_NE(arm, nullptr);
  // The base rolled a quarter turn about the arm (+z).
  TransformAttachment* rolled =
      NewFixedAttachment(MatrixFromRows(Float3{0, 1, 0}, Float3{-1, 0, 0}, Float3{0, 0, 1}, Float3{0, 1, 0}));
  ASSERT_TRUE(e->Attach(rolled, true));
  TransformAttachment::Release(rolled);
  arm->armLength = 4.0f;
  arm->attached = PlacedEntity(At({5, 5, 5}));
  Entity* other = ResolveEntityScriptRef(&arm->attached);
  ASSERT_NE(other, nullptr);
  e->UpdateTransform();
  other->UpdateTransform();
  const Matrix4& w = other->WorldMatrix();
  const float expected[4][3] = {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 1, 4}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(w.m[r][c], expected[r][c], 1e-5f) << r << "," << c;
  }
  arm->entityPart.Detach();
}

// The following turns the end towards the target by at most the speed's
// step a frame, whichever sign a script gave the speed.
TEST_F(ArmTest, TheFollowingsTurnIsBoundedByTheSpeedsSize) {
  ScriptRef object;
  Entity* e = nullptr;
  ArmComponent* arm = PlacedArm(&object, &e);
  ASSERT_NE(arm, nullptr);
  arm->stopAtHit = false;
  arm->target = PlacedEntity(At({3, 1, 4}));
  arm->angleCurveEnd = 0.0f;  // the full step at any angle
  FrameDeltaTime = 1.0f;
  // The end at 10 (the arm's length) is where the following heads: from 4
  // it swings out, from 12 back in, 0.1 rad about the target either way.
  const struct {
    float from, low, high;
  } cases[] = {{4.0f, 4.2f, 4.4f}, {12.0f, 11.5f, 11.8f}};
  for (const auto& c : cases) {
    for (float speed : {0.1f, -0.1f}) {
      SCOPED_TRACE(::testing::Message() << "from " << c.from << ", speed " << speed);
      arm->angularSpeed = speed;
      arm->distance = c.from;
      e->UpdateTransform();
      EXPECT_GT(arm->distance, c.low);
      EXPECT_LT(arm->distance, c.high);
    }
  }
  arm->entityPart.Detach();
}

// A script can give a length, radius or timing that is no number; the arm
// then leaves its entity where it was, and its timing starts again from
// rest, so the arm works again once the script mends the value.
TEST_F(ArmTest, SettingsThatAreNoNumberLeaveTheEntityWhereItWas) {
  ScriptRef object;
  Entity* e = nullptr;
  ArmComponent* arm = PlacedArm(&object, &e);
  ASSERT_NE(arm, nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::function<void(ArmComponent&)> spoil;
    bool staysPut;  // else the value is absorbed on the way (a radius, a sway set back to rest)
  };
  const Case cases[] = {
      {"length NaN", [&](ArmComponent& a) { a.armLength = nan; }, true},
      {"length infinite", [&](ArmComponent& a) { a.armLength = inf; }, true},
      {"target radius NaN",
       [&](ArmComponent& a) {
         a.targetRadius = nan;
         a.target = PlacedEntity(At({1, 1, 4}));
       },
       false},
      // Sway and kicks turn the end about a target.
      {"sway amplitude infinite",
       [&](ArmComponent& a) {
         a.swayAmplitude = inf;
         a.swaySpeed = 1.0f;
         a.target = PlacedEntity(At({1, 1, 4}));
       },
       false},
      {"kick duration NaN",
       [&](ArmComponent& a) {
         a.kickDuration = nan;
         a.Kick();
         a.target = PlacedEntity(At({1, 1, 4}));
       },
       true},
  };
  FrameDeltaTime = 0.1f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto mend = [&] {
      arm->armLength = 4.0f;
      arm->targetRadius = 1.0f;
      arm->swayAmplitude = 0.0f;
      arm->swaySpeed = 0.0f;
      arm->kickDuration = 0.1f;
      arm->target.Reset();
    };
    mend();
    e->UpdateTransform();
    const Float3 before = e->WorldMatrix().GetTranslation();
    ASSERT_TRUE(IsFinite(before));
    c.spoil(*arm);
    arm->UpdateTiming();
    e->UpdateTransform();
    EXPECT_TRUE(IsFinite(e->WorldMatrix().GetTranslation()));
    const Float3 after = e->WorldMatrix().GetTranslation();
    if (c.staysPut) {
      EXPECT_TRUE(after.x == before.x && after.y == before.y && after.z == before.z);
    }
    EXPECT_TRUE(std::isfinite(arm->distance));
    EXPECT_TRUE(std::isfinite(arm->curveTime));
    // Mended, the arm places its entity again.
    mend();
    arm->UpdateTiming();
    e->UpdateTransform();
    EXPECT_TRUE(IsFinite(e->WorldMatrix().GetTranslation()));
    EXPECT_GT(arm->lastLength, 1.0f);
  }
  arm->entityPart.Detach();
}

// An obstacle shortens the arm unless told not to stop; the hit is kept
// either way. A target to the side pulls the end towards it by at most
// the angular speed's step.
TEST_F(ArmTest, ObstaclesShortenTheArmAndTargetsPullItsEnd) {
  phx::World world{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld query{&world};
  script::SetSceneQueryWorld(&query);
  phx::AddStaticBox(&world, {0, 1, 3}, {1.0f, 1.0f, 0.5f});
  ClassRef hitClass = vm_.CreateClass("HitRecord");
  script::LoadHitRecordClass(hitClass.Get());
  ScriptRef object;
  Entity* e = nullptr;
  ArmComponent* arm = PlacedArm(&object, &e);
  ASSERT_NE(arm, nullptr);
  arm->armLength = 6.0f;
  e->UpdateTransform();
  EXPECT_NEAR(arm->lastLength, 2.5f, 1e-3f) << "stopped at the obstacle's face";
  arm->stopAtHit = false;
  e->UpdateTransform();
  EXPECT_NEAR(arm->lastLength, 6.0f, 1e-3f);
  const script::HitRecord* hit = script::HitRecordOf(arm->hitObject);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->position.unset, 0) << "the hit is recorded all the same";
  EXPECT_EQ(hit->direction.unset, 0);

  // A body of the arm's own model nearer on the arm is passed by; the
  // obstacle behind it still stops the arm.
  arm->stopAtHit = true;
  ScriptRef ownModel = New(ArmClass);
  phx::AddStaticBox(&world, {0, 1, 1.5f}, {1.0f, 1.0f, 0.25f})->ownerObject = ownModel.Get();
  e->UpdateTransform();
  EXPECT_NEAR(arm->lastLength, 1.25f, 1e-3f) << "without a model the model's body blocks";
  arm->model = ownModel;
  e->UpdateTransform();
  EXPECT_NEAR(arm->lastLength, 2.5f, 1e-3f);
  arm->model.Reset();
  arm->stopAtHit = false;

  // A target 3 to the right of the arm's far end at 4: the end swings
  // towards it, limited to angularSpeed x dt per frame.
  phx::World empty{phx::WorldDesc{}, phx::WorldVersion};
  phx::QueryWorld none{&empty};
  script::SetSceneQueryWorld(&none);
  arm->target = PlacedEntity(At({3, 1, 4}));
  arm->distance = 4.0f;
  arm->minDistance = 1.0f;
  arm->angularSpeed = 0.1f;
  FrameDeltaTime = 1.0f;
  e->UpdateTransform();
  EXPECT_GT(arm->distance, 4.0f);
  EXPECT_LT(arm->distance, 6.0f);
  script::SetSceneQueryWorld(nullptr);
  // A miss replaces the held record too: no position, the arm's direction.
  ASSERT_NE(hit = script::HitRecordOf(arm->hitObject), nullptr);
  EXPECT_NE(hit->position.unset, 0);
  EXPECT_EQ(hit->direction.unset, 0);
  EXPECT_NEAR(hit->direction.value.z, 1.0f, 1e-5f);
  arm->entityPart.Detach();
  arm->hitObject.Reset();
  object.Reset();
  script::ForgetHitRecordClass();
}

}  // namespace
}  // namespace engine
