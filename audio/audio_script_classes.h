#pragma once
// The audio module's five script classes: the sound instance, the emitter
// object, the listener (which also carries the module-wide functions), the
// trigger component and the emitter component. The script environment
// builds each class from its script definition and then runs the handler
// the module registered under the class-name hash: the handler points the
// class's weak reference at it, gives it its native-part callables and
// per-object hook, and applies its binding table.
#include <cstdint>

#include "engine/script/values/script_class.h"
#include "engine/script/values/script_object.h"
#include "engine/weak_ref.h"

namespace engine {

struct ScriptBindingTable;
class ScriptEnvironment;
class SoundInstance;

inline constexpr uint32_t SoundInstanceClassHash = 0xfacc0b70u;
inline constexpr uint32_t SoundEmitterClassHash = 0x7c63b964u;
inline constexpr uint32_t ListenerClassHash = 0xed85575bu;
inline constexpr uint32_t TriggerComponentClassHash = 0x9b942701u;
inline constexpr uint32_t EmitterComponentClassHash = 0x97a7f995u;
// The scene-object class of follow targets (defined outside the module).
inline constexpr uint32_t SceneObjectClassHash = 0x8c68a61du;

enum class AudioClassId : int32_t { SoundInstance, SoundEmitter, Listener, TriggerComponent, EmitterComponent, Count };

uint32_t AudioClassHash(AudioClassId id);
// The class's weak reference (empty until the environment built it).
WeakRef& AudioClassRef(AudioClassId id);
// The handler's steps on a class (tests run them on a class of their own).
void BindAudioClass(AudioClassId id, ScriptClass* scriptClass);
// Registers the class's handler with the environment (none: nothing).
void RegisterAudioClass(ScriptEnvironment* environment, AudioClassId id);
// Removes the handler and drops the weak class reference.
void UnregisterAudioClass(ScriptEnvironment* environment, AudioClassId id);

// The binding tables, built on first use.
ScriptBindingTable* GetSoundInstanceTable();
ScriptBindingTable* GetSoundEmitterTable();
ScriptBindingTable* GetListenerTable();
ScriptBindingTable* GetTriggerComponentTable();
ScriptBindingTable* GetEmitterComponentTable();

// A script object of the sound-instance class around an existing instance
// (a count taken). `out` is empty when the class was not built.
void CreateSoundInstanceObject(ScriptRef* out, SoundInstance* instance);
void CreateSoundInstanceObject(ScriptRef* out, const ClassRef& scriptClass, SoundInstance* instance);

}  // namespace engine
