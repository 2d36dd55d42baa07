// Paths, point lists, point followers, the line-of-sight watch and the
// agents that follow paths every frame.
#include <cmath>
#include <new>
#include <utility>

#include "core/jobs/frame_pacing.h"
#include "script/events/script_events.h"
#include "script/shared/vector_ops.h"
#include "script/values/script_vector.h"
#include "world/navigation/nav_module.h"
#include "world/navigation/nav_query.h"
#include "world/navigation/nav_records.h"
#include "world/navigation/nav_script_classes.h"

namespace engine {

namespace {

// This tolerance is absolute, not scaled to the values compared. It decides when points are equal,
// when a segment is long enough to get a unit direction, and when a waypoint counts as lying on
// its own switch plane.
constexpr float kEpsilon = 1e-4f;
constexpr uint32_t kAgentClass = 0x1e61a67cu;
constexpr uint32_t kMoveInfoClass = 0xd9db9f72u;
constexpr uint32_t kMoveMember = 0xc56233cbu;
constexpr uint32_t kArrivedMember = 0x69395480u;
constexpr uint32_t kTargetLostMember = 0x6ef96c44u;

bool Near(float a, float b) { return std::fabs(a - b) < kEpsilon; }
bool Near(const Float3& a, const Float3& b) { return Near(a.x, b.x) && Near(a.y, b.y) && Near(a.z, b.z); }

Float3 Flat(const Float3& v) { return {v.x, 0.0f, v.z}; }

// The turn from one segment's direction onto the next, about the up axis;
// 0 when either has no horizontal part.
float TurnAngle(const Float3& from, const Float3& to) {
  float degrees = 0.0f;
  SignedAngleAboutAxis(to, from, NavUpAxis, &degrees);
  return degrees;
}

bool Usable(const TransformAttachment* attachment) { return attachment != nullptr && attachment->IsValid(); }

// The new count is taken before the old one is dropped, so assigning the attachment the slot
// already holds cannot bring its count to zero in between. A null attachment just empties the
// slot.
void AssignAttachment(TransformAttachment** slot, TransformAttachment* attachment) {
  if (attachment != nullptr) attachment->AddRef();
  ReleaseAttachment(slot);
  *slot = attachment;
}

// The move event's argument: made into a move-info object on the script side.
struct MoveArgument {
  Float3 direction;
  float speed = 0.0f;
};

// Describes a MoveArgument to code that handles it through untyped pointers: size, copy, boxing
// into a script object, and an empty destroy step, since the struct owns nothing. The table is
// static, so its address outlives the call.
const ScriptEventRecordOps& MoveArgumentOps() {
  static const ScriptEventRecordOps ops{
      sizeof(MoveArgument),
      [](void* to, const void* from) { ::new (to) MoveArgument(*static_cast<const MoveArgument*>(from)); },
      [](void* record, ScriptValue* out) {
        const auto* move = static_cast<const MoveArgument*>(record);
        NavWeightedRefValue value;
        NewScriptVector3(move->direction, &value.object);
        value.weight = move->speed;
        ScriptRef info;
        BoxNavValue(kMoveInfoClass, &value, &info);
        out->SetObject(info.Get());
      },
      [](void*) {}};
  return ops;
}

// Falls back to the global VM when the weak reference no longer yields an object. If that is null
// too, both posting helpers drop the event silently.
ScriptVm* OwnerVm(const WeakRef& owner) {
  ScriptObject* object = owner.GetAs<ScriptObject>();
  return object != nullptr ? ScriptVmOf(object) : GetScriptVm();
}

void PostMember(const WeakRef& owner, uint32_t member) {
  if (ScriptVm* vm = OwnerVm(owner)) PostScriptEvent(&vm->EventQueue(), owner, GetNavMemberHandle(kAgentClass, member));
}

void PostMove(const WeakRef& owner, const Float3& direction, float speed) {
  ScriptVm* vm = OwnerVm(owner);
  if (vm == nullptr) return;
  const MoveArgument move{direction, speed};
  const ScriptEventValue argument = ScriptEventValue::Record(&move, MoveArgumentOps());
  PostScriptEventValues(&vm->EventQueue(), owner, GetNavMemberHandle(kAgentClass, kMoveMember), &argument, 1);
}

}  // namespace

// ---------------------------------------------------------------------------
// Points

bool NavPathPoint::operator==(const NavPathPoint& o) const {
  // Floats match within kEpsilon, while flag and link must match exactly. The comparison is not
  // transitive: x values 0, 0.00008 and 0.00016 are equal as neighbours, but the first and last
  // are not.
  return Near(position, o.position) && Near(switchDistance, o.switchDistance) && Near(turn, o.turn) &&
         Near(segmentLength, o.segmentLength) && Near(distance, o.distance) && Near(direction, o.direction) &&
         flag == o.flag && link.block.Block() == o.link.block.Block() && link.key == o.link.key &&
         link.index == o.link.index;
}

// Each copy is constructed in place in the grown storage. `from` must not point into `points`,
// since growing may move the items being read. A count of zero or less succeeds without touching
// the array.
bool AppendNavPathPoints(EngineArray* points, const NavPathPoint* from, int32_t count) {
  if (count <= 0) return true;
  const int32_t start = points->count;
  if (!points->Resize(start + count, NavPathPointWord)) return false;
  for (int32_t i = 0; i < count; ++i) ::new (&ArrayAt<NavPathPoint>(*points, start + i)) NavPathPoint(from[i]);
  return true;
}

void ClearNavPathPoints(EngineArray* points) {
  for (int32_t i = 0; i < points->count; ++i) ArrayAt<NavPathPoint>(*points, i).~NavPathPoint();
  points->count = 0;
}

// ---------------------------------------------------------------------------
// Paths

int32_t NavPointSet::AppendPoint(const Float3& position, float switchDistance) {
  // The result is the number of points after the append, not the new point's index: the first
  // point added gives 1.
  AddPoint(position, switchDistance);
  return points.count;
}

void NavPointSet::Clear() {
  ClearNavPathPoints(&points);
  ReleaseAttachment(&attachment);
}

void NavPointSet::AppendVertices(const NavPathVertex* vertices, int32_t count) {
  usage.edgeIds.count = 0;
  usage.applied = 0;
  AppendPathVertices(vertices, count);
}

void NavPointSet::AppendPathVertices(const NavPathVertex* vertices, int32_t count) {
  // A vertex's clearance becomes the point's switch distance, which is how far before the waypoint
  // an agent turns to the next one.
  for (int32_t i = 0; i < count; ++i) AddPoint(vertices[i].Position(), vertices[i].clearance);
}

void NavPointSet::AppendPath(const NavPointSet& other) {
  // 1.-2.
  if (other.points.count == 0) return;
  if (&other == this) {
    // A path appended to itself reads from a copy: growing the arrays would
    // move the points and ids being read.
    NavPointSet copy;
    if (!AppendNavPathPoints(&copy.points, At(0), points.count)) return;
    // The copy gets points and edge ids but no attachment, so this path keeps its own target
    // through the call below.
    if (usage.edgeIds.count > 0) copy.usage.edgeIds.InsertAt(0, usage.edgeIds.count, usage.edgeIds.items, 4);
    AppendPath(copy);
    return;
  }
  // If the other path starts where this one ends, its first point is left out to avoid a
  // zero-length segment: after an end at (5, 0, 5), appending (5, 0, 5), (8, 0, 5) adds one point.
  // A first point with a valid link stays, as dropping it would lose the link.
  int32_t skip = 0;
  if (points.count > 0 && !other.At(0)->link.IsValid() && Near(other.At(0)->position, At(points.count - 1)->position))
    skip = 1;
  AppendNavPathPoints(&points, other.At(skip), other.points.count - skip);
  // 3.-4.
  if (other.usage.edgeIds.count > 0)
    usage.edgeIds.InsertAt(usage.edgeIds.count, other.usage.edgeIds.count, other.usage.edgeIds.items, 4);
  if (other.attachment != nullptr) AssignAttachment(&attachment, other.attachment);
}

NavPointSet* NavPointSet::MakeChunk(int32_t from, int32_t size, bool last) const {
  NavPointSet* chunk = NewNavRecord<NavPointSet>();
  if (chunk == nullptr) return nullptr;
  const int32_t end = from + size < points.count ? from + size : points.count;
  if (from < end) AppendNavPathPoints(&chunk->points, At(from), end - from);
  // The edge ids from the chunk's start: `size` of them while both lists go
  // on past the chunk, else all that remain.
  const int32_t ids = usage.edgeIds.count;
  if (from < ids) {
    // With 10 points, 20 ids and size 4, the chunk from 0 takes ids 0 to 3, while the chunk from 8
    // holds 2 points and takes the 12 ids from 8 on.
    const int32_t take = from + size < points.count && from + size < ids ? size : ids - from;
    chunk->usage.edgeIds.InsertAt(0, take, &ArrayAt<int32_t>(usage.edgeIds, from), 4);
  }
  chunk->usage.applied = usage.applied;
  if (last && attachment != nullptr) AssignAttachment(&chunk->attachment, attachment);
  return chunk;
}

bool NavPointSet::GetPoint(int32_t i, Float3* out) const {
  if (i < 0 || i >= points.count) return false;
  *out = At(i)->position;
  return true;
}

bool NavPointSet::SetSwitchDistance(int32_t i, float value) {
  if (i < 0 || i >= points.count) return false;
  At(i)->switchDistance = value;
  return true;
}

// `n` is the last index to remain, not a count: Resize(3) leaves points 0 to 3 and Resize(-1)
// empties the list. Lower values are ignored. Growth adds default points and ends early if storage
// runs out.
void NavPointSet::Resize(int32_t n) {
  if (n < -1) return;
  const int32_t wanted = n + 1;
  while (points.count > wanted) {
    At(points.count - 1)->~NavPathPoint();
    --points.count;
  }
  const NavPathPoint fresh;
  while (points.count < wanted)
    if (!AppendNavPathPoints(&points, &fresh, 1)) return;
}

// Puts the tail in front of the destination's points: with A B C D here, `from` 2 and X Y there,
// the destination becomes C D X Y. The merge is built apart, so a failed allocation leaves the
// destination as it was.
void NavPointSet::CopyTail(NavPointSet* destination, int32_t from) const {
  if (destination == nullptr || from < 0 || from >= points.count || destination == this) return;
  EngineArray merged;
  if (AppendNavPathPoints(&merged, At(from), points.count - from) &&
      AppendNavPathPoints(&merged, destination->At(0), destination->points.count)) {
    FreeNavPathPoints(&destination->points);
    // The merged storage passes to the destination here, so only the failure path below frees it.
    destination->points = merged;
    return;
  }
  FreeNavPathPoints(&merged);
}

float NavPointSet::GetLength() const {
  float length = 0.0f;
  for (int32_t i = 1; i < points.count; ++i) length += Distance(At(i - 1)->position, At(i)->position);
  return length;
}

void NavPointSet::SetTarget(TransformAttachment* target) { AssignAttachment(&attachment, target); }

// The caller gets the set's former list back, emptied, in exchange for its own.
void NavPointSet::TakeEdgeIds(EngineArray* ids) {
  std::swap(usage.edgeIds, *ids);
  ids->count = 0;
  usage.applied = 0;
}

// ---------------------------------------------------------------------------
// Point lists

void NavPointList::Reset(const uint8_t* newFlags) {
  // `state` is 0 for a cleared list, 1 while it is being filled and 2 from Recompute on. The
  // version rises with each reset, and Restart records it to tie the follower to this filling.
  state = 0;
  ClearNavPathPoints(&points);
  ++version;
  state = 1;
  flags = *newFlags;
  totalLength = 0.0f;
}

void NavPointList::Clear() {
  state = 0;
  ClearNavPathPoints(&points);
}

bool NavPointList::Append(const NavPathPoint& point) { return AppendNavPathPoints(&points, &point, 1); }

// Moves point `i` and rebuilds what depends on the segment leading to it. The segment leaving `i`
// is not rebuilt, so the call suits the last point, or a walk in rising order as in Recompute.
// Index 0 has no segment before it and is ignored.
void NavPointList::SetPoint(int32_t i, const Float3& position) {
  if (i <= 0 || i >= points.count) return;
  NavPathPoint* p = At(i);
  NavPathPoint* before = At(i - 1);
  p->position = position;
  before->direction = p->position - before->position;
  // Swapping the old length for the new keeps the total right without walking the list: with a
  // total of 20 and a segment going from 5 to 7, it becomes 22.
  totalLength -= before->segmentLength;
  const float length = Length(before->direction);
  before->segmentLength = length;
  totalLength += length;
  if (std::fabs(length) >= kEpsilon) before->direction = before->direction * (1.0f / length);
  p->distance = before->distance + length;
  p->direction = before->direction;
  if (i > 1) {
    NavPathPoint* twoBefore = At(i - 2);
    // The angle between two segments is stored on the point where the first of them starts, hence
    // two points back.
    twoBefore->turn = TurnAngle(twoBefore->direction, before->direction);
  }
  before->turn = 0.0f;
  p->turn = 180.0f;
}

int32_t NavPointList::Recompute() {
  state = 2;
  totalLength = 0.0f;
  // Lengths carried over from copies would be taken off the new total.
  for (int32_t i = 0; i < points.count; ++i) At(i)->segmentLength = 0.0f;
  if (points.count > 0) At(0)->distance = 0.0f;
  // Rising order matters, because each call reads the distance and direction the call before has
  // just written.
  for (int32_t i = 0; i < points.count; ++i) SetPoint(i, At(i)->position);
  return version;
}

// ---------------------------------------------------------------------------
// Point followers

NavPointFollower::~NavPointFollower() { ReleaseAttachment(&target); }

// Current and SetCurrent can end up here when the walk runs out. The list is emptied, so point
// pointers fetched earlier must not be used after Advance.
void NavPointFollower::Stop() {
  followedVersion = -1;
  list.Clear();
  current = -1;
  ReleaseAttachment(&target);
  finished = 1;
}

// The walk begins at index 1, since point 0 is where the path starts. Call this after the list is
// reset and filled, so that the recorded version fits.
void NavPointFollower::Restart() {
  followedVersion = list.version;
  current = 1;
  finished = 0;
  spare = 0;
}

NavPathPoint* NavPointFollower::Current() {
  if (current < 0) return nullptr;
  if (current >= list.points.count) {
    Stop();
    return nullptr;
  }
  return list.At(current);
}

NavPathPoint* NavPointFollower::Next() {
  const int32_t n = list.points.count;
  if (current < 0 || n == 0) return nullptr;
  if (current == n - 1) return list.Looping() ? list.At(0) : nullptr;
  return current + 1 < n ? list.At(current + 1) : nullptr;
}

NavPathPoint* NavPointFollower::Previous() {
  const int32_t n = list.points.count;
  if (current <= 0 || current > n) return nullptr;
  // This matches SetCurrent, which wraps a looping list from its last point to index 1: the point
  // before 1 is then the last one.
  if (current == 1) return list.Looping() ? list.At(n - 1) : list.At(0);
  return list.At(current - 1);
}

void NavPointFollower::Advance() { SetCurrent(current + 1); }

void NavPointFollower::SetCurrent(int32_t i) {
  current = i;
  if (i < list.points.count) return;
  if (list.Looping()) {
    current = 1;
  } else {
    Stop();
  }
}

// Uses up the caller's count on `attachment` on both ways out; the follower holds a count of its
// own through AssignAttachment. If no position can be read, the list and the present target stay
// unchanged.
void NavPointFollower::AppendTargetPoint(TransformAttachment* attachment) {
  Float3 at;
  if (!Usable(attachment) || !attachment->EvaluateTranslation(&at)) {
    TransformAttachment::Release(attachment);
    return;
  }
  AssignAttachment(&target, attachment);
  NavPathPoint point;
  point.position = at;
  if (list.points.count > 0) point.switchDistance = list.At(list.points.count - 1)->switchDistance;
  list.Append(point);
  TransformAttachment::Release(attachment);
}

// The path's last point moves along with the target. An empty or one-point list is left alone,
// because SetPoint ignores indices of 0 and below.
void NavPointFollower::UpdateTargetPoint() {
  Float3 at;
  if (Usable(target) && target->EvaluateTranslation(&at)) list.SetPoint(list.points.count - 1, at);
}

bool NavPointFollower::IsNearRemainingPath(const Float3& point, float distance) {
  if (finished != 0) return false;
  // The search starts with the segment being travelled: with current 3 it tests 2 to 3, then 3 to
  // 4, and on to the end.
  const int32_t from = current - 1 > 0 ? current - 1 : 0;
  for (int32_t i = from; i + 1 < list.points.count; ++i)
    if (IsPointNearSegment(point, list.At(i)->position, list.At(i + 1)->position, distance, nullptr)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Line of sight

void NavLineOfSight::Set(TransformAttachment* first, TransformAttachment* second, float width) {
  enabled = first != nullptr && second != nullptr ? 1 : 0;
  visible = 1;
  ReleaseAttachment(&a);
  ReleaseAttachment(&b);
  a = first;  // the caller's counts pass to the record
  b = second;
  halfWidth = width;
}

void NavLineOfSight::Clear() {
  enabled = 0;
  ReleaseAttachment(&a);
  ReleaseAttachment(&b);
  halfWidth = 0.5f;
}

void NavLineOfSight::Update(float dt) {
  // 1.
  if (enabled == 0) return;
  timer -= dt;
  if (timer > 0.0f) return;
  timer = SightInterval;
  // From here on, each early return counts as not visible. Between checks the last answer stands.
  visible = 0;
  // 2.-3.
  Float3 pa, pb;
  if (!Usable(a) || !Usable(b) || !a->EvaluateTranslation(&pa) || !b->EvaluateTranslation(&pb)) return;
  if (LengthSquared(pb - pa) > MaxSightDistanceSq) return;
  // 4.-5.
  NavLocation la, lb;
  if (!NavQuery::LocateWithCache(pa, SightExtent, &la, &cacheA, nullptr)) return;
  if (!NavQuery::LocateWithCache(pb, SightExtent, &lb, &cacheB, nullptr)) return;
  visible = NavQuery::CastLine(la, lb, halfWidth, nullptr, nullptr) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Agents

void ComputeNavSwitchPlane(const Float3& previous, const Float3& current, const Float3& next, float distance,
                           Float3* point, Float3* normal) {
  using A = NavPathFollower;
  // The normal lies midway between both directions. From (0, 0, 0) through (0, 0, 10) to (10, 0,
  // 10) with distance 2, d1 is (0, 0, 1), d2 is (1, 0, 0), the normal is about (0.71, 0, 0.71) and
  // the plane's point is (0, 0, 8).
  Float3 d1 = Flat(current - previous);
  Float3 d2 = Flat(next - current);
  const bool d1Short = LengthSquared(d1) < A::TinyEpsilon;
  const bool d2Short = LengthSquared(d2) < A::TinyEpsilon;
  if (!d1Short) d1 = d1 * (1.0f / Length(d1));
  if (!d2Short) d2 = d2 * (1.0f / Length(d2));
  *point = current;
  if (d1Short) {
    *normal = d2;
    return;
  }
  if (d2Short) {
    *normal = d1;
    return;
  }
  // Nearly opposite directions would add up to almost nothing and leave no usable normal, so the
  // outgoing one serves alone. For nearly equal directions both choices agree.
  Float3 n = std::fabs(Dot(d1, d2)) > A::AlignmentThreshold ? d2 : (d1 + d2) * A::HalfFactor;
  NormalizeVector3OrUp(&n);
  *normal = n;
  *point = Float3{current.x - d1.x * distance, current.y, current.z - d1.z * distance};
}

// Computes one frame's heading and remaining distance; Update holds the lock around it. Waypoints
// already passed are skipped within the same call, so a fast agent can pass several in a frame.
// `heading` is written only for Moving and Arrived.
NavSteerResult NavPathFollower::Steer(float dt, Float3* heading) {
  NavPointFollower& f = follower;
  // 1.
  TransformAttachment* own = handle.attachment;
  if (own == nullptr || !f.IsCurrent() || !f.HasPoints() || f.IsFinished()) return NavSteerResult::Skipped;
  // 2.
  if (sight.enabled != 0) {
    sight.Update(dt);
    if (sight.visible == 0) {
      // Clearing switches the watch off, so the loss is reported once and not again on each later
      // frame.
      sight.Clear();
      sight.visible = 0;
      return NavSteerResult::TargetLost;
    }
  }
  // 3.
  f.UpdateTargetPoint();
  // 4.
  Matrix4 m;
  if (!own->Evaluate(&m)) return NavSteerResult::Skipped;
  const Float3 position = m.GetTranslation();
  // The agent's own forward row is the starting value, and it is what goes out on arrival, when no
  // waypoint is left to steer to.
  Float3 direction{m.m[2][0], m.m[2][1], m.m[2][2]};
  // 5. A looping list never finishes; its passes are bounded by the points.
  for (int32_t guardSteps = f.list.points.count + 1; f.finished == 0 && guardSteps > 0; --guardSteps) {
    NavPathPoint* current = f.Current();
    if (current == nullptr) break;
    NavPathPoint* previous = f.Previous();
    NavPathPoint* next = f.Next();
    const Float3 c = current->position;
    const Float3 p = previous != nullptr ? previous->position : c;
    const Float3 n = next != nullptr ? next->position : c + (c - p);
    // A next point at nearly the same horizontal spot gives no direction to turn to, so the
    // waypoint is passed at once.
    if (!(std::fabs(n.x - c.x) < WaypointTolerance && std::fabs(n.z - c.z) < WaypointTolerance)) {
      Float3 plane, normal;
      // Going along z to (0, 0, 10), with the next point straight ahead and distance 2, the plane
      // is at z = 8 and sidePoint is 2. At z = 7 sideAgent is -1 and the agent steers on; at z = 9
      // it is 1, the same sign, and the waypoint is passed.
      ComputeNavSwitchPlane(p, c, n, current->switchDistance, &plane, &normal);
      const float sideAgent = normal.x * (position.x - plane.x) + normal.z * (position.z - plane.z);
      const float sidePoint = normal.x * (c.x - plane.x) + normal.z * (c.z - plane.z);
      // With switch distance 0 the waypoint lies on its own plane: reaching
      // the plane passes it (else such a waypoint is never passed).
      const bool horizontal = normal.x * normal.x + normal.z * normal.z >= TinyEpsilon;
      const bool passed =
          sideAgent * sidePoint > 0.0f || (horizontal && std::fabs(sidePoint) < kEpsilon && sideAgent >= 0.0f);
      if (!passed) {
        Float3 toward = Flat(c - position);
        const float length = Length(toward);
        if (LengthSquared(toward) >= TinyEpsilon) toward = toward * (1.0f / length);
        direction = toward;
        // With 3 left to a waypoint at distance 12 on a path of length 20, the remaining distance
        // is 3 + (20 - 12) = 11.
        remainingDistance = length + (f.list.totalLength - current->distance);
        break;
      }
    }
    f.Advance();
  }
  *heading = direction;
  if (f.finished == 0) return NavSteerResult::Moving;
  if (path != nullptr) NavPathPost::RemoveEdgeUsage(&path->usage);
  return NavSteerResult::Arrived;
}

void NavPathFollower::Update() {
  ++updates;
  Float3 direction;
  NavSteerResult result;
  {
    MutexLock guard(lock);
    result = Steer(FrameDeltaTime, &direction);
  }
  // 6.-7. Events go out after the lock: posting takes the queue's lock.
  switch (result) {
    case NavSteerResult::Skipped:
      return;
    case NavSteerResult::TargetLost:
      PostMember(owner, kTargetLostMember);
      return;
    case NavSteerResult::Moving:
    case NavSteerResult::Arrived:
      PostMove(owner, direction, speedFactor);
      if (result == NavSteerResult::Arrived) PostMember(owner, kArrivedMember);
      return;
  }
}

void NavPathFollower::FollowPath(NavPointSet* newPath) {
  MutexLock guard(lock);
  // 1.
  follower.Stop();
  sight.Clear();
  sight.visible = 0;
  if (path != nullptr) NavPathPost::RemoveEdgeUsage(&path->usage);
  // A null path stops the agent.
  if (newPath == nullptr) {
    ReleaseNavRecord(&path);
    path = nullptr;
    return;
  }
  // An empty path only resets the agent.
  if (newPath->points.count == 0) {
    ReleaseNavRecord(&path);
    path = nullptr;
    return;
  }
  // 2.
  const uint8_t flags = 0;
  follower.list.Reset(&flags);
  for (int32_t i = 0; i < newPath->points.count; ++i) follower.list.Append(ArrayAt<NavPathPoint>(newPath->points, i));
  // 3.
  if (newPath->attachment != nullptr) newPath->attachment->AddRef();
  follower.AppendTargetPoint(newPath->attachment);
  // 4.-5.
  follower.list.Recompute();
  follower.Restart();
  remainingDistance = follower.list.totalLength;
  // 6.
  NavPathPost::AddEdgeUsage(&newPath->usage);
  // Taking the new reference before the release keeps the record alive when newPath is the path
  // already held.
  AddNavRecordRef(newPath);
  ReleaseNavRecord(&path);
  path = newPath;
  // 7.
  if (follower.HasPoints() && newPath->attachment != nullptr) {
    const NavPathPoint* last = follower.list.At(follower.list.points.count - 1);
    // The watch runs from a fixed point at the path's present end to the live target, so it
    // notices when the target moves out of sight of where the path leads. Set takes over both
    // counts, hence the AddRef.
    TransformAttachment* end = NewFixedAttachmentFromParts(last->position, NavReferenceAxis);
    newPath->attachment->AddRef();
    sight.Set(end, newPath->attachment, 0.5f);
  }
}

// The path record is kept, with its edge usage withdrawn. The closing move event has speed 0, and
// is posted after the lock is released.
void NavPathFollower::Stop() {
  Float3 forward = NavReferenceAxis;
  {
    MutexLock guard(lock);
    if (path != nullptr) NavPathPost::RemoveEdgeUsage(&path->usage);
    follower.Stop();
    Matrix4 m;
    if (handle.attachment != nullptr && handle.attachment->Evaluate(&m)) forward = {m.m[2][0], m.m[2][1], m.m[2][2]};
  }
  PostMove(owner, forward, 0.0f);
}

void NavPathFollower::OnPathInvalidated() {
  MutexLock guard(lock);
  follower.Stop();
  if (path != nullptr) NavPathPost::RemoveEdgeUsage(&path->usage);
}

// Turns the distance left before the stopping point into a speed factor. With limits[1] = 1 and
// limits[3] = 4, x = 1 gives 0.25, and x of 4 or more gives 1.
void NavPathFollower::UpdateSpeed(float stop) {
  const float x = remainingDistance - stop;
  // A ramp from (0, 0) to (distance, value), taken in order of distance.
  const float value = x > 0.0f ? limits[1] : limits[0];
  const float distance = x > 0.0f ? limits[3] : limits[2];
  float lowKey = 0.0f, lowValue = 0.0f, highKey = distance, highValue = value;
  // A negative distance turns the ramp round, so its ends are swapped. With limits[0] = -1 and
  // limits[2] = -2 it runs from (-2, -1) to (0, 0): x = -1 gives -0.5, and x = -3 stays at -1.
  if (highKey < lowKey) {
    lowKey = distance;
    lowValue = value;
    highKey = 0.0f;
    highValue = 0.0f;
  }
  if (highKey - lowKey < RampTolerance || x <= lowKey) {
    speedFactor = lowValue;
  } else if (x >= highKey) {
    speedFactor = highValue;
  } else {
    speedFactor = lowValue + (highValue - lowValue) * (x - lowKey) / (highKey - lowKey);
  }
}

// The snapshot is taken under the lock, so the caller can read it while the agent moves on. Null
// means no points or no memory.
NavPointSet* NavPathFollower::CopyPoints() {
  MutexLock guard(lock);
  if (!follower.HasPoints()) return nullptr;
  NavPointSet* copy = NewNavRecord<NavPointSet>();
  if (copy == nullptr) return nullptr;
  for (int32_t i = 0; i < follower.list.points.count; ++i) {
    const NavPathPoint* p = follower.list.At(i);
    copy->AddPoint(p->position, p->switchDistance);
  }
  return copy;
}

}  // namespace engine
