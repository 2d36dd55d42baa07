#pragma once
// The stand-in script classes of the request event and the id value (see
// the stubs' file), made on the given classes.
namespace engine {
class ScriptClass;
}

namespace engine::fuzzing {

void DefineValueClasses(ScriptClass* requestEvent, ScriptClass* idValue);

}  // namespace engine::fuzzing
