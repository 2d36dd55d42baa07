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
// The hitting classes fill the basic event (TargetedRequestDefinition) or
// the visible one with the distance falloff (WideAreaDefinition,
// AreaDefinition) or the segment falloff (the two directed classes).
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
void FillBasicEvent(EffectRequestHandler* handler, const DescriptorRef& definition, void* context,
                    const EffectRequest& request, EffectRequestEvent* event);
// Builds and fills the event and delivers it to the context's effect target
// (queued when the request came from the queue) when its score passes; true
// when it was delivered.
bool HitTarget(EffectRequestHandler* handler, const DescriptorRef& definition, CompositeObject* context,
               const EffectRequest& request, bool fromQueue);
// The area classes' event: the basic one, score and threshold through the
// class's falloff (the threshold curve when it has keys, else the score
// curve), then both scaled by the target's visibility: 1 without the test
// or without aim points; 0 when the line from the position up to the origin
// is blocked; else the first aim point that reports: 1 when seen from the
// origin, else the visibility curve of the number of corner origins (right,
// left, forward, back of the position at the origin height) whose own way
// is clear and that see it.
void FillVisibleEvent(EffectRequestHandler* handler, const DescriptorRef& definition, CompositeObject* context,
                      const EffectRequest& request, EffectRequestEvent* event);
// Sub-requests only. Distance: the full value within the inner radius
// (the class's length x valueA), 0 from the reach on, linear between, or the
// curve of distance / reach; off unless attenuateByDistance. Segment: the
// same from the segment with no inner radius, whatever attenuateByDistance.
float DistanceFalloff(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                      const KeyframeCurve* curve, float value);
float SegmentFalloff(EffectRequestHandler* handler, const DescriptorRef& definition, const EffectRequest& request,
                     const KeyframeCurve* curve, float value);

}  // namespace engine::gameplay
