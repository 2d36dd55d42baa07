#pragma once
// The volume component's script class: ten methods, the six event members
// the component raises and the read-write volume value.
#include <cstdint>

#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"

namespace engine {

class ScriptEnvironment;

inline constexpr int32_t VolumeComponentTableEntries = 17;

ScriptBindingTable* GetVolumeComponentBindingTable();
// Registers the class and takes the event members' handles from it.
void RegisterVolumeComponentScriptClass(ScriptClass* scriptClass);
// The start-up step: RegisterVolumeComponentScriptClass becomes the class
// loader under the class's hash (VolumeHandlerHash), so that the class a
// script names gets its members. Nothing without an environment.
void RegisterVolumeComponentScriptClassWith(ScriptEnvironment* environment);
// The shutdown step: the loader goes (with an environment), the class
// handle is released and the event members read as invalid again.
void ReleaseVolumeComponentScriptClass(ScriptEnvironment* environment);
// The same bindings for a further class, which is not remembered (the
// class handle and the event handles stay those of the registered class).
void RegisterVolumeComponentScriptAlias(ScriptClass* scriptClass);
// Only the native-part callables (construction, size, alignment): no
// members, the creation hook left as it is, nothing remembered.
void RegisterVolumeComponentScriptCallables(ScriptClass* scriptClass);
ClassRef VolumeComponentScriptClass();

}  // namespace engine
