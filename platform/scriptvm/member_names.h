#pragma once
// How a name a script writes becomes a member's hash, and how messages name
// classes and members: through the modules' name tables
// (engine/script/script_names.h) first, else by NameHash as always, so both
// the readable name and the hash reach a member.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_class.h"

namespace engine::platform {

// The member hash `name` stands for in the class: the name's row in the
// class's table or, walking up, in a parent's; else NameHash(name). A null
// class is the global scope (its functions).
uint32_t MemberHashOfName(const ScriptClass* scriptClass, std::string_view name);
// The hash the name tables know a class by: its own, or for a class made
// under a readable name ("UiElement") the hash that name stands for.
uint32_t TableHashOf(const ScriptClass* scriptClass);
// The class a global name names by its table row (false for none).
bool ClassHashOfName(std::string_view name, uint32_t* classHash);
// A class's name for messages: its table's, else its own label.
const char* ReadableClassName(const ScriptClass* scriptClass);
// A member's name for messages: its table's (walking up the parents), else
// null.
const char* ReadableMemberName(const ScriptClass* scriptClass, uint32_t memberHash);

}  // namespace engine::platform
