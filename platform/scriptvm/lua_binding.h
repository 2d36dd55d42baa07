#pragma once
// How scripts see what native code bound in the VM.
//
// Names: a global name a script has not set itself names the VM's class
// of that name (built by the process-wide environment when it has class
// loaders for it) or the global function of that NameHash. An integer
// global key names the class of that hash (`_G[0x7c63b964]`): one
// registered by hash alone is built by the environment from the hash,
// labelled "#7c63b964" (object types carry a class's hash, not its
// label's). A key on an object or a
// class names the member of the key's NameHash, worked out once per class
// and kept; an integer key is taken as the name hash itself, for members
// known only by their hash (`obj[0x8999de15](obj)`, `_G[0xfcb72649](...)`).
//
//   local agent = NavAgent.new()        -- an object of a native class
//   agent.speed = 2.5                   -- a property setter
//   agent:Play("walk")                  -- a method, through its thunk
//   local path = FindPath(from, to)     -- a global function
//
// A method call runs the member's signature checker once per kind of call
// (the argument kinds as a call site would type them; an integer where the
// member takes a float is passed as a float and the other way), then its
// thunk. A refused call or a thunk's report raises a Lua error naming the
// class, the member and the argument; the report is recorded as for any
// call site.
//
// Objects are userdata holding one count of the VM's object (the same
// object is the same userdata while Lua holds it; `__gc` gives the count
// back). Values: nil, booleans, integers (32-bit), floats, strings, objects
// and pointers convert both ways; a vector object becomes a table {x, y, z}
// (or {x, y}) and such a table becomes a vector object where native code
// takes one; arrays and maps index from Lua (`#a`, `a[1]`, `m.key`).
//
// Scripts implement declared members: a function of the member's name on
// a native class's table (`function NavAgent:OnArrive(x) end`, for every
// object of the class), on a class derived from it (`local Walker =
// derive(NavAgent)`; `Walker.new(...)` makes a native object that uses the
// Lua class's functions and calls `init` when there is one), on one object
// (`agent.OnArrive = f`) or, for the global scope's members, as a global
// function. Native code calls them as always (CallMember, DeferredCall).
// Fields a script sets on an object live with the object: an object that
// holds itself through its own fields lives until the VM goes.
//
// References: `ref(obj, "Member", ...)` is the VM's call reference to the
// object's member with the values after the name (a member reference when
// there are none), the `ref` value members such as a connection's remote
// call take: `connection[0x8e9eb028](connection, ref(greeting, "Greet", 7))`.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine::platform {

// Reaches the value classes (vectors, arrays and maps) for scripts; the
// module that defines them installs it. Indices are 0-based here.
struct ScriptContainerAccess {
  // The classes of boxed 3-float and 2-float vectors (null: none).
  ScriptClass* (*vectorClass)() = nullptr;
  ScriptClass* (*vector2Class)() = nullptr;
  // The array behind an object: its element count, -1 for anything else.
  int32_t (*arrayCount)(ScriptObject* object) = nullptr;
  // The element (null past the end).
  const ScriptValue* (*arrayAt)(ScriptObject* object, int32_t index) = nullptr;
  // Stores an element; index == count appends. False when refused.
  bool (*arraySet)(ScriptObject* object, int32_t index, const ScriptValue& value) = nullptr;
  // True for a map object.
  bool (*isMap)(ScriptObject* object) = nullptr;
  // The item under the key (null for none).
  const ScriptValue* (*mapFind)(ScriptObject* object, std::string_view key) = nullptr;
  bool (*mapSet)(ScriptObject* object, std::string_view key, const ScriptValue& value) = nullptr;
};

// Installs the access (null removes it); returns the one installed before.
const ScriptContainerAccess* SetScriptContainerAccess(const ScriptContainerAccess* access);
const ScriptContainerAccess* GetScriptContainerAccess();

}  // namespace engine::platform
