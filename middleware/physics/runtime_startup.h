#pragma once
// The start-up state of the physics and navigation runtime: its class
// descriptors and class-information records, the enumeration references of
// its writable member lists, its thread slots, registration nodes, named
// function entries, static objects, lock and constants. One globals run
// (engine::BuildMiddlewareGlobals) executes the runtime's start-up steps in the
// order of its generated step table, before the program entry.
#include <cstddef>
#include <cstdint>

#include "core/globals/startup_globals.h"
#include "engine/sync.h"
#include "middleware/physics/class_table.h"
#include "platform/physics/middleware_runtime.h"

namespace engine::middleware {

// Zero-filled until their step runs.
extern constinit phx::MiddlewareClassDescriptor ClassDescriptors[ClassDescriptorCount];
extern constinit phx::MiddlewareClassInfo ClassInfos[ClassRecordCount];

inline constexpr int32_t RegistrationNodeCount = 16;
inline constexpr int32_t FunctionEntryCount = 11;
inline constexpr int32_t EntryVariableCount = 5;
inline constexpr int32_t ExitObjectCount = 6;
inline constexpr int32_t ClearedTableSize = 96;
inline constexpr int32_t VectorBlockCount = 8;

struct RuntimeLock {
  Mutex mutex;
  uint8_t ready = 0;
};

// The runtime's other start-up state.
// The registration nodes: their first, second and fourth fields are
// constant data of the runtime, the link is set at start-up.
extern constinit phx::MiddlewareRegistrationNode RegistrationNodes[RegistrationNodeCount];

struct RuntimeStartupState {
  phx::MiddlewareFunctionEntry entries[FunctionEntryCount];
  void* entryVariables[EntryVariableCount];
  phx::MiddlewareStaticObject exitObjects[ExitObjectCount];
  phx::MiddlewareStaticObject plainObject;
  phx::MiddlewareStaticObject plainArray[2];
  phx::MiddlewareStaticObject callbackObject;
  phx::MiddlewareStaticObject atomicObject;
  RuntimeLock lock;
  uint32_t packedValues[2];
  uint8_t flag;
  uint64_t clearedTable[ClearedTableSize];
  alignas(16) float splats[4][4];  // three splats and the copy of the second
  float vectorPairs[2][6];
  alignas(16) float vectorBlocks[VectorBlockCount][4][4];
};
extern constinit RuntimeStartupState RuntimeState;

// The steps [begin, end) of StartupSteps in order (the two runs listed in
// startup_globals.cpp).
void RunRuntimeSteps(GlobalsRun& run, int32_t begin, int32_t end);

// Single steps, on the state they are given (the run passes the runtime's).
// Makes the slot's key and registers its release; a key that cannot be made
// leaves the slot invalid and is logged. True when the key was made.
bool StartThreadSlot(GlobalsRun& run, phx::MiddlewareThreadSlot& slot);
// Copies the reference variables into the enumeration fields of one
// writable member list.
void FillMemberEnumerations(const WritableMemberList& list);
// Pushes a node at the front of a list.
void PushRegistrationNode(phx::MiddlewareRegistrationNode*& head, phx::MiddlewareRegistrationNode& node);
// Sets the upper 16 bits of the field to 0x18 with a compare-exchange loop;
// the lower 16 bits keep their value.
void SetAtomicFieldUpperHalf(uint32_t* field);
// 1 exactly when the constant is 1.
uint8_t FlagFromConstant(int32_t constant);
// Initialises the lock, sets its ready byte and registers its destruction.
void StartRuntimeLock(GlobalsRun& run, RuntimeLock& lock);

// The descriptor the navigation-mesh build job hands the runtime's
// serializer with its settings object (phx::SerializeClassObject).
const phx::MiddlewareClassDescriptor* NavigationBuildDescriptor();

// Counts for the program's report.
struct MiddlewareSummary {
  int32_t descriptors = 0;
  int32_t roots = 0;
  int32_t records = 0;
  int32_t threadSlots = 0;  // valid slots
};
MiddlewareSummary SummarizeMiddleware();

}  // namespace engine::middleware

namespace engine {
void BuildMiddlewareGlobals(GlobalsRun& run);
void BuildMiddlewareLateGlobals(GlobalsRun& run);
}  // namespace engine
