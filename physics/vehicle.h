#pragma once
// Vehicles: the engine vehicle assembled from a vehicle descriptor and the
// model's wheel and chassis nodes, and the component that drives it each
// frame from a driver input object and places the wheel nodes from the
// wheels' suspension, steering and spin.
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "platform/physics/physics_engine.h"

namespace engine {

class VehicleDesc;

// Vehicle set-up constants.
inline constexpr float EngineTorqueFactor = 10.0f;
inline constexpr float AeroGravityFactor = 0.5f;
inline constexpr float SuspensionStrengthFactor = 5.0f;
inline constexpr float SuspensionDampingFactor = 0.5f;
inline constexpr float MaxSteeringAngle = 0.6108652f;  // 35 degrees
// Driver input bounds.
inline constexpr float LowerSteeringBound = -1.0f;
inline constexpr float LowerThrottleBound = -1.0f;
inline constexpr float UpperThrottleBound = 1.0f;
// Wheel node angles are given in radians.
inline constexpr float WheelAngleFactor = 1.0f;

struct VehicleSetup {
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

}  // namespace engine
