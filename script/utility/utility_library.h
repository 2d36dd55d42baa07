#pragma once
// The script utility library as a library of the script host: the entry
// pair the host calls with its service table, the inner pair that registers
// the library's classes and global functions and makes the deferred query
// job, and the frame hooks it leaves behind. Every step runs in a fixed
// order; a failing step logs its own fatal pair and stops the start-up,
// leaving what earlier steps registered in place. The shutdown is the exact
// reverse and is safe once the script environment is gone.
#include <cstdint>

#include "engine/callable.h"
#include "script/utility/library_units.h"

namespace engine {
struct ServiceRegistry;
class BoolVariable;
}  // namespace engine

namespace script {

using HostServiceTable = engine::ServiceRegistry;

// Class hashes of the inner pair's own steps.
inline constexpr uint32_t kNamedLocatorClassHash = 0x76a645a4u;
inline constexpr uint32_t kNamedIntegerClassHash = 0x2a11309bu;

// The three settings the start-up derives its two bytes from.
extern engine::BoolVariable LibraryFlagSettingA;
extern engine::BoolVariable LibraryFlagSettingB;
extern engine::BoolVariable LibraryFlagSettingC;
// Byte 1 = not (A or B or C), byte 2 = not C; read by the script host.
extern uint8_t LibraryFlagByte1;
extern uint8_t LibraryFlagByte2;

// The steps that can fail, numbered as their fatal messages (1 to 5 inside
// RegisterUtilityFunctions, then the outer steps).
enum class UtilityStep : int32_t {
  None = 0,
  QueryClasses = 1,
  SingleClass = 2,
  HostRuntime = 3,
  TimeFunctions = 4,
  RuntimeUnit = 5,
  UtilityFunctions = 6,
  MeshModule = 7,
};
// Makes one step answer false (tests); None restores them all.
void SetFailingUtilityStep(UtilityStep step);

// What the host adds to the start-up; unset entries succeed or do nothing.
struct UtilityHostHooks {
  void (*firstStep)() = nullptr;  // the first step of Initialize
  void (*lastStep)() = nullptr;   // the last step of Shutdown
  bool (*runtimeStep)() = nullptr;
  void (*runtimeShutdown)() = nullptr;
  // Receives the library's information callback, which appends the
  // library's name and value pair to the host's list it is handed.
  void (*registerInfoCallback)(void (*append)(InfoPairList* list)) = nullptr;
  // The host function the library keeps in its callable list.
  void (*hostFunction)() = nullptr;
};
void SetUtilityHostHooks(const UtilityHostHooks* hooks);

namespace ScriptUtilityLibrary {
bool Initialize(const HostServiceTable* table);
void Shutdown(const HostServiceTable* table);
}  // namespace ScriptUtilityLibrary

bool RegisterUtilityFunctions();
void UnregisterUtilityFunctions();

// The service the host table holds for the library (null without one), as
// the last Initialize found it.
void* UtilityLibraryService();
int32_t UtilityLibraryTypeId();
// The library's list of host callables and its resource-opening callable.
int32_t UtilityHostCallableCount();
bool HasResourceOpener();
// The text sink id the library made.
uint32_t UtilityTextSink();

}  // namespace script
