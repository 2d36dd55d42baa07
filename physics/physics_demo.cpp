/*
 * Runs three self-contained physics scenes and returns what was measured in each. The keyframe
 * scene builds a private world and drives its bodies by target poses. The other two use the
 * engine's shared worlds: they set the scene level, create the worlds, run their objects in an
 * inner block and unload the scene once that block has closed. Results are gathered while the
 * objects still exist, so each count is read before the matching release. If no primary world
 * comes up, those two return a result that is still all zeros.
 */
#include "physics/physics_demo.h"

#include <cmath>
#include <vector>

#include "core/scene/scene_hooks.h"
#include "physics/body_groups.h"
#include "physics/character_controller.h"
#include "physics/keyframe_velocities.h"
#include "physics/physics_runtime.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/scene/model_instance.h"
#include "physics/body_binding.h"
#include "physics/physics_descriptors.h"
#include "physics/physics_model.h"
#include "physics/physics_settings.h"
#include "physics/ragdoll.h"
#include "physics/ray_sensor.h"
#include "physics/vehicle.h"
#include "engine/script/binding_table.h"
#include "engine/script/environment_scope.h"
#include "engine/script/script_environment.h"
#include "physics/collision_layer_rebuild.h"
#include "physics/model_collision.h"
#include "physics/physics_class_tables.h"
#include "physics/physics_script_classes.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

KeyframeDemoResult RunKeyframeDemo(int32_t frames) {
  KeyframeDemoResult result;
  phx::WorldDesc desc;
  auto* world = new phx::World(desc, phx::WorldVersion);
  constexpr int32_t Count = 4;
  const float radius = 2.0f;
  const float turnRate[Count] = {0.5f, 0.8f, -0.6f, 1.0f};
  // The pose at a given time: body i starts at an angle of i radians, circles at height 1 + i and
  // turns about y by the same angle it has travelled. Body 2 at time 0 is therefore at (2 cos 2,
  // 3, 2 sin 2).
  auto pathAt = [&](int32_t i, float time) {
    const float a = turnRate[i] * time + static_cast<float>(i);
    return Matrix4::FromQuaternionTranslation(Quaternion::FromAxisAngle({0, 1, 0}, a),
                                              {radius * std::cos(a), 1.0f + static_cast<float>(i), radius * std::sin(a)});
  };
  phx::Body* bodies[Count];
  auto* shape = new phx::BoxShape({0.5f, 0.5f, 0.5f, 0});
  for (int32_t i = 0; i < Count; ++i) {
    phx::BodyDesc d;
    d.shape = shape;
    d.motionType = phx::MotionKeyframed;
    d.transform = phx::Matrix4ToTransform(pathAt(i, 0));
    // The centres of mass lie 0, 0.1, 0.2 and 0.3 off the body origin. A turning body's origin and
    // centre of mass then move at different velocities, which the keyframe pass has to allow for
    // to bring the origin onto its target.
    d.localCenterOfMass = {0.1f * static_cast<float>(i), 0, 0, 0};
    // The last body moves at 2 per second with a limit of 1.
    if (i == Count - 1) d.linearLimitCode = phx::EncodeVelocityLimit(1.0f);
    bodies[i] = new phx::Body(d);
    world->AddBody(bodies[i], 1);
  }
  // Gives up the creator's reference; the four bodies go on using the shape.
  shape->RemoveReference();
  const float dt = 1.0f / 60;
  KeyframeTarget items[Count];
  for (int32_t f = 1; f <= frames; ++f) {
    // The target is the pose for the end of the coming step (f starts at 1), so the pass has to
    // run before Step, which then carries the bodies there.
    for (int32_t i = 0; i < Count; ++i) items[i] = {bodies[i], pathAt(i, static_cast<float>(f) * dt)};
    RunKeyframePass(items, Count, dt);
    world->Step(dt);
  }
  for (int32_t i = 0; i < Count; ++i) {
    const phx::Transform& t = bodies[i]->GetTransform();
    // The array still holds the targets of the last frame, and the last step has just ended, so
    // the two poses belong to the same moment. Position must agree within 0.001 on each axis and
    // the rotation within the same tolerance.
    const phx::Transform want = phx::Matrix4ToTransform(items[i].target);
    const bool there = std::fabs(t.position.x - want.position.x) < 1e-3f &&
                       std::fabs(t.position.y - want.position.y) < 1e-3f &&
                       std::fabs(t.position.z - want.position.z) < 1e-3f &&
                       Quaternion::NearlyEquals(t.rotation, want.rotation, 1e-3f);
    result.onTarget += there ? 1 : 0;
    result.placedBodies += bodies[i]->record.placed > 0 ? 1 : 0;
    bodies[i]->RemoveReference();
  }
  result.bodies = Count;
  world->RemoveReference();
  return result;
}

namespace {

// Where the sensor stands: beside the road, looking across it.
class FixedAttachment : public TransformAttachment {
 public:
  bool Update(Matrix4* out) const override {
    *out = where;
    return true;
  }
  // Both scenes fill this in before they attach the object.
  Matrix4 where;
};

}  // namespace

PhysicsComponentsDemoResult RunPhysicsComponentsDemo(int32_t frames) {
  PhysicsComponentsDemoResult result;
  // The level bounds and the level group are in place before the worlds are created. The floor box
  // has a half height of 0.5 and its centre at y -0.5, so its top face is at y 0; the ragdoll
  // check at the end relies on that height.
  CurrentSceneLevel() = {{-50, -5, -50}, {50, 20, 50}};
  auto* floor = new phx::BoxShape({50, 0.5f, 50, 0});
  std::vector<PlacedObject> objects(1);
  objects[0].shapes[0] = floor;
  objects[0].placement.position = {0, -0.5f, 0, 0};
  GetLevelPhysicsData().FillLevelGroup(objects);
  floor->RemoveReference();
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  if (GetPhysicsRuntime().primaryWorld == nullptr) return result;
  const float dt = 1.0f / 60;
  {
    // The crate and its lid on a hinge, the crate hung from the world.
    phx::PhysicsAsset crateAsset;
    crateAsset.Parse(
        "body crate box 0.5 0.5 0.5 -6 3 0 10\n"
        "body lid box 0.5 0.05 0.5 -6 3.55 0 1\n"
        "constraint crate lid\n");
    PhysicsModelComponent crate;
    crate.motionTypeName = EngineString(DynamicMotionTypeName);
    result.models += crate.Create(&crateAsset, nullptr, true) ? 1 : 0;
    BodyConstraintSettings hinge;
    // The pivot is half a unit above the crate's starting centre (y 3 against 3.5), and the two
    // directions handed over are perpendicular to each other.
    hinge.Create(crate.GetBody(0), {-6, 3.5f, 0}, {1, 0, 0}, {0, 1, 0});

    // The ragdoll: a hip and a leg following an animated skeleton.
    ModelInstance skeleton;
    // The third argument is the index of the parent, -1 for a root. Nodes are later reached by the
    // order they were added in, so At(1) is "Hip"; inserting a node before it would move the
    // animation to another one.
    skeleton.Nodes().Add("root", 1, -1, {6, 0, 0});
    skeleton.Nodes().Add("Hip", 2, 0, {6, 1, 0});
    skeleton.Nodes().Add("Leg", 3, 1, {6, 0.5f, 0});
    phx::PhysicsAsset ragdollAsset;
    ragdollAsset.Parse(
        "body Ragdoll_Hip box 0.2 0.1 0.15 6 1 0 4\n"
        "body Leg box 0.08 0.22 0.08 6 0.6 0 2\n"
        "constraint Ragdoll_Hip Leg 60 -10 10\n");
    PhysicsModelComponent limbs;
    // Set before Create, so the limbs start out keyframed and can follow the skeleton until the
    // loop switches them over.
    limbs.motionTypeName = EngineString(KeyframedMotionTypeName);
    limbs.Create(&ragdollAsset, nullptr, true);
    RagdollComponent ragdoll;
    ragdoll.SetPhysicsModel(&limbs);
    ragdoll.SetModel(&skeleton);
    // Counted only after both the bodies and the skeleton are set, since the bone map links the
    // two.
    result.ragdolls += ragdoll.boneMap != nullptr ? 1 : 0;

    // The vehicle on the road along +z, the sensor across it at z 10.
    ModelInstance car;
    car.Nodes().Add("body", 1, -1, {0, 1, 0});
    car.Nodes().Add("fl", 2, 0, {1, 0.5f, 1.5f});
    car.Nodes().Add("rl", 3, 0, {1, 0.5f, -1.5f});
    car.Nodes().Add("fr", 4, 0, {-1, 0.5f, 1.5f});
    car.Nodes().Add("rr", 5, 0, {-1, 0.5f, -1.5f});
    // Each node's place in its parent's: the wheels are posed from them.
    car.Nodes().At(0)->local = Matrix4::Translation({0, 1, 0});
    // Starts at 1 because node 0 is the car body, whose position is subtracted: "fl" at (1, 0.5,
    // 1.5) gets the local place (1, -0.5, 1.5).
    for (int32_t i = 1; i < car.Nodes().Count(); ++i) {
      SceneNode* wheelNode = car.Nodes().At(i);
      wheelNode->local = Matrix4::Translation(wheelNode->worldPosition - Float3{0, 1, 0});
    }
    phx::PhysicsAsset carAsset;
    carAsset.Parse("body rb_body box 1 0.5 2 0 1 0 100\n");
    PhysicsModelComponent carBodies;
    carBodies.motionTypeName = EngineString(DynamicMotionTypeName);
    // On the moving bodies' layer, which the sensors' mask takes in.
    carBodies.collisionLayer = EngineString("Dynamic");
    carBodies.Create(&carAsset, nullptr, true);
    auto* desc = new VehicleDesc();
    WheelParams wheel;
    wheel.radius = 0.4f;
    wheel.torqueShare = 1;
    wheel.steers = true;
    // Copied after the radius and torque share are set, so all four wheels have the same size and
    // share of the drive and differ only in steering.
    WheelParams rear = wheel;
    rear.steers = false;
    // The names must be those of the car's nodes, and the chassis part below is named after its
    // node 0.
    desc->wheels.wheels = {{InternedString::FromCString("fl"), wheel},
                           {InternedString::FromCString("rl"), rear},
                           {InternedString::FromCString("fr"), wheel},
                           {InternedString::FromCString("rr"), rear}};
    desc->chassisPartName = EngineString("body");
    desc->engineTorqueScale = 1;
    VehicleComponent vehicle;
    vehicle.physicsModel.Assign(&carBodies);
    // The reference takes over the one from new, so the descriptor is not released by hand.
    vehicle.vehicleAsset = CountedRef::Adopt(desc);
    result.vehicles += vehicle.Create(&car) ? 1 : 0;
    const float input[2] = {0.0f, 1.0f};
    vehicle.SetDriverInput(input);

    Entity* post = Entity::Create();
    auto* place = new FixedAttachment();
    // The quarter turn points the ray across the road. It starts at x -4 and is 8 long, so it
    // crosses x 0, the line the car drives along, at z 10.
    Matrix4 across = Matrix4::RotateY(kPi * 0.5f);
    across.SetTranslation({-4, 1, 10});
    place->where = across;
    post->Attach(place, false);
    RaySensorComponent sensor;
    sensor.watched.Assign(post);
    sensor.interval = 0.0f;
    sensor.minMove = 0.0f;
    sensor.rayLength = 8.0f;

    for (int32_t i = 0; i < frames; ++i) {
      const float now = static_cast<float>(i) * dt;
      // Keyframed for the first quarter, then the bodies take over.
      if (i == frames / 4) limbs.SetMotionTypeName(DynamicMotionTypeName);
      // The order within a frame matters: the skeleton is posed, the ragdoll takes its targets
      // from it, the queues process them, and only then does the world step. The sensor comes last
      // and so sees the positions after the step.
      skeleton.Nodes().At(1)->world = Matrix4::Translation({6, 1.0f + 0.2f * std::sin(now * 4.0f), 0});
      ragdoll.Update(-1);
      BodyTargetQueues::Run(dt);
      vehicle.UpdateWheels();
      PhysicsScene::RunPrimaryStep(dt);
      const uint8_t before = sensor.lastHit;
      sensor.Update(now);
      // Counts only the change from no hit to a hit, so a car that stays in the ray for many
      // frames counts once.
      if (sensor.lastHit != 0 && before == 0) ++result.sensorHits;
    }
    result.crateHeight = crate.GetBody(0)->GetTransform().position.y;
    auto speedOf = [](const phx::Body& b) {
      const Vector4 v = b.GetLinearVelocity();
      return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    };
    for (const phx::Body* b : GetPhysicsRuntime().primaryWorld->bodies) {
      if (b->motionType != phx::MotionDynamic) continue;
      ++result.dynamicBodies;
      // A body that is not active counts as resting whatever its stored velocity is; an active one
      // has to be slower than 0.05.
      if (!b->IsActive() || speedOf(*b) < 0.05f) ++result.restingBodies;
    }
    // Starts true only if there are limbs, and any limb that fails clears it. Each limb's lowest
    // point has to be within 0.05 of the floor's top at y 0, so a limb propped up on another one
    // fails the check.
    result.ragdollResting = limbs.GetBodyCount() > 0;
    for (int32_t i = 0; i < limbs.GetBodyCount(); ++i) {
      const phx::Body* b = limbs.GetBody(i);
      Vector4 lo, hi;
      if (b == nullptr || !phx::QueryWorld::BodyBounds(*b, &lo, &hi) || lo.y > 0.05f || lo.y < -0.05f ||
          speedOf(*b) >= 0.05f)
        result.ragdollResting = false;
    }
    if (const phx::Body* chassis = carBodies.GetBody(0)) {
      // The chassis starts at z 0 and the road runs along +z, so its z is the distance covered.
      result.vehicleDistance = chassis->GetTransform().position.z;
      result.vehicleSpeed = speedOf(*chassis);
    }
    TransformAttachment::Release(place);
    post->Release();
    // Taken off while the crate body it holds is still alive; the crate itself goes at the end of
    // the block.
    hinge.Remove();
  }
  // By now the block has closed and its components are destroyed, so none of them outlives the
  // worlds.
  PhysicsScene::OnSceneUnload();
  return result;
}

namespace {

// Offers a single box, 2 units on each side, that stands on y 0 at z -10. Since Count is 1, the
// index arguments are ignored. The provider owns one reference to the box and one to the holder,
// and Shape hands out the holder without adding another, so the provider has to be removed from
// the layers before it is destroyed.
class OneBoxProvider final : public CollisionProvider {
 public:
  OneBoxProvider() : box(new phx::BoxShape({1, 1, 1, 0})), holder(new phx::ShapeHolder(box)) {}
  ~OneBoxProvider() override {
    holder->RemoveReference();
    box->RemoveReference();
  }
  void Prepare() override {}
  int32_t Count() override { return 1; }
  phx::ShapeHolder* Shape(int32_t) override { return holder; }
  bool Transform(int32_t, Matrix4* out) override {
    *out = Matrix4::Translation({0, 1, -10});
    return true;
  }
  int64_t Kind(int32_t) override { return 1; }
  // Must stay declared before the holder: members are initialized in declaration order, and the
  // holder is built from this pointer.
  phx::Shape* box;
  phx::ShapeHolder* holder;
};

}  // namespace

ScriptClassesDemoResult RunScriptClassesDemo(const char* resourceName) {
  ScriptClassesDemoResult result;
  CurrentSceneLevel() = {{-50, -5, -50}, {50, 20, 50}};
  PhysicsScene::OnBeforeSceneLoad();
  PhysicsScene::CreateWorlds();
  if (GetPhysicsRuntime().primaryWorld == nullptr) return result;
  // Remembers whether the sensor module was already there, so that only a module registered here
  // is unregistered at the end.
  const bool ownSensors = GetRaySensorSystem() == nullptr;
  if (ownSensors) RegisterRaySensorModule();
  {
    // The process-wide environment (one of its own when none is installed).
    ScriptEnvironmentScope scriptScope;
    ScriptVm& vm = scriptScope.Vm();
    std::vector<ClassRef> classes;
    const uint32_t hashes[] = {PhysicsBodyClassHash,    OwnBodyClassHash,      BodySetClassHash,
                               ProbeClassHash,          LimitConstraintClassHash, EntityHolderClassHash,
                               ModelShapesClassHash,    SkeletonLinkClassHash, ModelTrackerClassHash};
    // Nine classes come from this loop and the controller is the tenth. They all get the same name
    // here; the hash tells them apart and picks the definition.
    for (uint32_t hash : hashes) {
      classes.push_back(vm.CreateClass("PhysicsClass"));
      result.classes += DefineRecordedPhysicsClass(hash, classes.back().Get()) ? 1 : 0;
    }
    classes.push_back(vm.CreateClass("CharacterController"));
    DefineCharacterControllerClass(classes.back().Get());
    result.classes += classes.back()->IsFinalized() ? 1 : 0;

    // The probe's two members count what reaches them.
    int32_t events = 0;
    ScriptScope* probeScope = RecordedPhysicsClass(ProbeClassHash)->Scope();
    for (uint32_t member : {RaySensorHitBeginMember, RaySensorHitEndMember}) {
      // The handler holds a reference to the local counter, so it must not run after this block
      // ends.
      vm.ImplementMember(probeScope, member, [&events](ScriptVm*, ScriptObject*, int32_t, ScriptValue*, ScriptValue*) {
        ++events;
        return false;
      });
    }
    const auto make = [&vm](uint32_t hash, ScriptRef* out) {
      vm.CreateObject(vm.ObjectAllocator(), ClassRef::FromClass(RecordedPhysicsClass(hash)), out);
    };
    // The arguments are taken by value because the VM is given a pointer to values it may write.
    // An empty list passes a count of 0.
    const auto call = [&vm](ScriptObject* self, uint32_t member, std::vector<ScriptValue> args) {
      ScriptValue out;
      vm.InvokeByHash(self, member, static_cast<int32_t>(args.size()), args.data(), &out);
      return out;
    };
    ScriptRef set, probe;
    make(BodySetClassHash, &set);
    make(ProbeClassHash, &probe);
    ScriptValue name;
    name.SetString(resourceName);
    // The resource name has to be set before the calls that follow; the integer the third one
    // returns is taken as the number of bodies.
    call(set.Get(), 0xfcf48cbb, {name});
    call(set.Get(), 0x76bcf83f, {ScriptValue(), ScriptValue::FromBool(true)});
    result.bodies = call(set.Get(), 0xef2bee97, {}).AsInt();

    // The probe stands on the road and looks along +z at the set.
    Entity* post = Entity::Create();
    auto* place = new FixedAttachment();
    place->where = Matrix4::Translation({0, 0.5f, 5});
    post->Attach(place, false);
    RaySensorComponent* sensor = PhysicsPartOf<RaySensorComponent>(probe.Get());
    ObjectListJob* probes = GetRaySensorSystem();
    // Without a native sensor or a sensor system the probing is skipped and the event count stays
    // 0.
    if (sensor != nullptr && probes != nullptr) {
      sensor->watched.Assign(post);
      ScriptValue value;
      value.SetFloat(0.0f);
      vm.SetProperty(probe.Get(), 0x65013609, &value);
      vm.SetProperty(probe.Get(), 0xd5401557, &value);
      value.SetFloat(10.0f);
      vm.SetProperty(probe.Get(), 0xe8aa6762, &value);
      value = ScriptValue::FromBool(true);
      vm.SetProperty(probe.Get(), 0x9258db52, &value);
      SetRaySensorClock(1.0f);
      // Round 0 finds the set and begins a hit; round 1 runs after the set has left and ends it.
      // Pumping in each round delivers that round's events to the counting handlers before the
      // next one starts.
      for (int32_t frame = 0; frame < 2; ++frame) {
        // The set leaves the world before the second probe.
        if (frame == 1) call(set.Get(), 0x8e84a3b8, {});
        probes->ApplyPending();
        for (int32_t i = 0; i < probes->GetCount(); ++i) probes->RunItem(i);
        vm.EventQueue().Pump();
      }
      SetRaySensorClock(-1.0f);
      value = ScriptValue::FromBool(false);
      vm.SetProperty(probe.Get(), 0x9258db52, &value);
      // Run once more so that the change from the last property write is taken up while the probe
      // still exists.
      probes->ApplyPending();
    }
    result.probeEvents = events;
    TransformAttachment::Release(place);
    post->Release();

    // Layer 3 from a provider, then without it.
    OneBoxProvider provider;
    // The count is a running total, so only the difference belongs to this scene. The layer is
    // marked again after the provider is removed, which makes the second pass rebuild it without
    // the box.
    const int32_t rebuilds = CollisionLayers::RebuildCount();
    CollisionLayers::AddCollisionProvider(&provider);
    CollisionLayers::MarkLayerDirty(3);
    CollisionLayers::CollisionPerFramePass();
    CollisionLayers::RemoveCollisionProvider(&provider);
    CollisionLayers::MarkLayerDirty(3);
    CollisionLayers::CollisionPerFramePass();
    result.layerRebuilds = CollisionLayers::RebuildCount() - rebuilds;

    // Waiting events are dropped first, then the objects go, then their classes, all while the
    // script scope is still open.
    vm.EventQueue().Clear();
    set.Reset();
    probe.Reset();
    classes.clear();
  }
  if (ownSensors) UnregisterRaySensorModule();
  PhysicsScene::OnSceneUnload();
  return result;
}

}  // namespace engine
