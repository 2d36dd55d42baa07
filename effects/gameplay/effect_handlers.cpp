#include "effects/gameplay/effect_handlers.h"

#include "core/objects/descriptor_refs.h"
#include "effects/gameplay/effect_records.h"
#include "effects/gameplay/effect_request_queue.h"
#include "effects/gameplay/effect_requests.h"
#include "effects/gameplay/effect_targets.h"

#include <cmath>

namespace engine::gameplay {

namespace {

constexpr float Epsilon = 1e-6f;
// Events below this score are not delivered.
constexpr float MinimumScore = 0.0f;


}  // namespace

float SegmentDistance(const Float3& point, const Float3& start, const Float3& direction, float length) {
  const Float3 end{start.x + direction.x * length, start.y + direction.y * length, start.z + direction.z * length};
  const Float3 segment = end - start;
  const float lengthSquared = LengthSquared(segment);
  float t = lengthSquared > 0.0f ? Dot(point - start, segment) / lengthSquared : 0.0f;
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  const Float3 nearest{start.x + segment.x * t, start.y + segment.y * t, start.z + segment.z * t};
  return std::sqrt(LengthSquared(point - nearest));
}

bool SphereReachAccepts(float reach, const Float3& point, const Float3& position) {
  return reach * reach > LengthSquared(point - position);
}

bool ConeReachAccepts(float reach, float halfAngle, const Float3& point, const Float3& position,
                      const Float3& axis) {
  const Float3 offset = point - position;
  const float distanceSquared = LengthSquared(offset);
  if (distanceSquared > reach * reach) return false;
  const float lengths = std::sqrt(distanceSquared * LengthSquared(axis));
  if (lengths <= 0.0f) return halfAngle > 0.0f;
  float c = Dot(offset, axis) / lengths;
  c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
  return halfAngle > std::acos(c);
}

void FillBasicEvent(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                    EffectRequestEvent* event) {
  const auto* record = dynamic_cast<const BaseRequestDefinition*>(RecordOf(definition));
  if (record != nullptr && record->eventDefinition.Get() != nullptr) event->definition = record->eventDefinition.Get();
  event->request = request;
  event->score = handler->Score(definition, request, record != nullptr ? record->baseScore : 0.0f);
  event->threshold = handler->Threshold(definition, request, record != nullptr ? record->baseThreshold : 0.0f);
  // The event points from the request's origin to its target when the
  // request gives no direction of its own.
  if (LengthSquared(request.vector) < Epsilon) {
    Float3 v = request.target.GetPosition() - request.position;
    const float length = std::sqrt(LengthSquared(v));
    if (length >= Epsilon) v = {v.x / length, v.y / length, v.z / length};
    event->request.vector = v;
  }
}

bool HitTarget(EffectRequestHandler* handler, const DescriptorRef& definition, CompositeObject* context,
               const EffectRequest& request, bool fromQueue) {
  EffectTargetComponent* target = FindEffectTarget(context);
  if (target == nullptr) return false;
  EffectRequestEvent event(nullptr, 0.0f);
  FillBasicEvent(handler, definition, request, &event);
  if (!(event.score >= MinimumScore && MinimumScore <= event.threshold && std::fabs(event.score) >= Epsilon)) {
    return false;
  }
  return target->Deliver(event, fromQueue);
}

namespace {

// Every request class: the common Submit.
class RequestClassHandler : public EffectRequestHandler {
 public:
  using EffectRequestHandler::EffectRequestHandler;
  bool Submit(const DescriptorRef& d, const EffectRequest& r, bool deferred) override {
    return SubmitRequest(this, d, r, deferred);
  }
};

// Classes that hit their targets: the event goes to the target's effect
// target component.
class TargetingHandler : public RequestClassHandler {
 public:
  using RequestClassHandler::RequestClassHandler;
  void Execute(const DescriptorRef& d, void* context, const EffectRequest& r, bool fromQueue) override {
    HitTarget(this, d, static_cast<CompositeObject*>(context), r, fromQueue);
  }
};

// Reach from a radius field of the class, scaled by the request's valueB.
template <class Definition, float Definition::*Radius>
float RadiusReach(const DescriptorRef& definition, const EffectRequest& request) {
  const auto* record = dynamic_cast<const Definition*>(RecordOf(definition));
  return record != nullptr ? record->*Radius * request.valueB : 0.0f;
}

// DirectedAreaDefinitionB derives from DirectedAreaDefinition, so one
// handler serves both.
class DirectedAreaHandler final : public TargetingHandler {
 public:
  using TargetingHandler::TargetingHandler;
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

class WideAreaHandler final : public TargetingHandler {
 public:
  using TargetingHandler::TargetingHandler;
  bool Accept(const DescriptorRef& d, void*, const EffectRequest& r) override {
    return SphereReachAccepts(Weight(d, r), r.target.GetPosition(), r.position);
  }
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<WideAreaDefinition, &WideAreaDefinition::radiusB>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest& r) override { return Weight(d, r); }
};

class AreaHandler final : public TargetingHandler {
 public:
  using TargetingHandler::TargetingHandler;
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
class DirectedConeHandler final : public TargetingHandler {
 public:
  using TargetingHandler::TargetingHandler;
  float Weight(const DescriptorRef& d, const EffectRequest& r) override {
    return RadiusReach<DirectedAreaDefinition, &DirectedAreaDefinition::radius>(d, r);
  }
  float CandidateLength(const DescriptorRef& d, const EffectRequest&) override {
    const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
    return record != nullptr ? record->length : 0.0f;
  }
  bool Accept(const DescriptorRef& d, void*, const EffectRequest& r) override {
    const auto* record = dynamic_cast<const DirectedAreaDefinition*>(RecordOf(d));
    const float halfAngle = record != nullptr ? record->radius : 0.0f;
    return ConeReachAccepts(Weight(d, r), halfAngle, r.target.GetPosition(), r.position, r.vector);
  }
};

}  // namespace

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
