#pragma once
// A two-axis offset driven by triggers along two curves: each Advance moves
// both curve parameters on by the elapsed game time (capped by idleDelay and
// scaled), the offset is (curve A at parameter A, curve B at parameter B),
// and once no trigger came for idleDelay the per-frame run walks both
// parameters back toward 0, spending rate x frame time of curve value per
// frame. Follow takes the part of an input that runs with the offset out of
// it and rewinds the parameters by as much.
//
// The component is a per-frame job node of its own. Game time is TotalTime,
// the frame time FrameDeltaTime (core/jobs/frame_pacing.h).
#include <cstdint>

#include "core/jobs/job_node.h"
#include "engine/weak_ref.h"
#include "engine/math.h"
#include "engine/script/values/script_object.h"

namespace engine {

class Curve;

inline constexpr uint32_t CurveMotionClassHash = 0xcfb5b9fdu;
// Walks stop after this many steps per call, whatever the step size.
inline constexpr int32_t MaxRewindSteps = 4096;

// 0 when v and u lie in different sign classes (zero is a class of its own);
// otherwise sign(u) x min(|v|, |u|).
float CompensatedPart(float v, float u);

class CurveMotionComponent : public JobNode {
 public:
  CurveMotionComponent();
  ~CurveMotionComponent() override;

  float Advance();
  Float3 CurrentOffset() const;
  Float3 Follow(const Float3& input);
  // Walks x toward 0 with a budget of curve-value change.
  float RewindParameter(float x, float budget, const Curve* curve) const;
  void Run() override;

  // Script-facing forms: a new vector object in `out` (null for a null or
  // destroyed input).
  void CurrentOffset(ScriptRef* out) const;
  void Follow(const ScriptRef& input, ScriptRef* out);

  void AddRef() { ++count; }
  static void Release(CurveMotionComponent* component) {
    if (component != nullptr && --component->count <= 0) delete component;
  }

  int32_t count = 1;
  WeakRef weakSelf;
  float paramB = 0.0f;
  float paramA = 0.0f;
  float lastAdvanceTime = 0.0f;
  ScriptRef curveB;
  ScriptRef curveA;
  float timeScale = 1.0f;
  float idleDelay = 0.3f;
  float rateB = 30.0f;
  float rateA = 30.0f;
  float stepSize = 0.1f;
};

// The binding table of the component's script class.
struct ScriptBindingTable;
ScriptBindingTable* CurveMotionBindingTable();

}  // namespace engine
