#pragma once
// The named integer class: a text and an int. The loader gives the objects
// their native parts and keeps the class; the members come with the table.
#include <cstdint>

#include "engine/script/values/script_object.h"
#include "engine/string.h"

namespace engine {
class ScriptClass;
}

namespace script {

struct NamedInteger {
  engine::EngineString text;
  int32_t value = -1;
};

void LoadNamedIntegerClass(engine::ScriptClass* namedClass);
void ForgetNamedIntegerClass();

// The native of a live object of the class, else null.
NamedInteger* NamedIntegerOf(engine::ScriptObject* object);

}  // namespace script
