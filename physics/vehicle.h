#pragma once
// Vehicles: the engine vehicle assembled from a vehicle descriptor and the
// model's wheel and chassis nodes, and the component that drives it each
// frame from a driver input object and places the wheel nodes from the
// wheels' suspension, steering and spin.
#include <cstdint>
#include <vector>

#include "core/entity/entity_component.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "platform/physics/physics_engine.h"

namespace engine {

class Entity;
class ModelInstance;
class PhysicsModelComponent;
class VehicleDesc;

// Vehicle set-up constants.
inline constexpr float EngineTorqueFactor = 10.0f;
inline constexpr float AeroGravityFactor = 0.5f;
inline constexpr float SuspensionStrengthFactor = 5.0f;
inline constexpr float SuspensionDampingFactor = 0.5f;
inline constexpr float MaxSteeringAngle = 0.6108652f;  // 35 degrees
// The transmission's ratio after the gears is the one that turns wheels of
// 0.4 m at 50 m/s at 6,500 rpm in the first gear.
inline constexpr float TransmissionConstant1 = 50.0f;    // top speed, m/s
inline constexpr float TransmissionConstant2 = 6500.0f;  // engine speed there, rpm
inline constexpr float TransmissionConstant3 = 0.4f;     // wheel radius, m
// Driver input bounds.
inline constexpr float LowerSteeringBound = -1.0f;
inline constexpr float LowerThrottleBound = -1.0f;
inline constexpr float UpperThrottleBound = 1.0f;
// Wheel node angles are given in radians.
inline constexpr float WheelAngleFactor = 1.0f;

// What each step of a vehicle's set-up reads: the descriptor, the wheel
// nodes' world matrices (one per wheel, in wheel order; `wheelCount` of
// them, the descriptor's count), the chassis node's world matrix, the
// vehicle's three axes and the primary world's gravity with its length.
struct VehicleSetupInput {
  const VehicleDesc* desc;
  const Matrix4* wheelNodes;
  int32_t wheelCount;
  Matrix4 chassisNode;
  const Vector4* chassisFrame;
  Vector4 gravity;
  float g;
};

struct VehicleSetup {
  static VehicleSetupInput MakeInput(const VehicleDesc& desc, const Matrix4* wheelNodes, int32_t wheelCount,
                                     const Matrix4& chassisNode, const Vector4 chassisFrame[3]);
  // Each fills one part of the vehicle, as SetUpVehicle does in this order.
  static void SetUpData(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpInput(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpSteering(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpEngine(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpTransmission(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpBrakes(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpSuspension(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpAerodynamics(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpVelocityDamper(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpWheelCollision(const VehicleSetupInput& in, phx::Vehicle* vehicle);
  static void SetUpExtraB(const VehicleSetupInput& in, phx::Vehicle* vehicle);

  // Each wheel's share of the drive torque: its share over the sum of all.
  // With no positive sum every share is 0 and one warning is logged.
  static std::vector<float> TorqueShares(const VehicleDesc& desc);
  // Fills the vehicle's parts from the descriptor for the wheel nodes (one
  // world matrix per wheel, in wheel order) and the chassis node's world
  // matrix; with addToWorld initialises it and adds it to the primary world
  // as an action. False when the wheel count differs from the descriptor's.
  static bool SetUpVehicle(const VehicleDesc& desc, const Matrix4* wheelNodes, int32_t wheelCount,
                           const Matrix4& chassisNode, phx::Vehicle* vehicle, const Vector4 chassisFrame[3],
                           bool addToWorld);
};

// The driver input of two floats (steering, throttle) with the component's
// two bytes.
void ApplyDriverInput(phx::VehicleDriverInput* input, const float* values, uint8_t byteA, uint8_t byteB);

// A wheel node's matrix from its pose: moved down by the suspension length,
// turned about Y by the steering angle and about Z by the spin.
Matrix4 PlaceWheelNode(const Matrix4& pose, const phx::VehicleWheelState& state);

// The prefix a chassis body's name may carry before its node's name.
inline constexpr const char* ChassisBodyPrefix = "rb_";

// A physics model driven as a vehicle: the chassis body is the model's
// body named like the chassis node, the wheels are the model's nodes named
// like the descriptor's wheels.
class VehicleComponent {
 public:
  VehicleComponent() = default;
  ~VehicleComponent();
  VehicleComponent(const VehicleComponent&) = delete;
  VehicleComponent& operator=(const VehicleComponent&) = delete;

  // False, keeping what it reached, when a wheel node, the chassis node or
  // the chassis body is missing (or there is no physics model or asset).
  // With the model's entity the component joins it (order 3), whose pass
  // then runs UpdateWheels each frame.
  bool Create(ModelInstance* model, Entity* entity = nullptr);
  // Each frame: the wheel nodes from the wheels' state, then the driver's
  // input (the last values stay without an input).
  void UpdateWheels();
  // Locks (or unlocks) every body of the physics model: a locked body is
  // held in place by the simulation. Scripts reach it as SetBodiesEnabled.
  void SetBodiesLocked(bool locked);
  // The driver's two floats (steering, throttle); null: none. Without
  // them the first two fields of driverInputObject are read when both hold
  // numbers.
  void SetDriverInput(const float* values) { driverInput = values; }
  Entity* GetEntity() const { return link_.GetEntity(); }

  WeakRef physicsModel;  // PhysicsModelComponent
  CountedRef vehicleAsset;                        // VehicleDesc
  phx::Vehicle* vehicle = nullptr;                // one count
  std::vector<int32_t> wheelNodes;
  std::vector<Matrix4> wheelPoses;  // the wheel nodes' matrices when made
  const float* driverInput = nullptr;
  uint8_t inputByteA = 0;
  uint8_t inputByteB = 0;
  WeakRef model;  // ModelInstance
  // What scripts set: the physics model object and the driver's input
  // object; the component's own script object.
  ScriptRef modelObject;
  ScriptRef driverInputObject;
  WeakRef scriptSelf;

 private:
  class EntityLink final : public EntityComponent {
   public:
    explicit EntityLink(VehicleComponent* owner) : EntityComponent(3), owner_(owner) {}
    bool NeedsUpdate() override { return true; }
    void OnTransformChanged(const TransformChange*) override { owner_->UpdateWheels(); }

   private:
    VehicleComponent* owner_;
  };
  EntityLink link_{this};
};

}  // namespace engine
