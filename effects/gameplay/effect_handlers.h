#pragma once
// The request classes' handlers. Every class installs the common Submit;
// Score and Threshold pass the definition's base values through for every
// class. The classes differ in how far a request reaches (Weight), how long
// the candidate proximity test is (CandidateLength), which targets they
// accept (the target's point against the request's position) and whether
// they hit them (Execute: the event goes to the target's effect target
// component).
//
// | class                     | Weight (reach)   | CandidateLength | Accept            | Execute |
// |---------------------------|------------------|-----------------|-------------------|---------|
// | BaseRequestDefinition     | 0                | 0               | every target      | nothing |
// | PlainRequestDefinition    | 0                | 0               | every target      | nothing |
// | TargetedRequestDefinition | 0                | 0               | every target      | hit     |
// | DirectedAreaDefinition    | radius x valueB  | length          | segment reach     | hit     |
// | WideAreaDefinition        | radiusB x valueB | the reach       | sphere reach      | hit     |
// | DirectedAreaDefinitionB   | radius x valueB  | length          | cone of radius    | hit     |
// | AreaDefinition            | radius x valueB  | the reach       | sphere reach      | hit     |
//
// Sphere reach: the reach is more than the distance (strictly). Segment
// reach: the reach is more than the distance to the segment from the
// position along the vector for the length. Cone: within the reach, and the
// angle to the vector below the definition's radius (radians). A definition
// of another class than its handler's reaches 0.
#include <cstdint>
#include <string_view>

#include "effects/gameplay/effect_registries.h"
#include "engine/math.h"

namespace engine {
class CompositeObject;
}

namespace engine::gameplay {

struct EffectRequestEvent;

// The handler that a request class installs, by its handler index (0 to 6,
// the registration order); a base handler for any other index.
EffectRequestHandler* NewRequestClassHandler(int32_t handlerIndex, std::string_view typeName);

// The reach tests and the shared steps of the hitting classes.
float SegmentDistance(const Float3& point, const Float3& start, const Float3& direction, float length);
bool SphereReachAccepts(float reach, const Float3& point, const Float3& position);
bool ConeReachAccepts(float reach, float halfAngle, const Float3& point, const Float3& position, const Float3& axis);
// The event's definition (the definition's event definition when it names
// one), a copy of the request, score and threshold from the base values,
// and, for a request without a direction, the direction to the target.
void FillBasicEvent(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                    EffectRequestEvent* event);
// Builds and fills the event and delivers it to the context's effect target
// (queued when the request came from the queue) when its score passes; true
// when it was delivered.
bool HitTarget(EffectRequestHandler* handler, const DescriptorRef& definition, CompositeObject* context,
               const EffectRequest& request, bool fromQueue);

}  // namespace engine::gameplay
