#pragma once
// Looking up a named member of a script object and reaching the native part
// of the object that member holds: the member is a property of the object's
// class named by the text, read through the VM. Each miss is logged once at
// level 5 and answers null. The two forms differ only in where the object
// reference is found.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_object.h"

namespace engine {

struct ObjectHolder;

// The object itself.
void* LookupMemberNativeA(const ScriptRef& object, std::string_view name, int32_t extra);
// The object an object-holder value keeps.
void* LookupMemberNativeB(const ObjectHolder* holder, std::string_view name, int32_t extra);

}  // namespace engine
