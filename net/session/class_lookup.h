#pragma once
// Script classes by name and type, and the digest of a remote method's
// signature that peers compare to agree on a replicated class's methods.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_class.h"
#include "engine/script/values/script_type.h"
#include "platform/scriptvm/class_layout.h"
#include "platform/scriptvm/script_vm.h"

namespace engine {

// The class of the name: hashed with its terminating zero, each byte a
// signed value; `length` -1 means the text runs to its zero. A null class
// when none has the name.
ClassRef FindScriptClassByName(const ScriptEnvironment* environment, const char* text, int32_t length = -1);

// The object type of the class built under the hash in the global
// environment; an empty type (kind None) when no class has it.
ScriptType MakeClassObjectType(uint32_t classHash);

// The digest of a callable member's signature, continued from *digest:
// its name, then per parameter its name and HashMemberType of it.
void ComputeSignatureDigest(const ScriptClass* context, const MemberInfo& method, uint32_t* digest);
// One step: the member's name; bool, float and string add their type's
// name; an object type adds, recursively, its class's data members that
// carry the replicated-field attribute. A class already on the path adds
// nothing (classes that nest themselves would recurse without end).
void HashMemberType(const ScriptClass* context, std::string_view name, const ScriptType& type, uint32_t* digest,
                    std::vector<const ScriptClass*>* path = nullptr);

// The native object of a live script object; null for an empty reference,
// a destroyed object (even when its native part is still there) and an
// object without a native part.
void* GetNativePayload(const ScriptRef& ref);

// Queues a call of the target's member (by handle) with one object
// argument on the VM's event queue; a destroyed target is queued as none.
// Both objects keep a count until the call has run.
bool QueueMemberCall(ScriptVm* vm, ScriptObject* target, uint32_t memberHandle, ScriptObject* argument);
// The handler of such a call: calls the member when the target is still
// alive, then drops both counts.
void DeferredMemberCall(DeferredCallReader* reader);

}  // namespace engine
