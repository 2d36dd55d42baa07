#pragma once
// Process-wide sentinels: four 32-bit values defined once for the whole
// program. Modules keep their own copies of two to four of them, made by
// their start-up runs (one load and one store each); most copies are never
// read, so the copies are plain records of their modules.
#include <cstdint>

namespace engine {

struct ProcessSentinels {
  // The value a log site's message id is compared against before use.
  int32_t invalidLogMessageId;
  // A second value that modules copy; nothing reads a copy.
  int32_t secondValue;
  // The value script member-handle slots are reset to and compared against.
  int32_t invalidScriptHandle;
  // A handle value compared against before a handle is released.
  int32_t invalidResourceHandle;
};

// The single process-wide values (constant-initialised, so they hold their
// values before any start-up run copies them).
extern const ProcessSentinels g_processSentinels;

// A module's copies, in the order in which the modules copy them.
struct ModuleSentinelCopies {
  int32_t invalidLogMessageId = 0;
  int32_t secondValue = 0;
  int32_t invalidScriptHandle = 0;
  int32_t invalidResourceHandle = 0;
};

}  // namespace engine
