#pragma once
// The lightning bolt: jagged lines between two endpoints built by recursive
// midpoint displacement, with side branches that are bolts of their own.
// Every bolt and branch is one segment of the effect's ring; bolts own the
// oldest segments in the order they were made. Strikes are requested on the
// effect, served (last request first) by the next tick, and answered later
// on the script event queue with a result object {hit position, target
// axis, arrival direction, source position}.
#include <cstdint>
#include <vector>

#include "effects/records/effect_values.h"
#include "effects/ribbons/ribbon_effect.h"
#include "engine/future.h"
#include "engine/script/values/script_value.h"

namespace engine {
class ModelInstance;
class TransformAttachment;

class LightningEffect;

// Where a bolt's branches end: free, or at the bolt's own target.
struct BranchEnd {
  static constexpr uint32_t TypeHash = 0xa70072aeu;
  static constexpr const char* Names[] = {"Free", "Target"};
  int32_t value = 0;
};

// A float given as a constant or as a curve over the bolt's life.
using BoltFloatOrCurve =
    FloatConstantOrCurve<0x64c80bf0u, value_text::ConstantModes, value_text::ConstantKey, value_text::Curve>;

// Stored as the curve-shape level (lead 0xbf4146a3) in this order.
class LightningSettings : public RibbonSettings {
 public:
  EFFECT_RECORD_LEVEL();

  bool animated = false;
  BranchEnd branchesToTarget;
  Float2 levelRange{5.0f, 5.0f};  // the lower bound of the levels, then the levels (truncated)
  int32_t noiseRate = 1;
  BoltFloatOrCurve displacement{0.3f};
  float ageSpread = 0.0f;
  BoltFloatOrCurve branchLength{0.7f};
  BoltFloatOrCurve branchProbability{0.5f};
  int32_t maxBranchDepth = 4;
  float branchAngleDegrees = 15.0f;
  float branchWidth = 0.75f;
  bool emitFromSurface = false;
  // A bolt's lifetime is the shape settings' fourth value (settingD).
  float BoltLifetime() const { return shapeSettings.settingD; }

  template <class Self, class V>
  static void Fields(Self& self, V& v) {
    v("curveShapeToggleA", self.animated);
    v("choiceMode", self.branchesToTarget);
    v("countRange", self.levelRange);
    v("integerD", self.noiseRate);
    v("curveValueA", self.displacement);
    v("curveShapeValueA", self.ageSpread);
    v("curveValueB", self.branchLength);
    v("curveValueC", self.branchProbability);
    v("integerE", self.maxBranchDepth);
    v("curveShapeValueB", self.branchAngleDegrees);
    v("curveShapeValueC", self.branchWidth);
    v("curveShapeToggleB", self.emitFromSurface);
  }
};

// Points on the owner's body: its model's enabled capsules, weighted by
// surface so that samples spread evenly over the whole set.
struct BoneCapsuleTable {
  struct Shape {
    float radius = 0.0f;
    float length = 0.0f;
  };
  int32_t capsuleCount = 0;
  std::vector<int32_t> boneIndices;
  std::vector<Matrix4> boneMatrices;
  std::vector<Shape> capsuleShapes;
  std::vector<float> areaKeys;  // cumulative, normalised: capsuleCount + 1 keys
  float totalArea = 0.0f;

  // False without a model (the table stays as it was).
  bool Rebuild(ModelInstance* model);
  // The same seed on the same table gives the same capsule and local point.
  Float3 SamplePoint(uint32_t seed, Float3* normal = nullptr) const;
  void Release();
};

struct BoltEndpoint {
  enum Kind : int32_t { Unset = -1, Fixed = 0, Attached = 1, Owner = 2 };
  int32_t kind = Unset;
  LightningEffect* owner = nullptr;  // not counted
  Float3 position;
  TransformAttachment* attachment = nullptr;  // counted
  uint32_t seed = 0;

  BoltEndpoint() = default;
  BoltEndpoint(const BoltEndpoint& other);
  BoltEndpoint& operator=(const BoltEndpoint& other);
  ~BoltEndpoint();
  static BoltEndpoint FixedAt(const Float3& at, uint32_t seed);
  // Takes a count of its own on the attachment.
  static BoltEndpoint AttachedTo(TransformAttachment* attachment, uint32_t seed);

  Float3 GetPosition() const;
  // The target's local z for an attachment, else the default axis.
  Float3 GetAxis() const;
};

struct BoltParams {
  uint32_t branchesToTarget = 0;
  BoltEndpoint start;
  BoltEndpoint end;
  int32_t levels = 0;
  int32_t minLevels = 0;
  float displacement = 0.0f;
  float ageSpread = 0.0f;
  int32_t noiseRate = 0;
  int32_t maxBranchDepth = 0;
  float branchProbability = 0.0f;
  float branchLength = 0.0f;
  float branchAngle = 0.0f;  // radians
  float width = 1.0f;
  uint32_t offsetSeed = 0;
  uint32_t branchSeed = 0;
  uint32_t flags = 0;  // bit 0: regenerate every update
  float progress = 0.0f;

  void Init(const BoltEndpoint& from, const BoltEndpoint& to, const LightningSettings& settings);
  void Advance(const LightningSettings& settings, float dt);
};

struct BoltRecord {
  int32_t segmentCount = -1;
  float lifetime = 0.0f;
  float startTime = 0.0f;
  BoltParams params;
  bool IsExpired(float now) const { return now > startTime + lifetime; }
};

// Levels are kept within what a segment's 512 points hold (2^8 + 1).
inline constexpr int32_t MaxBoltLevels = 8;
// The most segments one bolt may make with its branches: branching that
// would pass it is not started.
inline constexpr int32_t MaxBoltSegments = 64;
// The most bolts one effect holds, living and requested together: a
// script's strikes in a loop each became a bolt of up to 64 segments of
// 257 points at the next update, without end. A strike past it fails at once.
inline constexpr size_t MaxLiveStrikes = 32;

class LightningEffect : public RibbonEffect {
 public:
  struct StrikeRequest {
    BoltEndpoint target;
    FutureRef<ScriptValue> request;
  };
  struct StrikeEvent {
    FutureRef<ScriptValue> request;
    Float3 hitPosition;
    Float3 targetAxis;
    Float3 arrivalDirection;
    Float3 sourcePosition;
  };

  ~LightningEffect() override;

  bool Tick(const RibbonFrame& frame, float dt) override;
  void RequestRestart() override;
  void SetSettings(CatalogueDescriptorRef settingsRef) override;
  const LightningSettings* Lightning() const { return descriptor.As<LightningSettings>(); }

  // A pending strike at the attachment; an invalid (or null) attachment
  // fails the request at once and starts nothing.
  FutureRef<ScriptValue> RequestStrike(TransformAttachment* target);
  // The segments a generation of `params` would make (the same clamp and
  // branch rule, a private copy of the branch seed).
  int32_t CountSegments(const BoltParams& params) const;
  int32_t GenerateBolt(BoltParams params, int32_t depth);
  // The sideways draw of a midpoint `index` of a bolt of `count` points on
  // subdivision `level`: with a positive noise rate a blend of two draws of
  // the noise cell at `t` (the offsets change smoothly with the bolt's
  // progress), else the next draw of the offset stream.
  static float NoiseOffset(BoltParams& params, float t, int32_t level, int32_t index, int32_t count);
  // Resolves each waiting request with a strike result object (null value
  // without the result class) and empties the list.
  void DeliverStrikeEvents();

  // The owner's position, or a point on its body with `seed`.
  Float3 SourcePosition(uint32_t seed) const;

  std::vector<StrikeRequest> pendingStrikes;
  std::vector<BoltRecord> bolts[2];
  std::vector<StrikeEvent> strikeEvents;
  int32_t currentList = 0;
  BoneCapsuleTable capsules;

 private:
  void ClearAll();
  void Expire(float now);
  void Advance(float dt);
  void Spawn(float now);
  void UpdateBoltSegments(float dt);
  int32_t Generate(BoltParams params, int32_t depth, int32_t* remaining);
  static int32_t Count(const BoltParams& params, uint32_t branchSeed, int32_t* remaining);
  void PostDelivery();
};

}  // namespace engine
