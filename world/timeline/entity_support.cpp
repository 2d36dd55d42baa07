// The job bodies of the trackers and height sources, the height sources'
// bump, the budgeted query's thinning and the script bit channel.
#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/entity/entity.h"
#include "physics/physics_module.h"
#include "physics/physics_runtime.h"
#include "platform/physics/physics_engine.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/script/binding_table.h"
#include "platform/scriptvm/script_vm.h"
#include "script/curves/curve.h"
#include "script/events/script_events.h"
#include "script/jobbindings/native_class.h"
#include "script/values/script_containers.h"
#include "world/timeline/channel_hub_job.h"
#include "world/timeline/timeline_natives.h"
#include "world/timeline/timeline_script_classes.h"

namespace engine {

namespace {

constexpr float kEpsilon = 1e-6f;

// The target's parent attachment, when it can be evaluated now.
const TransformAttachment* LiveAttachment(const ScriptRef& target) {
  if (!target || target->IsDestroyed()) return nullptr;
  return ResolveEntityParentAttachment(&target);
}

// Where the line p + s d meets q + t e in the plane; false when parallel.
bool IntersectLines2D(Float2 p, Float2 d, Float2 q, Float2 e, Float2* out) {
  const float det = d.x * e.y - d.y * e.x;
  if (std::fabs(det) < kEpsilon) return false;
  const float s = ((q.x - p.x) * e.y - (q.y - p.y) * e.x) / det;
  *out = {p.x + s * d.x, p.y + s * d.y};
  return true;
}

// (1 - w) x a + w x b with the weight kept in [0, 1]: a smoothing weight
// from a script outside it would make the blend grow every step.
float Blend(float a, float b, float w) {
  const float weight = w > 0.0f ? (w < 1.0f ? w : 1.0f) : 0.0f;  // no number: 0
  return (1.0f - weight) * a + weight * b;
}

}  // namespace

// --- Turn rate tracker ------------------------------------------------------------

void TurnRateTracker::Update() {
  ScriptRef copy;
  {
    MutexLock hold(lock);
    copy = target;
  }
  const TransformAttachment* attachment = LiveAttachment(copy);
  if (attachment == nullptr) return;
  Matrix4 m;
  if (!attachment->Evaluate(&m)) return;
  MutexLock hold(lock);
  Step(m.GetTranslation(), FrameDeltaTime);
}

void TurnRateTracker::Step(const Float3& p, float frameDelta) {
  const Float3 d = p - lastPosition;
  if (Length(d) < minMove) {
    lastSample.x = p.x;
    lastSample.y = p.y;
    lastSample.z = p.z;
    return;
  }
  // The centre of the turn: where the normal of the old heading through the
  // old position meets the bisector-like line through the new offset.
  Float2 centre;
  if (!IntersectLines2D({0.0f, 0.0f}, {lastDirection.z, -lastDirection.x}, {d.x, d.z}, {d.z + d.x, d.z - d.x},
                        &centre)) {
    lastSample.x = p.x;
    lastSample.y = p.y;
    lastSample.z = p.z;
    turnRate = 0.0f;
    turnRadius = 0.0f;
    return;
  }
  turnRadius = Length(centre);
  if (d.z * lastDirection.x - d.x * lastDirection.z < 0.0f) turnRadius = -turnRadius;
  const float r = std::fabs(turnRadius);
  if (minRadius < r && r < maxRadius) {
    // A frame delta of 0 gives no speed: the rate stays as it was.
    if (frameDelta > 0.0f) {
      const float speed = Length(p - lastSample) / frameDelta;
      // The limit and the weight are a script's: a negative limit bounds the
      // rate by its size, and a weight outside [0, 1] would make the blend
      // grow every step until it is no number.
      const float limit = std::fabs(rateLimit);
      const float rate = std::clamp(speed / turnRadius, -limit, limit);
      turnRate = Blend(rate, turnRate, smoothing);
    }
  } else {
    turnRadius = 0.0f;
    turnRate = 0.0f;
  }
  lastPosition = p;
  lastDirection = d;
  lastSample = p;
}

// --- Height sources -----------------------------------------------------------------

void HeightSource::Update() {
  ScriptRef copy;
  {
    MutexLock hold(lock);
    valid = 0;
    copy = target;
  }
  const TransformAttachment* attachment = LiveAttachment(copy);
  Matrix4 m;
  const bool have = attachment != nullptr && attachment->Evaluate(&m);
  MutexLock hold(lock);
  Step(have ? &m : nullptr);
}

void HeightSource::Step(const Matrix4* attachment) {
  valid = 0;
  if (attachment == nullptr) return;
  strength = Blend(strength, targetStrength, smoothing);
  origin = attachment->GetTranslation();
  if (!Matrix4::Invert(&inverseWorld, *attachment)) return;
  valid = 1;
}

float HeightSource::EvaluateProfile(const ScriptRef& curve, float x) {
  const Curve* c = GetScriptCurve(curve);
  return c != nullptr ? c->Evaluate(x) : 0.0f;
}

void HeightSource::Raise(Float3* point, float (*profile)(const ScriptRef& curve, float x)) {
  MutexLock hold(lock);
  if (!valid || !profileX || profileX->IsDestroyed() || !profileZ || profileZ->IsDestroyed()) return;
  const Float3 p = *point;
  if (LengthSquared(p - origin) > radius * radius * kHeightSourceReachFactor) return;
  const float a = radius * 0.5f;
  if (a <= 0.0f) return;
  const Float3 local = inverseWorld.TransformPoint(p);
  if (std::fabs(local.x) > a || std::fabs(local.z) > a || std::fabs(p.y - origin.y) > kHeightSourceHeightTolerance)
    return;
  const float h = profile(profileX, local.x / a) * profile(profileZ, local.z / a) * strength + origin.y;
  // Profiles and strength are a script's: a bump past the float's range
  // raises nothing rather than sending the point off to no position.
  if (!std::isfinite(h)) return;
  point->y = std::max(p.y, h);
}

// --- Budgeted scene query ----------------------------------------------------------

void BudgetedSceneQuery::Select(const std::vector<void*>& results, std::vector<void*>* out) const {
  const int32_t n = static_cast<int32_t>(results.size());
  const int32_t always = std::max(alwaysCount, 0);
  // A spread count below 1 counts as 1.
  const int32_t spread = std::max(spreadCount, 1);
  // At most every result is kept: the counts come from a script and their
  // sum could pass the int range.
  out->reserve(out->size() + static_cast<size_t>(n));
  const int32_t d = std::max(std::max(n - always, 0) / spread, 1);
  const int32_t k = ((queryCounter % d) + d) % d;
  for (int32_t i = 0; i < n; ++i) {
    void* object = results[static_cast<size_t>(i)];
    const bool priority = std::find(priorityObjects.begin(), priorityObjects.end(), object) != priorityObjects.end();
    if (i < always || priority || i % d == k) out->push_back(object);
  }
}

void BudgetedSceneQuery::Filter(std::vector<WeakRef>* members) {
  Run();
  std::vector<void*> results;
  results.reserve(members->size());
  for (const WeakRef& member : *members) results.push_back(member.Get());
  std::vector<void*> kept;
  Select(results, &kept);
  // Select keeps a subsequence: one pass picks the members back out.
  std::vector<WeakRef> out;
  out.reserve(kept.size());
  size_t next = 0;
  for (WeakRef& member : *members) {
    if (next < kept.size() && member.Get() == kept[next]) {
      out.push_back(std::move(member));
      ++next;
    }
  }
  *members = std::move(out);
}

void BudgetedSceneQuery::Query(std::vector<void*>* out) {
  std::vector<WeakRef> members;
  Collect(&members);
  Filter(&members);
  for (const WeakRef& member : members) out->push_back(member.Get());
}

// --- Script bit channel --------------------------------------------------------------

namespace {

// The channel's own failure texts have fixed lengths; the wording is ours.
constexpr std::string_view kPendingOverflowText =
    "script bit channel: the value does not fit this frame's buffer of 1,024 bytes; the value is dropped and the bits "
    "already pending for the frame stay as they were, so no tag goes out without its value. Further values written "
    "before the channel next sends its frame are dropped in turn";
static_assert(kPendingOverflowText.size() == 282);

BitStreamMessage kPendingOverflow{kPendingOverflowText.data(), static_cast<int32_t>(kPendingOverflowText.size())};
BitStreamMessage kUpdatesOverflow{"script bit channel: the frame's values do not fit the channel stream", -1};
constexpr std::string_view kValueReadText =
    "script bit channel: a received value could not be read as a 32-bit field under the channel's value key; the "
    "message ended inside a value or holds a field of another key. The values read before it are still delivered to "
    "the script, in order, and all the rest of this message is dropped";
static_assert(kValueReadText.size() == 284);

BitStreamMessage kValueRead{kValueReadText.data(), static_cast<int32_t>(kValueReadText.size())};

uint8_t ChannelModeByte() {
  const BitChannelHub* hub = GetBitChannelHub();
  return hub != nullptr ? hub->ModeByte() : 0;
}

}  // namespace

ScriptBitChannel::~ScriptBitChannel() { Unregister(); }

void ScriptBitChannel::Register(const std::string& name) {
  BitChannelHub* hub = GetBitChannelHub();
  if (hub == nullptr) return;
  hub->RegisterChannel(name, this);
  registered = 1;
}

void ScriptBitChannel::Unregister() {
  if (!registered) return;
  if (BitChannelHub* hub = GetBitChannelHub()) hub->UnregisterChannel(this);
  registered = 0;
}

int32_t ScriptBitChannel::Write(uint32_t value) {
  BitWriter writer;
  writer.Init(ChannelModeByte());
  BitBufferView view{pending.data(), static_cast<int32_t>(pending.size())};
  writer.AttachBuffer(&view, 0, PendingBytes * 8);
  writer.cursorBit = pendingBits;
  if (!writer.WriteInt32B(FieldKey::Make(ValueKey), 32, value)) {
    // A failed field may leave its tag behind: pendingBits stays, so no tag
    // goes out without its value.
    writer.Fail(&kPendingOverflow);
    ClearWriterErrorText();
    return 0;
  }
  const int32_t written = writer.cursorBit - pendingBits;
  pendingBits = writer.cursorBit;
  return written;
}

void ScriptBitChannel::WriteUpdates(BitWriter* writer) {
  if (pendingBits == 0) return;
  if (writer->BitsLeft() >= pendingBits) {
    // The values carry their own tags: the bits go raw.
    const uint8_t mode = writer->modeByte;
    writer->modeByte = 0;
    writer->WriteBitsAt(FieldKey{}, pending.data(), 0, pendingBits);
    writer->modeByte = mode;
  } else {
    writer->Fail(&kUpdatesOverflow);
  }
  pendingBits = 0;
}

void ScriptBitChannel::ReadValues(BitReader* reader, std::vector<int32_t>* out) {
  while (reader->BitsLeft() > 0) {
    uint32_t value = 0;
    if (!reader->ReadInt32B(FieldKey::Make(ValueKey), 32, &value)) {
      reader->Fail(&kValueRead);
      break;
    }
    out->push_back(static_cast<int32_t>(value));
  }
}

void ScriptBitChannel::Receive(BitReader* reader, bool /*local*/) {
  std::vector<int32_t> values;
  ReadValues(reader, &values);
  auto* object = static_cast<ScriptObject*>(owner.Get());
  if (object == nullptr || object->IsDestroyed()) return;
  ScriptRef array;
  if (!NewScriptArray(&array, ScriptType::Int())) return;
  ScriptArrayPayload* payload = GetScriptArray(array);
  if (payload == nullptr) return;
  for (int32_t v : values) payload->PushBack(ScriptValue::FromInt(v));
  ScriptVm* vm = ScriptVmOf(object);
  if (vm == nullptr) return;
  const ScriptEventValue argument = ScriptEventValue::Value(array.Get());
  PostScriptEventValues(&vm->EventQueue(), owner, GetTimelineMemberHandle(0x2364f3acu, ReceivedEvent), &argument, 1);
}

void ScriptBitChannel::OnPeerOpened() {
  auto* object = static_cast<ScriptObject*>(owner.Get());
  if (object == nullptr || object->IsDestroyed()) return;
  if (ScriptVm* vm = ScriptVmOf(object))
    PostScriptEvent(&vm->EventQueue(), owner, GetTimelineMemberHandle(0x2364f3acu, PeerOpenedEvent));
}

}  // namespace engine

// --- Sight probe ---------------------------------------------------------------------

namespace engine {

namespace {
// Degrees to radians for the cone angle.
constexpr float kAngleUnit = 3.14159265358979f / 180.0f;
}  // namespace

const char* const kSightProbeName = "";

void* TimelineNative::operator new(size_t size) { return CountedObject::operator new(size); }

void TimelineNative::operator delete(void* block) noexcept { CountedObject::operator delete(block); }

void TimelineNative::operator delete(TimelineNative* native, std::destroying_delete_t) {
  const uint16_t offset = native->blockOffset;
  native->~TimelineNative();
  if (offset == 0) {
    CountedObject::operator delete(native);
    return;
  }
  ScriptVm::ReleaseNativeStorage(reinterpret_cast<ScriptObject*>(reinterpret_cast<char*>(native) - offset));
}

void TimelineNative::Release(TimelineNative* native) {
  if (native != nullptr && native->ReleasedAfterFrameGraph()) {
    ReleaseAfterFrameGraph(native, [](void* object) { CountedObject::Release(static_cast<TimelineNative*>(object)); });
    return;
  }
  CountedObject::Release(native);
}

SightProbeNode::SightProbeNode(SightProbeJob* probe) : JobNode(&kSightProbeName, 1, false), probe_(probe) {
  ClearQueueClass();
}

void SightProbeNode::Prepare() {
  if (JobNode* step = PhysicsModule::GetStepNode()) CoreJobNode::AddDependency(this, step);
}

void SightProbeNode::Run() {
  probe_->Run(PhysicsScene::GetQueryWorld());
  MarkPendingIfIndexed();
}

ScriptObject* SightProbeJob::FindFrom(const phx::QueryWorld* world, const Float3& p, const Float3& f) const {
  if (world == nullptr) return nullptr;
  // The box grows from an empty one over both corners: a negative radius
  // spans the same box.
  Float3 lo{3.4e38f, 3.4e38f, 3.4e38f}, hi{-3.4e38f, -3.4e38f, -3.4e38f};
  for (const Float3& corner : {p - Float3{radius, radius, radius}, p + Float3{radius, radius, radius}}) {
    lo = {std::min(lo.x, corner.x), std::min(lo.y, corner.y), std::min(lo.z, corner.z)};
    hi = {std::max(hi.x, corner.x), std::max(hi.y, corner.y), std::max(hi.z, corner.z)};
  }
  phx::QueryFilter overlap;
  overlap.Init(272, 4, 0, 0);
  std::vector<phx::Body*> bodies;
  world->OverlapBox(phx::ToVector4(lo), phx::ToVector4(hi), overlap, MaxBodies, &bodies);
  const float c = std::cos(coneAngle * kAngleUnit);
  const float r2 = radius * radius;
  phx::QueryFilter sight;
  sight.Init(386, 0, 32, 0);
  for (phx::Body* body : bodies) {
    const Float3 q = phx::Vector4ToFloat3(phx::QueryWorld::BoundsCentre(*body));
    const Float3 d = q - p;
    const float d2 = LengthSquared(d);
    if (d2 > r2) continue;
    const float length = std::sqrt(d2);
    if (length < kEpsilon) continue;
    const Float3 u = d * (1.0f / length);
    if (coneAngle > 0.0f && Dot(u, f) < c) continue;
    if (!checkLineOfSight) return body->ownerObject;
    phx::RayHit hit;
    sight.SetIgnored(body);
    // Only what stands between: the body itself does not block its sight.
    if (!world->CastRay(phx::ToVector4(p), phx::ToVector4(q), sight, &hit) || !hit.HasHit())
      return body->ownerObject;
  }
  return nullptr;
}

ScriptObject* SightProbeJob::Find(const phx::QueryWorld* world) {
  ScriptRef copy;
  {
    MutexLock hold(lock);
    copy = watched;
  }
  const TransformAttachment* attachment = LiveAttachment(copy);
  Matrix4 m;
  if (attachment == nullptr || !attachment->Evaluate(&m)) return nullptr;
  MutexLock hold(lock);
  return FindFrom(world, m.GetTranslation(), {m.m[2][0], m.m[2][1], m.m[2][2]});
}

void SightProbeJob::Run(const phx::QueryWorld* world) {
  ScriptObject* found = Find(world);
  auto* self = static_cast<ScriptObject*>(owner.Get());
  if (self == nullptr) return;
  ScriptVm* vm = ScriptVmOf(self);
  if (vm == nullptr) return;
  const ScriptEventValue argument = ScriptEventValue::Value(found);
  PostScriptEventValues(&vm->EventQueue(), owner, GetTimelineMemberHandle(0xca7c37e1u, FoundMember), &argument, 1);
}

}  // namespace engine

// --- Ground snap --------------------------------------------------------------------

namespace engine {

bool GroundSnapComponent::ProbeGround(const phx::QueryWorld* query, const Float3& point, float length, float lift,
                                      float extra, Float3* hit) {
  if (query == nullptr) return false;
  phx::QueryFilter filter;
  filter.Init(129, 0, 4098, 0);
  const Float3 from = point + kGridProbeDirection * lift;
  const Float3 to = from + kSnapDirection * (length + lift + extra);
  phx::RayHit result;
  if (!query->CastRay(phx::ToVector4(from), phx::ToVector4(to), filter, &result) || !result.HasHit()) return false;
  *hit = phx::Vector4ToFloat3(result.GetPosition());
  return true;
}

namespace {

// The step an entity component works with: the entity's timer step, else
// the frame's; 0 when the change is suppressed (the teleport byte) or
// there is nothing to work on.
float ComponentStep(const EntityComponent& component, const TransformChange* change) {
  const Entity* entity = component.GetEntity();
  if (entity == nullptr || change == nullptr || change->newWorld == nullptr || change->reserved != 0) return 0.0f;
  const float dt = entity->GetUpdateDeltaTime();
  return dt < kEpsilon ? 0.0f : dt;
}

}  // namespace

GroundSnapComponent::~GroundSnapComponent() {
  Detach();
  lock.Destroy();
}

void GroundSnapComponent::OnTransformChanged(const TransformChange* change) {
  OnTransformChangedIn(change, PhysicsScene::GetQueryWorld());
}

void GroundSnapComponent::OnTransformChangedIn(const TransformChange* change, const phx::QueryWorld* query) {
  const float dt = ComponentStep(*this, change);
  if (dt <= 0.0f) return;
  Matrix4 out;
  {
    MutexLock hold(lock);
    out = Apply(*change->newWorld, dt, query);
  }
  GetEntity()->SetWorldMatrix(out);
}

Matrix4 GroundSnapComponent::Apply(const Matrix4& in, float dt, const phx::QueryWorld* query) {
  const Float3 t = in.GetTranslation();
  const Float3 moved = t - lastPosition;
  const bool still = std::fabs(moved.x) < kEpsilon && std::fabs(moved.y) < kEpsilon && std::fabs(moved.z) < kEpsilon;
  // The matrix this component gave last time, come back: it holds the tilt
  // and the offset already. Still, it stays as it is (applied over itself
  // the tilt would compound frame after frame); moved, the tilt is taken
  // off again and the entity probed where it now is.
  const bool own = hasLastOut && in.NearlyEquals(lastOut, 1e-6f);
  if (own && still) return in;
  Matrix4 world = in;
  if (own) {
    world = lastIn;
    world.SetTranslation(t);
  }
  if (!still) {
    lastPosition = t;
    snapOffset = {};
    tilt = Matrix4::Identity();
    Float3 h;
    if (ProbeGround(query, t, probeLength, 1.0f, 0.0f, &h)) {
      const float step = maxSnapSpeed * dt;
      if (LengthSquared(t - h) > step * step) {
        snapOffset = kSnapDirection * step;
      } else {
        snapOffset = h - t;
        if (alignToSlope) {
          const Float3 forward{world.m[2][0], world.m[2][1], world.m[2][2]};
          const Float3 q = t + forward * slopeProbeDistance;
          const float lift = 2.0f * slopeProbeDistance;
          Float3 h2;
          if (!ProbeGround(query, q, probeLength, lift, lift, &h2))
            h2 = q + kGridProbeDirection * lift + kSnapDirection * (lift + probeLength);
          tilt = Matrix4::RotateX(AngleBetweenVectors(forward, h2 - h));
        }
      }
    }
  }
  // The tilt in the entity's own frame, the offset in world axes.
  Matrix4 out = tilt * world;
  out.m[3][0] += snapOffset.x;
  out.m[3][1] += snapOffset.y;
  out.m[3][2] += snapOffset.z;
  lastIn = world;
  lastOut = out;
  hasLastOut = true;
  return out;
}

}  // namespace engine

namespace engine {

HeightFieldComponent::~HeightFieldComponent() {
  Detach();
  lock.Destroy();
}

void HeightFieldComponent::OnTransformChanged(const TransformChange* change) {
  if (ComponentStep(*this, change) <= 0.0f) return;
  const Matrix4& world = *change->newWorld;
  const Float3 p = world.GetTranslation();
  const Float3 lifted = Lift(p);
  if (LengthSquared(lifted - p) < kEpsilon * kEpsilon) return;
  Matrix4 out = world;
  out.SetTranslation(lifted);
  GetEntity()->SetWorldMatrix(out);
}

Float3 HeightFieldComponent::Lift(const Float3& point) {
  Float3 p = point;
  // The array is taken under the lock; the sources lock themselves.
  ScriptRef held;
  {
    MutexLock hold(lock);
    held = sources;
  }
  if (!held || held->IsDestroyed()) return p;
  const ScriptArrayPayload* array = GetScriptArray(held);
  if (array == nullptr) return p;
  for (int32_t i = 0; i < array->Count(); ++i) {
    const ScriptValue& value = array->At(i);
    if (!value.Is(ScriptValueTag::Object)) continue;
    ScriptObject* object = value.AsObject();
    if (object == nullptr || object->IsDestroyed() || !object->HasNativePart()) continue;
    auto* source = dynamic_cast<HeightSource*>(CountedNativeOf<TimelineNative>(object));
    if (source != nullptr) source->Raise(&p, &HeightSource::EvaluateProfile);
  }
  return p;
}

}  // namespace engine
