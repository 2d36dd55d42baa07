#pragma once
// Trails: ribbons of points that grow behind a moving thing. A trail follows
// its owner (one ribbon) or the particles of the CPU emitters whose settings
// name it (one ribbon per particle): it listens to those emitters and adds a
// point to each particle's segment after every update. Points subdivide
// long steps, expire with age and are dropped beyond the maximum length.
//
// A trail whose owner went away, or whose emitters all left the emitter
// table, stops and frees its segments; a released trail is never updated.
#include <cstdint>
#include <deque>
#include <vector>

#include "engine/weak_ref.h"
#include "effects/particles/emitter_instance.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/runtime/effect_instance.h"

namespace engine {
class ScriptClass;
class ScriptRef;

class EffectGroupInstance;
class ParticleSystemInstance;

namespace trail_limits {
inline constexpr float Epsilon = 1e-6f;
inline constexpr float MinimumStep = 0.01f;
// Subdivisions of one step.
inline constexpr int32_t MaxPieces = 128;
// Points at this normalized age (or below 0) have expired.
inline constexpr float AgeLimit = 1.0f;
// Near a camera: within NearRangeFactor x the near distance of a view, a step
// longer than NearStepFactor x that distance (squared; at least NearStepFloor)
// is kept as a point of its own.
inline constexpr float NearRangeFactor = 4.0f;
inline constexpr float NearStepFactor = 0.25f;
inline constexpr float NearStepFloor = 1e-4f;
inline constexpr float BoundsWidthFactor = 0.5f;
inline constexpr float DirectionFloor = 0.1f;
}  // namespace trail_limits

// The trails' kind in the culling set.
inline constexpr int32_t TrailCullKind = 11;

// What a trail descriptor says. Stored as the one-switch shape level
// (lead 0xc21d4849) over the common ribbon settings; the switch is carried,
// the trail runs on the values below it.
class ParticleTrailDescriptor : public RibbonSettings {
 public:
  EFFECT_RECORD_LEVEL();
  bool shapeFlag = false;
  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("shapeFlag", self.shapeFlag);
  }

  float lifetime = 1.0f;       // seconds a point lives
  float maximumLength = 0.0f;  // 0: unlimited
  float segmentLength = 0.1f;  // subdivision step
  float angleLimit = 0.05f;    // radians within which the last point just moves
  float nearCameraDistance = 0.0f;
  float tension = 0.0f;
  int32_t mode = 0;            // 0 allows curved steps
  bool storedPosition = false; // use the particle's stored position
  bool onlyChanged = false;    // skip particles neither new nor moved
  bool keepsBounds = true;
  float width = 1.0f;
  float speed = 1.0f;          // scales the points' ageing
};

struct TrailPoint {
  Float3 position;
  float distance = 0.0f;  // along the ribbon
  float width = 0.0f;
  float age = 0.0f;       // normalized: 1 is the end of its life
};

struct TrailSegment {
  std::deque<TrailPoint> points;
  EmitterInstance* emitter = nullptr;  // counted: the emitter whose particle it follows

  TrailSegment() = default;
  // A copy follows the same emitter with a count of its own.
  TrailSegment(const TrailSegment& other) : points(other.points) { Follow(other.emitter); }
  TrailSegment& operator=(const TrailSegment&) = delete;
  TrailSegment(TrailSegment&& other) noexcept : points(std::move(other.points)), emitter(other.emitter) {
    other.emitter = nullptr;
  }
  TrailSegment& operator=(TrailSegment&& other) noexcept;
  ~TrailSegment() { Follow(nullptr); }
  // Points at another emitter (a count of its own), releasing the old one.
  void Follow(EmitterInstance* instance);
  void Empty() { points.clear(); }
  float Length() const { return points.size() < 2 ? 0.0f : points.back().distance - points.front().distance; }
};

// Globally: whether curved steps are measured along the curve.
void SetCurvedTrails(bool enabled);
bool CurvedTrailsEnabled();
// The views the near-camera rule looks at (null: none); the particle update
// job hands over its views each frame and takes them back when it stops.
void SetTrailViews(const ParticleViewSet* views);
// Clears the trails' views when they are `views` (their owner goes).
void ForgetTrailViews(const ParticleViewSet* views);

class ParticleTrailInstance : public TimedEffectInstance, public EmitterListener {
 public:
  ParticleTrailInstance();
  ~ParticleTrailInstance() override;

  void OnAttach(EffectOwner* owner, SceneNode* node) override;
  void OnPlay() override { relinkRequested = true; }
  void OnStop() override;
  void OnDetach() override;
  void Update(EffectOwner* owner, float frameTime) override;

  // Listens again to the emitters of the owner's particle systems (and of
  // the groups that hold this trail) that name it.
  void Relink();
  // True when the group (or a group within it) holds this trail; the
  // particle systems of the group that holds it are linked.
  bool LinkGroup(EffectGroupInstance* group);
  void LinkParticleSystem(ParticleSystemInstance* system);
  // An emitter spawned `spawned` particles: one segment per particle, a
  // point for each.
  void OnSpawned(EmitterInstance* emitter, int32_t spawned) override;
  void AddPoint(int32_t segment, const Float3& position);
  void AddPointAtOwner();
  void AppendPoint(int32_t segment, const Float3& position);
  bool IsVisibleInView(int32_t view) const;
  void RequestBreak() { breakRequested = true; }
  void StartNewSegment();
  // Frees every segment and stops listening.
  void FreeSegments();

  const ParticleTrailDescriptor* TrailDescriptor() const { return descriptor.As<ParticleTrailDescriptor>(); }
  int32_t SegmentCount() const { return static_cast<int32_t>(segments.size()); }
  const TrailSegment* Segment(int32_t index) const {
    return index >= 0 && index < SegmentCount() ? &segments[static_cast<size_t>(index)] : nullptr;
  }
  bool Released() const { return released_; }
  // A script object of the trail handle class bound to this trail and its
  // owner; false (out empty) without the class or a VM.
  bool CreateScriptHandle(ScriptRef* out);
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  std::vector<EmitterInstance*> linkedEmitters;  // counted
  std::deque<TrailSegment> segments;
  bool breakRequested = false;
  int32_t currentSegment = 0;
  bool relinkRequested = false;
  Float3 boundsMin;
  Float3 boundsMax;
  EffectOwner* ownerObject = nullptr;
  WeakRef ownerRef;
  int32_t cullHandle = -1;

 private:
  void Unlink();
  // This trail's entry in the emitter's listeners is freed (under the lock).
  void StopListening(EmitterInstance* emitter);
  bool OwnerGone() const;
  // Drops linked emitters that left the table; true when some were linked
  // and none is left.
  bool DropGoneEmitters();
  float StepLength(const TrailSegment& seg, const Float3& from, const Float3& to, const Float3& t,
                   const Float3& u, float l) const;
  void UpdateSegment(TrailSegment& seg, float frameTime, float* widest);

  bool released_ = false;
  bool ownerAttached_ = false;
  WeakRefBlock* weakBlock_ = nullptr;
};

// The trail handle class of the emitter-shape module: the class block its
// handles are made from.
WeakRef& TrailHandleClassSlot();
void DefineTrailHandleClass(ScriptClass* scriptClass);

// Handle operations: nothing once the trail or its owner is gone.
namespace TrailHandle {
ParticleTrailInstance* Resolve(const ScriptRef* handle);
void RequestBreak(const ScriptRef* handle);
void StartNewSegment(const ScriptRef* handle);
}  // namespace TrailHandle

}  // namespace engine
