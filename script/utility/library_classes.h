#pragma once
// The library's 21 script classes as one table: for each class its hash,
// the loader that gives its objects their native part and keeps the class
// weakly, its binding table, its bind hook and whether the class is
// finalized. The handler a unit registers for class i is
// LibraryClassHandlerOf(i); it runs the loader, installs the bind hook,
// applies the table and finalizes classes 1 and 13. Removal is one call per
// class, from the global environment or from a given one.
//
// Creation functions make objects of these classes for native code; before
// a class is built (or after its removal) they pass a null class to the VM
// and their out reference stays null.
#include <cstdint>

#include "engine/script/script_environment.h"
#include "engine/script/values/script_object.h"

namespace engine {
class ScriptClass;
struct ScriptBindingTable;
}  // namespace engine

namespace script {

enum class LibraryBindHook : uint8_t {
  Touch = 0,              // a count taken and dropped
  SelfReference = 1,      // the native keeps a weak reference to its object
  MeshSelfReference = 2,  // the mesh's selfObject points at its object
};

struct LibraryClassRow {
  uint32_t hash;
  const char* name;
  LibraryBindHook hook;
  bool finalize;
};

inline constexpr int32_t kLibraryClassCount = 21;
// In class order; the index is the class's number.
extern const LibraryClassRow kLibraryClasses[kLibraryClassCount];

enum LibraryClassIndex : int32_t {
  kNamedIntegerClass = 0,
  kStepSequenceClass = 1,
  kSequenceStepClass = 2,
  kViewChangeStepClass = 3,
  kPlainStepClass = 4,
  kContextCaptureStepClass = 5,
  kContextPairStepClass = 6,
  kTextContainsStepClass = 7,
  kTextEqualsStepClass = 8,
  kPlainFrameStepClass = 9,
  kNamedLocatorClass = 10,
  kTimePointClass = 11,
  kNamedStopwatchClass = 12,
  kPresenceWatcherClass = 13,
  kDurationClass = 14,
  kEngineObjectHandleClass = 15,
  kHitRecordClass = 16,
  kLayerSetClass = 17,
  kQueryFilterClass = 18,
  kMeshEdgeHitClass = 19,
  kEditableMeshClass = 20,
};

// -1 for a hash that names no class of the library.
int32_t LibraryClassIndexOf(uint32_t hash);
// The class's binding table (null for the classes whose table is empty or
// not bound here); built on the first call, the same table afterwards.
engine::ScriptBindingTable* LibraryClassTable(int32_t index);
// The handler registered under the class's hash.
engine::ScriptEnvironmentHandler LibraryClassHandlerOf(int32_t index);
// The class setup the handler runs (a null class does nothing).
void SetUpLibraryClass(int32_t index, engine::ScriptClass* scriptClass);
// Registers the handler with the environment (nothing without one).
void RegisterLibraryClass(engine::ScriptEnvironment* environment, int32_t index);
// Removes the class from the global environment (nothing without one: the
// class stays remembered) and forgets it.
void UnregisterLibraryClass(int32_t index);
void UnregisterLibraryClassFrom(engine::ScriptEnvironment* environment, int32_t index);
// The class as built, or null.
engine::ScriptClass* LibraryClass(int32_t index);

// Default objects of a class of the table (null out when not built).
void NewScriptObjectOfClass(int32_t index, engine::ScriptRef* out);
void NewScriptLayerSet(engine::ScriptRef* out);
void NewScriptQueryFilter(engine::ScriptRef* out);
void NewScriptMeshEdgeHit(engine::ScriptRef* out);
void NewScriptEditableMesh(engine::ScriptRef* out);

// The instance pool of the QueryFilter class: `count` instances of the
// class's instance size, named after the class; nothing without the class.
void AttachQueryFilterPool(int32_t count);
void DetachQueryFilterPool();
inline constexpr int32_t kQueryFilterPoolSize = 1000;

}  // namespace script
