#pragma once
// Disturbances: short-lived areas that form where something hits the world,
// grow while further hits land inside them, slow and flag the movers that
// come near, and fade. They are part of the snapshot's value (plain data),
// shaped by the controller's disturbance settings, whose curves the
// settings' provider evaluates.
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/math.h"
#include "world/timeline/gate.h"

namespace engine {

struct Mover;
// A snapshot's movers. Script members run inside a step (a turn, a grid's
// reports, a landing) may add movers while a mover is being stepped: a
// deque keeps every element in place as the list grows.
using MoverList = std::deque<Mover>;

// A curve of the settings: evaluated through its provider's function; a
// curve without one gives 0.
struct DisturbanceCurve {
  const void* object = nullptr;
  float (*evaluate)(const void* object, float x) = nullptr;
  float Evaluate(float x) const { return evaluate != nullptr ? evaluate(object, x) : 0.0f; }
};

struct DisturbanceSettings {
  uint8_t enabled = 0;
  DisturbanceCurve radiusCurve;    // radius at the hit count; spacing at the reference
  DisturbanceCurve strengthCurve;  // strength from the movers near the centre
  DisturbanceCurve falloffZCurve;  // along local z over the radius
  DisturbanceCurve falloffXCurve;  // along local x over the radius
  DisturbanceCurve speedCurve;     // speed factor at local z over the radius
  float spacingBase = 0.0f;
  float minGateDistance = 0.0f;
  float smoothing = 0.0f;
  float growTime = 0.0f;
  float innerRadius = 0.0f;
  float fadeTime = 0.0f;
};

// Where the spacing curve is read, and its factor.
inline constexpr float kSpacingReference = 1.0f;
inline constexpr float kSpacingScale = 1.0f;
// Movers further above or below the centre than this are never disturbed.
inline constexpr float kDisturbanceHeightLimit = 3.0f;

// The frame at `position` whose z axis follows `direction` (x level, y
// completing it); a vertical direction takes world x as its x axis.
Matrix4 FrameFromPositionAndDirection(const Float3& position, const Float3& direction);

struct MoverDisturbance {
  enum Phase : int32_t { Ended = 0, Growing = 1, Fading = 2 };

  Float3 center = kTimelineUnsetVector;
  float radius = kTimelineUnsetFloat;
  float innerRadius = kTimelineUnsetFloat;
  int32_t hits = 0;
  int32_t nearbyCount = 0;
  int32_t affectedCount = 0;
  float age = 0.0f;
  float strength = 0.0f;
  float smoothedStrength = 0.0f;
  float fadeRate = 0.0f;
  // World to local: the inverse of the frame the first hit placed.
  Matrix4 localFrame = ZeroMatrix();
  int32_t phase = Ended;

  // Offers a hit; true when this disturbance took it (the first always).
  bool Add(const DisturbanceSettings& settings, const Float3& point, const Float3& direction);
  // One step over the snapshot's movers; false when the disturbance ended.
  bool Update(const DisturbanceSettings& settings, MoverList& movers, float dt);

  // The keyed stream form; Read is true when every field was read.
  void Write(BitWriter* writer) const;
  bool Read(BitReader* reader);

  bool operator==(const MoverDisturbance& other) const;

 private:
  static Matrix4 ZeroMatrix() {
    Matrix4 m;
    for (auto& row : m.m)
      for (float& v : row) v = 0.0f;
    return m;
  }
};

}  // namespace engine
