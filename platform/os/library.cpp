#include "platform/os/library.h"

#include <dlfcn.h>

#include <string>

namespace engine::platform {

namespace {
thread_local std::string tLastError;

void SetError(const char* fallback) {
  const char* text = dlerror();
  tLastError = text ? text : fallback;
}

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

const char* GetDynamicLibraryError() { return tLastError.c_str(); }

}  // namespace engine::platform
