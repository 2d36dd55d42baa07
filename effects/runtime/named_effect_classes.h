#pragma once
// The script side of the named effect player: the player's class (its
// distance and its limit list as properties, reached weakly so a script
// object never outlives the player it wraps), the limit value class, and
// the one global script object of the process-wide player.
#include <cstdint>

namespace engine {
class ScriptClass;
class ScriptEnvironment;
class ScriptRef;

class NamedEffectPlayer;

inline constexpr uint32_t NamedEffectPlayerClassHash = 0x648679d5u;
inline constexpr uint32_t EffectInstanceLimitClassHash = 0x17466d6au;
inline constexpr uint32_t PlayerMaxDistanceHash = 0xbf991003u;
inline constexpr uint32_t PlayerInstanceLimitsHash = 0x00be5dcau;
inline constexpr uint32_t LimitMaxInstancesHash = 0x52128334u;
inline constexpr uint32_t LimitNameHash = 0x173d58c8u;

// The class set-ups, as the environment runs them when it builds each class;
// building the player class also makes the global player object.
void DefineNamedEffectPlayerClass(ScriptClass* scriptClass);
void DefineEffectInstanceLimitClass(ScriptClass* scriptClass);
// Registers the three handlers (player class, limit class, global object);
// nothing without an environment.
void RegisterNamedEffectClasses(ScriptEnvironment* environment);
// Drops the global object, unregisters both hashes (when an environment is
// given) and releases both class references.
void ReleaseNamedEffectClasses(ScriptEnvironment* environment);

// The global object wrapping the process-wide player; null before its class
// was built, while no player runs, or after the release.
ScriptRef NamedEffectPlayerObject();

// The limit list as a new script array of limit objects; *out stays empty
// without the limit class.
void GetInstanceLimits(const NamedEffectPlayer& player, ScriptRef* out);
// Replaces the list by the array's elements in order; an element that is no
// live limit object counts as the default limit (no name, no limit). Not an
// array: the list becomes empty.
void SetInstanceLimits(NamedEffectPlayer& player, const ScriptRef& array);

}  // namespace engine
