#pragma once
// Objects spawned by name: a spawn replaces the registered object of that
// name and the scene's record of that name, and leaves a record of its own
// in the scene whether or not the object could be made.
//
// Driving thread only.
#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {

class MemberDocument;
class Scene;

// Spawns `name` into `scene` (the global scene when null) with the field
// values (an object with members reads a type of its own; none or an empty
// one takes the type of that name: the world's, else the scene's entry).
// The axes are normalised ((0, 1, 0) for a zero one); the placement has
// axis B as its direction row, axis A as its up row, then the scale.
// `moduleText` is accepted for the script module registry, which keeps no
// texts yet. The new object's script object (one count), or null.
ScriptRef SpawnNamedObject(Scene* scene, const EngineString& name, const MemberDocument* values,
                           const EngineString& moduleText, const Float3& position, const Float3& axisA,
                           const Float3& axisB, const Float3& scale);

// The placement of a spawn: rows 0 to 2 the side, direction and up axes
// (each scaled), row 3 the position.
Matrix4 SpawnPlacement(const Float3& position, const Float3& axisA, const Float3& axisB, const Float3& scale);

}  // namespace engine
