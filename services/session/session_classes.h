#pragma once
// The session module's script classes and their native parts: the value
// classes carry a copy of their record, the service-object classes one
// count of a counted native that keeps a weak reference back to its script
// object (so native code can reach the object without keeping it alive).
#include <atomic>
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/document/member_document.h"
#include "engine/string.h"
#include "engine/script/values/script_object.h"
#include "services/documents/entry_store.h"
#include "services/session/group_session.h"
#include "services/session/session_records.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;
struct ClassHandle;
namespace platform {
class ServiceBackend;
}
// What the objects' native methods and the session flow call; owned elsewhere.
using platform::ServiceBackend;

// Two texts: the first two fields of an entry or detail record, an
// identity, or a pair another module returns. Scripts see it as the
// identifier value: the first text the identifier, the second its display
// form.
using SessionTextPair = StoreKeyPair;

// Native of the A, B and C service-object classes.
struct ServiceObjectNative {
  static ServiceObjectNative* Create();
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // Drops one count; at zero the owner reference goes and the native is freed.
  // Null is ignored.
  static void Release(ServiceObjectNative* native);

  std::atomic<int32_t> count{1};
  WeakRef weakSelf;  // the script object carrying this native
  ServiceBackend* backend = nullptr;
};

// Native of the D service-object class: it owns a B and a C object, which
// share its backend.
struct ServiceObjectDNative {
  static ServiceObjectDNative* Create();
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // At zero: the document, then childB, then childA, then the owner reference.
  static void Release(ServiceObjectDNative* native);
  // Sets the backend here and in both children.
  void SetBackend(ServiceBackend* to);

  std::atomic<int32_t> count{1};
  WeakRef weakSelf;
  ServiceBackend* backend = nullptr;
  ScriptRef childA;  // a ServiceObjectB
  ScriptRef childB;  // a ServiceObjectC
  MemberDocument data = MemberDocument::NewValue();
};

class SessionFlow;  // the flow that owns the state objects

// The state objects of a session flow: the flow stores itself in them.
struct FlowStateObject {
  // Switches the owning flow to `state` (nothing without a flow).
  void SwitchFlow(int32_t state);

  SessionFlow* flow = nullptr;
  bool active = false;
};
struct FlowIdleStateObject : FlowStateObject {};
struct FlowRequestingStateObject : FlowStateObject {};
struct FlowSuspendedStateObject : FlowStateObject {};

// Native of the joined state: a counted state object that owns a service
// object A.
struct FlowJoinedStateNative : FlowStateObject {
  static FlowJoinedStateNative* Create();
  void AddRef() { count.fetch_add(1, std::memory_order_relaxed); }
  // At zero: the child, then the owner reference.
  static void Release(FlowJoinedStateNative* native);

  std::atomic<int32_t> count{1};
  WeakRef weakSelf;
  ScriptRef child;  // a ServiceObjectA
};

inline constexpr uint32_t FlowJoinedStateClassHash = 0x94432595;
inline constexpr uint32_t FlowIdleStateClassHash = 0x67baaa3e;
inline constexpr uint32_t FlowRequestingStateClassHash = 0x2802ff9b;
inline constexpr uint32_t FlowSuspendedStateClassHash = 0xc0b116b6;
inline constexpr uint32_t EntryRecordClassHash = 0x2a2b364d;
inline constexpr uint32_t DetailRecordClassHash = 0x1d8de8fd;
inline constexpr uint32_t ServiceObjectAClassHash = 0xa501a1e8;
inline constexpr uint32_t ServiceObjectDClassHash = 0x7ca0b83a;
inline constexpr uint32_t ServiceObjectCClassHash = 0x79e4f459;
inline constexpr uint32_t ServiceObjectBClassHash = 0xf0ab031c;
inline constexpr uint32_t SessionRequestClassHash = 0xdcf4ab62;
inline constexpr uint32_t StringPairValueClassHash = 0x02b3aa1b;
inline constexpr uint32_t IdValueClassHash = StringPairValueClassHash;
// The global function answering an identifier value's text.
inline constexpr uint32_t IdValueTextFunctionHash = 0xb91dad1a;

// The identifier value class's members (display text, equality, validity).
struct ScriptBindingTable* IdValueBindingTable();
// The class's bit-stream form as the serializer of its values, and the
// binder of its global text function (this one only with an environment);
// the unregistration removes both.
void RegisterIdValueServices(ScriptEnvironment* environment);
void UnregisterIdValueServices(ScriptEnvironment* environment);

// Registers every class's definition with the environment; nothing without one.
void RegisterSessionClasses(ScriptEnvironment* environment);
// Unregisters them and releases their handles; without an environment
// nothing happens and the handles stay set.
void ReleaseSessionClasses(ScriptEnvironment* environment);
// Runs the definition of class `classHash` on a class the environment built
// (what the registered handler does); false for a hash not of this module.
bool DefineSessionClass(uint32_t classHash, ScriptClass* scriptClass);
// The handle of a class of this module; null for another hash.
ClassHandle* SessionClassHandle(uint32_t classHash);

// New objects holding a copy of the value: *out is cleared first and stays
// empty when the class is not defined or no object was made.
bool BoxEntryRecord(ScriptRef* out, const EntryRecord& record);
bool BoxDetailRecord(ScriptRef* out, const DetailRecord& record);
bool BoxSessionRequest(ScriptRef* out, const SessionRequest& request);
bool NewStringPairValue(ScriptRef* out, const SessionTextPair& pair);
// Queues a call of `member` on `target` with a text-pair object (made when
// the call runs) and a bool on the script VM's event queue. A target that is
// gone or destroyed by then gets no call; the pair is released either way.
bool PostStringPairEvent(ScriptObject* target, uint32_t member, const SessionTextPair& pair, bool flag);
// How a queued event carries a text pair: copied in, a new StringPairValue
// when it runs, freed either way.
const struct ScriptEventRecordOps& StringPairEventOps();
// A new object of a service-object class (A, B or C) or a flow-state class
// with its default native.
bool NewServiceObject(ScriptRef* out, uint32_t classHash);

// The record behind an object of the class; null for an empty reference, a
// destroyed object, an object without a part or of another class.
EntryRecord* EntryRecordOf(const ScriptRef& object);
DetailRecord* DetailRecordOf(const ScriptRef& object);
SessionRequest* SessionRequestOf(const ScriptRef& object);
SessionTextPair* StringPairOf(const ScriptRef& object);
ServiceObjectNative* ServiceObjectOf(const ScriptRef& object);
ServiceObjectDNative* ServiceObjectDOf(const ScriptRef& object);
FlowJoinedStateNative* FlowJoinedStateOf(const ScriptRef& object);
// The state object of any of the four flow-state classes.
FlowStateObject* FlowStateOf(const ScriptRef& object);

}  // namespace engine
