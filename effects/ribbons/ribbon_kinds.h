#pragma once
// The ribbon effects whose points are laid out from outside or from a
// formula rather than left behind: the beam (owner to a target, or aimed up
// to the first hit), the ballistic arc (a parabola rebuilt every tick), the
// swept ribbon (the band between pairs of edge points) and the manual
// ribbon (points added by gameplay, then only aged).
#include <cstdint>
#include <vector>

#include "effects/records/curves.h"
#include "effects/ribbons/ribbon_effect.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {
class TransformAttachment;
}

namespace engine {

// No target: the arc runs for its length; also the beam's default length.
inline constexpr float RibbonNoTarget = 2.0e6f;

namespace ribbon_text {
// The beam's two texts until a document gives them, one of its own for
// each alternative.
inline constexpr char FirstLabel[] = "start";
inline constexpr char SecondLabel[] = "end";
}  // namespace ribbon_text

// The beam's two texts (carried for its tools; no beam reads them) with
// the aim source as the choice between them.
struct BeamTextChoice {
  static constexpr uint32_t TypeHash = 0x98f18219u;
  static constexpr int32_t ModeCount = 2;
  static constexpr const char* ModeNames[] = {"First", "Second"};
  EngineString labelA{ribbon_text::FirstLabel};
  EngineString labelB{ribbon_text::SecondLabel};
  int32_t mode = 0;  // the aim source: 0 the owner's direction, 1 the first view's
  template <class Self, class V>
  static bool Payload(Self& self, int32_t mode, V& v) {
    if (mode == 0) v("firstText", self.labelA);
    if (mode == 1) v("secondText", self.labelB);
    return mode == 0 || mode == 1;
  }
};

// Stored as the choice-shape level (lead 0x9dcc147f) in this order; the
// duration is the module level's.
class BeamSettings : public RibbonSettings {
 public:
  EFFECT_RECORD_LEVEL();

  float maxLength = 50.0f;  // below the epsilon: the default length
  bool aimed = false;
  BeamTextChoice labels;
  float viewModelDepthFactor = 1.0f;
  KeyframeKeys widthProfile;

  int32_t AimSource() const { return labels.mode; }

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("rateValue", self.maxLength);
    v("choiceToggle", self.aimed);
    v("textChoice", self.labels);
    v("choiceValue", self.viewModelDepthFactor);
    v("choiceCurve", self.widthProfile);
  }
};

class BeamEffect : public RibbonEffect {
 public:
  // The segment never holds more: the point ring's limit.
  static constexpr int32_t MaxPoints = 512;
  BeamEffect();
  ~BeamEffect() override;

  bool Tick(const RibbonFrame& frame, float dt) override;
  void RequestRestart() override;
  const BeamSettings* Beam() const { return descriptor.As<BeamSettings>(); }

  // Moves a fixed target, or replaces the target by a fixed one there.
  void SetTargetPosition(const Float3& position);
  // Takes a count of its own; null clears the target.
  void SetTarget(TransformAttachment* attachment);
  // Room for the span: points are added, never removed.
  void SetSpan(const Float3& start, const Float3& end);
  void SetIgnoredEntities(const std::vector<WeakRef>& entities);
  // The point count for a span (at least 2, at most 512).
  int32_t PointCountFor(const Float3& start, const Float3& end) const;

  TransformAttachment* target = nullptr;  // counted
  float timeLeft = 0.0f;
  uint8_t updated = 0;
  std::vector<WeakRef> ignored;
  Float3 lastEnd;
};

// Stored as the vector-shape level (lead 0x5e8b3ae9) in this order; the
// duration is the module level's.
class BallisticArcSettings : public RibbonSettings {
 public:
  EFFECT_RECORD_LEVEL();
  float maxArcLength = 50.0f;
  // Values only handed to scripts with the arc's length.
  float scriptValueA = -1.0f;
  float scriptValueB = 0.0f;
  Float3 scriptVector;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("rateValue", self.maxArcLength);
    v("vectorShapeValueA", self.scriptValueA);
    v("vectorShapeValueB", self.scriptValueB);
    v("vectorF", self.scriptVector);
  }
};

class BallisticArcEffect : public RibbonEffect {
 public:
  // Generated points before the end point in target mode, and the bound of
  // the length mode (a path of zero steps never reaches its length).
  static constexpr int32_t MaxGenerated = 511;

  bool Tick(const RibbonFrame& frame, float dt) override;
  void RequestRestart() override;
  void ResetPoints() override;
  const BallisticArcSettings* Arc() const { return descriptor.As<BallisticArcSettings>(); }

  void SetAcceleration(const Float3& value) { acceleration = value; }
  void SetTrajectory(const Float3& from, const Float3& startVelocity, const Float3& to);
  void SetDisabled(int32_t value) { disabled = value; }

  int32_t disabled = 0;
  Float3 acceleration;
  Float3 start;
  Float3 velocity;
  Float3 target{RibbonNoTarget, RibbonNoTarget, RibbonNoTarget};
  float timeLeft = 0.0f;
  uint8_t updated = 0;
};

// Stored as the value-shape level (lead 0xb43f74c0); the duration is the
// module level's.
class SweptRibbonSettings : public RibbonSettings {
 public:
  EFFECT_RECORD_LEVEL();
  float minMove = 0.01f;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("singleValue", self.minMove);
  }
};

class SweptRibbonEffect : public RibbonEffect {
 public:
  bool Tick(const RibbonFrame& frame, float dt) override;
  void RequestRestart() override;
  void Draw(const RibbonDrawContext& context, const RibbonView& view, RibbonRenderRecord& record) override;
  const SweptRibbonSettings* Swept() const { return descriptor.As<SweptRibbonSettings>(); }

  // The edge objects' positions come from this hook (false: no position);
  // the ribbon module installs EntityEdgePosition at its start-up.
  using EdgePosition = bool (*)(const ScriptRef& edge, Float3* out);
  static void SetEdgePositionSource(EdgePosition source);
  // An edge object is an entity's script object: the translation of its
  // entity's evaluated attachment; false for a missing or destroyed object,
  // one without an entity or an attachment that cannot be evaluated.
  static bool EntityEdgePosition(const ScriptRef& edge, Float3* out);
  void SampleEdges();
  void SetEdges(const ScriptRef& a, const ScriptRef& b);
  void ClearEdges();
  void AddPair(const Float3& a, const Float3& b);
  void SetSweepTime(float x);
  bool IsStopping() const;

  ScriptRef edgeA;
  ScriptRef edgeB;
  uint8_t pendingBreak = 0;
  float timeLeft = 0.0f;
  uint8_t updated = 0;

 private:
  void AppendPair(const Float3& a, const Float3& b);
  void DropDeadPairs(RibbonSegment& segment);
};

// Points come from outside; the effect only ages them.
class ManualRibbonEffect : public RibbonEffect {
 public:
  bool Tick(const RibbonFrame& frame, float dt) override;
  void AddPointAt(const Float3& position);
  void AddPointAtOwner();
};

// Half floats packed two to a word: x in the low half, y in the high half.
float PackHalves(float x, float y);
void UnpackHalves(float packed, float* x, float* y);

}  // namespace engine
