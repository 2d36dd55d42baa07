/*
 * Turns a vehicle descriptor and the world matrices of a model's nodes into a simulation vehicle,
 * and then moves the wheel nodes by its state. Create finds the nodes and the chassis body and
 * calls SetUpVehicle, which gathers the inputs once in MakeInput and hands them to the set-up
 * steps before the vehicle is initialised and joins the world. UpdateWheels later places the nodes
 * from the wheel states, starting from the poses Create kept, and writes the driver's input for
 * the simulation to come. The per-wheel arrays run in the descriptor's wheel order.
 */
#include "physics/vehicle.h"

#include <algorithm>
#include <cmath>

#include "engine/log.h"
#include "core/scene/model_instance.h"
#include "physics/physics_descriptors.h"
#include "physics/physics_model.h"
#include "physics/physics_runtime.h"
#include "platform/scriptvm/class_layout.h"

namespace engine {

namespace {

float LengthOf(const Vector4& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// A point in the frame of a matrix (row vectors): p times its inverse.
Vector4 IntoFrame(const Matrix4& frame, const Float3& p) {
  // With row vectors the inverse's fourth row is its translation, so it is added to the products.
  // A matrix that cannot be inverted leaves the point in world coordinates. For an unturned
  // chassis node at (0, 1, 0), a wheel at (1, 0.4, 2) lands at (1, -0.6, 2).
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, frame)) return {p.x, p.y, p.z, 0};
  const auto& m = inverse.m;
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2], 0};
}

// Leaves out the translation row, since a direction has no place: moving the chassis node changes
// nothing, turning it does. The result is not normalised, so a scale in the matrix shows in its
// length.
Vector4 DirectionIntoFrame(const Matrix4& frame, const Vector4& d) {
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, frame)) return d;
  const auto& m = inverse.m;
  return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
          d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2], 0};
}

// Down in world space; SetUpSuspension brings it into the chassis's frame, so a tilted chassis
// node gets a tilted local direction.
const Vector4 SuspensionDown{0, -1, 0, 0};

}  // namespace

// Sums the raw shares first and divides after, so the descriptor may use any scale: 1, 1, 2 and 0
// become 0.25, 0.25, 0.5 and 0. The list has one entry per descriptor wheel in either outcome.
std::vector<float> VehicleSetup::TorqueShares(const VehicleDesc& desc) {
  float sum = 0.0f;
  for (const WheelEntry& w : desc.wheels.wheels) sum += w.params.torqueShare;
  std::vector<float> shares(desc.wheels.wheels.size(), 0.0f);
  // The division needs a positive sum; without one no wheel is driven.
  if (!(sum > 0.0f)) {
    // A descriptor without wheels gives an empty list and no warning.
    if (!shares.empty()) LogDirect(0, 4, "physics", "SetUpVehicle", "no wheel has a torque share; none is driven");
    return shares;
  }
  for (size_t i = 0; i < shares.size(); ++i) shares[i] = desc.wheels.wheels[i].params.torqueShare / sum;
  return shares;
}

VehicleSetupInput VehicleSetup::MakeInput(const VehicleDesc& desc, const Matrix4* wheelNodes, int32_t wheelCount,
                                          const Matrix4& chassisNode, const Vector4 chassisFrame[3]) {
  // The descriptor, the wheel nodes and the frame are kept as pointers, so they must outlive the
  // input. A negative count becomes 0 because WheelsOf casts it to an unsigned size, where -1
  // would be a huge number.
  VehicleSetupInput in{&desc, wheelNodes, wheelCount < 0 ? 0 : wheelCount, chassisNode, chassisFrame, {}, 0.0f};
  phx::World* world = GetPhysicsRuntime().primaryWorld;
  // Torque and suspension strength scale with gravity, so a value is needed even before there is a
  // primary world.
  in.gravity = world != nullptr ? world->desc.gravity : Vector4{0, -9.8f, 0, 0};
  in.g = LengthOf(in.gravity);
  return in;
}

namespace {
// A step never reads past the descriptor's wheels or the given nodes.
size_t WheelsOf(const VehicleSetupInput& in) {
  // Four nodes for a descriptor of six wheels give 4. No descriptor gives 0, which also keeps the
  // steps away from ParamsOf, as that reads through the pointer unchecked.
  return in.desc == nullptr ? 0 : std::min(static_cast<size_t>(in.wheelCount), in.desc->wheels.wheels.size());
}
const WheelParams& ParamsOf(const VehicleSetupInput& in, size_t i) { return in.desc->wheels.wheels[i].params; }
}  // namespace

void VehicleSetup::SetUpData(const VehicleSetupInput& in, phx::Vehicle* vehicle) {
  phx::VehicleData& data = vehicle->data;
  data.gravity = in.gravity;
  // Without a frame the vehicle's axes stay as they are.
  for (int i = 0; i < 3 && in.chassisFrame != nullptr; ++i) data.axes[i] = in.chassisFrame[i];
  const float fixed[9] = {0.625f, 0.5f, 0.35f, -0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.5f};
  std::copy(fixed, fixed + 9, data.values);
  const size_t n = WheelsOf(in);
  data.wheels.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    const WheelParams& p = ParamsOf(in, i);
    phx::VehicleWheelParams& w = data.wheels[i];
    w.radius = p.radius;
    w.mass = p.mass;
    w.width = p.width;
    // The last value follows gravity: 2 x 9.8 gives 19.6.
    const float values[6] = {1.5f, 0.25f, 3.0f, 0.0f, 0.1f, 2.0f * in.g};
    std::copy(values, values + 6, w.values);
    // Cut to a byte, so an axle of 257 would be stored as 1.
    w.axle = static_cast<uint8_t>(p.axle & 0xff);
  }
}

void VehicleSetup::SetUpInput(const VehicleSetupInput&, phx::Vehicle* vehicle) {
  // Clears the whole input, so steering or throttle from an earlier run does not carry over.
  vehicle->input = {};
  vehicle->input.flag = 1;
}

void VehicleSetup::SetUpSteering(const VehicleSetupInput& in, phx::Vehicle* vehicle) {
  phx::VehicleParts& parts = vehicle->parts;
  parts.maxSteeringAngle = MaxSteeringAngle;
  parts.steeringSpeed = 31.208334f;
  parts.steers.assign(WheelsOf(in), 0);
  for (size_t i = 0; i < parts.steers.size(); ++i) parts.steers[i] = ParamsOf(in, i).steers ? 1 : 0;
}

// The drive engine: idle, best and limit speeds, its best torque, the
// torque's shares at idle and at the limit, what holds it back at the
// three speeds.
void VehicleSetup::SetUpEngine(const VehicleSetupInput& in, phx::Vehicle* vehicle) {
  phx::VehicleParts& parts = vehicle->parts;
  parts.engineValues[0] = 1000.0f;
  parts.engineValues[1] = 5500.0f;
  parts.engineValues[2] = 7500.0f;
  // With gravity 9.8 and a scale of 1 this gives 98. Without gravity, or without a descriptor, the
  // engine has no torque.
  parts.maxTorque = in.desc != nullptr ? in.g * EngineTorqueFactor * in.desc->engineTorqueScale : 0.0f;
  parts.torqueAtIdle = 0.8f;
  parts.torqueAtLimit = 0.8f;
  parts.resistance[0] = 0.05f;
  parts.resistance[1] = 0.1f;
  parts.resistance[2] = 0.3f;
}

// The transmission: one gear, its shift speeds, no clutch delay, the
// reverse ratio, the wheels' shares, the ratio after the gears.
void VehicleSetup::SetUpTransmission(const VehicleSetupInput& in, phx::Vehicle* vehicle) {
  phx::VehicleParts& parts = vehicle->parts;
  // Set first, because the gear list and the transmission value below are both made from it.
  parts.gearRatio = 2.0f;
  parts.gearRatios = {parts.gearRatio};
  parts.downshiftRpm = 3500.0f;
  parts.upshiftRpm = 6500.0f;
  parts.clutchDelay = 0.0f;
  parts.reverseRatio = 1.0f;
  parts.torqueShares = in.desc != nullptr ? TorqueShares(*in.desc) : std::vector<float>();
  parts.transmissionValue = phx::VehicleTransmission::ComputeValue(TransmissionConstant1, TransmissionConstant2,
                                                                   TransmissionConstant3, parts.gearRatio);
}

// The brakes: each wheel's torque, its handbrake, its locking pedal; the
// handbrake's torque.
void VehicleSetup::SetUpBrakes(const VehicleSetupInput& in, phx::Vehicle* vehicle) {
  phx::VehicleParts& parts = vehicle->parts;
  const size_t n = WheelsOf(in);
  parts.handbrakes.assign(n, 0);
  parts.brakes.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    parts.handbrakes[i] = ParamsOf(in, i).handbrake ? 1 : 0;
    // Reads the handbrake byte stored on the line before, so the two keep this order.
    parts.brakes[i] = {1500.0f, parts.handbrakes[i], 0.9f};
  }
  parts.handbrakeTorque = 1000.0f;
}

// The suspension: each wheel's length, its hardpoint in the chassis's
// frame, its direction, its strength and damping.
void VehicleSetup::SetUpSuspension(const VehicleSetupInput& in, phx::Vehicle* vehicle) {
  phx::VehicleParts& parts = vehicle->parts;
  const size_t n = WheelsOf(in);
  // With gravity 9.8 this is the root of 49, so 7, and the damping below is half of it, 3.5. The
  // two are tied: another strength factor moves the damping too.
  const float strength = std::sqrt(in.g * SuspensionStrengthFactor);
  parts.hardpoints.assign(n, {});
  parts.suspensionDirections.assign(n, DirectionIntoFrame(in.chassisNode, SuspensionDown));
  parts.suspensionStrengths.assign(n, strength);
  parts.suspensionDamping.assign(n, strength * SuspensionDampingFactor);
  // Without wheel nodes the hardpoints keep their default values.
  for (size_t i = 0; i < n && in.wheelNodes != nullptr; ++i) {
    parts.hardpoints[i] = IntoFrame(in.chassisNode, in.wheelNodes[i].GetTranslation());
  }
  // Made as long as the hardpoints; UpdateWheels walks these states side by side with the wheel
  // nodes.
  vehicle->wheelStates.assign(n, {});
  for (auto& state : vehicle->wheelStates) state.suspensionLength = 0.1f;
}

// The aerodynamics: air density, frontal area, drag and lift, and the
// gravity of its own.
void VehicleSetup::SetUpAerodynamics(const VehicleSetupInput& in, phx::Vehicle* vehicle) {
  phx::VehicleParts& parts = vehicle->parts;
  parts.airDensity = 1.3f;
  parts.frontalArea = 1.0f;
  parts.dragCoefficient = 0.7f;
  parts.liftCoefficient = -0.3f;
  const Vector4& gravity = in.gravity;
  // Gravity divided by its length is a direction, which is then scaled: (0, -9.8, 0) becomes (0,
  // -0.5, 0). The test keeps a world without gravity from dividing by zero.
  parts.extraGravity = in.g > 0.0f ? Vector4{gravity.x / in.g * AeroGravityFactor, gravity.y / in.g * AeroGravityFactor,
                                             gravity.z / in.g * AeroGravityFactor, 0}
                                   : Vector4{};
}

// The velocity damper: no spin damping at ordinary spins, 4 a second past
// 1 rad/s.
void VehicleSetup::SetUpVelocityDamper(const VehicleSetupInput&, phx::Vehicle* vehicle) {
  phx::VehicleParts& parts = vehicle->parts;
  parts.spinDamping = 0.0f;
  parts.fastSpinDamping = 4.0f;
  parts.fastSpin = 1.0f;
}

// The wheels collide like the chassis.
void VehicleSetup::SetUpWheelCollision(const VehicleSetupInput&, phx::Vehicle* vehicle) {
  // A copy taken at set-up: a filter given to the chassis later does not reach the wheels through
  // this step.
  if (vehicle->chassis != nullptr) vehicle->wheelCollisionFilter = vehicle->chassis->filterWord;
}

void VehicleSetup::SetUpExtraB(const VehicleSetupInput&, phx::Vehicle* vehicle) {
  vehicle->parts.extraValues[0] = 100.0f;
  vehicle->parts.extraValues[1] = 1000.0f;
}

bool VehicleSetup::SetUpVehicle(const VehicleDesc& desc, const Matrix4* wheelNodes, int32_t wheelCount,
                                const Matrix4& chassisNode, phx::Vehicle* vehicle, const Vector4 chassisFrame[3],
                                bool addToWorld) {
  // A refused call returns before the vehicle is touched. The count must match exactly here,
  // although the steps themselves would cope with fewer nodes through WheelsOf.
  if (vehicle == nullptr || wheelCount < 0 || static_cast<size_t>(wheelCount) != desc.wheels.wheels.size()) {
    return false;
  }
  const VehicleSetupInput in = MakeInput(desc, wheelNodes, wheelCount, chassisNode, chassisFrame);
  SetUpData(in, vehicle);
  SetUpInput(in, vehicle);
  SetUpSteering(in, vehicle);
  SetUpEngine(in, vehicle);
  SetUpTransmission(in, vehicle);
  SetUpBrakes(in, vehicle);
  SetUpSuspension(in, vehicle);
  SetUpAerodynamics(in, vehicle);
  SetUpVelocityDamper(in, vehicle);
  SetUpWheelCollision(in, vehicle);
  SetUpExtraB(in, vehicle);
  vehicle->parts.extraFields[0] = vehicle->parts.extraFields[1] = 0.0f;
  if (addToWorld) {
    // Comes after the steps, when the parts are filled, and runs even without a primary world;
    // then only the joining is left out.
    vehicle->Init();
    if (phx::World* world = GetPhysicsRuntime().primaryWorld) world->AddAction(vehicle);
  }
  return true;
}

void ApplyDriverInput(phx::VehicleDriverInput* input, const float* values, uint8_t byteA, uint8_t byteB) {
  // Turns the sign of the steering and holds both floats in range: (0.3, 2) gives steering -0.3
  // and throttle 1. Null values keep the last steering and throttle, while the two bytes are
  // written in either case.
  if (input == nullptr) return;
  if (values != nullptr) {
    input->steering = std::clamp(-values[0], LowerSteeringBound, 1.0f);
    input->throttle = std::clamp(values[1], LowerThrottleBound, UpperThrottleBound);
  }
  // The bytes go in crosswise: byteA to slot 1, byteB to slot 0.
  input->bytes[1] = byteA;
  input->bytes[0] = byteB;
}

Matrix4 PlaceWheelNode(const Matrix4& pose, const phx::VehicleWheelState& state) {
  // With row vectors the leftmost matrix acts first: the wheel spins about its own Z, is turned
  // about Y, moved down and then put in its pose. With spin and steering swapped, the spin axis
  // would no longer follow the steering.
  return Matrix4::RotateZ(state.spinAngle * WheelAngleFactor) * Matrix4::RotateY(state.steeringAngle * WheelAngleFactor) *
         Matrix4::Translation({0, -state.suspensionLength, 0}) * pose;
}

// ---- the component --------------------------------------------------------------------

VehicleComponent::~VehicleComponent() {
  // The link goes first, so the entity's pass cannot call UpdateWheels on a component being torn
  // down. The vehicle then leaves its world before the count is dropped, so the world does not
  // step one that may just have been freed.
  link_.Detach();
  if (vehicle == nullptr) return;
  if (vehicle->world != nullptr) vehicle->world->RemoveAction(vehicle);
  vehicle->RemoveReference();
}

bool VehicleComponent::Create(ModelInstance* m, Entity* entity) {
  const auto* desc = vehicleAsset.GetAs<VehicleDesc>();
  auto* physics = physicsModel.GetAs<PhysicsModelComponent>();
  if (m == nullptr || desc == nullptr || physics == nullptr) return false;
  // Sized by the descriptor up front; -1 marks a wheel whose node is not found yet, which the
  // later wheels keep when the search stops early.
  wheelNodes.assign(desc->wheels.wheels.size(), -1);
  wheelPoses.assign(desc->wheels.wheels.size(), Matrix4::Identity());
  for (size_t i = 0; i < wheelNodes.size(); ++i) {
    SceneNode* node = m->FindNodeByName(desc->wheels.wheels[i].name.View());
    if (node == nullptr) return false;
    wheelNodes[i] = node->index;
    wheelPoses[i] = node->world;
  }
  SceneNode* root = m->FindNodeByName(desc->chassisPartName.View());
  if (root == nullptr) return false;
  phx::Body* chassis = nullptr;
  const std::string_view prefix = ChassisBodyPrefix;
  for (int32_t i = 0; i < physics->GetBodyCount() && chassis == nullptr; ++i) {
    phx::Body* body = physics->GetBody(i);
    const std::string_view name = body != nullptr ? std::string_view(body->name) : std::string_view();
    // For a node "chassis" both "chassis" and "rb_chassis" fit; a body named by the bare prefix is
    // not taken as a prefixed name. The first body that fits ends the loop.
    if (name == root->name.View() ||
        (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix && name.substr(prefix.size()) == root->name.View())) {
      chassis = body;
    }
  }
  if (chassis == nullptr) return false;
  // Reached only after nodes and chassis were found, so a repeated Create that fails leaves the
  // earlier vehicle in the world.
  if (vehicle != nullptr) {
    if (vehicle->world != nullptr) vehicle->world->RemoveAction(vehicle);
    vehicle->RemoveReference();
  }
  vehicle = new phx::Vehicle(chassis);
  const Vector4 frame[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  // The poses were sized by the descriptor, so the count check passes. The frame can be a local
  // because SetUpData copies the axes.
  VehicleSetup::SetUpVehicle(*desc, wheelPoses.data(), static_cast<int32_t>(wheelPoses.size()), root->world, vehicle,
                             frame, true);
  model.Assign(m);
  // A second Create for the same entity skips this, so the link is not registered twice; for
  // another entity it leaves the old one first.
  if (entity != nullptr && entity != link_.GetEntity()) {
    link_.Detach();
    link_.SetEntity(entity);
    link_.Register();
  }
  return true;
}

namespace {

// A field's number (an int reads as its value); false for anything else.
bool NumberField(ScriptObject* object, uint32_t index, float* out) {
  // `out` is written on success alone, so a missing field or one of another type leaves the
  // caller's value.
  ScriptValue v;
  if (platform::GetField(object, index, &v) != 0) return false;
  if (v.Is(ScriptValueTag::Float)) {
    // No number is no input: a NaN steering or throttle would reach the
    // vehicle's simulation and its wheels' placement.
    if (std::isnan(v.AsFloat())) return false;
    *out = v.AsFloat();
  } else if (v.Is(ScriptValueTag::Int)) {
    *out = static_cast<float>(v.AsInt());
  } else {
    return false;
  }
  return true;
}

}  // namespace

void VehicleComponent::UpdateWheels() {
  auto* m = model.GetAs<ModelInstance>();
  if (vehicle == nullptr || m == nullptr) return;
  // Starts from the pose kept by Create, not from where the node stood last frame, so spin and
  // suspension do not pile up. The shorter list bounds the loop.
  for (size_t i = 0; i < wheelNodes.size() && i < vehicle->wheelStates.size(); ++i) {
    if (SceneNode* node = m->Nodes().At(wheelNodes[i])) node->world = PlaceWheelNode(wheelPoses[i], vehicle->wheelStates[i]);
  }
  // Declared out here because `values` may point at it until ApplyDriverInput has run.
  float fromObject[2];
  const float* values = driverInput;
  ScriptObject* input = driverInputObject.Get();
  // Floats set through SetDriverInput win over the script object. With a steering but no throttle
  // in the object the pointer stays null, and the last input of both holds on.
  if (values == nullptr && input != nullptr && !input->IsDestroyed() && NumberField(input, 0, &fromObject[0]) &&
      NumberField(input, 1, &fromObject[1])) {
    values = fromObject;
  }
  ApplyDriverInput(&vehicle->input, values, inputByteA, inputByteB);
}

void VehicleComponent::SetBodiesLocked(bool locked) {
  auto* physics = physicsModel.GetAs<PhysicsModelComponent>();
  if (physics == nullptr) return;
  for (int32_t i = 0; i < physics->GetBodyCount(); ++i) {
    if (phx::Body* body = physics->GetBody(i)) body->locked = locked ? 1 : 0;
  }
}

}  // namespace engine
