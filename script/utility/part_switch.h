#pragma once
// The part switch: the script class over an engine object's item list, each
// item with a 64-bit category mask and two switch bytes. Its four methods set
// the first or the second switch to 1 or 0 on every item whose mask has the
// category's bit. The library builds the class as its engine-object handle
// class (same hash, same table); these are its names for native callers.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "script/utility/library_classes.h"
#include "script/utility/runtime_unit.h"
#include "script/utility/value_bindings.h"

namespace script {

inline constexpr int32_t kPartSwitchClass = kEngineObjectHandleClass;
inline constexpr uint32_t kPartSwitchClassHash = kEngineObjectHandleClassHash;

// What a part switch reaches: the items of the engine object.
using PartSwitchItems = LayeredElements;

namespace part_switch {
// Switch byte 0 (first) or 1 (second) := value on the items carrying the
// category (0 to 63; outside it an argument error and nothing changes). A
// null item list changes nothing.
inline void SetFirstSwitch(PartSwitchItems* items, int32_t category, uint8_t value) {
  SetSwitchForLayer(items, category, 0, value);
}
inline void SetSecondSwitch(PartSwitchItems* items, int32_t category, uint8_t value) {
  SetSwitchForLayer(items, category, 1, value);
}
}  // namespace part_switch

// The class as the library registered it (kept weakly until the library's
// shutdown), null before or after.
engine::ScriptClass* PartSwitchClass();
// A new part switch object over the items (held weakly: once the items are
// gone the object reaches nothing). False, `out` null, while the class is
// not built.
bool NewPartSwitchObject(PartSwitchItems* items, engine::ScriptRef* out);

}  // namespace script
