#pragma once
// Dynamic libraries: load, look up symbols, unload. Every failing call leaves
// a text saying why, per thread, in GetDynamicLibraryError.
#include <string_view>

namespace engine::platform {

struct DynamicLibrary;  // opaque

// Null on failure (missing file, unresolved symbols, empty path).
DynamicLibrary* OpenDynamicLibrary(std::string_view path);
// Null when the library has no such symbol.
void* FindLibrarySymbol(DynamicLibrary* library, std::string_view name);
// False when the library is null or the system refuses; the handle is gone
// either way.
bool CloseDynamicLibrary(DynamicLibrary* library);
// The calling thread's last failure text; empty after a success.
const char* GetDynamicLibraryError();

}  // namespace engine::platform
