#pragma once
// Remote methods of replicated script objects that travel as entity events
// of the object's entity: the event kind is the method's index in the
// class's remote methods, the payload an 8-bit argument count and the
// typed arguments. The receiver checks kind, count and argument types
// before anything runs, and reads but does not run a method whose flag bit
// is set in the class entry.
#include <cstdint>
#include <vector>

#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_value.h"
#include "net/replication/entity_replicator.h"
#include "net/session/class_schema.h"
#include "net/session/field_path.h"
#include "net/session/peer_ref.h"

namespace engine {

// The entity a call is sent from or received for.
struct MethodEventContext {
  ScriptRef object;
  EntityHandle entity = 0;
  const NetClassEntry* entry = nullptr;
  EntityReplicator* replicator = nullptr;
  // The serializer of the entity (a ScriptObjectSerializer): arguments
  // that name replicated objects travel as its entity handles.
  void* codecOwner = nullptr;
};

// A called member: the object it belongs to and its member index there.
struct MethodReference {
  ScriptObject* target = nullptr;
  uint32_t memberIndex = 0;
};

// The native part that some of the network module's script objects carry:
// a weak reference to an object, a pointer, a second weak reference and a
// value, all empty until Init.
struct NativeBinding {
  WeakRef object;
  int32_t value = 0;
  void* pointer = nullptr;
  WeakRef second;
  // Points the record at `target` (its weak block, in `targetSlot`, made
  // when it has none; the record's old reference released), keeps the
  // pointer and the value, and takes a counted copy of `moved`, whose own
  // reference is then released and cleared.
  void Init(void* target, WeakRefBlock** targetSlot, void* newPointer, WeakRef* moved, int32_t newValue);
};

// The path of the method from the entity's object: the first of the
// entry's object paths that leads to the target, then the member step.
bool FindMethodPath(const MethodEventContext& context, const MethodReference& method, FieldPath* out);
// Writes the call into the replicator's event writers and commits it.
// False when nothing was raised (no object, no path, no such remote method)
// or an argument failed to write (the event still goes, as written).
bool SendMethodEvent(const MethodEventContext& context, const MethodReference& method,
                     const std::vector<ScriptValue>& arguments);
// The same for a method named by its event kind.
bool SendMethodEventOfKind(const MethodEventContext& context, int32_t kind, const std::vector<ScriptValue>& arguments);
// Reads and runs one received call. True without reading for an object
// that is gone; false for a kind past the remote methods, a count or an
// argument that does not fit the method (logged), or a call that fails.
bool ReceiveMethodEvent(const MethodEventContext& context, PeerRef sender, BitReader* reader, int32_t kind);

}  // namespace engine
