/*
 * Wraps dlopen, dlsym and dlclose so that each failure leaves a readable text in a thread-local
 * string and each success clears it. Opening a program library checks the bare file name, puts the
 * executable's folder in front and goes through the general open. The pointer handed out is the
 * dlopen handle itself under another type, so nothing is allocated or freed around it.
 */
#include "platform/os/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>

namespace engine::platform {

namespace {
thread_local std::string tLastError;

// Reading dlerror also clears it, so the text is fetched once and kept; the fallback covers a
// failure the loader did not describe.
void SetError(const char* fallback) {
  const char* text = dlerror();
  tLastError = text ? text : fallback;
}

// The C calls stop at the first zero byte, so "a\0b" would silently load or look up "a"; such text
// is refused instead.
bool ToCString(std::string_view text, std::string* out) {
  if (text.find('\0') != std::string_view::npos) return false;
  out->assign(text.data(), text.size());
  return true;
}
}  // namespace

DynamicLibrary* OpenDynamicLibrary(std::string_view path) {
  std::string file;
  if (path.empty()) {
    tLastError = "empty library path";
    return nullptr;
  }
  if (!ToCString(path, &file)) {
    tLastError = "library path contains a zero byte";
    return nullptr;
  }
  // Drops any message left by an earlier loader call, so SetError cannot report a stale one.
  dlerror();
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    SetError("the library could not be loaded");
    return nullptr;
  }
  tLastError.clear();
  return static_cast<DynamicLibrary*>(handle);
}

void* FindLibrarySymbol(DynamicLibrary* library, std::string_view name) {
  std::string symbol;
  if (!library) {
    tLastError = "no library";
    return nullptr;
  }
  if (name.empty() || !ToCString(name, &symbol)) {
    tLastError = "invalid symbol name";
    return nullptr;
  }
  dlerror();
  void* address = dlsym(static_cast<void*>(library), symbol.c_str());
  if (!address) {
    // A symbol may legitimately be null only when dlerror stays quiet.
    SetError("symbol not found");
    return nullptr;
  }
  tLastError.clear();
  return address;
}

bool CloseDynamicLibrary(DynamicLibrary* library) {
  if (!library) {
    tLastError = "no library";
    return false;
  }
  dlerror();
  if (dlclose(static_cast<void*>(library)) != 0) {
    SetError("the library could not be unloaded");
    return false;
  }
  tLastError.clear();
  return true;
}

std::string GetProgramFolder() {
  char path[4096];
  // readlink writes no terminator, so the string below is built from the returned length.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) return std::string();
  std::string folder(path, static_cast<size_t>(length));
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) return std::string();
  // "/opt/game/app" gives "/opt/game", while "/app" keeps its one slash and gives "/".
  folder.resize(slash == 0 ? 1 : slash);
  return folder;
}

DynamicLibrary* OpenProgramLibrary(std::string_view fileName) {
  if (fileName.empty() || fileName == "." || fileName == ".." ||
      fileName.find_first_of("/\\") != std::string_view::npos) {
    tLastError = "a program library is named by its file name alone";
    return nullptr;
  }
  const std::string folder = GetProgramFolder();
  if (folder.empty()) {
    tLastError = "the program's folder is unknown";
    return nullptr;
  }
  std::string path = folder;
  // The folder "/" already ends in a slash. The joined path holds one in any case, which makes
  // dlopen take it as a path and not search for the name.
  if (path.back() != '/') path += '/';
  path.append(fileName.data(), fileName.size());
  return OpenDynamicLibrary(path);
}

const char* GetDynamicLibraryError() { return tLastError.c_str(); }

}  // namespace engine::platform
