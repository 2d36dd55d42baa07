/*
 * Turns effect requests into hits on targets: the area classes search for candidates and test
 * their proximity, and a hit builds an event with a score, a threshold and a direction. The free
 * functions hold the shared geometry and event building and call back into the handler's virtual
 * methods, so a class changes a result by overriding Weight, Direction or Attenuate. A hit runs
 * from Execute through HitTarget to FillEvent, which for area classes also applies falloff and
 * visibility, and ends in Deliver when the score is large enough. Candidates are collected in an
 * array kept per thread and template instantiation. A static initializer installs the factory that
 * picks the handler class by index.
 */
#include "effects/gameplay/effect_handlers.h"

#include <vector>

#include "effects/gameplay/area_candidates.h"

#include "core/objects/descriptor_refs.h"
#include "effects/gameplay/effect_query_filters.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_targets.h"

#include <algorithm>
#include <cmath>

#include "core/scene/model_instance.h"
#include "effects/records/curves.h"
#include "platform/physics/physics_engine.h"
#include "script/shared/vector_ops.h"
#include "script/utility/scene_queries.h"

namespace engine::gameplay {

namespace {

// Compared with lengths, scores and squared lengths alike. Against a squared length it means a
// length below 0.001, not 0.000001.
constexpr float Epsilon = 1e-6f;
// Events below this score are not delivered.
constexpr float MinimumScore = 0.0f;


}  // namespace

// The direction need not be a unit vector: the segment ends at start + direction * length, so a
// vector of length 2 doubles it.
float SegmentDistance(const Float3& point, const Float3& start, const Float3& direction, float length) {
  const Float3 end{start.x + direction.x * length, start.y + direction.y * length, start.z + direction.z * length};
  const Float3 segment = end - start;
  const float lengthSquared = LengthSquared(segment);
  // The projection of the point on the segment, as a fraction of its length. A segment without
  // length keeps t at 0, which avoids a division by zero and gives the distance to the start.
  float t = lengthSquared > 0.0f ? Dot(point - start, segment) / lengthSquared : 0.0f;
  // The clamp makes points beyond an end measure to that end. For the point (3, 4, 0) and a
  // segment from the origin to (2, 0, 0), t is 6 / 4 = 1.5 and becomes 1, so the distance is that
  // to (2, 0, 0).
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const Float3 nearest{start.x + segment.x * t, start.y + segment.y * t, start.z + segment.z * t};
  return std::sqrt(LengthSquared(point - nearest));
}

// Compares squares to save the root. The test is strict: a point exactly at the reach is refused,
// and a reach of 0 accepts nothing.
bool SphereReachAccepts(float reach, const Float3& point, const Float3& position) {
  return reach * reach > LengthSquared(point - position);
}

// Distance first, then the angle between the axis and the way to the point. Unlike the sphere
// test, a point exactly at the reach still passes the distance part. The axis may have any length,
// since the cosine is divided by both lengths.
bool ConeReachAccepts(float reach, float halfAngle, const Float3& point, const Float3& position,
                      const Float3& axis) {
  const Float3 offset = point - position;
  const float distanceSquared = LengthSquared(offset);
  if (distanceSquared > reach * reach) return false;
  const float lengths = std::sqrt(distanceSquared * LengthSquared(axis));
  // With the point on the position or an axis of zero length there is no angle to measure, so any
  // cone with a positive half-angle accepts.
  if (lengths <= 0.0f) return halfAngle > 0.0f;
  float c = Dot(offset, axis) / lengths;
  // Rounding can push the cosine slightly past 1 or -1, where acos gives NaN and the comparison
  // below would refuse a point straight on the axis.
  c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
  return halfAngle > std::acos(c);
}

// The handler supplies score, threshold and direction, starting from the record's base values, or
// from 0 when the definition holds another kind of record. The event's own definition stays as it
// was when the record names none.
void FillBasicEvent(EffectRequestHandler* handler, const DescriptorRef& definition, void* context,
                    const EffectRequest& request, EffectRequestEvent* event) {
  const auto* record = dynamic_cast<const BaseRequestDefinition*>(RecordOf(definition));
  if (record != nullptr && record->eventDefinition.Get() != nullptr) event->definition = record->eventDefinition.Get();
  event->request = request;
  event->score = handler->Score(definition, request, record != nullptr ? record->baseScore : 0.0f);
  event->threshold = handler->Threshold(definition, request, record != nullptr ? record->baseThreshold : 0.0f);
  // Must follow the copy of the whole request above, which would otherwise overwrite the
  // direction.
  event->request.vector = handler->Direction(definition, context, request);
  // The event points from the request's origin to its target when the
  // request gives no direction of its own.
  if (LengthSquared(request.vector) < Epsilon) {
    Float3 v = request.target.GetPosition() - request.position;
    const float length = std::sqrt(LengthSquared(v));
    // Target and origin closer than Epsilon leave the tiny difference as it is, since dividing by
    // its length could divide by zero. Otherwise the vector gets length 1.
    if (length >= Epsilon) v = {v.x / length, v.y / length, v.z / length};
    event->request.vector = v;
  }
}

namespace {

// The inner radius field of the classes that have one.
float InnerLength(const RecordDescriptor* record) {
  if (const auto* d = dynamic_cast<const DirectedAreaDefinition*>(record)) return d->length;
  if (const auto* d = dynamic_cast<const WideAreaDefinition*>(record)) return d->lengthB;
  if (const auto* d = dynamic_cast<const AreaDefinition*>(record)) return d->lengthC;
  return 0.0f;
}

Vector4 PointOf(const Float3& v) { return Vector4{v.x, v.y, v.z, 0.0f}; }

// The context object's axes (rows of its model's world matrix); the world
// axes for an object without a model.
struct Axes {
  Float3 right{1, 0, 0}, up{0, 1, 0}, forward{0, 0, 1};
};
// The rows are taken without normalising, so a scale in the world matrix also scales every offset
// made along these axes: with a scale of 2, a height of 1.5 moves a point by 3.
Axes AxesOf(const CompositeObject* context) {
  Axes axes;
  const ModelInstance* model = context != nullptr ? context->GetModelInstance() : nullptr;
  if (model == nullptr) return axes;
  const Matrix4& m = model->WorldMatrix();
  axes.right = {m.m[0][0], m.m[0][1], m.m[0][2]};
  axes.up = {m.m[1][0], m.m[1][1], m.m[1][2]};
  axes.forward = {m.m[2][0], m.m[2][1], m.m[2][2]};
  return axes;
}

// Segment casts of the visibility test through the scene's query world,
// passing by the context's own object and the request's link object.
class SightLines {
 public:
  SightLines(CompositeObject* context, const EffectRequest& request)
      : world_(script::GetSceneQueryWorld()), filter_(VisibilityQueryGroup, context, 0) {
    filter_.Ignore(request.linkRef.GetAs<CompositeObject>());
  }
  // Without a query world nothing can block, so every line counts as clear and visibility does not
  // reduce the event.
  bool Clear(const Float3& from, const Float3& to) const {
    if (world_ == nullptr) return true;
    phx::RayHit hit;
    return !world_->CastSegment(PointOf(from), PointOf(to), filter_, &hit) || !hit.HasHit();
  }

 private:
  static constexpr int32_t VisibilityQueryGroup = 2;
  const phx::QueryWorld* world_;
  IgnoreObjectFilter filter_;
};

Float3 Along(const Float3& from, const Float3& axis, float length) {
  return {from.x + axis.x * length, from.y + axis.y * length, from.z + axis.z * length};
}

// One aim point: seen from the origin (1), else counted through the corner
// origins whose own way from the position is clear. False when it gives no
// result.
bool CountVisible(const SightLines& sight, const Axes& axes, const EffectRequest& request, float height,
                  const KeyframeCurve* curve, const Float3& aim, float* v) {
  const Float3 origin = Along(request.position, axes.up, height);
  if (sight.Clear(origin, aim)) {
    *v = 1.0f;
    return true;
  }
  // Partial visibility needs the curve. Without one a blocked aim point gives no result, and the
  // caller goes on to the next.
  if (curve == nullptr) return false;
  // The origin height serves here as the sideways distance too: four points around the request's
  // position, not around the raised origin.
  const Float3 corners[4] = {Along(request.position, axes.right, height), Along(request.position, axes.right, -height),
                             Along(request.position, axes.forward, height),
                             Along(request.position, axes.forward, -height)};
  int32_t count = 0;
  for (const Float3& corner : corners) {
    // A corner that the position itself cannot see lies behind an obstacle, so its view of the aim
    // point does not count.
    if (!sight.Clear(request.position, corner)) continue;
    if (!sight.Clear(corner, aim)) continue;
    *v = curve->Evaluate(static_cast<float>(++count));
    // Further corners are not cast once the curve gives about 1 or more. With a curve that gives
    // 0.25 per corner, two open corners make 0.5 and only the fourth ends the loop this way.
    if (std::fabs(1.0f - *v) < Epsilon || *v > 1.0f) break;
  }
  return count > 0;
}

// Gives the factor for score and threshold. It is 1 when the record asks for no test or the target
// has no aim points, so such targets are hit at full strength.
float Visibility(const TargetedRequestDefinition& record, CompositeObject* context, const EffectRequest& request) {
  if (!record.visibility.testVisibility) return 1.0f;
  const EffectTargetComponent* target = FindEffectTarget(context);
  if (target == nullptr || target->AimPointCount() == 0) return 1.0f;
  const SightLines sight(context, request);
  const Axes axes = AxesOf(context);
  const float height = record.visibility.originHeight;
  // If the way up from the position to the raised origin is blocked, the result is 0 and neither
  // corners nor aim points are tried.
  if (!sight.Clear(request.position, Along(request.position, axes.up, height))) return 0.0f;
  const KeyframeCurve* curve = record.visibility.visibilityCurve.Get();
  for (int32_t i = 0; i < target->AimPointCount(); ++i) {
    Float3 aim;
    if (!target->AimPoint(i)->EvaluateTranslation(&aim)) continue;
    float v = 0.0f;
    // The first aim point with a result decides, even a partial one: 0.25 from the first is
    // returned although the second might be in full view. The order of the aim points therefore
    // matters.
    if (CountVisible(sight, axes, request, height, curve, aim, &v)) return v;
  }
  return 0.0f;
}

}  // namespace

// Primary requests and records that do not attenuate keep the full value. A curve takes the
// distance as a fraction of the reach and leaves the inner radius out; without a curve the value
// is full inside the inner radius and blends towards 0 at the reach.
float DistanceFalloff(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                      const KeyframeCurve* curve, float value) {
  const auto* record = dynamic_cast<const TargetedRequestDefinition*>(RecordOf(definition));
  if (request.isPrimary != 0 || record == nullptr || !record->attenuateByDistance) return value;
  const float distance = std::sqrt(LengthSquared(request.target.GetPosition() - request.position));
  const float reach = handler->Weight(definition, request);
  // The check on the reach guards the division; a reach near 0 falls through to the blend below
  // even when there is a curve.
  if (curve != nullptr && std::fabs(reach) >= Epsilon) return value * curve->Evaluate(distance / reach);
  float inner = InnerLength(record) * request.valueA;
  // An inner radius beyond the reach would turn the blend's range around, so it is dropped: a
  // field of 4 with valueA 2 gives 8, and with a reach of 6 the blend starts at 0.
  if (inner <= 0.0f || reach < inner) inner = 0.0f;
  if (distance < inner) return value;
  return LerpByKey(value, 0.0f, inner, reach, distance);
}

// Measures from the request's segment instead of its position, and does not look at the record's
// attenuateByDistance.
float SegmentFalloff(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                     const KeyframeCurve* curve, float value) {
  if (request.isPrimary != 0) return value;
  const float reach = handler->Weight(definition, request);
  const float toSegment = SegmentDistance(request.target.GetPosition(), request.position, request.vector,
                                          InnerLength(RecordOf(definition)));
  // Capped at the reach so that the curve is not read past its key 1 for a positive reach: with a
  // reach of 4 and a target 6 away, the key is 4 / 4 = 1.
  const float distance = std::min(reach, toSegment);
  if (curve != nullptr && std::fabs(reach) >= Epsilon) return value * curve->Evaluate(distance / reach);
  return LerpByKey(value, 0.0f, 0.0f, reach, distance);
}

// The basic event must come first, because the falloff and the visibility scale the score and
// threshold it sets. A definition without a targeted record keeps the basic event.
void FillVisibleEvent(EffectRequestHandler* handler, const DescriptorRef& definition, CompositeObject* context,
                      const EffectRequest& request, EffectRequestEvent* event) {
  FillBasicEvent(handler, definition, context, request, event);
  const auto* record = dynamic_cast<const TargetedRequestDefinition*>(RecordOf(definition));
  if (record == nullptr) return;
  const KeyframeCurve* scoreCurve = record->scoreCurve.Get();
  const KeyframeCurve* thresholdCurve = record->thresholdCurve.Get();
  // A missing or empty threshold curve means that the threshold falls off like the score.
  if (thresholdCurve == nullptr || thresholdCurve->keys.empty()) thresholdCurve = scoreCurve;
  // Attenuate gets the request as it came in, not the event's copy, so the direction written into
  // the event does not move the segment that the falloff measures from.
  event->score = handler->Attenuate(definition, request, scoreCurve, event->score);
  event->threshold = handler->Attenuate(definition, request, thresholdCurve, event->threshold);
  const float v = Visibility(*record, context, request);
  event->threshold *= v;
  event->score *= v;
}

bool HitTarget(EffectRequestHandler* handler, const DescriptorRef& definition, CompositeObject* context,
               const EffectRequest& request, bool fromQueue) {
  EffectTargetComponent* target = FindEffectTarget(context);
  if (target == nullptr) return false;
  EffectRequestEvent event(nullptr, 0.0f);
  handler->FillEvent(definition, context, request, &event);
  // Written as a negated condition so that a NaN score or threshold is refused as well. A
  // threshold of 0 passes, while a score of 0 does not.
  if (!(event.score >= MinimumScore && MinimumScore <= event.threshold && std::fabs(event.score) >= Epsilon)) {
    return false;
  }
  return target->Deliver(event, fromQueue);
}

namespace {

// Every request class: the common Submit and the basic event.
class RequestClassHandler : public EffectRequestHandler {
 public:
  using EffectRequestHandler::EffectRequestHandler;
  bool Submit(const DescriptorRef& d, const EffectRequest& r, bool deferred) override {
    return SubmitRequest(this, d, r, deferred);
  }
  void FillEvent(const DescriptorRef& d, void* context, const EffectRequest& r, EffectRequestEvent* event) override {
    FillBasicEvent(this, d, context, r, event);
  }
};

// Classes that hit their targets: the event goes to the target's effect
// target component.
class TargetingHandler : public RequestClassHandler {
 public:
  using RequestClassHandler::RequestClassHandler;
  // The context arrives as a void pointer, so it must have been converted from a CompositeObject
  // pointer: the cast back adjusts nothing for another type.
  void Execute(const DescriptorRef& d, void* context, const EffectRequest& r, bool fromQueue) override {
    HitTarget(this, d, static_cast<CompositeObject*>(context), r, fromQueue);
  }
};

// How an area class looks for candidates: a sphere of the definition's
// radius x valueB, a sphere of the reach, or the swept sphere along the
// request's segment.
enum class CandidateQuery { Sphere, WeightSphere, Segment };

// The area classes: candidates found by their query and kept by the
// proximity test of their kind, the visible event with the falloff of
// their kind.
template <bool SegmentKind, CandidateQuery Query = SegmentKind ? CandidateQuery::Segment : CandidateQuery::WeightSphere>
class AreaClassHandler : public TargetingHandler {
 public:
  using TargetingHandler::TargetingHandler;
  void Expand(const DescriptorRef& d, SubRequestSlots* slots, const EffectRequest& r) override {
    // One array per thread: a request frame expands thousands of requests.
    // Held on the heap: an array in thread storage would grow every thread's
    // start-up block past what a small stack holds.
    thread_local std::vector<EffectCandidate> candidates;
    // Runs on a thread's first use only. The size has to match the limit given to the query, which
    // writes straight into the array. The contents last until the next Expand of the same
    // instantiation on this thread.
    if (candidates.empty()) candidates.resize(MaxEffectCandidates);
    const int32_t n = QueryCandidates(d, r, candidates.data());
    ExpandOverCandidates(this, d, slots, r, candidates.data(), n, Query == CandidateQuery::Segment);
  }
  void MakeSubRequest(const DescriptorRef& d, int32_t slot, const SubRequestSlots* slots, EffectRequest* r) override {
    if (slots != nullptr) MakeAreaSubRequest(d, *slots, slot, r, Query == CandidateQuery::Segment);
  }
  int32_t QueryCandidates(const DescriptorRef& d, const EffectRequest& r, EffectCandidate* out) {
    if constexpr (Query == CandidateQuery::Segment) {
      const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
      if (record == nullptr) return 0;
      // Both ends move out along the vector by the radius. With radius 2, length 10 and the vector
      // (1, 0, 0) from the origin, the sweep runs from x = -2 to x = 12.
      const Float3 from = r.position - r.vector * record->radius;
      const Float3 to = r.position + r.vector * (record->length + record->radius);
      return QueryEffectCandidates(from, to, record->radius, out, MaxEffectCandidates);
    } else {
      // The sphere classes' reach is their radius x valueB, so both sphere
      // queries take the reach.
      return QueryEffectCandidates(r.position, r.position, Weight(d, r), out, MaxEffectCandidates);
    }
  }
  void FillEvent(const DescriptorRef& d, void* context, const EffectRequest& r, EffectRequestEvent* event) override {
    FillVisibleEvent(this, d, static_cast<CompositeObject*>(context), r, event);
  }
  float Attenuate(const DescriptorRef& d, const EffectRequest& r, const KeyframeCurve* curve, float value) override {
    // SegmentKind picks only the falloff and Query only the search, so a class can search a sphere
    // and still fall off from a segment, as the cone class does.
    return SegmentKind ? SegmentFalloff(this, d, r, curve, value) : DistanceFalloff(this, d, r, curve, value);
  }
};

// Reach from a radius field of the class, scaled by the request's valueB.
template <class Definition, float Definition::*Radius>
float RadiusReach(const DescriptorRef& definition, const EffectRequest& request) {
  // A record of another class gives a reach of 0, with which the sphere and segment tests accept
  // nothing. Otherwise a radius of 3 and a valueB of 2 reach 6.
  const auto* record = dynamic_cast<const Definition*>(RecordOf(definition));
  return record != nullptr ? record->*Radius * request.valueB : 0.0f;
}

// DirectedAreaDefinitionB derives from DirectedAreaDefinition, so one
// handler serves both.
class DirectedAreaHandler final : public AreaClassHandler<true> {
 public:
  using AreaClassHandler::AreaClassHandler;
  // The result ends up in the event's request vector, unless the request's own vector is close to
  // zero: then FillBasicEvent points the event at the target instead.
  Float3 Direction(const DescriptorRef& d, void* context, const EffectRequest& r) override {
    return OwnerDirection(d, static_cast<CompositeObject*>(context), r);
  }
  // The target's point lies within the reach of the request's segment.
  bool Accept(const DescriptorRef& d, void*, const EffectRequest& r) override {
    return Weight(d, r) > SegmentDistance(r.target.GetPosition(), r.position, r.vector, CandidateLength(d, r));
  }
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<DirectedAreaDefinition, &DirectedAreaDefinition::radius>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest&) override {
    const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
    return record != nullptr ? record->length : 0.0f;
  }
};

// Reaches by radiusB; its inner radius for the falloff is lengthB, found through InnerLength.
class WideAreaHandler final : public AreaClassHandler<false> {
 public:
  using AreaClassHandler::AreaClassHandler;
  bool Accept(const DescriptorRef& d, void*, const EffectRequest& r) override {
    return SphereReachAccepts(Weight(d, r), r.target.GetPosition(), r.position);
  }
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<WideAreaDefinition, &WideAreaDefinition::radiusB>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest& r) override { return Weight(d, r); }
};

// Its Sphere query takes the same branches as WeightSphere, but the different argument makes a
// separate instantiation with its own candidate array.
class AreaHandler final : public AreaClassHandler<false, CandidateQuery::Sphere> {
 public:
  using AreaClassHandler::AreaClassHandler;
  bool Accept(const DescriptorRef& d, void*, const EffectRequest& r) override {
    return SphereReachAccepts(Weight(d, r), r.target.GetPosition(), r.position);
  }
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<AreaDefinition, &AreaDefinition::radius>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest& r) override { return Weight(d, r); }
};

// The second directed class reaches within a cone: the definition's
// radius is its half-angle (radians) around the request's vector.
class DirectedConeHandler final : public AreaClassHandler<true, CandidateQuery::WeightSphere> {
 public:
  using AreaClassHandler::AreaClassHandler;
  Float3 Direction(const DescriptorRef& d, void* context, const EffectRequest& r) override {
    return OwnerDirection(d, static_cast<CompositeObject*>(context), r);
  }
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<DirectedAreaDefinition, &DirectedAreaDefinition::radius>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest&) override {
    const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
    return record != nullptr ? record->length : 0.0f;
  }
  bool Accept(const DescriptorRef& d, void*, const EffectRequest& r) override {
    const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
    // The same field also sets the reach in Weight: a radius of 0.5 with a valueB of 20 reaches 10
    // within 0.5 radians of the vector. A change to the field therefore alters both.
    const float halfAngle = record != nullptr ? record->radius : 0.0f;
    return ConeReachAccepts(Weight(d, r), halfAngle, r.target.GetPosition(), r.position, r.vector);
  }
};

}  // namespace

// The indices must agree with those the caller assigns to the classes; an index not listed gets
// the plain handler with the basic event. The handler is made with new and no pointer to it is
// kept here.
EffectRequestHandler* NewRequestClassHandler(int32_t handlerIndex, std::string_view typeName) {
  switch (handlerIndex) {
    case 2:
      return new TargetingHandler(typeName);
    case 3:
      return new DirectedAreaHandler(typeName);
    case 5:
      return new DirectedConeHandler(typeName);
    case 4:
      return new WideAreaHandler(typeName);
    case 6:
      return new AreaHandler(typeName);
    default:
      return new RequestClassHandler(typeName);
  }
}

namespace {
// The request classes' behaviour is there as soon as the program is loaded,
// before any module registers the classes.
const bool g_factoryInstalled = (SetRequestHandlerFactory(&NewRequestClassHandler), true);
}  // namespace

}  // namespace engine::gameplay
