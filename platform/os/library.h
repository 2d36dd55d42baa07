#pragma once
// Dynamic libraries: load, look up symbols, unload. Every failing call leaves
// a text saying why, per thread, in GetDynamicLibraryError.
#include <string>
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
// The folder of the running program's executable, without a trailing '/';
// empty when it cannot be read.
std::string GetProgramFolder();
// A library of the program's own folder, named by its file name alone: a
// name that is empty, "." or "..", or holds a path separator is refused
// (null), so neither the working folder nor the search path can supply it.
DynamicLibrary* OpenProgramLibrary(std::string_view fileName);

// The calling thread's last failure text; empty after a success.
const char* GetDynamicLibraryError();

}  // namespace engine::platform
