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
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, frame)) return {p.x, p.y, p.z, 0};
  const auto& m = inverse.m;
  return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2], 0};
}

Vector4 DirectionIntoFrame(const Matrix4& frame, const Vector4& d) {
  Matrix4 inverse;
  if (!Matrix4::Invert(&inverse, frame)) return d;
  const auto& m = inverse.m;
  return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0], d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
          d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2], 0};
}

const Vector4 SuspensionDown{0, -1, 0, 0};

}  // namespace

std::vector<float> VehicleSetup::TorqueShares(const VehicleDesc& desc) {
  float sum = 0.0f;
  for (const WheelEntry& w : desc.wheels.wheels) sum += w.params.torqueShare;
  std::vector<float> shares(desc.wheels.wheels.size(), 0.0f);
  // The division needs a positive sum; without one no wheel is driven.
  if (!(sum > 0.0f)) {
    if (!shares.empty()) LogDirect(0, 4, "physics", "SetUpVehicle", "no wheel has a torque share; none is driven");
    return shares;
  }
  for (size_t i = 0; i < shares.size(); ++i) shares[i] = desc.wheels.wheels[i].params.torqueShare / sum;
  return shares;
}

bool VehicleSetup::SetUpVehicle(const VehicleDesc& desc, const Matrix4* wheelNodes, int32_t wheelCount,
                                const Matrix4& chassisNode, phx::Vehicle* vehicle, const Vector4 chassisFrame[3],
                                bool addToWorld) {
  if (vehicle == nullptr || wheelCount < 0 || static_cast<size_t>(wheelCount) != desc.wheels.wheels.size()) {
    return false;
  }
  phx::World* world = GetPhysicsRuntime().primaryWorld;
  const Vector4 gravity = world != nullptr ? world->desc.gravity : Vector4{0, -9.8f, 0, 0};
  const size_t n = static_cast<size_t>(wheelCount);
  SetUpData(desc, n, gravity, chassisFrame, vehicle);
  SetUpInput(vehicle);
  SetUpSteering(desc, vehicle);
  SetUpEngine(desc, gravity, vehicle);
  SetUpTransmission(desc, vehicle);
  SetUpBrakes(desc, vehicle);
  SetUpSuspension(wheelNodes, n, chassisNode, gravity, vehicle);
  SetUpAerodynamics(gravity, vehicle);
  SetUpVelocityDamper(vehicle);
  SetUpWheelCollision(vehicle);
  SetUpExtraB(vehicle);
  vehicle->parts.extraFields[0] = vehicle->parts.extraFields[1] = 0.0f;
  if (addToWorld) {
    vehicle->Init();
    if (world != nullptr) world->AddAction(vehicle);
  }
  return true;
}

void VehicleSetup::SetUpData(const VehicleDesc& desc, size_t wheelCount, const Vector4& gravity,
                             const Vector4 chassisFrame[3], phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  const float g = LengthOf(gravity);
  // The wheel records read the descriptor's wheels, so no more of them
  // than it has.
  const size_t n = std::min(wheelCount, desc.wheels.wheels.size());
  phx::VehicleData& data = vehicle->data;
  data.gravity = gravity;
  for (int i = 0; i < 3; ++i) data.axes[i] = chassisFrame[i];
  const float fixed[9] = {0.625f, 0.5f, 0.35f, -0.5f, 0.0f, 1.0f, 1.0f, 1.0f, 0.5f};
  std::copy(fixed, fixed + 9, data.values);
  data.wheels.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    const WheelParams& p = desc.wheels.wheels[i].params;
    phx::VehicleWheelParams& w = data.wheels[i];
    w.radius = p.radius;
    w.mass = p.mass;
    w.width = p.width;
    const float values[6] = {1.5f, 0.25f, 3.0f, 0.0f, 0.1f, 2.0f * g};
    std::copy(values, values + 6, w.values);
    w.axle = static_cast<uint8_t>(p.axle & 0xff);
  }
}

void VehicleSetup::SetUpInput(phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  vehicle->input = {};
  vehicle->input.flag = 1;
}

void VehicleSetup::SetUpSteering(const VehicleDesc& desc, phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  phx::VehicleParts& parts = vehicle->parts;
  parts.maxSteeringAngle = MaxSteeringAngle;
  parts.steeringSpeed = 31.208334f;
  const size_t n = desc.wheels.wheels.size();
  parts.steers.assign(n, 0);
  for (size_t i = 0; i < n; ++i) parts.steers[i] = desc.wheels.wheels[i].params.steers ? 1 : 0;
}

void VehicleSetup::SetUpEngine(const VehicleDesc& desc, const Vector4& gravity, phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  // The drive engine: idle, best and limit speeds, its best torque, the
  // torque's shares at idle and at the limit, what holds it back at the
  // three speeds.
  phx::VehicleParts& parts = vehicle->parts;
  parts.engineValues[0] = 1000.0f;
  parts.engineValues[1] = 5500.0f;
  parts.engineValues[2] = 7500.0f;
  parts.maxTorque = LengthOf(gravity) * EngineTorqueFactor * desc.engineTorqueScale;
  parts.torqueAtIdle = 0.8f;
  parts.torqueAtLimit = 0.8f;
  parts.resistance[0] = 0.05f;
  parts.resistance[1] = 0.1f;
  parts.resistance[2] = 0.3f;
}

void VehicleSetup::SetUpTransmission(const VehicleDesc& desc, phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  // One gear, its shift speeds, no clutch delay, the reverse ratio, the
  // wheels' shares, the ratio after the gears.
  phx::VehicleParts& parts = vehicle->parts;
  parts.gearRatio = 2.0f;
  parts.gearRatios = {parts.gearRatio};
  parts.downshiftRpm = 3500.0f;
  parts.upshiftRpm = 6500.0f;
  parts.clutchDelay = 0.0f;
  parts.reverseRatio = 1.0f;
  parts.torqueShares = TorqueShares(desc);
  parts.transmissionValue = phx::VehicleTransmission::ComputeValue(TransmissionConstant1, TransmissionConstant2,
                                                                   TransmissionConstant3, parts.gearRatio);
}

void VehicleSetup::SetUpBrakes(const VehicleDesc& desc, phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  // Each wheel's torque, its handbrake, its locking pedal; the handbrake's
  // torque.
  phx::VehicleParts& parts = vehicle->parts;
  const size_t n = desc.wheels.wheels.size();
  parts.handbrakes.assign(n, 0);
  parts.brakes.assign(n, {});
  for (size_t i = 0; i < n; ++i) {
    parts.handbrakes[i] = desc.wheels.wheels[i].params.handbrake ? 1 : 0;
    parts.brakes[i] = {1500.0f, parts.handbrakes[i], 0.9f};
  }
  parts.handbrakeTorque = 1000.0f;
}

void VehicleSetup::SetUpSuspension(const Matrix4* wheelNodes, size_t wheelCount, const Matrix4& chassisNode,
                                   const Vector4& gravity, phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  const size_t n = wheelNodes != nullptr ? wheelCount : 0;
  // Each wheel's hardpoint in the chassis's frame, its direction, its
  // strength and damping, and the suspension's length.
  phx::VehicleParts& parts = vehicle->parts;
  const float strength = std::sqrt(LengthOf(gravity) * SuspensionStrengthFactor);
  parts.hardpoints.assign(n, {});
  parts.suspensionDirections.assign(n, DirectionIntoFrame(chassisNode, SuspensionDown));
  parts.suspensionStrengths.assign(n, strength);
  parts.suspensionDamping.assign(n, strength * SuspensionDampingFactor);
  for (size_t i = 0; i < n; ++i) parts.hardpoints[i] = IntoFrame(chassisNode, wheelNodes[i].GetTranslation());
  vehicle->wheelStates.assign(n, {});
  for (auto& state : vehicle->wheelStates) state.suspensionLength = 0.1f;
}

void VehicleSetup::SetUpAerodynamics(const Vector4& gravity, phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  // Air density, frontal area, drag and lift, and the gravity of its own.
  phx::VehicleParts& parts = vehicle->parts;
  const float g = LengthOf(gravity);
  parts.airDensity = 1.3f;
  parts.frontalArea = 1.0f;
  parts.dragCoefficient = 0.7f;
  parts.liftCoefficient = -0.3f;
  parts.extraGravity = g > 0.0f ? Vector4{gravity.x / g * AeroGravityFactor, gravity.y / g * AeroGravityFactor,
                                          gravity.z / g * AeroGravityFactor, 0}
                                : Vector4{};
}

void VehicleSetup::SetUpVelocityDamper(phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  // No spin damping at ordinary spins, 4 a second past 1 rad/s.
  vehicle->parts.spinDamping = 0.0f;
  vehicle->parts.fastSpinDamping = 4.0f;
  vehicle->parts.fastSpin = 1.0f;
}

void VehicleSetup::SetUpWheelCollision(phx::Vehicle* vehicle) {
  // The wheels' rays collide as the chassis does.
  if (vehicle != nullptr && vehicle->chassis != nullptr) vehicle->wheelCollisionFilter = vehicle->chassis->filterWord;
}

void VehicleSetup::SetUpExtraB(phx::Vehicle* vehicle) {
  if (vehicle == nullptr) return;
  vehicle->parts.extraValues[0] = 100.0f;
  vehicle->parts.extraValues[1] = 1000.0f;
}

void ApplyDriverInput(phx::VehicleDriverInput* input, const float* values, uint8_t byteA, uint8_t byteB) {
  if (input == nullptr) return;
  if (values != nullptr) {
    input->steering = std::clamp(-values[0], LowerSteeringBound, 1.0f);
    input->throttle = std::clamp(values[1], LowerThrottleBound, UpperThrottleBound);
  }
  input->bytes[1] = byteA;
  input->bytes[0] = byteB;
}

Matrix4 PlaceWheelNode(const Matrix4& pose, const phx::VehicleWheelState& state) {
  return Matrix4::RotateZ(state.spinAngle * WheelAngleFactor) * Matrix4::RotateY(state.steeringAngle * WheelAngleFactor) *
         Matrix4::Translation({0, -state.suspensionLength, 0}) * pose;
}

// ---- the component --------------------------------------------------------------------

VehicleComponent::~VehicleComponent() {
  link_.Detach();
  if (vehicle == nullptr) return;
  if (vehicle->world != nullptr) vehicle->world->RemoveAction(vehicle);
  vehicle->RemoveReference();
}

bool VehicleComponent::Create(ModelInstance* m, Entity* entity) {
  const auto* desc = vehicleAsset.GetAs<VehicleDesc>();
  auto* physics = physicsModel.GetAs<PhysicsModelComponent>();
  if (m == nullptr || desc == nullptr || physics == nullptr) return false;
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
    if (name == root->name.View() ||
        (name.size() > prefix.size() && name.substr(0, prefix.size()) == prefix && name.substr(prefix.size()) == root->name.View())) {
      chassis = body;
    }
  }
  if (chassis == nullptr) return false;
  if (vehicle != nullptr) {
    if (vehicle->world != nullptr) vehicle->world->RemoveAction(vehicle);
    vehicle->RemoveReference();
  }
  vehicle = new phx::Vehicle(chassis);
  const Vector4 frame[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  VehicleSetup::SetUpVehicle(*desc, wheelPoses.data(), static_cast<int32_t>(wheelPoses.size()), root->world, vehicle,
                             frame, true);
  model.Assign(m);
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
  // Each wheel from its node's pose in the model as it is now: the pose
  // taken when the vehicle was made would leave the wheels behind where the
  // vehicle started once the model moves.
  for (size_t i = 0; i < wheelNodes.size() && i < vehicle->wheelStates.size(); ++i) {
    SceneNode* node = m->Nodes().At(wheelNodes[i]);
    if (node == nullptr) continue;
    m->Nodes().UpdateWorld(node, m->WorldMatrix());
    node->world = PlaceWheelNode(node->world, vehicle->wheelStates[i]);
  }
  float fromObject[2];
  const float* values = driverInput;
  ScriptObject* input = driverInputObject.Get();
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
