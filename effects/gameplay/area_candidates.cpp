/*
 * Finds the scene objects near an effect request, narrows them down and aims sub-requests at them.
 * QueryEffectCandidates collects boxes and flag words from the physics query world into a caller's
 * array; ExpandOverCandidates filters such an array, sorts it by distance and appends the nearest
 * objects to the slots. MakeAreaSubRequest then takes one slot and repeats the distance test
 * against the object's model bounds, so a filled slot does not guarantee a target.
 */
#include "effects/gameplay/area_candidates.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/scene/model_instance.h"
#include "effects/gameplay/effect_query_filters.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_targets.h"
#include "effects/gameplay/gameplay_sort.h"
#include "platform/physics/physics_engine.h"
#include "script/utility/scene_queries.h"

namespace engine::gameplay {

namespace {

// Compared with a squared length, so it stands for vectors shorter than 0.001.
constexpr float Epsilon = 1e-6f;

Vector4 PointOf(const Float3& v) { return Vector4{v.x, v.y, v.z, 0.0f}; }
Float3 FromPoint(const Vector4& v) { return {v.x, v.y, v.z}; }

// A point inside the box comes back unchanged, which is what makes the distance 0 there. Each lo
// must not exceed its hi, as std::clamp requires.
Float3 Clamp(const Float3& p, const CandidateBox& box) {
  return {std::clamp(p.x, box.lo.x, box.hi.x), std::clamp(p.y, box.lo.y, box.hi.y),
          std::clamp(p.z, box.lo.z, box.hi.z)};
}

// The point of the segment start .. start + direction x length nearest `to`.
Float3 NearestOnSegment(const Float3& start, const Float3& direction, float length, const Float3& to) {
  const Float3 segment = direction * length;
  const float lengthSquared = LengthSquared(segment);
  // A segment of no length takes its start instead of dividing by zero. With start at the origin,
  // direction (1, 0, 0), length 10 and `to` (4, 3, 0), t is 40 / 100 = 0.4 and the result (4, 0,
  // 0).
  float t = lengthSquared > 0.0f ? Dot(to - start, segment) / lengthSquared : 0.0f;
  t = std::clamp(t, 0.0f, 1.0f);
  return start + segment * t;
}

void Include(CandidateBox* box, const CandidateBox& other) {
  box->lo = {std::min(box->lo.x, other.lo.x), std::min(box->lo.y, other.lo.y), std::min(box->lo.z, other.lo.z)};
  box->hi = {std::max(box->hi.x, other.hi.x), std::max(box->hi.y, other.hi.y), std::max(box->hi.z, other.hi.z)};
}

CompositeObject* ObjectOf(const WeakRef& ref) { return ref.IsAlive() ? ref.GetAs<CompositeObject>() : nullptr; }

bool Proximity(const CandidateBox& box, const EffectRequest& request, float length, bool segmentTest,
               float segmentLength, Float3* point, float* distance) {
  return segmentTest ? SegmentBoxProximity(box, request.position, request.vector, segmentLength, length, point,
                                           distance)
                     : BoxProximity(box, request.position, length, point, distance);
}

float SegmentLengthOf(const DescriptorRef& d) {
  const auto* directed = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
  return directed != nullptr ? directed->length : 0.0f;
}

}  // namespace

// Flags A and B both use bit 5 but in different words, so the three words must stay apart.
void CandidateFlagsOf(const phx::Body& body, uint32_t out[3]) {
  out[0] = (body.collisionsOff != 0 ? EffectCandidate::OffBit : 0u) |
           (body.touchOnly != 0 ? EffectCandidate::FlagABit : 0u);
  out[1] = body.locked != 0 ? EffectCandidate::FlagBBit : 0u;
  out[2] = body.inverseMass > 0.0f ? EffectCandidate::FlagCBit : 0u;
}

int32_t QueryEffectCandidates(const Float3& from, const Float3& to, float radius, EffectCandidate* out,
                              int32_t capacity) {
  const phx::QueryWorld* world = script::GetSceneQueryWorld();
  if (world == nullptr || out == nullptr || capacity <= 0) return 0;
  // Every target group but the effect layer's own, and only objects that
  // can be targets.
  const DefaultTargetFilter filter;
  // The swept sphere as the sphere around it, then each body's box against
  // the sweep's axis.
  const Float3 centre = (from + to) * 0.5f;
  // The sphere round the midpoint holds the whole sweep: from (0, 0, 0) to (6, 0, 0) with radius 2
  // its radius is 3 + 2 = 5. It also takes in bodies beside the sweep, which the segment test
  // below drops.
  const float halfLength = std::sqrt(LengthSquared(to - from)) * 0.5f;
  thread_local std::vector<phx::Body*> bodies;
  bodies.clear();
  world->OverlapSphere(PointOf(centre), halfLength + radius, filter, 4 * MaxEffectCandidates, &bodies);
  const Float3 axis = to - from;
  int32_t count = 0;
  for (phx::Body* body : bodies) {
    CompositeObject* object = SceneObjectOfScriptObject(body->ownerObject);
    if (object == nullptr) continue;
    Vector4 lo;
    Vector4 hi;
    CandidateBox box;
    if (phx::QueryWorld::BodyBounds(*body, &lo, &hi)) {
      box = {FromPoint(lo), FromPoint(hi)};
    } else {
      box.lo = box.hi = FromPoint(phx::QueryWorld::BoundsCentre(*body));
    }
    Float3 point;
    float distance = 0.0f;
    // The axis is the full, unnormalised difference, so a segment length of 1 reaches exactly to
    // `to`.
    if (!SegmentBoxProximity(box, from, axis, 1.0f, radius, &point, &distance)) continue;
    uint32_t flags[3];
    CandidateFlagsOf(*body, flags);
    EffectCandidate* same = nullptr;
    for (int32_t i = 0; i < count; ++i) {
      if (out[i].object == object) same = &out[i];
    }
    // Another body of a known object widens its box and adds its flags, so one locked body marks
    // the whole object. Words {0, 32, 0} and {0, 0, 4} merge to {0, 32, 4}. Bodies that failed the
    // distance test add nothing.
    if (same != nullptr) {
      Include(&same->box, box);
      for (int32_t w = 0; w < 3; ++w) same->flags[w] |= flags[w];
      continue;
    }
    // Goes on rather than stopping, because later bodies may still belong to objects already in
    // the array.
    if (count >= capacity) continue;
    out[count].object = object;
    out[count].box = box;
    for (int32_t w = 0; w < 3; ++w) out[count].flags[w] = flags[w];
    ++count;
  }
  return count;
}

bool CandidateFilter::Excludes(const TargetedRequestDefinition& d, const EffectCandidate& candidate,
                               const EffectRequest& request, int32_t* step) {
  const CompositeObject* object = candidate.object;
  const CompositeObject* owner = ObjectOf(request.ownerRef);
  const CompositeObject* link = ObjectOf(request.linkRef);
  // All tests are worked out first, and the array order sets the step number. The null checks keep
  // a candidate without an object from matching an absent owner or link.
  const bool tests[] = {
      (candidate.flags[0] & EffectCandidate::OffBit) != 0,
      d.excludeLinked && object != nullptr && (object == link || object == owner),
      d.excludeOwner && object != nullptr && object == owner,
      d.excludeFlagB && (candidate.flags[1] & EffectCandidate::FlagBBit) != 0,
      d.excludeFlagA && (candidate.flags[0] & EffectCandidate::FlagABit) != 0,
      d.requireFlagC && (candidate.flags[2] & EffectCandidate::FlagCBit) == 0,
      request.target.IsValid() && request.target.Resolve() == object,
  };
  // The first test that holds wins: an owner whose body is locked, with excludeOwner and
  // excludeFlagB set and excludeLinked clear, reports step 3, not 4.
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(tests)); ++i) {
    if (tests[i]) {
      if (step != nullptr) *step = i + 1;
      return true;
    }
  }
  if (step != nullptr) *step = 0;
  return false;
}

bool BoxProximity(const CandidateBox& box, const Float3& start, float length, Float3* point, float* distance) {
  *distance = -1.0f;
  *point = Clamp(start, box);
  *distance = std::sqrt(LengthSquared(*point - start));
  // The limit is inclusive: for a box 0..2 on each axis and start (5, 1, 1) the point is (2, 1, 1)
  // and the distance 3, which passes at length 3. Point and distance are set either way.
  return *distance <= length;
}

bool SegmentBoxProximity(const CandidateBox& box, const Float3& origin, const Float3& direction, float segmentLength,
                         float length, Float3* point, float* distance) {
  const Float3 start = NearestOnSegment(origin, direction, segmentLength, box.Centre());
  return BoxProximity(box, start, length, point, distance);
}

bool ObjectBounds(const CompositeObject* object, CandidateBox* box) {
  const ModelInstance* model = object != nullptr ? object->GetModelInstance() : nullptr;
  if (model == nullptr) return false;
  const ModelInstance::Bounds& b = model->worldBounds;
  box->lo = b.position - b.extent;
  box->hi = b.position + b.extent;
  return true;
}

void ExpandOverCandidates(EffectRequestHandler* handler, const DescriptorRef& d, SubRequestSlots* slots,
                          const EffectRequest& request, const EffectCandidate* candidates, int32_t count,
                          bool segmentTest) {
  const auto* record = dynamic_cast<const TargetedRequestDefinition*>(RecordOf(d));
  if (record == nullptr || slots == nullptr || candidates == nullptr) return;
  // `kept` has a fixed size, so a larger count would write past its end.
  count = std::min(count, MaxEffectCandidates);
  KeyedElement kept[MaxEffectCandidates];
  int32_t keptCount = 0;
  const float length = handler->CandidateLength(d, request);
  const float segmentLength = SegmentLengthOf(d);
  for (int32_t i = 0; i < count; ++i) {
    const EffectCandidate& candidate = candidates[i];
    if (candidate.object == nullptr || CandidateFilter::Excludes(*record, candidate, request)) continue;
    EffectTargetComponent* target = FindEffectTarget(candidate.object);
    if (target == nullptr) continue;
    Float3 point;
    float distance = -1.0f;
    if (!Proximity(candidate.box, request, length, segmentTest, segmentLength, &point, &distance)) continue;
    kept[keptCount++] = KeyedElement{static_cast<void*>(candidate.object), distance, 0};
  }
  // Sorting comes before the cap so that the cut drops the farthest.
  SortByKeyAscending(kept, kept + keptCount);
  // With 5 kept and maxTargets 8, index 3 takes 3 and index 0 takes 5. When the index is not
  // positive, a negative maxTargets takes none.
  const int32_t cap = request.index > 0 ? request.index : record->maxTargets;
  const int32_t take = std::min(std::max(cap, 0), keptCount);
  for (int32_t i = 0; i < take; ++i) {
    if (!slots->Append(static_cast<CompositeObject*>(kept[i].member))) break;
  }
}

bool QueryModelHit(const CompositeObject* object, int32_t group, CompositeObject* link, const Float3& position,
                   float radius, ModelHit* out) {
  const phx::QueryWorld* world = script::GetSceneQueryWorld();
  if (world == nullptr || object == nullptr || out == nullptr) return false;
  const ModelBodiesFilter filter(group, object, link);
  phx::RayHit hit;
  if (!world->NearestBody(PointOf(position), radius, -1, filter, &hit)) return false;
  out->point = FromPoint(hit.GetPosition());
  out->distance = hit.GetDistance();
  // Cleared first so the hit never keeps a node from an earlier use; it stays null when the body
  // has no scene node or the object no model.
  out->node = nullptr;
  const phx::SceneNode* bodyNode = hit.GetSceneNode();
  ModelInstance* model = object->GetModelInstance();
  if (bodyNode != nullptr && model != nullptr) out->node = model->Nodes().At(bodyNode->index);
  return true;
}

void MakeAreaSubRequest(const DescriptorRef& d, const SubRequestSlots& slots, int32_t slot, EffectRequest* request,
                        bool segmentTest) {
  // Nothing is written to the request before the last lines, so each early return leaves it
  // unchanged.
  if (slot < 0 || slot >= slots.count || request == nullptr) return;
  CompositeObject* object = ObjectOf(slots.entries[slot].object);
  CandidateBox box;
  if (object == nullptr || !ObjectBounds(object, &box)) return;
  Float3 point = DefaultVector3;
  float distance = -1.0f;
  if (!Proximity(box, *request, request->weight, segmentTest, SegmentLengthOf(d), &point, &distance)) return;
  const auto* node = static_cast<const SceneNode*>(slots.entries[slot].node);
  const auto* record = dynamic_cast<const TargetedRequestDefinition*>(RecordOf(d));
  // Without a node the model's own query finds the hit (and its node); a
  // model whose bodies the query world does not hold is hit at the point.
  ModelHit hit;
  if (node == nullptr && record != nullptr && record->queryModelWithoutNode &&
      QueryModelHit(object, record->altQueryGroup ? AltModelQueryGroup : ModelQueryGroup, ObjectOf(request->linkRef),
                    request->position, request->weight, &hit)) {
    point = hit.point;
    node = hit.node;
  }
  request->target.SetObject(object);
  request->target.node = node;
  request->target.x = point.x;
  request->target.y = point.y;
  request->target.z = point.z;
}

Float3 OwnerDirection(const DescriptorRef& d, const CompositeObject* context, const EffectRequest& request) {
  const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
  const CompositeObject* owner = ObjectOf(request.ownerRef);
  if (record == nullptr || !record->directionFromOwner || owner == nullptr) return request.vector;
  const ModelInstance* from = owner->GetModelInstance();
  const ModelInstance* to = context != nullptr ? context->GetModelInstance() : nullptr;
  if (from == nullptr || to == nullptr) return request.vector;
  // Points from the owner towards the context: an owner at the origin and a context at (3, 4, 0)
  // give (0.6, 0.8, 0), or (1, 0, 0) when flattened.
  Float3 v = to->WorldMatrix().GetTranslation() - from->WorldMatrix().GetTranslation();
  if (record->flattenDirection) v.y = 0.0f;
  // A nearly zero vector is returned as it is, since normalising it would divide by almost
  // nothing; callers cannot count on unit length.
  if (LengthSquared(v) >= Epsilon) v = Normalize(v);
  return v;
}

}  // namespace engine::gameplay
