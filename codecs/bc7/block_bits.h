#pragma once
// What the per-variant block services (block_services.inc) call outside
// their variant.
#include <cstdint>

namespace engine {

// A value that does not fit its bit field would corrupt the neighbouring
// fields of a block: print what was asked and stop the process.
[[noreturn]] void ReportBlockBitsOutOfRange(int width, int32_t value);

// An internal consistency check of the BC7 encoder failed (a mode, width or
// value no caller passes): print it and stop the process.
[[noreturn]] void ReportBc7InternalError(const char* what);
// The same for the BC6H encoder.
[[noreturn]] void ReportBc6hInternalError(const char* what);

}  // namespace engine
