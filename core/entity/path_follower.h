#pragma once
// PathFollower: moves its entity along a path of boxed matrices (a script
// array) inside the entity's transform update. Regular segments take
// segmentTime each and the last one endTime; positions may be raised by
// per-point height offsets; the path is laid out in a reference frame (a
// node attachment's source while it is valid, else the entity's world
// matrix at Start). Relative motion applies the path's changes to the
// entity's current matrix, absolute motion rebuilds it from the path. When
// the path ends the script's path-finished member is queued.
//
// A path of fewer than two points, a non-positive segment or end time, or a
// point that is not a live boxed matrix leaves the entity untouched.
#include <cstdint>

#include "core/entity/script_component.h"
#include "engine/math.h"

namespace engine {

class PathFollower : public ScriptValueComponent {
 public:
  static constexpr int32_t ComponentOrder = 2;
  // Headings are measured against this axis.
  static constexpr Float3 ReferenceAxis{0.0f, 0.0f, 1.0f};

  PathFollower() : ScriptValueComponent(ComponentOrder) {}
  ~PathFollower() override;

  void Start();
  void Stop() { active = 0; }
  void OnTransformChanged(const TransformChange* change) override;
  bool NeedsUpdate() override { return true; }

  // Step 3b of the update on its own: the new accumulated turn for a step of
  // `step` seconds with `progress` seconds travelled; returns the increment.
  float ComputeTurnStep(float step, float progress);

  ScriptRef path;         // array of boxed matrices
  ScriptRef pathOffsets;  // array of numbers, one per point
  float segmentTime = -1.0f;
  float endTime = -1.0f;
  float offsetScale = 0.0f;
  float turn = 0.0f;
  float turnRate = 0.0f;
  uint8_t continueAtEnd = 1;
  uint8_t localVelocity = 0;
  uint8_t relativeMotion = 1;
  ScriptRef frame;  // node attachment object
  Matrix4 startMatrix;
  float accumulatedTurn = 0.0f;
  float initialHeading = 0.0f;
  Float3 lastPoint{};
  float lastHeading = 0.0f;
  float elapsed = 0.0f;
  uint8_t active = 0;

 private:
  struct Points;
  bool ReferenceFrame(Matrix4* out) const;
  Float3 SegmentPoint(const Points& points, int32_t i, float x) const;
  float SegmentHeading(const Points& points, int32_t i, float x) const;
  Float3 ToWorldDirection(const Float3& v) const;
  void PlaceAt(const Points& points, int32_t i, float x, Matrix4* m);

  int32_t pointCount_ = 2;  // of the update running
};

// The member handle of the script's path-finished member; set when the path
// follower class is registered, InvalidMemberHandle otherwise.
uint32_t& PathFinishedMember();

}  // namespace engine
