#pragma once
// Member references: the "ref" values of scripts, an object bound to one
// of its members, that native code keeps and calls later (field listeners,
// remote calls). A reference is an object of the VM's member-reference
// class holding a count of its target. Its parameter count comes from the
// target class's declared member of that name (0 when none is declared).
// A call reference also carries the argument values the script formed it
// with, for code that makes the call later or elsewhere (remote calls).
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/hash.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_type.h"
#include "engine/script/values/script_value.h"

namespace engine::platform {

class ScriptVm;

// The VM's member-reference class; call sites type a reference as an object
// of it.
inline constexpr char kMemberRefClassName[] = "MemberRef";
// The VM's own test of its reference type.
inline bool IsRefType(const ScriptType& type) { return type.IsClass(NameHash(kMemberRefClassName)); }

struct MemberRefData {
  ScriptRef target;
  uint32_t memberHash = 0;  // NameHash of the member's name
  int32_t parameterCount = 0;
  std::vector<ScriptValue> arguments;  // a call reference's values, in order
};

class MemberRef {
 public:
  // A new reference into *out; false (out empty) for a null or destroyed
  // target or a VM that could not make the object. parameterCount >= 0
  // overrides the declared count.
  static bool Create(ScriptVm* vm, ScriptObject* target, std::string_view memberName, ScriptRef* out,
                     int32_t parameterCount = -1);
  // A call reference: the same, with the argument values it carries.
  static bool CreateCall(ScriptVm* vm, ScriptObject* target, std::string_view memberName,
                         std::vector<ScriptValue> arguments, ScriptRef* out);
  // The data of a live member reference, or null.
  static MemberRefData* DataOf(const ScriptRef& ref);
  // -1 for anything that is not a live member reference.
  static int32_t GetParameterCount(const ScriptRef& ref);
  // The bound object (no count added), or null.
  static ScriptObject* GetTarget(const ScriptRef& ref);
  // Calls the member on its target; false when nothing ran.
  static bool Invoke(const ScriptRef& ref, int32_t argc, ScriptValue* argv, ScriptValue* result);
};

}  // namespace engine::platform

namespace engine {
using platform::MemberRef;
}  // namespace engine
