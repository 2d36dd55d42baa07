/*
 * Grows branching bolts from an owner to strike targets by repeated midpoint displacement and
 * keeps them as ribbon segments. RequestStrike queues a request; Tick then expires, advances and
 * spawns, carrying the living bolts from one of two lists to the other and swapping the lists at
 * the end. Segments lie in one shared row, oldest bolt first, and each record knows how many are
 * its own, so lists and row must stay in step. Random draws start from seeds stored per bolt, so
 * an animated bolt can be rebuilt each tick along the same random path. Results of new strikes are
 * collected as events and resolved later from the script queue.
 */
#include "effects/ribbons/lightning_effect.h"

#include <algorithm>
#include <cmath>

#include "core/entity/transform_attachment.h"
#include "core/scene/model_instance.h"
#include "effects/modules/colour_fade.h"
#include "effects/ribbons/ribbon_math.h"
#include "effects/ribbons/ribbon_points.h"
#include "effects/ribbons/ribbon_script_classes.h"
#include "engine/random.h"
#include "platform/scriptvm/deferred_call.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

namespace {

constexpr float DegreesToRadians = 0.017453292519943f;
constexpr float MinLifetime = 1e-4f;
constexpr float ArrivalEpsilon = 1e-8f;
constexpr float DeadAge = 1.0f;
constexpr float MinHalfWidth = 1e-4f;
constexpr float DegenerateRadius = 0.000001f;
// A midpoint lies between this fraction and the middle of its span.
constexpr float MidpointLowerBound = 0.35f;
constexpr uint32_t NoiseStride = 214013u;
constexpr uint32_t SeedSkip = 32u;
constexpr Float3 DefaultPosition{0.0f, 0.0f, 0.0f};
constexpr Float3 DefaultAxis{0.0f, 0.0f, 1.0f};
constexpr Float3 CapsuleAxis{0.0f, 0.0f, 1.0f};
constexpr float TwoPi = 6.283185307f;
constexpr int32_t StrikeFailedCode = 1;
constexpr const char* StrikeFailedText = "the strike target is not valid";
constexpr const char* StrikeRefusedText = "the effect holds as many bolts as it may";

// Continues a random sequence whose whole state is the caller's integer: load it, draw once, store
// the new state. Such a seed can be copied into a branch or moved ahead by plain addition.
float NextFloatOf(uint32_t* seed) {
  RandomGenerator generator(*seed);
  const float value = generator.NextFloat();
  *seed = generator.GetState();
  return value;
}

// Mode 1 without a curve falls back to the constant.
float ValueAt(const BoltFloatOrCurve& value, float t) {
  if (value.mode == 1 && value.curve) return SampleFloatCurve(value.curve.Get(), t);
  return value.constant;
}

// Row-vector convention: the point stands left of the matrix and row 3 holds the translation.
// Rotate leaves that row out, for directions.
Float3 Transform(const Matrix4& m, const Float3& p) {
  return Float3{p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
                p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
                p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Float3 Rotate(const Matrix4& m, const Float3& d) {
  return Float3{d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
                d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
                d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

// Levels within 0..8 whatever the asset says: more would not fit a
// segment's point ring, fewer than 0 shifts out of range.
int32_t ClampLevels(int32_t levels, int32_t minLevels) {
  // The floor is clamped first because std::clamp needs its low bound not above its high one.
  // Levels 3 with a minimum of 5 give 5, levels 12 give 8, and a minimum of 20 gives 8.
  const int32_t low = std::clamp(minLevels, 0, MaxBoltLevels);
  return std::clamp(levels, low, MaxBoltLevels);
}

}  // namespace

// ----- capsules --------------------------------------------------------------

bool BoneCapsuleTable::Rebuild(ModelInstance* model) {
  // Without a model the last table is kept and the answer is false. A model with no enabled
  // capsule empties the table and answers true, after which SourcePosition falls back to the
  // owner's position.
  if (model == nullptr) return false;
  const std::vector<ModelCapsule>& set = model->Capsules();
  int32_t count = 0;
  for (const ModelCapsule& capsule : set) count += capsule.enabled ? 1 : 0;
  if (count == 0) {
    Release();
    return true;
  }
  if (count != capsuleCount || areaKeys.empty()) {
    boneIndices.resize(static_cast<size_t>(count));
    boneMatrices.resize(static_cast<size_t>(count));
    capsuleShapes.resize(static_cast<size_t>(count));
    areaKeys.resize(static_cast<size_t>(count) + 1);
  }
  capsuleCount = count;
  int32_t at = 0;
  for (size_t bone = 0; bone < set.size(); ++bone) {
    const ModelCapsule& capsule = set[bone];
    if (!capsule.enabled) continue;
    const float half = capsule.a * 0.5f;
    Shape& shape = capsuleShapes[static_cast<size_t>(at)];
    // A half width under 1e-4 becomes 1e-6 rather than zero, which keeps the weight above zero and
    // the division in SamplePoint defined.
    shape.radius = half >= MinHalfWidth ? half : DegenerateRadius;
    // A capsule shorter than its width is a sphere: a negative cylinder
    // would give a negative weight and break the cumulative table.
    shape.length = std::max(capsule.b - capsule.a, 0.0f);
    boneMatrices[static_cast<size_t>(at)] = capsule.world;
    boneIndices[static_cast<size_t>(at)] = static_cast<int32_t>(bone);
    ++at;
  }
  areaKeys[0] = 0.0f;
  for (int32_t i = 0; i < capsuleCount; ++i) {
    const Shape& shape = capsuleShapes[static_cast<size_t>(i)];
    // A capsule's surface is 2 pi r (2r + length); the factor 2 pi is common to all and drops out
    // when the keys are divided by the total. Weights 1 and 3 give the sums 0, 1, 4 and then the
    // keys 0, 0.25, 1.
    areaKeys[static_cast<size_t>(i) + 1] = areaKeys[static_cast<size_t>(i)] + shape.radius * (2.0f * shape.radius + shape.length);
  }
  totalArea = areaKeys.back();
  if (totalArea > 0.0f) {
    for (size_t i = 0; i + 1 < areaKeys.size(); ++i) areaKeys[i] /= totalArea;
  }
  // Set outright, so that rounding in the sums cannot leave the last key short of 1.
  areaKeys.back() = 1.0f;
  return true;
}

// The seed alone drives the draws, so with unchanged shapes one seed names one spot, which moves
// with its bone instead of jumping about. An empty table gives the origin and leaves the normal
// unwritten.
Float3 BoneCapsuleTable::SamplePoint(uint32_t seed, Float3* normal) const {
  if (capsuleCount <= 0) return DefaultPosition;
  RandomGenerator generator(seed);
  const float u = generator.NextFloat();
  // The key interval holding u; draws outside the keys take the end capsules.
  const auto above = std::upper_bound(areaKeys.begin(), areaKeys.end(), u);
  // With keys 0, 0.25, 1 a draw of 0.25 finds the key 1 at position 2 and so picks capsule 1:
  // upper_bound steps past an equal key.
  int32_t index = static_cast<int32_t>(above - areaKeys.begin()) - 1;
  index = std::clamp(index, 0, capsuleCount - 1);
  const Shape& shape = capsuleShapes[static_cast<size_t>(index)];
  const Matrix4& m = boneMatrices[static_cast<size_t>(index)];
  const float r = shape.radius;
  const float length = shape.length;
  Float3 direction;
  float t = 0.0f;
  const float v = generator.NextFloat();
  // The wall's share of the surface is length / (2r + length): radius 0.2 and length 0.6 give 0.6.
  // A sphere has length 0 and so goes to the caps.
  if (v < length / (2.0f * r + length)) {
    const float angle = generator.NextFloat() * TwoPi;
    direction = Float3{std::sin(angle), std::cos(angle), 0.0f};
    t = generator.NextFloat() - 0.5f;
  } else {
    direction = generator.NextDirection();
    // The two caps make up one sphere, so a single random direction serves both, and its sign
    // along the axis picks the end.
    t = Dot(CapsuleAxis, direction) >= 0.0f ? 0.5f : -0.5f;
  }
  const Float3 local = CapsuleAxis * (t * length) + direction * r;
  if (normal != nullptr) {
    // A bone matrix may scale, so the normal is brought back to unit length; one that nearly
    // vanishes becomes +Y.
    const Float3 n = Rotate(m, direction);
    const float lengthSquared = LengthSquared(n);
    *normal = lengthSquared > ArrivalEpsilon ? n * (1.0f / std::sqrt(lengthSquared)) : Float3{0.0f, 1.0f, 0.0f};
  }
  return Transform(m, local);
}

void BoneCapsuleTable::Release() {
  boneIndices.clear();
  boneMatrices.clear();
  capsuleShapes.clear();
  areaKeys.clear();
  capsuleCount = 0;
  totalArea = 0.0f;
}

// ----- endpoints -------------------------------------------------------------

BoltEndpoint::BoltEndpoint(const BoltEndpoint& other) { *this = other; }

// Copies only the member that the kind uses; GetPosition goes by kind, so leftovers in the others
// are not read. The new attachment's count is taken before the old one is released, because both
// may be the same object, which could otherwise die in between.
BoltEndpoint& BoltEndpoint::operator=(const BoltEndpoint& other) {
  if (this == &other) return *this;
  kind = other.kind;
  seed = other.seed;
  if (kind == Fixed) position = other.position;
  if (kind == Owner) owner = other.owner;
  if (kind == Attached) {
    if (other.attachment != nullptr) other.attachment->AddRef();
    TransformAttachment::Release(attachment);
    attachment = other.attachment;
  }
  return *this;
}

BoltEndpoint::~BoltEndpoint() { TransformAttachment::Release(attachment); }

BoltEndpoint BoltEndpoint::FixedAt(const Float3& at, uint32_t seed) {
  BoltEndpoint endpoint;
  endpoint.kind = Fixed;
  endpoint.position = at;
  endpoint.seed = seed;
  return endpoint;
}

// The count taken here is given back by the destructor. A null target is accepted and reads as the
// origin.
BoltEndpoint BoltEndpoint::AttachedTo(TransformAttachment* target, uint32_t seed) {
  BoltEndpoint endpoint;
  endpoint.kind = Attached;
  endpoint.seed = seed;
  if (target != nullptr) target->AddRef();
  endpoint.attachment = target;
  return endpoint;
}

// Looked up anew on each call, so a bolt that is regenerated follows a moving target or owner. An
// attachment that cannot be evaluated gives the origin, not its last position.
Float3 BoltEndpoint::GetPosition() const {
  switch (kind) {
    case Fixed:
      return position;
    case Attached: {
      Matrix4 m;
      if (attachment != nullptr && attachment->Evaluate(&m)) return Float3{m.m[3][0], m.m[3][1], m.m[3][2]};
      return DefaultPosition;
    }
    case Owner:
      return owner != nullptr ? owner->SourcePosition(seed) : DefaultPosition;
    default:
      return DefaultPosition;
  }
}

Float3 BoltEndpoint::GetAxis() const {
  Matrix4 m;
  if (kind == Attached && attachment != nullptr && attachment->Evaluate(&m)) {
    return Float3{m.m[2][0], m.m[2][1], m.m[2][2]};
  }
  return DefaultAxis;
}

// ----- parameters ------------------------------------------------------------

void BoltParams::Init(const BoltEndpoint& from, const BoltEndpoint& to, const LightningSettings& settings) {
  start = from;
  end = to;
  branchesToTarget = settings.branchesToTarget.value != 0 ? 1u : 0u;
  // Any stored number: the clamp to 0..8 comes with the generation.
  levels = static_cast<int32_t>(std::clamp(settings.levelRange.y, -1.0e6f, 1.0e6f));
  // Casting a float beyond the integer range is undefined, so the value is cut to a million either
  // way first.
  minLevels = static_cast<int32_t>(std::clamp(settings.levelRange.x, -1.0e6f, 1.0e6f));
  displacement = settings.displacement.constant;
  ageSpread = settings.ageSpread;
  noiseRate = settings.noiseRate;
  maxBranchDepth = settings.maxBranchDepth;
  branchProbability = settings.branchProbability.constant;
  branchLength = settings.branchLength.constant;
  branchAngle = settings.branchAngleDegrees * DegreesToRadians;
  width = settings.branchWidth;
  RandomGenerator& global = GlobalRandomGenerator();
  // Two separate streams: one for shape and point values, one for whether a branch starts. Count
  // can therefore follow the branching without placing a point.
  offsetSeed = global.Next();
  branchSeed = global.Next();
  flags = settings.animated ? 1u : 0u;
  progress = 0.0f;
  // A zero step keeps progress at 0 but reads the curves there, so a curve-driven value does not
  // start from its constant.
  Advance(settings, 0.0f);
}

void BoltParams::Advance(const LightningSettings& settings, float dt) {
  // Progress is the used share of the lifetime, held at 1: a lifetime of 0.5 and a dt of 0.1 add
  // 0.2. MinLifetime keeps a zero lifetime from dividing by zero.
  progress = std::min(progress + dt / std::max(settings.BoltLifetime(), MinLifetime), 1.0f);
  if (settings.displacement.mode == 1 && settings.displacement.curve) {
    displacement = ValueAt(settings.displacement, progress);
  }
  if (settings.branchProbability.mode == 1 && settings.branchProbability.curve) {
    branchProbability = ValueAt(settings.branchProbability, progress);
  }
  if (settings.branchLength.mode == 1 && settings.branchLength.curve) {
    branchLength = ValueAt(settings.branchLength, progress);
  }
}

// ----- the effect ------------------------------------------------------------

LightningEffect::~LightningEffect() {
  capsules.Release();
  segments.ClearAll();
}

void LightningEffect::ClearAll() {
  segments.ClearAll();
  bolts[0].clear();
  bolts[1].clear();
  pendingStrikes.clear();  // dropped unresolved
  strikeEvents.clear();
}

void LightningEffect::RequestRestart() {
  RibbonEffect::RequestRestart();
  ClearAll();
}

void LightningEffect::SetSettings(CatalogueDescriptorRef settingsRef) {
  ClearAll();
  RibbonEffect::SetSettings(settingsRef);
}

Float3 LightningEffect::SourcePosition(uint32_t seed) const {
  const LightningSettings* settings = Lightning();
  if (settings != nullptr && settings->emitFromSurface && capsules.capsuleCount > 0) return capsules.SamplePoint(seed);
  return OwnerPosition();
}

// The caller gets a future in each case; a refused one has already failed. An accepted target is
// held by its endpoint's count, and the bolt is made in a later Tick.
FutureRef<ScriptValue> LightningEffect::RequestStrike(TransformAttachment* target) {
  FutureRef<ScriptValue> request = Future<ScriptValue>::Create();
  if (target == nullptr || !target->IsValid()) {
    request->Fail(StrikeFailedCode, StrikeFailedText);
    return request;
  }
  // Between updates the current list holds the living bolts.
  if (pendingStrikes.size() + bolts[currentList].size() >= MaxLiveStrikes) {
    request->Fail(StrikeFailedCode, StrikeRefusedText);
    return request;
  }
  StrikeRequest pending;
  pending.target = BoltEndpoint::AttachedTo(target, GlobalRandomGenerator().Next());
  pending.request = request;
  pendingStrikes.push_back(pending);
  return request;
}

bool LightningEffect::Tick(const RibbonFrame& frame, float dt) {
  if (owner == nullptr || !IsActive()) return false;
  // While hidden, the rest is skipped: requests wait in the queue and bolts are not advanced.
  if (hideWithOwner != 0) {
    hidden = IsHidden() ? 1 : 0;
    if (hidden != 0) return true;
  }
  const LightningSettings* settings = Lightning();
  if (settings == nullptr) return false;
  // Comes before the other steps because bolts generated in Advance and Spawn take their start
  // from this table.
  if (settings->emitFromSurface) capsules.Rebuild(OwnerModel(owner));
  Expire(frame.gameTime);
  Advance(dt);
  Spawn(frame.gameTime);
  if (!strikeEvents.empty()) PostDelivery();
  // Must come last, since the three steps work on list 1 - currentList. After the swap that list
  // is the current one, and the other, cleared by Expire, is empty for the next tick.
  currentList = 1 - currentList;
  return true;
}

void LightningEffect::Expire(float now) {
  std::vector<BoltRecord>& current = bolts[currentList];
  std::vector<BoltRecord>& next = bolts[1 - currentList];
  for (const BoltRecord& record : current) {
    if (!record.IsExpired(now)) {
      next.push_back(record);
      continue;
    }
    // PopOldest takes from the front of the shared row, so this needs expired bolts to stand
    // before living ones. Appending in order of creation and carrying survivors over in order
    // keeps it so while bolts expire in the order they were made.
    for (int32_t i = 0; i < record.segmentCount; ++i) segments.PopOldest();
  }
  current.clear();
}

void LightningEffect::Advance(float dt) {
  const LightningSettings* settings = Lightning();
  UpdateSegments(dt);
  std::vector<BoltRecord>& living = bolts[1 - currentList];
  for (BoltRecord& record : living) record.params.Advance(*settings, dt);
  if (settings->animated) {
    // From the stored seeds: a bolt whose ends and progress stay keeps its shape.
    segments.ClearAll();
    // The count is stored again because a curve-driven branch probability can change the number of
    // branches, and Expire pops by it. GenerateBolt gets a copy of the params, so the stored seeds
    // are not used up.
    for (BoltRecord& record : living) record.segmentCount = GenerateBolt(record.params, 0);
  }
  UpdateBoltSegments(dt);
}

void LightningEffect::Spawn(float now) {
  const LightningSettings* settings = Lightning();
  std::vector<BoltRecord>& next = bolts[1 - currentList];
  // Requests are taken from the back, so the newest strikes first. Record and segments are
  // appended together, which keeps both in the same order.
  while (!pendingStrikes.empty()) {
    StrikeRequest& pending = pendingStrikes.back();
    BoltEndpoint start;
    start.kind = BoltEndpoint::Owner;
    start.owner = this;
    start.seed = GlobalRandomGenerator().Next();
    BoltRecord record;
    record.lifetime = settings->BoltLifetime();
    record.startTime = now;
    record.params.Init(start, pending.target, *settings);
    next.push_back(record);
    // A bolt's main segment is appended before its branches, so the old count is the main
    // segment's index.
    const int32_t first = segments.count;
    const int32_t made = GenerateBolt(next.back().params, 0);
    next.back().segmentCount = made;

    StrikeEvent event;
    event.request = pending.request;
    const BoltParams& params = next.back().params;
    event.hitPosition = params.end.GetPosition();
    // The start's own seed leads to the same surface point that the bolt was generated from.
    event.sourcePosition = settings->emitFromSurface ? SourcePosition(params.start.seed) : OwnerPosition();
    event.targetAxis = params.end.kind == BoltEndpoint::Attached ? params.end.GetAxis() : DefaultAxis;
    event.arrivalDirection = Float3{0.0f, 1.0f, 0.0f};
    if (first < segments.count) {
      const RibbonPointRing& points = segments.At(first).points;
      if (points.count >= 2) {
        // The vector runs from the hit back along the last stretch: an end at (0, 0, 0) and a
        // point before it at (0, 2, 0) give (0, 1, 0). If the two nearly coincide, +Y stands.
        const Float3 d = points.At(points.count - 2).position - points.At(points.count - 1).position;
        const float lengthSquared = LengthSquared(d);
        if (lengthSquared >= ArrivalEpsilon) event.arrivalDirection = d * (1.0f / std::sqrt(lengthSquared));
      }
    }
    strikeEvents.push_back(event);
    pendingStrikes.pop_back();
  }
}

void LightningEffect::UpdateBoltSegments(float dt) {
  const LightningSettings* settings = Lightning();
  const Float3 noOffset{};
  for (int32_t s = 0; s < segments.count; ++s) {
    RibbonPointRing& ring = segments.At(s).points;
    if (ring.count == 0) continue;
    // Copies, because the loop changes and pops these very points while it still passes both ends
    // on.
    const RibbonPoint first = ring.At(0);
    const RibbonPoint last = ring.At(ring.count - 1);
    bool metLiving = false;
    int32_t i = 0;
    while (i < ring.count) {
      RibbonPoint& point = ring.At(i);
      UpdateRibbonPoint(point, *settings, dt, intensity, noOffset, first, last);
      // Dead points leave only from the front, up to the first living one; a dead point behind
      // that stays. After a pop the index is not raised, because the next point has moved into its
      // place.
      if (!metLiving && point.age >= DeadAge) {
        ring.PopFront();
        continue;
      }
      metLiving = true;
      ++i;
    }
    // A segment that has lost all its points stays in the row, so its bolt's segmentCount still
    // matches.
    if (ring.count == 0 || !HasBounds()) continue;
    // A bolt's box spans its two ends, grown by the wider end's fade; with
    // several bolts the last one's box stands.
    const RibbonPoint& front = ring.At(0);
    const RibbonPoint& back = ring.At(ring.count - 1);
    const float grow = std::max(front.lifeFade, back.lifeFade);
    BoundingBox box{Float3{2.0e6f, 2.0e6f, 2.0e6f}, Float3{-2.0e6f, -2.0e6f, -2.0e6f}};
    box.Include(front.position);
    box.Include(back.position);
    boundsMin = box.minimum - Float3{grow, grow, grow};
    boundsMax = box.maximum + Float3{grow, grow, grow};
  }
}

int32_t LightningEffect::CountSegments(const BoltParams& params) const {
  int32_t remaining = MaxBoltSegments;
  return Count(params, params.branchSeed, &remaining);
}

// Walks the levels and midpoints of Generate and draws from the branch seed at the same places, so
// both reach the same number. A change to the branch test, the seed steps or the budget in one
// must be made in the other.
int32_t LightningEffect::Count(const BoltParams& params, uint32_t branchSeed, int32_t* remaining) {
  --*remaining;
  const int32_t levels = ClampLevels(params.levels, params.minLevels);
  const int32_t n = 1 << levels;
  int32_t total = 1;
  for (int32_t l = 0; l < levels; ++l) {
    const int32_t span = n >> l;
    for (int32_t i = span / 2; i < n; i += span) {
      const uint32_t skipped = branchSeed + SeedSkip;
      // Finer levels branch less: a probability of 0.6 counts as 0.6, 0.3 and 0.2 at levels 0, 1
      // and 2. The whole tree shares one budget, lowered on entry to each segment, so the total
      // stays within MaxBoltSegments.
      if (l < params.maxBranchDepth &&
          NextFloatOf(&branchSeed) < params.branchProbability / static_cast<float>(l + 1) && *remaining > 0) {
        BoltParams branch;
        branch.levels = params.branchesToTarget != 0 ? levels : levels - l - 1;
        branch.minLevels = params.minLevels;
        branch.maxBranchDepth = params.maxBranchDepth - l - 1;
        branch.branchProbability = params.branchProbability;
        branch.branchesToTarget = params.branchesToTarget;
        total += Count(branch, branchSeed, remaining);
      }
      branchSeed = skipped;
    }
  }
  return total;
}

float LightningEffect::NoiseOffset(BoltParams& params, float t, int32_t level, int32_t index, int32_t count) {
  // Without a rate the draw moves offsetSeed on; with one, offsetSeed is only read.
  if (params.noiseRate <= 0) return NextFloatOf(&params.offsetSeed);
  const float rt = static_cast<float>(params.noiseRate) * t;
  // A rate and spread from the file may put rt past the integer range (or
  // at infinity): the cell saturates instead of an undefined cast.
  const int32_t whole = SaturatingToInt(rt);
  // The second draw of cell k uses the seed of cell k + 1, so neighbouring cells share a value.
  const uint32_t s = params.offsetSeed + static_cast<uint32_t>(whole) * NoiseStride;
  const float w1 = RandomGenerator(s).NextFloat();
  const float w2 = RandomGenerator(s + NoiseStride).NextFloat();
  // With a single level the level's share is 0 / 0, no number, and so is
  // the blend position: it counts as 0, the cell's first draw alone.
  if (params.levels == 1 || count < 2) return w1;
  const float levelPart = static_cast<float>(level) / static_cast<float>(params.levels - 1);
  float x = levelPart + (rt - static_cast<float>(whole)) - 0.5f;
  x = std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f);
  // Level 1 of 3, rt 3.25 and index 2 of 9 points: the level part is 0.5, x is 0.5 + 0.25 - 0.5 =
  // 0.25, and x * 2 / 8 blends 0.0625 of the way from w1 to w2.
  return w1 + (w2 - w1) * x * static_cast<float>(index) / static_cast<float>(count - 1);
}

int32_t LightningEffect::GenerateBolt(BoltParams params, int32_t depth) {
  int32_t remaining = MaxBoltSegments;
  return Generate(static_cast<BoltParams&&>(params), depth, &remaining);
}

int32_t LightningEffect::Generate(BoltParams params, int32_t depth, int32_t* remaining) {
  const LightningSettings* settings = Lightning();
  if (settings == nullptr) return 0;
  --*remaining;
  params.levels = ClampLevels(params.levels, params.minLevels);
  const int32_t levels = params.levels;
  const int32_t n = 1 << levels;
  const Float3 a = params.start.GetPosition();
  const Float3 b = params.end.GetPosition();
  // Halved after each level, so finer midpoints stray less: a length of 10 and a displacement of
  // 0.2 give 2, then 1, then 0.5.
  float amplitude = Length(b - a) * params.displacement;

  segments.Append(RibbonSegment());
  // The segment is looked up by index at each use, because the recursion appends to the same
  // container while this one is unfinished. Nothing is removed meanwhile, so the index holds.
  const int32_t index = segments.count - 1;
  const float w = depth > 0 ? params.width : 1.0f;
  auto makePoint = [&](const Float3& position, float age) {
    RibbonSegment& segment = segments.At(index);
    RibbonPoint point;
    point.position = position;
    point.lifeFade = 0.0f;
    point.width = 0.0f;
    point.age = std::min(age, 1.0f);
    point.noiseScale = 1.0f;
    point.lightIntensity = 1.0f;
    point.offset = DefaultPosition;
    RandomGenerator generator(params.offsetSeed);
    InitRibbonPoint(point, *settings, segment.light, &generator);
    params.offsetSeed = generator.GetState();
    // Set after InitRibbonPoint so that this value stands: 1 on the main bolt and, with a
    // branchWidth of 0.5, 0.5 on its branches and 0.25 on theirs.
    point.noiseScale = w;
    return point;
  };
  {
    RibbonPointRing& ring = segments.At(index).points;
    // All n + 1 points go in first, since the midpoints are filled in out of order.
    for (int32_t i = 0; i <= n; ++i) ring.PushBack(RibbonPoint());
  }
  segments.At(index).points.At(0) = makePoint(a, params.ageSpread + params.progress);
  segments.At(index).points.At(n) = makePoint(b, params.progress);

  int32_t total = 1;
  for (int32_t l = 0; l < levels; ++l) {
    const int32_t span = n >> l;
    // Coarse to fine: with n = 8, level 0 places point 4, level 1 points 2 and 6, level 2 points
    // 1, 3, 5 and 7. Both neighbours half a span away are therefore already in place.
    for (int32_t i = span / 2; i < n; i += span) {
      const Float3 left = segments.At(index).points.At(i - span / 2).position;
      const Float3 right = segments.At(index).points.At(i + span / 2).position;
      Float3 d = right - left;
      const float len = Length(d);
      const float t = params.progress + params.ageSpread * static_cast<float>(i) / static_cast<float>(n);
      float u = NoiseOffset(params, t, l, i, n + 1);
      // Coinciding neighbours have no direction; +Y avoids a division by zero.
      d = len > 0.0f ? d * (1.0f / len) : Float3{0.0f, 1.0f, 0.0f};
      RandomGenerator offsets(params.offsetSeed);
      const float along = len * offsets.NextFloatInRange(MidpointLowerBound, 0.5f);
      const Float3 side = offsets.NextPerpendicular(d);
      params.offsetSeed = offsets.GetState();
      u *= amplitude;
      const Float3 position = left + d * along + side * u;
      segments.At(index).points.At(i) = makePoint(position, t);

      // The seeds to go on from are fixed before the branch test and restored after it. Whether a
      // branch grows, and however much it draws, the rest of this bolt keeps its shape.
      const uint32_t offsetSkip = params.offsetSeed + SeedSkip;
      const uint32_t branchSkip = params.branchSeed + SeedSkip;
      if (l < params.maxBranchDepth &&
          NextFloatOf(&params.branchSeed) < params.branchProbability / static_cast<float>(l + 1) && *remaining > 0) {
        BoltParams branch = params;
        RandomGenerator& global = GlobalRandomGenerator();
        branch.start = BoltEndpoint::FixedAt(position, global.Next());
        if (params.branchesToTarget != 0) {
          branch.end = params.end;
        } else {
          const float angle = NextFloatOf(&params.offsetSeed) * params.branchAngle;
          const float sa = std::sin(angle);
          const float ca = std::cos(angle);
          // Turns the step from the left neighbour to this midpoint by the angle, in the plane of
          // d and side. With angle 0, along 3, u 1 and a branchLength of 0.5, the branch ends 1.5
          // further along d and 0.5 to the side.
          const float sideAmount = ca * u + sa * along;
          const float alongAmount = ca * along - sa * u;
          const uint32_t seed = global.Next();
          branch.end = BoltEndpoint::FixedAt(position + (side * sideAmount + d * alongAmount) * params.branchLength, seed);
          // A free branch gets the levels still left: one started at level 1 of 4 has 2, unless
          // minLevels raises it.
          branch.levels = levels - l - 1;
        }
        branch.maxBranchDepth = params.maxBranchDepth - l - 1;
        branch.ageSpread = params.ageSpread * static_cast<float>(i) / static_cast<float>(n);
        branch.width = w * params.width;
        // Copied again because the angle draw moved the seed on after the branch was copied.
        branch.offsetSeed = params.offsetSeed;
        branch.branchSeed = params.branchSeed;
        total += Generate(static_cast<BoltParams&&>(branch), depth + 1, remaining);
      }
      params.offsetSeed = offsetSkip;
      params.branchSeed = branchSkip;
    }
    amplitude *= 0.5f;
  }
  RibbonPointRing& ring = segments.At(index).points;
  // Running length along the finished line, so it has to wait until each midpoint is placed.
  ring.At(0).distance = 0.0f;
  for (int32_t i = 1; i <= n; ++i) {
    ring.At(i).distance = ring.At(i - 1).distance + Length(ring.At(i).position - ring.At(i - 1).position);
  }
  return total;
}

void LightningEffect::DeliverStrikeEvents() {
  std::vector<StrikeEvent> events;
  // Swapping first empties the member list, so an event added while these are resolved waits for
  // the next delivery and does not disturb the loop. A delivery that finds the list empty does
  // nothing.
  events.swap(strikeEvents);
  for (StrikeEvent& event : events) {
    const Float3 members[4] = {event.hitPosition, event.targetAxis, event.arrivalDirection, event.sourcePosition};
    ScriptRef result;
    NewStrikeResult(members, &result);
    if (event.request) event.request->Resolve(ScriptValue::FromObject(result.Get()));
  }
}

void LightningEffect::PostDelivery() {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;  // the events wait for a direct delivery
  // Weakly: an effect released before the queue runs is passed over.
  WeakRef self;
  self.Assign(this, WeakBlockSlot());
  const DeferredCallHandler handler([self](DeferredCallReader*) {
    if (auto* effect = self.GetAs<LightningEffect>()) effect->DeliverStrikeEvents();
  });
  DeferredCall call;
  DeferredCall::Begin(&vm->EventQueue(), &call, &handler, TextRef("lightning strikes"));
  DeferredCall::Submit(&call);
}

}  // namespace engine
