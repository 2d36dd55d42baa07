#pragma once
// EngineArrays of EngineString as the start-up keeps them (command-line
// arguments, the arguments of ApplicationInfo). The strings are constructed
// and destroyed here; the array only moves their bytes.
#include <cstdint>
#include <string_view>

#include "engine/array.h"
#include "engine/string.h"

namespace engine {

constexpr uint32_t StringItemWord = ElementWordOf<EngineString>();

// Appends a copy of `text`; false when memory runs out.
bool AppendStringItem(EngineArray& array, std::string_view text);
// Makes `to` a copy of `from` (`to` is emptied first); false, with `to`
// empty, when memory runs out.
bool CopyStringItems(EngineArray& to, const EngineArray& from);
// Destroys the strings and frees the storage.
void FreeStringItems(EngineArray& array);
inline const EngineString& StringItemAt(const EngineArray& array, int32_t index) {
  return ArrayAt<EngineString>(array, index);
}

}  // namespace engine
