#pragma once
// Named values handed from scripts to the value report service: one value,
// or the entries of a script map submitted together. Only int, float and
// string values can be reported; any other value is a script error naming
// it, and then nothing is delivered. The check forms run the same checks
// and deliver nothing.
#include <string_view>

#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine::platform {
class ScriptVm;
}

namespace script {

// The texts of the unsupported-value error.
inline constexpr const char* kUnsupportedValueMessage = "A value of this type cannot be reported: {} ({})";
inline constexpr std::string_view kUnsupportedValueError = "Only int, float and string values can be reported.";

// By the value's tag: int (sign-extended to 64 bits), float or string.
void SetReportValue(engine::platform::ScriptVm* vm, std::string_view name, const engine::ScriptValue& value);
// Every map entry in iteration order, submitted as one array; nothing at the
// first unsupported entry. A null or dead map submits nothing.
void SetReportValues(engine::platform::ScriptVm* vm, const engine::ScriptRef& map);
void CheckEventValue(engine::platform::ScriptVm* vm, std::string_view name, const engine::ScriptValue& value);
void CheckEventValues(engine::platform::ScriptVm* vm, const engine::ScriptRef& map);

}  // namespace script
