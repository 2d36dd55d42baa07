#pragma once
// Objects a peer announces, made here: a script object of the named class,
// created plainly or, for classes derived from the reference-only base, as
// a named object of the type the class's type attribute names (its
// instance name counting up); then its replica member's replica is bound
// to it under the object's id.
#include <cstdint>
#include <string_view>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"
#include "net/session/peer_ref.h"

namespace engine {

class ReplicaObject;

// The class attribute naming the object type of a reference-only class.
inline constexpr std::string_view kNetObjectTypeAttribute = "NetObjectType";

// The script object alone (plain or named); false when none was made.
bool CreateReceivedScriptObject(const ClassRef& scriptClass, ScriptRef* out);

// Consumes the class and owner references. False (logged) without a
// descriptor for the class, without a type name or named object, or when
// the replica member does not read; the object made stays in `object`.
bool CreateReceivedObject(ClassRef scriptClass, int32_t id, PeerRef creator, ScriptRef* object, WeakRef owner,
                          ReplicaObject** replica);

// The same with the class's descriptor found already (null: refused).
struct NetClassEntry;
bool CreateReceivedObjectWith(const NetClassEntry* descriptor, const ClassRef& scriptClass, int32_t id, PeerRef creator,
                              ScriptRef* object, const WeakRef& owner, ReplicaObject** replica);

// The counter of named creations (their instance names carry it).
uint32_t ReceivedObjectCounter();

}  // namespace engine
