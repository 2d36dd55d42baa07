#pragma once
// The script classes and global functions of the online-service script
// layer: sixteen classes (ServiceListener, CounterService, TupleCounter,
// GeneratedIdentifier, SharedByteBuffer, TupleCounterTable and ten record
// classes whose fields are properties) and four global functions, each
// registered with the script environment under its name hash and defined
// when a script declares it. Script thread only.
#include <cstdint>

#include "engine/string.h"

namespace engine {

class ScriptClass;
class ScriptEnvironment;
struct ScriptBindingTable;
struct ClassHandle;

inline constexpr uint32_t GeneratedIdentifierClassHash = 0x3f494161;
inline constexpr uint32_t Sha1TextFunctionHash = 0xc79ead3f;

// The twenty registrations in their order (binders of the four functions,
// handlers of the sixteen classes). Nothing without an environment.
void RegisterScriptTypes(ScriptEnvironment* environment);
// The registrations at positions first .. first + count - 1 of that order
// (clamped to it); nothing without an environment.
void RegisterScriptTypeRows(ScriptEnvironment* environment, int32_t first, int32_t count);
// Each class's handler unregistered and its handle released, in shutdown
// order, then the four binders; nothing at all without an environment.
void UnregisterScriptTypeClasses(ScriptEnvironment* environment);

// The name hashes in registration order (20) and the classes' shutdown
// order (16).
inline constexpr int32_t ScriptTypeRegistrationCount = 20;
inline constexpr int32_t ScriptTypeClassCount = 16;
const uint32_t* ScriptTypeRegistrationOrder();
const uint32_t* ScriptTypeShutdownOrder();
// Runs the definition of one of the sixteen classes on a class the
// environment built (what its handler does); false for another hash.
bool DefineScriptTypeClass(uint32_t classHash, ScriptClass* scriptClass);
// The handle of one of the sixteen classes; null for another hash.
ClassHandle* ScriptTypeClassHandle(uint32_t classHash);

// The listener class's table: its method and the two members scripts
// implement (their slots hold the invalid handle until bound).
ScriptBindingTable* ServiceListenerBindingTable();

// A generated identifier: sixteen fresh random bytes as text, and when it
// was made (wall-clock milliseconds).
struct GeneratedIdentifier {
  GeneratedIdentifier();
  EngineString idText;
  int64_t creationTime = 0;
};

}  // namespace engine
