#pragma once
// Named value resolvers: a module that can turn a name met in data into a
// script value (a text, or the object the name stands for) registers its
// resolver under a fixed name at start-up and removes it at shutdown; code
// that meets such a name asks the resolver of that name.
//
// Script thread only.
#include <cstdint>
#include <string_view>

namespace engine {

class ScriptValue;

// Fills `out` for `name`; `kind` is the kind of value asked for.
using ScriptValueResolver = void (*)(ScriptValue* out, std::string_view name, int32_t kind);

// One resolver per name: registering under a taken name replaces the one
// there. False for an empty name or a null resolver (nothing changes).
bool RegisterValueResolver(std::string_view resolverName, ScriptValueResolver resolver);
// Removes the name's resolver when it is `resolver` (a module removes only
// its own); false otherwise.
bool UnregisterValueResolver(std::string_view resolverName, ScriptValueResolver resolver);
// Null when the name has none.
ScriptValueResolver FindValueResolver(std::string_view resolverName);
int32_t ValueResolverCount();

// Asks the named resolver; false, and `out` untouched, when there is none.
bool ResolveNamedValue(std::string_view resolverName, ScriptValue* out, std::string_view name, int32_t kind);

}  // namespace engine
