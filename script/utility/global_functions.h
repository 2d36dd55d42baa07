#pragma once
// The library's 46 global utility functions: frame and clock values, date
// and time texts, the working directory, the main window's rectangle,
// localized texts, the text sink, value reports, template objects, screen
// picking, frame flags and functions that check their arguments and do
// nothing. Each is bound twice under its name hash with the same
// behaviour: as an environment handler that binds it into the global scope,
// and as the binding thunk with its signature checker.
#include <cstdint>
#include <ctime>
#include <string_view>

#include "engine/string.h"
#include "platform/scriptvm/script_vm.h"

namespace script {

struct GlobalUtilityFunction {
  uint32_t hash;
  const char* name;
  int32_t arity;
  engine::ScriptMethodThunk thunk;
  engine::ScriptSignatureChecker checker;
};
inline constexpr int32_t kGlobalUtilityFunctionCount = 46;
// In registration order.
const GlobalUtilityFunction* GlobalUtilityFunctions();

// Registers the 46 binders with the process-wide environment, in order
// (false without an environment), and starts following the world name.
bool RegisterGlobalUtilityFunctions();
// Removes the binders and stops following the world name.
void UnregisterGlobalUtilityFunctions();
// The library's text sink.
uint32_t CreateLibraryTextSink(const char* name);

// The local time zone's offset from UTC at `t`, in seconds, positive east.
int32_t UtcOffsetSeconds(std::time_t t);
// The fixed texts.
inline constexpr const char* kFixedText = "script utility";
inline constexpr const char* kWorldFrameFormat = "world %s frame %u";
inline constexpr const char* kDateTimeFormat = "%04d-%02d-%02d %02d:%02d:%02d";
inline constexpr const char* kTimingMarkMessage = "Timing mark at {} (+{} s) in {}: {}";
// Timing marks count their seconds from the first mark since the start (or
// since this reset, which lets a repeated run begin again).
void ResetTimingMarkOrigin();
// The calendar time as text into a buffer of `size` characters.
void FormatCalendarTime(int64_t seconds, char* buffer, size_t size);
// The name of the world being loaded, as the world loader announced it.
const engine::EngineString& CurrentWorldName();

}  // namespace script
