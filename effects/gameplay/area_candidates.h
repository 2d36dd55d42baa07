#pragma once
// How the area request classes find their targets: the scene objects whose
// physics bodies lie near the request (each body leads to its object
// through its owner's script object), filtered by the definition's
// exclusions, tested against their bounds box and kept nearest first.
//
// Candidate flag words, taken from the candidate's body when it is found:
//
// | word | bit | set when                                   | used by            |
// |------|-----|--------------------------------------------|--------------------|
// | 0    | 3   | the body's collisions are off              | always excluded    |
// | 0    | 5   | the body only reports touches (pass-through)| excludeFlagA      |
// | 1    | 5   | the body is locked                         | excludeFlagB       |
// | 2    | 2   | the body moves (it has a finite mass)      | requireFlagC       |
#include <cstdint>

#include "effects/gameplay/effect_registries.h"
#include "engine/math.h"

namespace engine {
class CompositeObject;
struct SceneNode;
namespace phx {
class Body;
}
}  // namespace engine

namespace engine::gameplay {

class TargetedRequestDefinition;

// A box in world space: lo..hi on each axis.
struct CandidateBox {
  Float3 lo;
  Float3 hi;
  Float3 Centre() const { return (lo + hi) * 0.5f; }
};

struct EffectCandidate {
  static constexpr uint32_t OffBit = 1u << 3;       // word 0
  static constexpr uint32_t FlagABit = 1u << 5;     // word 0
  static constexpr uint32_t FlagBBit = 1u << 5;     // word 1
  static constexpr uint32_t FlagCBit = 1u << 2;     // word 2

  CompositeObject* object = nullptr;
  CandidateBox box;
  uint32_t flags[3] = {0, 0, 0};
};

// The candidate array of one query.
inline constexpr int32_t MaxEffectCandidates = 100;

// The flag words of a body (the table above).
void CandidateFlagsOf(const phx::Body& body, uint32_t out[3]);

// Fills `out` with at most `capacity` candidates for the swept sphere from
// `from` to `to` of `radius`, one per scene object (an object with several
// bodies takes the box around all of them), in the world's order; the
// count. Bodies without an owner object, and those of objects without an
// effect target component (DefaultTargetFilter), are not candidates;
// without a query world there are none.
int32_t QueryEffectCandidates(const Float3& from, const Float3& to, float radius, EffectCandidate* out,
                              int32_t capacity);

struct CandidateFilter {
  // True when the candidate is passed by, tested in this order: switched
  // off (word 0 bit 3); excludeLinked and it is the request's link or owner
  // object; excludeOwner and it is the owner; excludeFlagB and word 1 bit 5;
  // excludeFlagA and word 0 bit 5; requireFlagC and word 2 bit 2 clear; it
  // is the request's own valid target. `step` (when given) gets the number
  // of the test that excluded it (1 to 7), 0 when none did.
  static bool Excludes(const TargetedRequestDefinition& d, const EffectCandidate& candidate,
                       const EffectRequest& request, int32_t* step = nullptr);
};

// The box test: the point of the box nearest `start` and its distance
// (0 inside); true when that distance is at most `length`.
bool BoxProximity(const CandidateBox& box, const Float3& start, float length, Float3* point, float* distance);
// The same from the point of the segment origin .. origin + direction x
// segmentLength nearest the box's centre.
bool SegmentBoxProximity(const CandidateBox& box, const Float3& origin, const Float3& direction, float segmentLength,
                         float length, Float3* point, float* distance);

// A scene object's bounds: its model's world bounds; false without a model.
bool ObjectBounds(const CompositeObject* object, CandidateBox* box);

// The area classes' expansion over given candidates: the ones not excluded
// that carry an effect target component and whose box lies within the
// handler's CandidateLength (the proximity test of the class: from the
// segment for the directed classes, else from the position), nearest first,
// at most the request's index when positive, else the definition's
// maxTargets, appended to `slots`.
void ExpandOverCandidates(EffectRequestHandler* handler, const DescriptorRef& d, SubRequestSlots* slots,
                          const EffectRequest& request, const EffectCandidate* candidates, int32_t count,
                          bool segmentTest);
// The query groups of a model's own query (altQueryGroup picks the second).
inline constexpr int32_t ModelQueryGroup = 2;
inline constexpr int32_t AltModelQueryGroup = 3;

// A hit on an object's model: the point, its distance from the query's
// position and the model's node its body stands for (null: none).
struct ModelHit {
  Float3 point;
  float distance = -1.0f;
  const SceneNode* node = nullptr;
};
// The model's own query: of the object's solid bodies in the scene's query
// world (the link object's passed by), the one nearest `position` within
// `radius`; false when there is none (no query world, no such body).
bool QueryModelHit(const CompositeObject* object, int32_t group, CompositeObject* link, const Float3& position,
                   float radius, ModelHit* out);

// The sub-request of one slot: when the slot's object is alive and its
// bounds lie within the request's weight, the request now targets that
// object: with the slot's node at the bounds' nearest point; without a node
// and with queryModelWithoutNode, at the hit of the model's own query from
// the request's position within its weight and on the node that hit's body
// stands for (at the bounds' point, without a node, when the query finds
// none). Else the request stays as it is.
void MakeAreaSubRequest(const DescriptorRef& d, const SubRequestSlots& slots, int32_t slot, EffectRequest* request,
                        bool segmentTest);

// The event direction of the directed classes: the request's vector, or,
// with directionFromOwner and a live owner, from the owner's model to the
// context's (flattened when asked, normalised when long enough).
Float3 OwnerDirection(const DescriptorRef& d, const CompositeObject* context, const EffectRequest& request);

}  // namespace engine::gameplay
