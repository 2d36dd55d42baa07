#pragma once
// The service client's 25 script classes: the 24 record classes and the
// client class, in the order the module registers them, with each class's
// handle (a weak reference to its ScriptClass, set when the environment
// defines the class) and its place in the module's shutdown.
#include <cstdint>

namespace engine {

class ScriptClass;
class ScriptEnvironment;
struct ClassHandle;
class ServiceClient;
class ServiceRecord;
class ScriptRef;
class ScriptObject;
class ClassRef;
namespace platform {
class ScriptVm;
class ScriptObjectAllocator;
}  // namespace platform
using platform::ScriptObjectAllocator;
using platform::ScriptVm;

inline constexpr int32_t ServiceClassCount = 25;
inline constexpr uint32_t ServiceClientClassHash = 0x4f411a23;

struct ServiceClassRow {
  uint32_t nameHash;
  const char* name;
  int32_t shutdownPosition;  // 1 goes first
  bool finalize;             // the class is finalized once defined
};

// The rows in registration order.
const ServiceClassRow* ServiceClassRows();
// The handle of the row at `index` (0..24); null outside.
ClassHandle* ServiceClassHandle(int32_t index);

// Runs the definition of the row at `index` on a class the environment
// built: the class's handle is pointed at it, its native part described and,
// for the rows that say so, the class finalized.
void DefineServiceClass(int32_t index, ScriptClass* scriptClass);

// Registers every class's definition with the environment, in row order.
void RegisterServiceClasses(ScriptEnvironment* environment);
// Unregisters them and releases their handles in shutdown order; nothing at
// all without an environment.
void UnregisterServiceClasses(ScriptEnvironment* environment);
// One class's unregistration: from the global environment (nothing at all,
// the handle kept, while there is none), or from the given one (its handle
// released whatever the environment).
void UnregisterServiceClass(int32_t index);
void UnregisterServiceClassFrom(ScriptEnvironment* environment, int32_t index);

// A new object of the record class `classHash` holding a copy of `record`
// into *out; null when the class was not defined (or is not one of ours),
// the record is of another class, or nothing could be made.
bool NewRecordObject(ScriptRef* out, uint32_t classHash, const ServiceRecord& record);
// The same in a given class (one the record's class definition defined, say
// in a second environment): *out cleared first, then an object of
// `scriptClass` holding a copy of `record`; null for a null class or
// without a script environment.
bool NewRecordObjectOfClass(ScriptRef* out, const ClassRef& scriptClass, const ServiceRecord& record);
// The form with the VM and its allocator given: what the VM's
// CreateObjectWith answers, *out left as the VM left it.
bool CreateRecordObject(ScriptVm* vm, ScriptObjectAllocator* allocator, const ClassRef& scriptClass,
                        const ServiceRecord& record, ScriptRef* out);
// The record behind an object of a record class; null otherwise.
ServiceRecord* RecordOf(ScriptObject* object);
// The class handle of a record class hash; null for none.
ClassHandle* RecordClassHandle(uint32_t classHash);
// Whether the class is one of the defined record classes (the module's and
// the request subsystem's): objects of it carry a record.
bool IsRecordClass(const ScriptClass* scriptClass);

// The request subsystem's record classes (their module registers them):
// rows, definitions, registration with the environment and its reverse
// (handles released too).
inline constexpr int32_t RequestRecordClassCount = 10;
const ServiceClassRow* RequestRecordClassRows();
void DefineRequestRecordClass(int32_t index, ScriptClass* scriptClass);
void RegisterRequestRecordClasses(ScriptEnvironment* environment);
void UnregisterRequestRecordClasses(ScriptEnvironment* environment);

// The client behind a script object of the client class; null when there is
// none (a failed allocation leaves the object without a client).
ServiceClient* ServiceClientOf(ScriptObject* object);

}  // namespace engine
