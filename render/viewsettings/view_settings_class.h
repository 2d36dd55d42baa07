#pragma once
// The script class of the view settings stack: scripts push, pop, load and
// force presets by name. Every instance holds one count of its stack; a new
// instance gets a stack of its own, and the module's instance wraps the
// global stack.
#include <cstdint>
#include <string_view>

namespace engine {
class ScriptEnvironment;
class ScriptObject;
class ScriptClass;
}  // namespace engine

namespace render {

class ViewSettingsStack;

inline constexpr uint32_t ViewSettingsClassHash = 0x13157bfcu;
// The name the module's instance around the global stack is made under.
inline constexpr std::string_view ViewSettingsModuleName = "viewsettings";

// The engine operation that member 0xa35d83fb hands its four values to
// (an enumeration value, two floats, an int); null: nothing is done.
using ViewSettingsEngineOperation = void (*)(int32_t value, float a, float b, int32_t c);
void SetViewSettingsEngineOperation(ViewSettingsEngineOperation operation);

// Module init and shutdown steps: the class registration and the creation
// of the module's instance around the global stack, both under the class
// hash; nothing without an environment.
void RegisterViewSettingsClass(engine::ScriptEnvironment* environment);
void ReleaseViewSettingsClass(engine::ScriptEnvironment* environment);
// The module's instance (null until the class was built).
engine::ScriptObject* ViewSettingsScriptObject();
// The stack behind an instance; null for a null, destroyed or foreign one.
ViewSettingsStack* ViewSettingsStackOf(engine::ScriptObject* object);
// The class registration routine, for a class made by hand.
void DefineViewSettingsClass(engine::ScriptClass* scriptClass);

}  // namespace render
