#pragma once
// The runtime unit of the script library: the class loaders of the
// stopwatch and step-sequence classes (each keeps its class weakly until
// shutdown; the classes' members come with their binding tables), the
// engine-object handle class and the placeholder global functions that
// scripts may call but that do nothing.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"

namespace script {

class NamedStopwatch;
class SequenceStep;
class StepSequence;

// Both true; safe without a script environment.
bool RegisterRuntimeUnit();
void UnregisterRuntimeUnit();
bool RegisterSequenceClasses();
void UnregisterSequenceClasses();
bool RegisterSingleClass();
void UnregisterSingleClass();

inline constexpr uint32_t kNamedStopwatchClassHash = 0x8d3172d9u;
inline constexpr uint32_t kEngineObjectHandleClassHash = 0xab304f19u;
// The sequence classes, in registration order.
inline constexpr uint32_t kSequenceClassHashes[9] = {0xd7dd788fu, 0x722ab9e4u, 0xbc05ba77u, 0x5dde9136u, 0xe60a05c6u,
                                                     0x190786e4u, 0x55af36ddu, 0xf5cf0dc7u, 0x8e11f6f9u};
// The placeholder functions, in registration order (one is registered twice).
inline constexpr uint32_t kPlaceholderFunctionHashes[9] = {0x7f8aebf5u, 0x740d2adau, 0xbb8ee283u,
                                                           0xbb8ee283u, 0xf61b412fu, 0x3321a36cu,
                                                           0x2052b62bu, 0x40e634bcu, 0xb37f2dcau};

// The class loaders the environment runs for these hashes: the classes'
// native-part callables; each class is kept weakly until unregistration.
// `index` follows kSequenceClassHashes (others are ignored).
void LoadSequenceClass(size_t index, engine::ScriptClass* scriptClass);
void LoadStopwatchClass(engine::ScriptClass* scriptClass);

// The native objects behind live script objects of the sequence, step and
// stopwatch classes; null for null or destroyed objects and objects of other
// classes. Every object of those classes gets a fresh native object when the
// VM makes it; a sequence also gets a weak reference to its own object.
StepSequence* SequenceOfObject(const engine::ScriptRef& object);
SequenceStep* StepOfObject(const engine::ScriptRef& object);
NamedStopwatch* StopwatchOfObject(const engine::ScriptRef& object);
// The shared owner of the native object, for code that keeps it past the
// script object (a sequence running its steps).
std::shared_ptr<StepSequence> SharedSequenceOf(const engine::ScriptRef& object);
std::shared_ptr<SequenceStep> SharedStepOf(const engine::ScriptRef& object);
// Steps of classes that other modules define: SharedStepOf and StepOfObject
// ask the resolver when the object is none of the library's steps. One at a
// time; null removes it. Returns the one before.
using ForeignStepResolver = std::shared_ptr<SequenceStep> (*)(const engine::ScriptRef& object);
ForeignStepResolver SetForeignStepResolver(ForeignStepResolver resolver);

}  // namespace script
