#pragma once
// Script promises of the VM stand-in: a native promise that settles once
// (resolved with a ScriptValue or rejected with a code and message), held
// through counted entries of the VM handle table (VmTableRef), and the
// script object that stands for it. Script thread only.
#include <cstdint>
#include <string_view>

#include "platform/scriptvm/vm_handle.h"
#include "engine/script/values/script_object.h"
#include "engine/script/values/script_value.h"

namespace engine {

using VmTableRef = VmHandle;

class Promise {
 public:
  enum State : int32_t { Pending = 0, Resolved = 1, Rejected = 2 };

  // A new pending promise; the reference holds one count (null when memory
  // runs out).
  static VmTableRef Create();
  static Promise* Of(const VmTableRef& ref);

  int32_t GetState() const { return state_; }
  const ScriptValue& Value() const { return value_; }
  int32_t Code() const { return code_; }
  const EngineString& Message() const { return message_; }
  // Settle only while pending; false otherwise.
  bool Resolve(const ScriptValue& value);
  bool Reject(int32_t code, std::string_view message);
  // The script object that stands for the promise (one per call; each holds
  // the promise). False without a script environment.
  bool GetScriptObject(ScriptRef* out);
  // The promise behind such a script object; null otherwise.
  static Promise* OfObject(ScriptObject* object);

  void AddRef() { ++count_; }
  static void Release(Promise* promise);

 private:
  Promise() = default;
  int32_t count_ = 1;
  int32_t state_ = Pending;
  ScriptValue value_;
  int32_t code_ = 0;
  EngineString message_;
};

}  // namespace engine
