#pragma once
// What both peers of one replicated entity share: the TransformSnapshot (the
// unit of every transform history and baseline) and the settings that tell
// which parts of the transform travel and on which grids. Which optional
// parts a message carries is never written, so both sides must hold equal
// settings.
#include <cstdint>

#include "engine/math.h"
#include "engine/string.h"
#include "engine/weak_ref.h"
#include "net/replication/quantized_vector.h"

namespace engine {

class ScriptObject;

struct TransformSnapshot {
  Float3 position;
  Float3 velocity;
  Float3 angularVelocity;
  float angle0 = 0;  // Euler angles in degrees
  float angle1 = 0;
  float angle2 = 0;
};
static_assert(sizeof(TransformSnapshot) == 48, "a snapshot is twelve floats");

inline constexpr int32_t kTransformHistorySize = 64;

// Before the entry at `current` is filled: all 64 entries when nothing was
// written yet (last -1), otherwise every entry after `last` up to and
// including `current`, stepping modulo 64. So a snapshot that skipped this
// entity leaves zeros, on both sides alike. Indices outside 0..63 clear all.
void ClearHistoryRing(TransformSnapshot* ring, int32_t last, int32_t current);
// An angle in degrees folded into [-180, 180].
float NormalizeDegrees(float degrees);
// The snapshot as a line of the replication trace: position, angles,
// velocity and angular velocity.
EngineString TransformSnapshotText(const TransformSnapshot& snapshot);

// The shared default position box and the limit that positionRange puts on
// it when boundedPosition is set (a box of half-size positionRange around
// the origin, within the default box).
inline constexpr float kDefaultPositionBoxHalfSize = 10000.0f;

struct TransformReplicationSettings {
  // The script object that holds these settings (its instance hook points
  // it there); no member exposes it.
  WeakRef weakSelf;
  void AttachScriptSelf(ScriptObject* object);
  uint8_t sendPosition = 1;
  uint8_t sendRotation = 1;
  uint8_t sendVelocity = 0;
  uint8_t sendAngularVelocity = 0;
  uint8_t parentRelative = 0;
  uint8_t rotationFirstAxisOnly = 0;
  uint8_t rotationTwoAxes = 0;
  uint8_t boundedPosition = 0;
  float positionRange = 200.0f;
  float positionPrecision = 0.01f;
  float maxSpeed = 1000.0f;
  float anglePrecision = 1.0f;
  float velocityMagnitudePrecision = 0.01f;
  float velocityDirectionPrecision = 1.0f;
  float angularVelocityMagnitudePrecision = 0.01f;
  float angularVelocityDirectionPrecision = 1.0f;
  float positionDeltaRange = 5.0f;
  float angleDeltaRange = 10.0f;
  float magnitudeDeltaRange = 5.0f;
  QuantizedBox3 positionQuantizer;
  QuantizedFloatRange angleQuantizer;
  QuantizedFloatRange velocityDirectionQuantizer;
  QuantizedFloatRange velocityMagnitudeQuantizer;
  QuantizedFloatRange angularVelocityDirectionQuantizer;
  QuantizedFloatRange angularVelocityMagnitudeQuantizer;
  uint8_t quantizersReady = 0;
  // The grids the writer codes the position and the angles on, made with
  // the quantizers (the position's again when its box moves).
  DeltaBoxGrids positionGrids;
  DeltaFloatGrids angleGrids;

  // Run by the writer and the reader before every message. The position
  // box's absolute range follows boundedPosition and positionRange every
  // time; the other quantizers are fixed by the first call.
  void PrepareQuantizers();
};

}  // namespace engine
