#pragma once
// Objects made by type name: a module that can build objects of a named
// type registers a factory under the name; CreateNamedObject finds it and
// asks it for an object, whose script object it answers.
//
// Registration and creation run on the driving thread.
#include <cstdint>
#include <string_view>

#include "engine/math.h"
#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {

struct NamedObjectParams {
  EngineString category;
  EngineString source;
  Matrix4 placement = Matrix4::Identity();
  EngineString name;  // the new object's instance name
  uint64_t valueA = 0;
  uint64_t valueB = 0;
  int32_t slot = -1;
};

// Fills `out` with the new object's script object (one count); false when
// no object was made.
using NamedObjectFactory = bool (*)(std::string_view typeName, const NamedObjectParams& params, ScriptRef* out);

// A name registered already keeps its first factory (false).
bool RegisterNamedObjectFactory(std::string_view typeName, NamedObjectFactory factory);
void UnregisterNamedObjectFactory(std::string_view typeName);
// The script object of a new object of the type; null when no factory has
// the name or it made nothing.
ScriptRef CreateNamedObject(std::string_view typeName, const NamedObjectParams& params);

}  // namespace engine
