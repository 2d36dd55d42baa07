/*
 * Runs aim-target selection for each listed tracker, once per frame. The job's preparation first
 * applies posted list changes, then advances each listed target's velocity on one thread. Each
 * tracker's Update then takes its lock, estimates its own view velocity, culls targets against its
 * widest zone, scores and sorts the survivors, casts for line of sight and may hold the earlier
 * selection. Candidates are raw pointers, valid only while the lock is held and the target list
 * keeps its counts. Script calls that change a tracker take the same lock.
 */
#include "views/target_tracking.h"

#include <algorithm>
#include <cmath>

#include "core/entity/attachment_script.h"
#include "core/entity/entity_world.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "physics/physics_runtime.h"
#include "script/binding/thunk.h"
#include "script/shared/sort.h"

namespace engine {

namespace {
constexpr const char* kTrackerError = "target tracker: the argument is missing, destroyed or already listed";
constexpr float kDegreesPerRadian = 180.0f / 3.14159265358979f;

TargetTrackerJob* g_job = nullptr;
phx::QueryWorld* g_queryWorld = nullptr;

// Read at each use, so a world set or cleared through SetTargetTrackerQueryWorld takes effect from
// the next search on.
phx::QueryWorld* TrackerQueryWorld() {
  return g_queryWorld != nullptr ? g_queryWorld : PhysicsScene::GetQueryWorld();
}

bool Live(const ScriptRef& ref) { return ref && !ref->IsDestroyed(); }
}  // namespace

// With rampEnd 2, c 10 and d 20, x = 1 gives 0.5, x = 5 gives 1, x = 15 gives 0.5 and x = 20 gives
// 0. Swapping c and d inverts the far part: x = 12 then gives 0.2 and x = 20 gives 1. Negative x
// counts as 0.
float ZoneFactor(float x, float rampEnd, float c, float d) {
  x = std::max(x, 0.0f);
  if (x < rampEnd) return x / (rampEnd <= TrackerEpsilon ? 1.0f : rampEnd);
  const float lo = std::min(c, d), hi = std::max(c, d);
  const float inside = d >= c ? 1.0f : 0.0f;
  const float outside = 1.0f - inside;
  if (x <= lo) return inside;
  if (x >= hi) return outside;
  // Reached only with x strictly between the two bounds; it keeps the blend below from dividing by
  // a nearly zero width.
  if (hi - lo < TrackerEpsilon) return inside;
  return inside + (x - lo) * (outside - inside) / (hi - lo);
}

// These are the time derivatives of atan2(dz, dx) and atan(dy / h). For a target 10 units away
// along z, a velocity of 1 along x gives yaw -10 / 100 = -0.1, and a velocity of 1 along y gives
// pitch 10 / 100 = 0.1.
Float2 ComputeLeadRates(const Float3& target, const Float3& view, const Float3& v) {
  const float dx = target.x - view.x, dy = target.y - view.y, dz = target.z - view.z;
  const float e = dx * dx + dz * dz;
  // Both formulas divide by the horizontal distance or its square, so a target directly above or
  // below has no usable yaw.
  if (e < TrackerEpsilon) return {0.0f, 0.0f};
  const float h = std::sqrt(e);
  const float yaw = (dx * v.z - dz * v.x) / e;
  const float pitch = (v.y * h - (dx * v.x + dz * v.z) * dy / h) / (dy * dy + e);
  return {yaw, pitch};
}

bool TrackedEndpointPosition(const ScriptRef& endpoint, Float3* out) {
  TransformAttachment* attachment = ResolveNodeAttachmentObject(&endpoint);
  return attachment != nullptr && attachment->EvaluateTranslation(out);
}

bool TrackedViewFrame(const ScriptRef& viewSource, Float3* position, Float3* forward) {
  TransformAttachment* attachment = ResolveNodeAttachmentObject(&viewSource);
  Matrix4 m;
  if (attachment == nullptr || !attachment->Evaluate(&m)) return false;
  *position = m.GetTranslation();
  *forward = {m.m[2][0], m.m[2][1], m.m[2][2]};
  return true;
}

// ---------------------------------------------------------------------------
// TrackerTarget

TrackerTarget::~TrackerTarget() { WeakRefBlock::DetachTarget(&weakBlock); }

void TrackerTarget::Release(TrackerTarget* target) {
  // The count starts at 1, so whoever creates the target owns a reference and must release it;
  // each tracker's list adds its own.
  if (target != nullptr && AtomicDecrement(&target->count) == 0) delete target;
}

void TrackerTarget::SetEndpointA(const ScriptRef& entity) {
  endpointA = entity;
  // A new endpoint moves the center at once. Without this reset the next UpdateMotion would take
  // the jump for a very high velocity.
  hasPrevious = 0;
}

void TrackerTarget::SetEndpointB(const ScriptRef& entity) {
  endpointB = entity;
  hasPrevious = 0;
}

bool TrackerTarget::IsValid() const {
  Float3 p;
  if (!TrackedEndpointPosition(endpointA, &p)) return false;
  // Endpoint B is optional: null or destroyed makes the target a point. A live B that gives no
  // position makes the whole target invalid.
  return !Live(endpointB) || TrackedEndpointPosition(endpointB, &p);
}

bool TrackerTarget::GetCenter(Float3* out) const {
  Float3 c;
  float r;
  if (!GetBounds(&c, &r)) return false;
  *out = c;
  return true;
}

// Gives the sphere enclosing the capsule. Endpoints 4 apart with radius 1 give the midpoint and 1
// + 2 = 3; without a live B it is the sphere around A. The outputs are left untouched on failure.
bool TrackerTarget::GetBounds(Float3* center, float* outRadius) const {
  Float3 a, b;
  if (!TrackedEndpointPosition(endpointA, &a)) return false;
  if (!Live(endpointB)) {
    *center = a;
    *outRadius = radius;
    return true;
  }
  if (!TrackedEndpointPosition(endpointB, &b)) return false;
  *center = (a + b) * 0.5f;
  *outRadius = radius + Length(a - b) * 0.5f;
  return true;
}

void TrackerTarget::UpdateMotion(float deltaTime) {
  Float3 c;
  if (!GetCenter(&c)) {
    // Forgetting the old center means a target that comes back after a gap starts at zero velocity
    // instead of covering the whole gap in one frame.
    hasPrevious = 0;
    velocity = {};
    return;
  }
  // A paused frame would divide by zero: no motion, and the previous
  // center stays for the next real frame.
  if (deltaTime <= TrackerEpsilon) {
    velocity = {};
    // With no earlier center the code goes on to store this one, so even a paused first frame
    // gives the next frame a starting point.
    if (hasPrevious != 0) return;
  } else if (hasPrevious != 0) {
    velocity = (c - previousCenter) * (1.0f / deltaTime);
  } else {
    velocity = {};
  }
  previousCenter = c;
  hasPrevious = 1;
}

ScriptObject* TrackerTarget::Key() const { return Live(owner) ? owner.Get() : nullptr; }

// ---------------------------------------------------------------------------
// TargetTracker

bool CandidateOrder::operator()(const ScoredCandidate& a, const ScoredCandidate& b) const {
  if (std::fabs(a.angle - b.angle) >= AngleTieTolerance) return a.angle < b.angle;
  if (a.distance != b.distance) return a.distance < b.distance;
  return reinterpret_cast<uintptr_t>(a.target) < reinterpret_cast<uintptr_t>(b.target);
}

TargetTracker::TargetTracker() {
  filter_.Init(2, 0xffff89, 32, 0);
  if (g_job != nullptr) g_job->Add(this);
}

TargetTracker::~TargetTracker() {
  // A posted removal would leave the entry to a run before the next apply,
  // which would update freed memory: the entry goes now, after any running
  // instance.
  if (g_job != nullptr) g_job->Forget(this);
  ClearCandidates();
  for (TrackerTarget* t : targets) TrackerTarget::Release(t);
  targets.clear();
  selection.Release();
}

bool TargetTracker::Lists(const TrackerTarget* target) const {
  MutexLock guard(lock);
  return std::find(targets.begin(), targets.end(), target) != targets.end();
}

bool TargetTracker::AddTarget(TrackerTarget* target) {
  MutexLock guard(lock);
  // Lists takes the lock that is already held here, so this relies on the mutex letting its holder
  // lock it again. Refusing duplicates keeps one count per list entry.
  if (target == nullptr || Lists(target)) {
    RaiseScriptError(nullptr, kTrackerError);
    return false;
  }
  target->AddRef();
  targets.push_back(target);
  // Room for every target as a candidate: the frames allocate nothing.
  kept_.reserve(targets.size());
  scored_.reserve(targets.size());
  return true;
}

bool TargetTracker::RemoveTarget(TrackerTarget* target) {
  MutexLock guard(lock);
  if (target == nullptr) {
    RaiseScriptError(nullptr, kTrackerError);
    return false;
  }
  const auto at = std::find(targets.begin(), targets.end(), target);
  // Removing a target that is not listed succeeds without an error; only null is refused.
  if (at == targets.end()) return true;
  targets.erase(at);
  // May delete the target if the list held the last count, so it comes after the erase and the
  // pointer is not used again.
  TrackerTarget::Release(target);
  return true;
}

bool TargetTracker::SetViewSource(const ScriptRef& entity) {
  MutexLock guard(lock);
  Float3 p;
  // Checked before anything changes: a bad argument leaves the earlier view source and its motion
  // state in place.
  if (!TrackedEndpointPosition(entity, &p)) {
    RaiseScriptError(nullptr, kTrackerError);
    return false;
  }
  viewSource = entity;
  hasPreviousView = 0;
  return true;
}

// Follows the same rules as TrackerTarget::UpdateMotion: a lost source clears the history, and a
// paused frame gives zero velocity but keeps the last position.
void TargetTracker::UpdateViewMotion(float deltaTime) {
  Float3 p;
  if (!TrackedEndpointPosition(viewSource, &p)) {
    hasPreviousView = 0;
    viewVelocity = {};
    return;
  }
  if (deltaTime <= TrackerEpsilon) {
    viewVelocity = {};
    if (hasPreviousView != 0) return;
  } else if (hasPreviousView != 0) {
    viewVelocity = (p - previousViewPosition) * (1.0f / deltaTime);
  } else {
    viewVelocity = {};
  }
  previousViewPosition = p;
  hasPreviousView = 1;
}

// The candidates take no counts of their own: the list's counts keep the
// targets for the whole update, and counting shared targets from every
// worker would make them contend for the same cache lines.
void TargetTracker::ClearCandidates() {
  kept_.clear();
  scored_.clear();
}

void TargetTracker::CollectCandidates() {
  Float3 p, f;
  if (!TrackedViewFrame(viewSource, &p, &f)) return;
  // One cone and range covering all three zones is enough for culling; the separate zones matter
  // only in scoring. Zone angles are half-angles in degrees, measured from the forward axis.
  float widest = 0.0f, farthest = 0.0f;
  for (const TrackerZone& z : zones) {
    widest = std::max(widest, z.angle);
    farthest = std::max(farthest, z.maxDistance);
  }
  const float theta = widest * AngleToRadians;
  const float sinTheta = std::sin(theta), cosTheta = std::cos(theta);
  for (TrackerTarget* t : targets) {
    Float3 m;
    float r;
    if (!t->GetBounds(&m, &r)) continue;
    const Float3 v = m - p;
    const float w = Dot(f, v);
    // Depth along the axis is tested first, widened by the radius at both ends. The cone test
    // below is exact for a sphere ahead: with depth 10, radius 1 and 30 degrees the left side is
    // 111, so the sphere is kept up to a sideways offset of about 6.93, where (100 + 48) * 0.75 =
    // 111.
    if (w < -r || w > farthest + r) continue;
    // The sphere touches the cone of half-angle theta.
    if ((2.0f * r * sinTheta + w) * w + r * r < LengthSquared(v) * cosTheta * cosTheta) continue;
    kept_.push_back(t);
  }
}

void TargetTracker::ScoreCandidates(const Float3& p, const Float3& f) {
  for (TrackerTarget* t : kept_) {
    Float3 a, q;
    if (!TrackedEndpointPosition(t->endpointA, &a)) continue;
    q = a;
    Float3 b;
    // For a capsule, finds the point of segment AB nearest to the line of sight; the clamp keeps
    // it between the endpoints. When the segment is parallel to the view, den is near zero and
    // endpoint A is used.
    if (Live(t->endpointB) && TrackedEndpointPosition(t->endpointB, &b)) {
      const Float3 d = b - a, w = p - a;
      const Float3 df = Cross(d, f);
      const float den = LengthSquared(df);
      if (den > TrackerEpsilon) {
        const float s = std::clamp(Dot(Cross(w, f), df) / den, 0.0f, 1.0f);
        q = a + d * s;
      }
    }
    const Float3 toQ = q - p;
    const float n = Dot(f, toQ);
    const Float3 lateral = toQ - f * n;
    const float l2 = LengthSquared(lateral);
    Float3 q2;
    // The aim point is moved from q toward the view axis by the radius: 3 off axis with radius 1
    // gives 2 off axis. If the axis already passes within the radius, the aim point lies on the
    // axis itself.
    if (t->radius * t->radius < l2) {
      const Float3 unit = l2 < TrackerEpsilon ? Float3{0.0f, 1.0f, 0.0f} : lateral * (1.0f / std::sqrt(l2));
      q2 = q - unit * t->radius;
    } else {
      q2 = q - lateral;
    }
    ScoredCandidate c;
    c.target = t;
    c.closestPoint = q;
    c.aimPoint = q2;
    c.distance = Length(q2 - p);
    c.angle = AngleBetweenVectors(q2 - p, f) * kDegreesPerRadian;
    for (int32_t i = 0; i < 3; ++i) {
      const TrackerZone& z = zones[i];
      // Taking the smaller value keeps the fade start below the zone's end even if fadeDistance is
      // set too large: a maximum of 20 and a fade of 25 start the fade at 19.99. The angle weight
      // is full up to half the zone angle, then falls to 0 at its edge.
      c.score[i] = ZoneFactor(c.distance, z.nearDistance, std::min(z.maxDistance - DistanceMargin, z.fadeDistance),
                              z.maxDistance) *
                   ZoneFactor(c.angle, 0.0f, z.angle * 0.5f, z.angle);
    }
    c.preferredAngle = c.score[0] > priorityThreshold ? c.angle - priorityAngleBonus : c.angle;
    scored_.push_back(c);
  }
}

// Expects scored_ to be sorted already, since the first unblocked candidate wins and later ones
// are not cast at all.
const ScoredCandidate* TargetTracker::FindVisible(const Float3& p) {
  phx::QueryWorld* world = TrackerQueryWorld();
  for (const ScoredCandidate& c : scored_) {
    if (world == nullptr) return &c;
    filter_.ClearIgnored();
    filter_.ignored.emplace_back();
    // The target's owner is ignored, so that its own body does not block the cast toward it. The
    // filter belongs to this tracker, so trackers running in parallel do not share the list.
    AssignWeak(&filter_.ignored.back(), c.target->Key());
    phx::RayHit hit;
    const bool blocked = world->CastSegment(phx::ToVector4(p), phx::ToVector4(c.aimPoint), filter_, &hit);
    filter_.ClearIgnored();
    if (!blocked) return &c;
  }
  return nullptr;
}

// Keeps the earlier selection while a different one wins. With lockTime 0.5 and frames of 0.25,
// two frames are held and the third switches. Selections are compared by owner object, so two
// targets of one owner count as the same.
const ScoredCandidate* TargetTracker::HoldSelection(const ScoredCandidate* best, float deltaTime) {
  TrackerTarget* previous = Selected();
  if (best == nullptr || previous == nullptr) {
    lockTimer = 0.0f;
    return best;
  }
  ScriptObject* previousKey = previous->Key();
  if (best->target->Key() == previousKey) {
    lockTimer = 0.0f;
    return best;
  }
  if (lockTimer >= lockTime) {
    lockTimer = 0.0f;
    return best;
  }
  // The held target only has to be among this frame's scored candidates; it need not pass the
  // line-of-sight cast. If it was culled, the new best stands and the timer returns to zero below.
  for (const ScoredCandidate& c : scored_) {
    if (c.target->Key() == previousKey) {
      best = &c;
      break;
    }
  }
  lockTimer += deltaTime;
  if (best->target->Key() != previousKey) lockTimer = 0.0f;
  return best;
}

void TargetTracker::Update() {
  MutexLock guard(lock);
  const float dt = FrameDeltaTime;
  // Runs before any culling, so the view history stays current on frames that have no candidates.
  UpdateViewMotion(dt);
  CollectCandidates();
  Float3 p{}, f{};
  const ScoredCandidate* best = nullptr;
  if (!kept_.empty() && TrackedViewFrame(viewSource, &p, &f)) {
    ScoreCandidates(p, f);
    EngineSort(scored_.data(), scored_.data() + scored_.size(), CandidateOrder{});
    best = FindVisible(p);
  }
  if (lockTime > TrackerEpsilon) best = HoldSelection(best, dt);
  Float3 t;
  if (best != nullptr) {
    if (selection.Get() != best->target) selection.Assign(best->target);
    closestPoint = best->closestPoint;
    aimPoint = best->aimPoint;
    for (int32_t i = 0; i < 3; ++i) scores[i] = best->score[i];
    // p is filled whenever best is set, because best can only come from the branch above.
    // Subtracting the view's velocity makes the rates cover the viewer's motion too.
    leadRates = TrackedEndpointPosition(best->target->endpointA, &t)
                    ? ComputeLeadRates(t, p, best->target->velocity - viewVelocity)
                    : Float2{0.0f, 0.0f};
  } else {
    selection.Release();
    closestPoint = aimPoint = {};
    for (float& s : scores) s = SelectionNone;
    leadRates = {0.0f, 0.0f};
  }
  // Must happen before the lock is released: the pointers hold no counts, and a later RemoveTarget
  // could delete what they point to.
  ClearCandidates();
}

// ---------------------------------------------------------------------------
// TargetTrackerJob

TargetTrackerJob::TargetTrackerJob(int32_t instanceCount) : ObjectListJob("", &UpdateTracker, nullptr, instanceCount) {}

void TargetTrackerJob::UpdateTracker(void*, void* object) { static_cast<TargetTracker*>(object)->Update(); }

void TargetTrackerJob::PrepareFrame() {
  // Pending changes go first, so a tracker added since the last frame has its targets' motion
  // advanced before its first Update.
  ApplyPending();
  AdvanceTargets(FrameDeltaTime);
  AddFrameDependencies();
}

void TargetTrackerJob::AdvanceTargets(float deltaTime) {
  // Frame 0 is never a stamp, so a new target always advances once.
  if (++frame_ == 0) ++frame_;
  // Held as a running instance holds it: a tracker that its script lets go
  // meanwhile leaves the list (Forget) only after this step.
  BeginInstanceRun();
  for (int32_t i = 0; i < GetCount(); ++i) {
    auto* tracker = static_cast<TargetTracker*>(EntryAt(i).object);
    if (tracker == nullptr) continue;
    MutexLock guard(tracker->lock);
    for (TrackerTarget* t : tracker->targets) {
      // A target listed by two trackers must advance once only: a second pass would measure from
      // the center just stored and set the velocity to zero.
      if (t->motionFrame == frame_) continue;
      t->motionFrame = frame_;
      t->UpdateMotion(deltaTime);
    }
  }
  EndInstanceRun();
}

// The trackers read entity transforms: they run after the entity worlds.
void TargetTrackerJob::AddFrameDependencies() {
  if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
}

TargetTrackerJob* GetTargetTrackerJob() { return g_job; }
void SetTargetTrackerQueryWorld(phx::QueryWorld* world) { g_queryWorld = world; }

namespace TargetTrackerModule {
bool Init() {
  // A repeated Init keeps the existing job and the trackers in it.
  if (g_job == nullptr) g_job = new TargetTrackerJob(-1);
  RegisterTrackerScriptClasses();
  return true;
}
void Shutdown() {
  UnregisterTrackerScriptClasses();
  delete g_job;
  // Trackers that outlive the module see null here, and their destructors skip Forget.
  g_job = nullptr;
}
}  // namespace TargetTrackerModule

}  // namespace engine
