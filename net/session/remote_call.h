#pragma once
// One remote call in flight: the root it starts from (a class or a counted
// composite descriptor), the path from that root to the method (the last
// step names the method member) and the argument values in declaration
// order. The sender builds it from a script call's arguments; the receiver
// fills it from the call record it reads and runs it against its object.
#include <vector>

#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"
#include "net/session/class_or_object_ref.h"
#include "net/session/field_path.h"

namespace engine {

struct RemoteCall {
  ClassOrObjectRef target;
  FieldPath path;
  std::vector<ScriptValue> arguments;

  RemoteCall() = default;
  // Takes over the target (the source reference is left empty) and the
  // path (the source path's count becomes 0), and copies every value of
  // the script array `scriptArguments` (none when it is no live array).
  RemoteCall(ClassOrObjectRef* target, FieldPath* path, const ScriptRef& scriptArguments);

  // The same as a builder over a call record that may be reused.
  static void FromScriptArguments(RemoteCall* out, ClassOrObjectRef target, const FieldPath& path,
                                  const ScriptRef& scriptArguments);
  // From a script call value (a member reference formed with its
  // arguments): the target's class, the member's step and the values; false
  // (out untouched) for anything but a call on a live target whose class
  // has that member.
  static bool FromScriptCall(RemoteCall* out, const ScriptRef& call);
};

// The member of the object's class with the given name hash, or -1.
int32_t FindMemberByHash(ScriptObject* object, uint32_t hash);

// The session code's name for the same record.
using RpcCall = RemoteCall;

// A call as log lines name it: the name of its class and the dotted text
// of its path.
struct RemoteCallDescription {
  EngineString className;
  EngineString pathText;
};
RemoteCallDescription DescribeRemoteCall(const RemoteCall& call);

}  // namespace engine
