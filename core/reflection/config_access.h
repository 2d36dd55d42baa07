#pragma once
// Configuration values by type: giving a settings value to a variable only
// when the variable's class takes values of that type, and writing single
// values under a dotted name into a document the way variables write
// themselves into the settings document.
#include <cstdint>
#include <string_view>

#include "engine/document/member_document.h"

namespace engine {

class ConfigVariable;

// Reads `value` into the variable when the variable accepts it (its class's
// value type matches); otherwise the variable's Read is not called. True
// when the value was taken.
bool AssignConfigValue(ConfigVariable* variable, const MemberDocument* value);

// Store `value` under the dotted `name` in `document` (null: the settings
// document, under the settings lock), creating the objects on the way, as
// a number or a bool. False when the name does not resolve (empty or
// malformed, or a step holds something other than an object); nothing is
// stored then.
bool WriteIntToDocument(MemberDocument* document, std::string_view name, int32_t value);
bool WriteBoolToDocument(MemberDocument* document, std::string_view name, bool value);

}  // namespace engine
