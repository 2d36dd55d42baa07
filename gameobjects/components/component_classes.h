#pragma once
// The script classes of the gameplay components: Stopwatch, DelegateTable,
// DateTime and IntervalTimer (the resource classes are in
// resource_loader.h, the transform link's members in
// transform_link_members.h). Each class handler keeps the class in its
// handle and installs the native-part callables, the instance hook and the
// binding table.
#include <cstdint>

#include "script/jobbindings/native_class.h"

namespace engine {

class ScriptClass;
class ScriptObject;
class ScriptEnvironment;
struct ScriptBindingTable;
struct DelegateTableState;
struct IntervalTimerState;
struct StopwatchValue;

inline constexpr uint32_t DateTimeClassHash = 0x18d527b3u;

struct DateTimeState {
  int32_t count = 1;
  WeakRef slot;  // empty; released with the state
  int32_t fields[6] = {};

  static DateTimeState* Create();
  void AddRef();
  static void Release(DateTimeState* state);
};

ScriptBindingTable* GetStopwatchBindingTable();
ScriptBindingTable* GetDelegateTableBindingTable();
ScriptBindingTable* BuildDateTimeBindingTable();

void StopwatchClassHandler(ScriptClass* scriptClass);
void DelegateTableClassHandler(ScriptClass* scriptClass);
void DateTimeClassHandler(ScriptClass* scriptClass);
void IntervalTimerClassHandler(ScriptClass* scriptClass);

ClassHandle& StopwatchClassHandle();
ClassHandle& DelegateTableClassHandle();
ClassHandle& DateTimeClassHandle();
ClassHandle& IntervalTimerClassHandle();

// The natives behind objects of the classes (null for other objects, for a
// destroyed one and for a state that could not be made).
StopwatchValue* StopwatchOf(ScriptObject* object);
DelegateTableState* DelegateTableOf(ScriptObject* object);
DateTimeState* DateTimeOf(ScriptObject* object);
IntervalTimerState* IntervalTimerOf(ScriptObject* object);

// Handler registration with the environment, and removal (the class
// handles released). Nothing without an environment. The timer's pair is
// the interval timer and the stopwatch.
void RegisterTimerClasses(ScriptEnvironment* environment);
void UnregisterTimerClasses(ScriptEnvironment* environment);
void RegisterDelegateTableClass(ScriptEnvironment* environment);
void UnregisterDelegateTableClass(ScriptEnvironment* environment);
void RegisterDateTimeClass(ScriptEnvironment* environment);
void UnregisterDateTimeClass(ScriptEnvironment* environment);

// Removes one of the seven component classes by its hash (its handlers
// unregistered, its class handle released): with the environment given,
// or the process-wide one (nothing when there is none). False for a hash
// that is not one of the seven.
bool UnregisterComponentClass(ScriptEnvironment* environment, uint32_t classHash);
bool UnregisterComponentClass(uint32_t classHash);

}  // namespace engine
