#pragma once
// The argument errors of the library's query functions: each failure logs
// its own level-5 message and raises a script error with the shared
// argument-error text.
#include <string_view>

namespace script {

inline constexpr std::string_view kArgumentErrorText = "Invalid argument.";

// Logs `message` at level 5 (with `detail` when not empty) and raises the
// shared argument error on the process-wide VM.
void RaiseArgumentError(std::string_view message, std::string_view detail = {});
// The same with a number as the detail.
void RaiseArgumentErrorNumber(std::string_view message, double value);

}  // namespace script
