#pragma once
// What the motion natives register with the script environment, and a
// small geometric helper. The registrations run from other modules' init
// and shutdown (the tool-window module's until the graphs-and-constraints
// and session-report modules have their own; the view module's start-up
// makes the character motor's registration too).
#include <cstdint>
#include <vector>

#include "engine/math.h"

namespace engine {

// The nine approach controller classes' registration handlers, in order;
// true. The release removes them in reverse order and releases their class
// handles; it does nothing without an environment.
bool RegisterConstraintHandlers();
void UnregisterConstraintHandlers();

// The TransformMotion, FollowTarget and RailConstraint classes' handlers;
// true. The release removes them in reverse order.
bool RegisterSceneHandlers();
void UnregisterSceneHandlers();

// The character motor class's handler (unless one is registered under its
// hash already), then its two named query filters (a name already present
// keeps its maker), so the tool-window module and the view module can both
// start with it. True; false only when the module's further start-up step
// fails, which it does not.
bool RegisterMotorFactories();
// The shutdown counterpart: removes the class handler (the filter makers
// stay with the registry).
void UnregisterMotorFactories();

// d = dot(normal, point - origin): below `min` the point moves along the
// normal up to min; above `max` it moves back to max. The lower bound is
// tested first, so with min > max a point between them goes to min.
Float3 ClampToSlab(const Float3& origin, const Float3& normal, float min, float max, const Float3& point);

// ----- component objects into script members -------------------------------

class ScriptClass;
class ScriptObject;

// The engine's component class: the hash it is bound under, and the
// readable name a script's own declaration of it carries.
inline constexpr uint32_t EngineComponentClassHash = 0x79886057u;
inline constexpr const char* EngineComponentClassName = "Component";
// The attribute that asks for a member to be filled with a component
// object. A member whose attribute's first value is a non-zero int is
// flagged (filled only by a pass that does not skip flagged members).
inline constexpr const char* InjectAttributeName = "Inject";

// A member of a script class and the candidate object that fills it.
struct InjectionPair {
  int32_t member;
  int32_t candidate;
};

// For every data member of the class's layout that carries the attribute,
// whose type is an object of a class that is (or extends) the engine's
// component class, and that is not flagged while skipFlagged is set: the
// first candidate whose class fits the member's class is paired with it.
// Pairs go into `out` sorted by member index; a member already there is
// not paired again. Members and candidates that fit nothing add no pair;
// a class without a layout, a VM or a component class adds none.
void FindInjectableMembers(std::vector<InjectionPair>& out, const ScriptClass* scriptClass,
                           ScriptObject* const* candidates, int32_t candidateCount, bool skipFlagged);
// Sets each pair's member of `object` to its candidate (a counted
// reference). Pairs whose indexes lie outside the candidates or the
// object's members set nothing.
void InjectMembers(const std::vector<InjectionPair>& pairs, ScriptObject* object, ScriptObject* const* candidates,
                   int32_t candidateCount);

}  // namespace engine
