/*
 * Lays out and ages the points of four ribbon effects whose shape is computed or handed in. The
 * beam and the arc rewrite the points of segment 0 in each full tick, while the swept ribbon
 * appends pairs of points to its newest segment and drops them from the front as they die. These
 * three run on timeLeft, which RequestRestart loads from the settings' duration, so a restart has
 * to come before the first tick. The manual ribbon has no clock here. All swept ribbons share one
 * edge position hook, and without it SampleEdges adds nothing.
 */
#include "effects/ribbons/ribbon_kinds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/entity/transform_attachment.h"
#include "core/scene/model_instance.h"
#include "effects/particles/particle_math.h"
#include "effects/ribbons/ribbon_points.h"
#include "effects/ribbons/trail_effect.h"
#include "platform/physics/physics_engine.h"
#include "platform/render/view_model.h"
#include "render/scene/sensors.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

// Lengths, spacings and divisors below this count as zero throughout the file.
constexpr float Epsilon = 1e-6f;
// Ages are fractions of a life: 0 is new, and from 1 on a point is dead.
constexpr float DeadAge = 1.0f;
constexpr float BoundsLimit = 2.0e6f;
constexpr uint32_t BeamFilterMask = 0xfffecdu;
constexpr uint32_t BeamFilterFlags = 2080u & ~phx::QueryCollectAll;
constexpr uint32_t UnsetColour = 0xff640000u;
constexpr Float3 Forward{0.0f, 0.0f, 1.0f};
// The view's focal length is taken over half its field of view.
constexpr float FieldOfViewFactor = 0.5f;
// The swept ribbon's smoothing of sharp turns: below this cosine between
// the last edge direction and the new move, three pairs are blended in.
constexpr float SharpTurnCosine = 0.5f;
// K1 sets how far the new edge is pulled back towards the last one; K2 to K4 weigh the old points
// against the midpoint mA or mB in the three blended positions of AddPair.
constexpr float BlendK1 = 0.5f;
constexpr float BlendK2 = 0.5f;
constexpr float BlendK3 = 0.75f;
constexpr float BlendK4 = 0.5f;

// The engine's countdown step: true when the time is used up.
bool CountDown(float* timeLeft, float dt) {
  *timeLeft -= dt;
  // The time is not held at zero, so ticking an expired effect again reports expiry again.
  return *timeLeft < EffectTimeEpsilon;
}

// Used for the bounds box alone; the points themselves keep their unclamped positions.
Float3 ClampToBounds(const Float3& p) {
  return Float3{std::clamp(p.x, -BoundsLimit, BoundsLimit), std::clamp(p.y, -BoundsLimit, BoundsLimit),
                std::clamp(p.z, -BoundsLimit, BoundsLimit)};
}

// Segment 0 is the only one the beam and the arc use, so it is made on first need and reused
// afterwards.
RibbonSegment& EnsureSegment(RibbonSegmentRing& segments) {
  if (segments.count == 0) segments.Append(RibbonSegment());
  return segments.At(0);
}

bool IsAlive(const RibbonPoint& point) { return point.age >= 0.0f && point.age < DeadAge; }

// Shared by every swept ribbon and null until SetEdgePositionSource is called.
SweptRibbonEffect::EdgePosition g_edgePosition = nullptr;

}  // namespace

ENGINE_HOOK_SLOT(RibbonEdgePositionSource, "ribbon module", g_edgePosition != nullptr);

// The float is only a carrier for 32 bits, so arithmetic on it would destroy both halves. For
// example (0, 1) packs to the bits 0x3c000000, since 1.0 as a half is 0x3c00.
float PackHalves(float x, float y) {
  const uint32_t bits = static_cast<uint32_t>(FloatToHalf(x)) | static_cast<uint32_t>(FloatToHalf(y)) << 16;
  float packed = 0.0f;
  std::memcpy(&packed, &bits, sizeof(packed));
  return packed;
}

void UnpackHalves(float packed, float* x, float* y) {
  uint32_t bits = 0;
  std::memcpy(&bits, &packed, sizeof(bits));
  *x = HalfToFloat(static_cast<uint16_t>(bits & 0xffffu));
  *y = HalfToFloat(static_cast<uint16_t>(bits >> 16));
}

// ----- beam ------------------------------------------------------------------

BeamEffect::BeamEffect() = default;

BeamEffect::~BeamEffect() { TransformAttachment::Release(target); }

// The points stay in the ring with their ages back at 0; the next full Tick rewrites their
// positions, so nothing has to be added again for a span of the same size.
void BeamEffect::RequestRestart() {
  RibbonEffect::RequestRestart();
  if (segments.count > 0) {
    RibbonPointRing& ring = segments.At(0).points;
    for (int32_t i = 0; i < ring.count; ++i) ring.At(i).age = 0.0f;
  }
  const BeamSettings* settings = Beam();
  timeLeft = settings != nullptr ? settings->duration : 0.0f;
  updated = 0;
}

void BeamEffect::SetTarget(TransformAttachment* attachment) {
  // The new count is taken before the old one is released, so setting the current target again
  // cannot drop its last count.
  if (attachment != nullptr) attachment->AddRef();
  TransformAttachment::Release(target);
  target = attachment;
}

void BeamEffect::SetTargetPosition(const Float3& position) {
  // A fixed target is moved in place, which spares an allocation for a target that moves every
  // frame. It stays the same object, so other holders of it see the move too.
  if (target != nullptr && target->GetKind() == kFixedAttachmentKind) {
    target->SetOverrideTranslation(position);
    return;
  }
  // The effect keeps the count that comes with the new attachment, which is why there is no AddRef
  // here.
  TransformAttachment* fixed = NewFixedAttachmentFromParts(position, Forward);
  TransformAttachment::Release(target);
  target = fixed;
}

void BeamEffect::SetIgnoredEntities(const std::vector<WeakRef>& entities) {
  ignored.clear();
  ignored.reserve(entities.size());
  for (const WeakRef& entity : entities) {
    // References already dead are left out; one that dies later stays in the list until the next
    // call.
    if (entity.Get() != nullptr) ignored.push_back(entity);
  }
}

// Divides the span, cut to maxLength, by the point spacing and rounds down: a length of 10 at
// spacing 0.3 gives 33 points. Without settings, or with a quotient below 2, the answer is 2,
// enough for a straight line.
int32_t BeamEffect::PointCountFor(const Float3& from, const Float3& to) const {
  const BeamSettings* settings = Beam();
  if (settings == nullptr) return 2;
  const float spacing = GetPointSpacing(GetDistanceFade());
  // Written as a negated comparison so that a spacing that is not a number also takes this exit.
  if (!(std::fabs(spacing) >= Epsilon)) return 2;
  const float length = std::min(Length(to - from), settings->maxLength);
  const float quotient = std::floor(length / spacing);
  if (!(quotient >= 2.0f)) return 2;  // an out-of-range quotient too
  // However fine the spacing, the segment holds at most 512 points.
  return quotient >= static_cast<float>(MaxPoints) ? MaxPoints : static_cast<int32_t>(quotient);
}

// The ring keeps the largest count asked for so far. That does no harm to a shorter span, because
// Tick spreads however many points there are evenly over it. The positions given to the new points
// are placeholders that Tick overwrites.
void BeamEffect::SetSpan(const Float3& from, const Float3& to) {
  RibbonSegment& segment = EnsureSegment(segments);
  const int32_t wanted = PointCountFor(from, to);
  while (segment.points.count < wanted) AddPoint(0, EffectDefaultPosition);
}

bool BeamEffect::Tick(const RibbonFrame& frame, float dt) {
  if (owner == nullptr || !IsActive()) return false;
  // A hidden beam returns before the countdown, so its remaining time stands still until it shows
  // again.
  if (hideWithOwner != 0) {
    hidden = IsHidden() ? 1 : 0;
    if (hidden != 0) return true;
  }
  const BeamSettings* settings = Beam();
  if (settings == nullptr) return false;
  // This also comes before the countdown: a beam waiting for a valid target uses up no time.
  if (!settings->aimed && (target == nullptr || !target->IsValid())) return false;
  if (CountDown(&timeLeft, dt)) {
    OnExpired();
    return false;
  }
  Float3 origin = OwnerPosition();
  float widthScale = 1.0f;
  // A beam drawn from a first-person view model starts where the view
  // model's point shows on screen, and is as wide as it looks there.
  const RibbonFirstView* view = TestSettingsModeFlag() ? frame.firstView : nullptr;
  if (view != nullptr) {
    const platform::ViewModelSettings& viewModel = platform::GetViewModelSettings();
    // A field of view in radians: pi / 2 gives 1 / tan(pi / 4), a focal length of 1.
    const float viewFocal = 1.0f / std::tan(view->fieldOfView * FieldOfViewFactor);
    platform::CorrectViewModelPoint(view->position, view->forward, viewFocal, viewModel.focal, viewModel.depthScale,
                                    &origin, &widthScale);
  }
  // A maxLength of about zero means the default reach, not a beam of no length.
  const float limit = settings->maxLength < Epsilon ? RibbonNoTarget : settings->maxLength;
  Float3 end;
  if (settings->aimed) {
    // Stays in force when neither a node nor an owner model supplies a direction.
    Float3 direction = Forward;
    if (view == nullptr || settings->AimSource() == 0) {
      // The node the effect hangs on aims it (its local z axis); without
      // one, the owner model's own node direction does.
      if (attachNode != nullptr) {
        const Matrix4& world = attachNode->world;
        direction = Float3{world.m[2][0], world.m[2][1], world.m[2][2]};
      } else if (ModelInstance* model = OwnerModel(owner)) {
        direction = model->GetNodeDirection();
      }
    } else if (settings->AimSource() == 1) {
      // Aiming by the view also starts the beam at the eye, replacing the corrected origin from
      // above, while widthScale still applies.
      direction = view->forward;
      origin = view->position;
    }
    end = origin + direction * limit;
    // Without a query world or a hit, the beam keeps its full reach.
    if (const phx::QueryWorld* world = TrailQueryWorld()) {
      phx::QueryFilter filter;
      filter.Init(0, BeamFilterMask, BeamFilterFlags, 0);
      filter.ignored = ignored;
      phx::RayHit hit;
      if (world->CastSegment(Vector4{origin.x, origin.y, origin.z, 0.0f}, Vector4{end.x, end.y, end.z, 0.0f}, filter,
                             &hit) &&
          hit.hit) {
        end = Float3{hit.position.x, hit.position.y, hit.position.z};
      }
    }
  } else {
    Matrix4 m;
    target->Evaluate(&m);
    end = Float3{m.m[3][0], m.m[3][1], m.m[3][2]};
  }
  lastEnd = end;
  // Has to run before segment 0 is fetched: it creates the segment if needed and brings it to at
  // least two points, which the reads of the first and last point below rely on.
  SetSpan(origin, end);
  RibbonSegment& segment = segments.At(0);
  // Splits the beam into equal steps, with unit being one step as a vector. Five points over a
  // length of 8 give k = 0.25 and step = 2, so point 3 lies 6 from the origin at t = 0.75. With a
  // limit of 50 and a target 100 away, step is 12.5 and the last point stops halfway, although
  // lastEnd and the bounds still use the full end. The floor on len keeps a zero span from
  // dividing by zero.
  const Float3 d = end - origin;
  const float len = std::max(Length(d), Epsilon);
  const float k = 1.0f / static_cast<float>(std::max(segment.points.count - 1, 1));
  const float step = std::min(len, limit) * k;
  const Float3 unit = d * (step / len);
  UpdateSegments(dt);
  RibbonPointRing& ring = segment.points;
  // The ends are read as they stand when each point is updated: the newest
  // point's own update sees its new distance, so its head fade is at its end
  // however the beam's length changed since the last tick.
  const RibbonPoint& first = ring.At(0);
  const RibbonPoint& last = ring.At(ring.count - 1);
  for (int32_t i = 0; i < ring.count; ++i) {
    RibbonPoint& point = ring.At(i);
    point.position = origin + unit * static_cast<float>(i);
    point.distance = static_cast<float>(i) * step;
    const float t = static_cast<float>(i) * k;
    if (view != nullptr) {
      // Texture distance follows the view model's depth squeeze; a factor
      // that would divide by nothing leaves the distance as it is.
      const float depth = (1.0f - settings->viewModelDepthFactor) * t + settings->viewModelDepthFactor;
      if (std::fabs(depth) >= Epsilon) point.distance /= depth;
    }
    UpdateRibbonPoint(point, *settings, dt, intensity, segment.modifierOffset, first, last);
    // Scaled after the update, which has to write lifeFade afresh each tick; otherwise the factor
    // would compound from tick to tick.
    point.lifeFade *= widthScale;
    // A profile needs two keys to describe a change along the beam; with fewer the scale is 1.
    point.noiseScale = settings->widthProfile.keys.size() >= 2 ? settings->widthProfile.Evaluate(t) : 1.0f;
    if (point.colour == 0) point.colour = UnsetColour;
  }
  if (HasBounds()) {
    // The box around the two ends is widened on every side by the larger lifeFade of the end
    // points.
    const float grow = std::max(ring.At(0).lifeFade, ring.At(ring.count - 1).lifeFade);
    const Float3 a = ClampToBounds(origin);
    const Float3 b = ClampToBounds(end);
    boundsMin = Float3{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow, std::min(a.z, b.z) - grow};
    boundsMax = Float3{std::max(a.x, b.x) + grow, std::max(a.y, b.y) + grow, std::max(a.z, b.z) + grow};
  }
  updated = 1;
  return true;
}

// ----- ballistic arc ---------------------------------------------------------

void BallisticArcEffect::RequestRestart() {
  RibbonEffect::RequestRestart();
  // The ages matter most for point 0, because ResetPoints sets ages from point 1 on.
  if (segments.count > 0) {
    RibbonPointRing& ring = segments.At(0).points;
    for (int32_t i = 0; i < ring.count; ++i) ring.At(i).age = 0.0f;
  }
  const BallisticArcSettings* settings = Arc();
  timeLeft = settings != nullptr ? settings->duration : 0.0f;
  updated = 0;
}

// Takes effect at the next ResetPoints and enables a disabled arc again. A target whose x equals
// RibbonNoTarget selects the length mode.
void BallisticArcEffect::SetTrajectory(const Float3& from, const Float3& startVelocity, const Float3& to) {
  start = from;
  velocity = startVelocity;
  target = to;
  disabled = 0;
}

// Samples the parabola at equal time steps into a path, then fits the ring to it. Points already
// in the ring are moved rather than replaced, so only their position, distance and age change
// here.
void BallisticArcEffect::ResetPoints() {
  const BallisticArcSettings* settings = Arc();
  if (settings == nullptr || !IsActive()) return;
  RibbonSegment& segment = EnsureSegment(segments);
  // The time to cover one spacing at launch speed: spacing 0.5 at speed 10 gives 0.05. A speed
  // below 1 counts as 1, which keeps the division finite. Where gravity speeds the arc up, the
  // points lie further apart.
  const float h = GetPointSpacing(GetDistanceFade()) / std::max(Length(velocity), 1.0f);
  auto at = [this](float t) { return acceleration * (0.5f * t * t) + velocity * t + start; };
  std::vector<Float3> path;
  path.reserve(100);
  float t = h;
  Float3 p = start;
  if (target.x != RibbonNoTarget) {
    const Float3 d = target - start;
    // Ends once a sample passes the plane through the target at right angles to the line from the
    // start. That sample is not kept and the target takes its place: from x = 0 at speed 4 with h
    // = 0.1 and a target at x = 1, the path is 0, 0.4, 0.8, 1. At most 511 samples and the target
    // make 512 points.
    while (static_cast<int32_t>(path.size()) < MaxGenerated) {
      path.push_back(p);
      p = at(t);
      t += h;
      if (Dot(d, target - p) < 0.0f) break;
    }
    path.push_back(target);
  } else {
    // Squared step lengths are summed, as the length is given; the point
    // whose step passed the length is not kept. The count is bounded like
    // the target mode's, so a path of zero steps ends too.
    float sum = 0.0f;
    const float limit = settings->maxArcLength * settings->maxArcLength;
    // The start is pushed before any test, so the path is never empty, and the count test after
    // the push ends it at 512 points.
    do {
      path.push_back(p);
      p = at(t);
      sum += LengthSquared(p - path.back());
      t += h;
    } while (sum <= limit && static_cast<int32_t>(path.size()) <= MaxGenerated);
  }
  RibbonPointRing& ring = segment.points;
  while (ring.count > static_cast<int32_t>(path.size())) ring.PopBack();
  const int32_t kept = std::min(ring.count, static_cast<int32_t>(path.size()));
  for (int32_t i = 0; i < kept; ++i) ring.At(i).position = path[static_cast<size_t>(i)];
  for (size_t i = static_cast<size_t>(kept); i < path.size(); ++i) AddPoint(0, path[i]);
  // Running length along the arc, built up from the distance point 0 already has.
  for (int32_t i = 1; i < ring.count; ++i) {
    ring.At(i).distance = ring.At(i - 1).distance + Length(ring.At(i).position - ring.At(i - 1).position);
  }
  // Ages become the fraction of the arc's length, so distances 0.4, 0.8 and 1 of a total of 1 give
  // those same ages, and the far end is at 1.
  const float total = ring.count > 1 ? ring.At(ring.count - 1).distance : 0.0f;
  for (int32_t i = 1; i < ring.count; ++i) {
    // A zero-length arc ages nothing instead of dividing 0 by 0.
    ring.At(i).age = total > 0.0f ? ring.At(i).distance / total : 0.0f;
  }
}

bool BallisticArcEffect::Tick(const RibbonFrame&, float dt) {
  if (owner == nullptr || disabled != 0 || !IsActive()) return false;
  if (CountDown(&timeLeft, dt)) {
    OnExpired();
    return false;
  }
  const BallisticArcSettings* settings = Arc();
  if (settings == nullptr) return false;
  // Rebuilt before the points are updated, so a changed start, velocity or target shows in the
  // same tick.
  ResetPoints();
  UpdateSegments(dt);
  if (segments.count > 0) UpdateSegmentPoints(segments.At(0), *settings, dt, intensity);
  updated = 1;
  return true;
}

// ----- swept ribbon ----------------------------------------------------------

void SweptRibbonEffect::SetEdgePositionSource(EdgePosition source) { g_edgePosition = source; }

bool SweptRibbonEffect::EntityEdgePosition(const ScriptRef& edge, Float3* out) {
  ScriptObject* object = edge.Get();
  if (object == nullptr || object->IsDestroyed() || out == nullptr) return false;
  return GetOwnerPosition(object, out);
}

// The mode test without a reason answers the effect's whole-stop bit (what
// hiding it as a whole sets): while it stands, no pair joins the band.
bool SweptRibbonEffect::IsStopping() const { return TestModeFlags(-1); }

void SweptRibbonEffect::RequestRestart() {
  RibbonEffect::RequestRestart();
  const SweptRibbonSettings* settings = Swept();
  timeLeft = settings != nullptr ? settings->duration : 0.0f;
  updated = 0;
}

// Only names the objects to follow; the pairs already in the band stay as they are.
void SweptRibbonEffect::SetEdges(const ScriptRef& a, const ScriptRef& b) {
  edgeA = a;
  edgeB = b;
}

// SampleEdges adds nothing without edges, while the existing band goes on ageing in Tick.
void SweptRibbonEffect::ClearEdges() {
  edgeA.Reset();
  edgeB.Reset();
}

// Adds a pair only when both positions are known. The ring is read in twos, a at even and b at odd
// places, so a single point would shift every pair after it.
void SweptRibbonEffect::SampleEdges() {
  if (IsStopping() || !IsActive() || g_edgePosition == nullptr) return;
  if (edgeA.Get() == nullptr || edgeB.Get() == nullptr || edgeA->IsDestroyed() || edgeB->IsDestroyed()) return;
  Float3 a;
  Float3 b;
  if (!g_edgePosition(edgeA, &a) || !g_edgePosition(edgeB, &b)) return;
  AddPair(a, b);
}

void SweptRibbonEffect::DropDeadPairs(RibbonSegment& segment) {
  RibbonPointRing& ring = segment.points;
  while (ring.count > 0) {
    if (IsAlive(ring.At(0))) return;
    if (ring.count == 2) {
      ring.Clear();
      return;
    }
    // The dead front pair stays as the band's fading end while the next lives.
    if (ring.count > 2 && IsAlive(ring.At(2))) return;
    ring.PopFront();
    ring.PopFront();
  }
}

bool SweptRibbonEffect::Tick(const RibbonFrame&, float dt) {
  if (CountDown(&timeLeft, dt)) {
    OnExpired();
    return false;
  }
  const SweptRibbonSettings* settings = Swept();
  if (settings == nullptr) return false;
  // The followed edges give this frame's pair before the band ages.
  SampleEdges();
  ResetPoints();
  UpdateSegments(dt);
  for (int32_t s = 0; s < segments.count; ++s) {
    RibbonSegment& segment = segments.At(s);
    DropDeadPairs(segment);
    UpdateSegmentPoints(segment, *settings, dt, intensity);
  }
  // An emptied band gives up its slot, at most one per tick; AddPair makes a new segment when none
  // is left.
  if (segments.count > 0 && segments.At(0).points.count == 0) segments.PopOldest();
  updated = 1;
  return true;
}

void SweptRibbonEffect::Draw(const RibbonDrawContext& context, const RibbonView& view, RibbonRenderRecord& record) {
  // Stopping closes the band with an empty segment, so pairs added after a resume start a new
  // strip instead of being joined to the old one across the gap. AddPair sets pendingBreak, and
  // clearing it here keeps repeated draws from adding more segments.
  if (IsStopping() && segments.count > 0 && pendingBreak != 0) {
    segments.Append(RibbonSegment());
    pendingBreak = 0;
  }
  const RibbonSettings* settings = Settings();
  if (settings == nullptr || renderer == nullptr) return;
  renderer->DrawJoinedStrips(context, view, record.material, segments, settings->flip, settings->widthScaleMode == 0,
                             &record.params);
}

// Needs at least one segment, which AddPair provides. lifeFade is written here as a packed normal
// and reserved76 as packed texture coordinates, so both have to be read through UnpackHalves.
void SweptRibbonEffect::AppendPair(const Float3& a, const Float3& b) {
  const int32_t index = segments.count - 1;
  AddPoint(index, a);
  AddPoint(index, b);
  RibbonPointRing& ring = segments.At(index).points;
  if (ring.count < 2) return;
  RibbonPoint& pa = ring.At(ring.count - 2);
  RibbonPoint& pb = ring.At(ring.count - 1);
  if (ring.count == 2) {
    // A first pair has nothing to measure from, so it gets distance 0 and the fixed normal (0, 1).
    pa.distance = pb.distance = 0.0f;
    pa.lifeFade = pb.lifeFade = PackHalves(0.0f, 1.0f);
  } else {
    const RibbonPoint& a0 = ring.At(ring.count - 4);
    const RibbonPoint& b0 = ring.At(ring.count - 3);
    // Distance runs along the middle of the band: if the previous pair is at 3 and the midpoints
    // lie 4 apart, both new points get 7.
    const float distance = Length((a + b) * 0.5f - (a0.position + b0.position) * 0.5f) + a0.distance;
    pa.distance = pb.distance = distance;
    const Float3 n = Cross(a - b, b0.position - b);
    const float length = Length(n);
    // When the three points lie on a line there is no normal to take, so the previous pair's is
    // repeated.
    const float normal = length > Epsilon ? PackHalves(n.x / length, n.y / length) : a0.lifeFade;
    pa.lifeFade = pb.lifeFade = normal;
  }
  // A pair whose ends meet has no width to spread the texture over: 0.
  const float width = Length(a - b);
  const float w = width > Epsilon ? 1.0f / width : 0.0f;
  // Texture distance is measured in band widths, so distance 7 at width 2 gives 3.5; the second
  // value, 0 or 1, tells the two edges apart.
  pa.reserved76 = PackHalves(w * pa.distance, 0.0f);
  pb.reserved76 = PackHalves(w * pb.distance, 1.0f);
}

void SweptRibbonEffect::AddPair(const Float3& a, const Float3& b) {
  if (segments.count == 0) segments.Append(RibbonSegment());
  if (IsStopping()) return;
  const SweptRibbonSettings* settings = Swept();
  if (settings == nullptr) return;
  updated = 1;
  RibbonPointRing& ring = segments.At(segments.count - 1).points;
  const int32_t n = ring.count;
  if (n < 2) {
    AppendPair(a, b);
    pendingBreak = 1;
    return;
  }
  // Copies, because the smoothing below moves these points in the ring and still needs where they
  // were.
  const Float3 a1 = ring.At(n - 2).position;
  const Float3 b1 = ring.At(n - 1).position;
  const float dA = Length(a - a1);
  const float dB = Length(b - b1);
  const float moved = std::max(dA, dB);
  // One edge moving far enough is sufficient, so a ribbon turning about one end still grows. A
  // minMove of about zero turns this filter off.
  if (settings->minMove > Epsilon && moved < settings->minMove) return;
  const float spacing = GetPointSpacing(GetDistanceFade());
  // Smoothing needs two earlier pairs for a direction, and both edges must have moved, since the
  // cosines divide by dA and dB.
  if (moved > spacing && n > 3 && dA > Epsilon && dB > Epsilon) {
    const Float3 a0 = ring.At(n - 4).position;
    const Float3 b0 = ring.At(n - 3).position;
    const float cA = Dot((a - a1) * (1.0f / dA), Normalize(a1 - a0));
    const float cB = Dot((b - b1) * (1.0f / dB), Normalize(b1 - b0));
    // Taking the larger cosine means both edges have to turn by more than 60 degrees.
    if (std::max(cA, cB) < SharpTurnCosine) {
      // With a0 = (0, 0), a1 = (2, 0) and a = (2, 2), qA is (2, 1) and mA is (1, 0.5). The last
      // point moves to (1, 0.25), and (1.75, 0.125), (1.5, 0.5) and (2, 1) follow before a itself.
      const Float3 qA = a1 * BlendK1 + a * (1.0f - BlendK1);
      const Float3 qB = b1 * BlendK1 + b * (1.0f - BlendK1);
      const Float3 mA = (a0 + qA) * 0.5f;
      const Float3 mB = (b0 + qB) * 0.5f;
      ring.At(n - 2).position = (a1 + a0) * (0.5f * BlendK2) + mA * (1.0f - BlendK2);
      ring.At(n - 1).position = (b1 + b0) * (0.5f * BlendK2) + mB * (1.0f - BlendK2);
      AppendPair(a1 * BlendK3 + mA * (1.0f - BlendK3), b1 * BlendK3 + mB * (1.0f - BlendK3));
      AppendPair((a1 + qA) * (0.5f * BlendK4) + mA * (1.0f - BlendK4),
                 (b1 + qB) * (0.5f * BlendK4) + mB * (1.0f - BlendK4));
      AppendPair(qA, qB);
    }
  }
  AppendPair(a, b);
  pendingBreak = 1;
}

// Sets ages from position along the band instead of from time. With the front at distance 0, a
// length of 10 and x at half the lifetime, distances 0, 5 and 10 get ages 1, 0.75 and 0.5. At x =
// 0 every age is 1, and from the full lifetime on they run from 1 at the oldest pair to 0 at the
// newest.
void SweptRibbonEffect::SetSweepTime(float x) {
  const SweptRibbonSettings* settings = Swept();
  if (settings == nullptr) return;
  for (int32_t s = 0; s < segments.count; ++s) {
    RibbonSegment& segment = segments.At(s);
    // Dead pairs go first, so the length is measured over the band that remains.
    DropDeadPairs(segment);
    RibbonPointRing& ring = segment.points;
    if (ring.count <= 2) continue;
    const float e = ring.At(ring.count - 1).distance;
    const float f = ring.At(0).distance;
    const float m = std::fabs(e - f);
    const float l = settings->lifetime > 0.0f ? std::clamp(x / settings->lifetime, 0.0f, 1.0f) : 1.0f;
    for (int32_t i = 0; i + 1 < ring.count; i += 2) {
      // A band of no length: every pair as the oldest one would be.
      const float age = m > 0.0f ? (m - ring.At(i).distance) * l / m + (1.0f - l) : 1.0f - l;
      ring.At(i).age = ring.At(i + 1).age = age;
    }
  }
}

// ----- manual ribbon ---------------------------------------------------------

bool ManualRibbonEffect::Tick(const RibbonFrame&, float dt) {
  // The tick never reports an end: even paused or without settings it returns true, only leaving
  // the points unaged.
  restartRequested = 0;
  if ((state & EffectPaused) != 0) return true;
  const RibbonSettings* settings = Settings();
  if (settings == nullptr) return true;
  for (int32_t s = 0; s < segments.count; ++s) UpdateSegmentPoints(segments.At(s), *settings, dt, intensity);
  return true;
}

// Points given to an inactive effect are dropped, not kept for later.
void ManualRibbonEffect::AddPointAt(const Float3& position) {
  if (!IsActive()) return;
  if (segments.count == 0) segments.Append(RibbonSegment());
  AddPoint(0, position);
}

void ManualRibbonEffect::AddPointAtOwner() { AddPointAt(OwnerPosition()); }

}  // namespace engine
