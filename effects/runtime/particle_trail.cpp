/*
 * Lays trails of points behind moving things: one segment per living particle of an emitter it
 * listens to, or a segment along the owner's path when it is linked to none. Emitters are matched
 * by trail name, and a link is a listener entry in the emitter plus a counted reference here, so
 * both have to go together. OnSpawned and Update feed AddPoint, which moves the last point,
 * appends one or divides a long step. UpdateSegment then trims the old end and ages the points.
 */
#include "effects/runtime/particle_trail.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "effects/particles/emitter_settings.h"
#include "effects/runtime/effect_component.h"
#include "effects/runtime/effect_handles.h"
#include "effects/runtime/effect_group_instance.h"
#include "effects/runtime/particle_system_instance.h"
#include "engine/sync.h"
#include "render/scene/culling_set.h"
#include "script/binding/class_registration.h"

namespace engine {

using namespace trail_limits;

namespace {

// Relink holds this lock while Unlink and LinkParticleSystem take it again, so one thread must be
// able to lock it more than once.
Mutex g_trailLock;  // guards the emitters' listener lists while trails relink
// Read in StepLength, where it changes how long a step counts, not where its points lie.
bool g_curvedTrails = true;
// The particle update's views, handed over each frame by the update job.
std::atomic<const ParticleViewSet*> g_views{nullptr};

// Particle flag bits: spawned this frame, moved this frame.
constexpr uint32_t ParticleNewBit = 1u << 7;
constexpr uint32_t ParticleMovedBit = 1u << 8;

// The floor on the length turns a zero vector into a zero direction instead of a division by zero.
Float3 SafeDirection(const Float3& d, float length) { return d * (1.0f / std::max(length, Epsilon)); }

// A Hermite step from `from` to `to` with tangents along t and u, measured
// in eight chords.
float CurvedLength(const Float3& from, const Float3& to, const Float3& t, const Float3& u, float l, float tension) {
  const Float3 m0 = t * (l * tension);
  const Float3 m1 = u * (l * tension);
  Float3 previous = from;
  float length = 0.0f;
  for (int i = 1; i <= 8; ++i) {
    const float s = static_cast<float>(i) / 8.0f;
    const float s2 = s * s;
    const float s3 = s2 * s;
    // At s = 0 the weights are 1, 0, 0, 0 and at s = 1 they are 0, 0, 1, 0, so the curve meets
    // both end points exactly. In between, at 0.5, they are 0.5, 0.125, 0.5 and -0.125.
    const Float3 p = from * (2 * s3 - 3 * s2 + 1) + m0 * (s3 - 2 * s2 + s) + to * (-2 * s3 + 3 * s2) + m1 * (s3 - s2);
    length += Length(p - previous);
    previous = p;
  }
  return length;
}

void Grow(Float3& lo, Float3& hi, const Float3& p) {
  lo = Float3{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
  hi = Float3{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
}

}  // namespace

void SetCurvedTrails(bool enabled) { g_curvedTrails = enabled; }
bool CurvedTrailsEnabled() { return g_curvedTrails; }
// The release store pairs with the acquire load in AddPoint, which then sees the views filled in
// before.
void SetTrailViews(const ParticleViewSet* views) { g_views.store(views, std::memory_order_release); }
void ForgetTrailViews(const ParticleViewSet* views) {
  // Clears the pointer if it still names this set, so a set that goes away late does not remove
  // its successor.
  g_views.compare_exchange_strong(views, nullptr, std::memory_order_acq_rel);
}

TrailSegment& TrailSegment::operator=(TrailSegment&& other) noexcept {
  if (this != &other) {
    points = std::move(other.points);
    // Gives up the reference held so far. The other segment's reference then moves over without a
    // change of count, which is why its pointer is set to null.
    Follow(nullptr);
    emitter = other.emitter;
    other.emitter = nullptr;
  }
  return *this;
}

void TrailSegment::Follow(EmitterInstance* instance) {
  // Added before the old reference is released, so following the same emitter again cannot bring
  // its count to zero in between.
  if (instance != nullptr) instance->AddRef();
  EmitterInstance* old = emitter;
  emitter = instance;
  if (old != nullptr) EmitterInstance::Release(old);
}

ParticleTrailInstance::ParticleTrailInstance() { cullHandle = GetCullingSet().Register(TrailCullKind); }

ParticleTrailInstance::~ParticleTrailInstance() {
  WeakRefBlock::DetachTarget(&weakBlock_);  // handles read the trail as gone
  // Takes this trail out of the emitters' listener lists, or they would call an object that no
  // longer exists.
  FreeSegments();
  GetCullingSet().Release(cullHandle);
  ownerRef.Release();
}

// Sets the entries to null instead of erasing them, so other listeners keep their places;
// LinkParticleSystem fills the gaps. The loop runs to the end because a trail can stand in the
// list twice.
void ParticleTrailInstance::StopListening(EmitterInstance* e) {
  g_trailLock.Lock();
  for (EmitterListener*& listener : e->listeners) {
    if (listener == this) listener = nullptr;
  }
  g_trailLock.Unlock();
}

void ParticleTrailInstance::Unlink() {
  for (EmitterInstance* e : linkedEmitters) StopListening(e);
  // One reference goes back for each entry, also when an emitter stands here twice because its
  // settings name this trail twice.
  ReleaseCpuEmitters(linkedEmitters);
}

void ParticleTrailInstance::FreeSegments() {
  Unlink();
  segments.clear();
  currentSegment = 0;
}

void ParticleTrailInstance::OnAttach(EffectOwner* owner, SceneNode*) {
  ownerObject = owner;
  ownerAttached_ = owner != nullptr;
  WatchOwner(ownerRef, owner);
  // Linking waits for the next Update, so emitters that a particle system builds in between are
  // found too.
  relinkRequested = true;
}

// Points already laid stay. AddPoint asks IsPlaying and takes no new ones while the trail is
// stopped.
void ParticleTrailInstance::OnStop() {}

void ParticleTrailInstance::OnDetach() {
  FreeSegments();
  // From here on OnSpawned and Update return at once.
  released_ = true;
  TimedEffectInstance::OnDetach();
}

bool ParticleTrailInstance::OwnerGone() const {
  // Without the object model's weak slots the owner cannot be watched.
  return ownerAttached_ && !ownerRef.IsNull() && !ownerRef.IsAlive();
}

// True when the last linked emitter has gone, which makes Update end the trail. An empty list
// gives false at the start, so a trail that follows its owner is not ended by this.
bool ParticleTrailInstance::DropGoneEmitters() {
  if (linkedEmitters.empty()) return false;
  bool dropped = false;
  for (EmitterInstance*& e : linkedEmitters) {
    // The destructor of a particle system sets the flag and clears the owner in the emitters it
    // leaves behind; either one is enough here.
    if ((e->stateFlags & EmitterReleased) == 0 && e->owner != nullptr) continue;
    StopListening(e);
    for (TrailSegment& seg : segments) {
      if (seg.emitter == e) {
        // The segment holds a reference of its own, which has to go as well as the list's.
        seg.Empty();
        seg.Follow(nullptr);
      }
    }
    EmitterInstance::Release(e);
    e = nullptr;
    dropped = true;
  }
  if (!dropped) return false;
  linkedEmitters.erase(std::remove(linkedEmitters.begin(), linkedEmitters.end(), nullptr), linkedEmitters.end());
  return linkedEmitters.empty();
}

void ParticleTrailInstance::Relink() {
  if (ownerObject == nullptr || OwnerGone()) return;
  EffectComponent* component = OwnerEffectComponent(ownerObject);
  if (component == nullptr) return;
  g_trailLock.Lock();
  // The old links go under the same lock that covers the new ones, so another trail that relinks
  // cannot work on the lists halfway.
  Unlink();
  for (EffectInstance* instance : component->Instances()) {
    if (auto* group = dynamic_cast<EffectGroupInstance*>(instance)) {
      LinkGroup(group);
    } else if (auto* system = dynamic_cast<ParticleSystemInstance*>(instance)) {
      LinkParticleSystem(system);
    }
  }
  g_trailLock.Unlock();
}

// Searches the nested groups in depth for one that has this trail as a child and links the
// particle systems among that group's children. True ends the search, so systems in other groups
// are not linked.
bool ParticleTrailInstance::LinkGroup(EffectGroupInstance* group) {
  if (group == nullptr) return false;
  if (group->HasChild(this)) {
    for (EffectInstance* child : group->children) {
      if (auto* system = dynamic_cast<ParticleSystemInstance*>(child)) LinkParticleSystem(system);
    }
    return true;
  }
  for (EffectInstance* child : group->children) {
    auto* inner = dynamic_cast<EffectGroupInstance*>(child);
    if (inner != nullptr && LinkGroup(inner)) return true;
  }
  return false;
}

void ParticleTrailInstance::LinkParticleSystem(ParticleSystemInstance* system) {
  if (system == nullptr) return;
  g_trailLock.Lock();
  for (EmitterInstance* e : system->cpuEmitters) {
    if (e == nullptr || e->settings == nullptr) continue;
    for (const EngineString& trailName : e->settings->trailNames) {
      if (trailName.View() != name.View()) continue;
      // A freed entry is reused before the list grows.
      auto freeEntry = std::find(e->listeners.begin(), e->listeners.end(), nullptr);
      if (freeEntry != e->listeners.end()) {
        *freeEntry = this;
      } else {
        e->listeners.push_back(this);
      }
      // Goes with the listener entry made above; Unlink and DropGoneEmitters give it back.
      e->AddRef();
      linkedEmitters.push_back(e);
    }
  }
  g_trailLock.Unlock();
}

void ParticleTrailInstance::OnSpawned(EmitterInstance* emitter, int32_t) {
  if (emitter == nullptr || released_) return;
  // Leading segments without points go.
  while (!segments.empty() && segments.front().points.empty()) segments.pop_front();
  const size_t wanted = static_cast<size_t>(std::max(emitter->particles.Count(), 0));
  if (segments.size() > wanted) {
    // The oldest extra segments are emptied and kept; they leave at the front
    // once their points are gone.
    const size_t extra = segments.size() - wanted;
    // With 5 segments and 3 particles, segments 0 and 1 are emptied, and 2 to 4 stay with the
    // living particles.
    for (size_t i = 0; i < extra; ++i) {
      segments[i].Empty();
      segments[i].Follow(emitter);
    }
  } else {
    while (segments.size() < wanted) {
      TrailSegment seg;
      seg.Follow(emitter);
      segments.push_back(std::move(seg));
    }
  }
  const ParticleTrailDescriptor* d = TrailDescriptor();
  const bool onlyChanged = d != nullptr && d->onlyChanged;
  const bool stored = d != nullptr && d->storedPosition;
  const int32_t count = emitter->particles.Count();
  // Newest first: the newest particle has the last segment.
  for (int32_t k = 0; k < count; ++k) {
    // Particles and segments are paired from the back: with 5 segments and 3 particles, particles
    // 2, 1, 0 write to segments 4, 3, 2. The emptied ones in front do not disturb the pairing.
    const ParticleRecord& p = emitter->particles.At(count - 1 - k);
    if (onlyChanged && (p.flags & (ParticleNewBit | ParticleMovedBit)) == 0) continue;
    const Float3 at = stored ? p.position : emitter->ParticlePosition(p);
    AddPoint(SegmentCount() - 1 - k, at);
  }
}

void ParticleTrailInstance::AppendPoint(int32_t segment, const Float3& position) {
  // The request stays in force until StartNewSegment clears it.
  if (breakRequested) return;
  if (segment < 0 || segment >= SegmentCount()) return;
  TrailSegment& seg = segments[static_cast<size_t>(segment)];
  const ParticleTrailDescriptor* d = TrailDescriptor();
  TrailPoint point;
  point.position = position;
  point.width = d != nullptr ? d->width : 1.0f;
  if (!seg.points.empty()) {
    const TrailPoint& last = seg.points.back();
    // Distances add up along the segment: 1.5 beyond a point at 4 gives 5.5.
    point.distance = last.distance + Length(position - last.position);
  }
  seg.points.push_back(point);
}

// The length a step counts for: measured along the curve in mode 0 with a tension and curved
// trails on, otherwise the straight length l, capped at segmentLength.
float ParticleTrailInstance::StepLength(const TrailSegment&, const Float3& from, const Float3& to, const Float3& t,
                                        const Float3& u, float l) const {
  const ParticleTrailDescriptor* d = TrailDescriptor();
  if (d != nullptr && d->mode == 0 && std::fabs(d->tension) > Epsilon && g_curvedTrails) {
    return CurvedLength(from, to, t, u, l, d->tension);
  }
  const float limit = d != nullptr ? d->segmentLength : l;
  return std::min(limit, l);
}

// Treats the last point as a loose tip and measures the new position from the point before it. The
// cases are tried in order: a step near a view, one beyond the maximum length, a long step to
// divide, a short one that moves the tip, and a corner. The order matters, since the first that
// fits returns.
void ParticleTrailInstance::AddPoint(int32_t s, const Float3& p) {
  const ParticleTrailDescriptor* d = TrailDescriptor();
  const float width = d != nullptr ? d->width : 1.0f;
  if (!IsPlaying() || width < Epsilon) return;
  // A trail that follows its owner gets its first segment here; a linked one gets its segments in
  // OnSpawned.
  if (linkedEmitters.empty() && segments.empty()) segments.emplace_back();
  if (s < 0 || s >= SegmentCount()) return;
  TrailSegment& seg = segments[static_cast<size_t>(s)];
  const size_t n = seg.points.size();
  // The first two points, the fixed one and its tip, are taken as they come.
  if (n < 2) {
    AppendPoint(s, p);
    return;
  }
  TrailPoint& last = seg.points[n - 1];
  const TrailPoint& before = seg.points[n - 2];
  const Float3 dvec = p - before.position;
  const float l = Length(dvec);
  const Float3 u = SafeDirection(dvec, l);
  // The direction of the last step that was not degenerate.
  Float3 t = u;
  if (n >= 3) {
    // Goes back over the fixed points and leaves out the tip at n - 1. It stops at i = 1, because
    // i - 1 is read and the unsigned index cannot fall below 0.
    for (size_t i = n - 2; i >= 1; --i) {
      const Float3 step = seg.points[i].position - seg.points[i - 1].position;
      const float sl = Length(step);
      if (sl > Epsilon) {
        t = step * (1.0f / sl);
        break;
      }
    }
  }
  // The tip is measured as if it already stood at the new position; the cases below that divide
  // the step set it again.
  last.distance = before.distance + StepLength(seg, before.position, p, t, u, l);

  const float segmentLength = d != nullptr ? d->segmentLength : 0.1f;
  const float maxLength = d != nullptr ? d->maximumLength : 0.0f;
  const float w = d != nullptr ? d->nearCameraDistance : 0.0f;
  const ParticleViewSet* views = g_views.load(std::memory_order_acquire);
  // A near distance of about 0 turns this test off, and so does a missing view set.
  if (l >= MinimumStep && w * w > Epsilon && views != nullptr) {
    for (int32_t v = 0; v < views->count && v < ParticleViewSet::MaxViews; ++v) {
      const Float3 toView = p - views->views[v].position;
      if (LengthSquared(toView) <= (NearRangeFactor * w) * (NearRangeFactor * w) &&
          LengthSquared(dvec) > std::max(NearStepFactor * w * w, NearStepFloor)) {
        AppendPoint(s, p);
        return;
      }
    }
  }
  // A step longer than the whole trail may be gets a single point, with no pieces in between.
  if (maxLength > 0.0f && l > maxLength) {
    AppendPoint(s, p);
    return;
  }
  // A negative dot product means a turn of more than a right angle; such a step is not divided but
  // appended at the end.
  if (l >= segmentLength + MinimumStep && Dot(t, u) >= 0.0f) {
    // A step of 1 with a segment length of 0.3 gives 3 pieces, before the cap, at f = 1/3, 2/3 and
    // 1.
    const int32_t k = std::min(static_cast<int32_t>(l / std::max(segmentLength, Epsilon)), MaxPieces);
    const Float3 origin = before.position;
    for (int32_t i = 0; i < k; ++i) {
      const float f = static_cast<float>(i + 1) / static_cast<float>(k);
      Float3 direction = t + (u - t) * f;
      if (LengthSquared(direction) >= Epsilon) direction = Normalize(direction);
      // The division stretches a slanted piece so that its share along u is (l - MinimumStep) * f,
      // and the floor keeps it finite. At f = 1 the direction is u itself, so the last piece ends
      // MinimumStep short of the new position.
      const float distance = (l - MinimumStep) * f / std::max(Dot(direction, u), DirectionFloor);
      const Float3 piece = origin + direction * distance;
      if (i == 0) {
        // The first piece reuses the tip, which becomes a fixed point; the later pieces are
        // appended.
        TrailPoint& tip = seg.points.back();
        tip.position = piece;
        tip.distance = seg.points[seg.points.size() - 2].distance + Length(piece - origin);
      } else {
        AppendPoint(s, piece);
      }
    }
    // The new position becomes the loose tip, just beyond the last piece.
    AppendPoint(s, p);
    return;
  }
  if (l < segmentLength + MinimumStep) {
    const float angleLimit = d != nullptr ? d->angleLimit : 0.0f;
    // Rounding can carry the product of two unit vectors slightly past 1, for which acos gives
    // NaN.
    const float cosine = std::clamp(Dot(u, t), -1.0f, 1.0f);
    // A tiny step, a segment without an earlier direction or a turn within the limit moves the
    // tip. A sharper turn falls through, so the old tip stays as the corner.
    if (l <= MinimumStep || n < 3 || std::acos(cosine) <= angleLimit) {
      seg.points.back().position = p;
      return;
    }
  }
  AppendPoint(s, p);
}

void ParticleTrailInstance::AddPointAtOwner() { AddPoint(currentSegment, GetAttachPosition(ownerObject)); }

bool ParticleTrailInstance::IsVisibleInView(int32_t view) const {
  const ParticleTrailDescriptor* d = TrailDescriptor();
  // A trail that keeps no bounds gives the culling set nothing to judge by and counts as visible.
  return d == nullptr || !d->keepsBounds || GetCullingSet().IsInView(cullHandle, view);
}

// Takes up an empty segment before adding one. AddPointAtOwner writes to currentSegment, so the
// older segments get no more points from it and just age.
void ParticleTrailInstance::StartNewSegment() {
  breakRequested = false;
  for (int32_t i = 0; i < SegmentCount(); ++i) {
    if (segments[static_cast<size_t>(i)].points.empty()) {
      currentSegment = i;
      return;
    }
  }
  segments.emplace_back();
  currentSegment = SegmentCount() - 1;
}

void ParticleTrailInstance::UpdateSegment(TrailSegment& seg, float frameTime, float* widest) {
  const ParticleTrailDescriptor* d = TrailDescriptor();
  auto expired = [](const TrailPoint& point) { return point.age >= AgeLimit || point.age < 0.0f; };
  while (!seg.points.empty()) {
    if (!expired(seg.points[0])) break;
    if (seg.points.size() == 1) {
      seg.Empty();
      break;
    }
    // The first point stays while the second still lives, since the two span a step that is partly
    // alive. Ages expired, expired, live thus lose one point.
    if (!expired(seg.points[1])) break;
    seg.points.pop_front();
  }
  const float m = d != nullptr ? d->maximumLength : 0.0f;
  // Points leave at the old end until the rest fits. With two left, the first is pulled towards
  // the last instead, so the segment ends at the limit rather than vanishing: length 5 with a
  // maximum of 3 moves it by 2.
  while (m > 0.0f && seg.points.size() > 1 && seg.Length() > m) {
    if (seg.points.size() < 3) {
      TrailPoint& first = seg.points.front();
      const TrailPoint& last = seg.points.back();
      const float over = seg.Length() - m;
      const Float3 along = last.position - first.position;
      const float span = Length(along);
      if (span > Epsilon) first.position = first.position + along * (std::min(over, span) / span);
      // Set from the last point, so the two distances differ by exactly the maximum.
      first.distance = last.distance - m;
      break;
    }
    seg.points.pop_front();
  }
  // Ageing: a lifetime of 0 ends every point at once.
  const float lifetime = d != nullptr ? d->lifetime : 1.0f;
  const float speed = d != nullptr ? d->speed : 1.0f;
  // Age is measured in shares of the lifetime: a frame of 0.5 at speed 1 and lifetime 2 adds 0.25.
  const float step = lifetime > Epsilon ? frameTime * speed / lifetime : AgeLimit;
  // Runs after the trimming above, so a point that expires now goes at the next update.
  for (TrailPoint& point : seg.points) point.age += step;
  if (d != nullptr && d->keepsBounds && seg.points.size() > 1) {
    const int32_t points = static_cast<int32_t>(seg.points.size());
    // Samples long segments sparsely: 4 points give a stride of 1, 30 a stride of 5 and 300 a
    // stride of 20. Both ends are added separately, as the stride may miss the last point.
    const int32_t k = std::max(1, points / (points / 30 + 5));
    Grow(boundsMin, boundsMax, seg.points.front().position);
    *widest = std::max(*widest, seg.points.front().width);
    for (int32_t i = k; i < points; i += k) {
      Grow(boundsMin, boundsMax, seg.points[static_cast<size_t>(i)].position);
      *widest = std::max(*widest, seg.points[static_cast<size_t>(i)].width);
    }
    Grow(boundsMin, boundsMax, seg.points.back().position);
    *widest = std::max(*widest, seg.points.back().width);
  }
}

void ParticleTrailInstance::Update(EffectOwner*, float frameTime) {
  if (released_) return;
  if (OwnerGone()) {
    // The owner went away: the trail stops and lets its segments go.
    state &= static_cast<uint8_t>(~EffectPlaying);
    FreeSegments();
    released_ = true;
    return;
  }
  // Done after the owner check, as Relink reads the owner's component, and before gone emitters
  // are sorted out.
  if (relinkRequested) {
    relinkRequested = false;
    Relink();
  }
  if (DropGoneEmitters()) {
    // Unlike with a lost owner, released_ stays as it is, so later updates still run.
    state &= static_cast<uint8_t>(~EffectPlaying);
    FreeSegments();
    return;
  }
  // A paused trail neither takes a point from its owner nor ages.
  if ((state & EffectPaused) != 0) return;
  if (ownerObject != nullptr && linkedEmitters.empty()) AddPointAtOwner();
  const ParticleTrailDescriptor* d = TrailDescriptor();
  const bool bounds = d != nullptr && d->keepsBounds;
  if (bounds) {
    // The box starts inside out, so the first point sets both corners.
    boundsMin = Float3{EmptyBoundsExtent, EmptyBoundsExtent, EmptyBoundsExtent};
    boundsMax = Float3{-EmptyBoundsExtent, -EmptyBoundsExtent, -EmptyBoundsExtent};
  }
  float widest = 0.0f;
  for (TrailSegment& seg : segments) UpdateSegment(seg, frameTime, &widest);
  // With a width of 0 no point has been added to the box, which would still be inside out; the
  // culling set then keeps its former bounds.
  if (bounds && widest > 0.0f) {
    const float grow = widest * BoundsWidthFactor;
    boundsMin = boundsMin - Float3{grow, grow, grow};
    boundsMax = boundsMax + Float3{grow, grow, grow};
    // The culling set takes the sphere around the box.
    GetCullingSet().SetBounds(cullHandle, (boundsMin + boundsMax) * 0.5f, Length(boundsMax - boundsMin) * 0.5f);
  }
}

// ----- the script handle ---------------------------------------------------------

WeakRef& TrailHandleClassSlot() {
  // Made at the first call, so it exists for whichever of registration and handle creation comes
  // first.
  static WeakRef slot;
  return slot;
}

void DefineTrailHandleClass(ScriptClass* scriptClass) {
  ScriptClassBinding binding;
  binding.nativeSize = &EffectHandleNativeSize;
  binding.nativeAlignment = &EffectHandleNativeAlignment;
  // A handle a script makes itself is bound to nothing and does nothing.
  binding.construct = &ConstructEmptyEffectHandle;
  binding.instanceHook = &RememberHandleScriptObject;
  RegisterScriptClassInSlot(&TrailHandleClassSlot(), scriptClass, binding, false);
}

bool ParticleTrailInstance::CreateScriptHandle(ScriptRef* out) {
  return CreateEffectHandle(TrailHandleClassSlot(), this, &weakBlock_, ownerObject, "trail", out);
}

ParticleTrailInstance* TrailHandle::Resolve(const ScriptRef* handle) {
  return ResolveEffectHandleAs<ParticleTrailInstance>(handle);
}
void TrailHandle::RequestBreak(const ScriptRef* handle) {
  if (ParticleTrailInstance* t = Resolve(handle)) t->RequestBreak();
}
void TrailHandle::StartNewSegment(const ScriptRef* handle) {
  if (ParticleTrailInstance* t = Resolve(handle)) t->StartNewSegment();
}

}  // namespace engine
