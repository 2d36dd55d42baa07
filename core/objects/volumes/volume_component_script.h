#pragma once
// The volume component's script class: ten methods, the six event members
// the component raises and the read-write volume value.
#include <cstdint>

#include "engine/script/binding_table.h"
#include "engine/script/values/script_class.h"

namespace engine {

inline constexpr int32_t VolumeComponentTableEntries = 17;

ScriptBindingTable* GetVolumeComponentBindingTable();
// Registers the class and takes the event members' handles from it.
void RegisterVolumeComponentScriptClass(ScriptClass* scriptClass);
ClassRef VolumeComponentScriptClass();

}  // namespace engine
