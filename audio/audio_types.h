#pragma once
// The audio module's type keys, the names of its component types with their
// ancestry tests, its module index and a few small per-frame helpers.
#include <cstdint>

#include "core/reflection/type_key.h"
#include "engine/math.h"

namespace engine {

// Registered on first use: the audio component key under the shared
// sub-key, the emitter component key under the module type key.
TypeKey* GetAudioComponentTypeKey();
TypeKey* GetAudioEmitterComponentTypeKey();

const char* GetTriggerComponentTypeName();
const char* GetZoneComponentTypeName();
const char* GetEmitterComponentTypeName();

// True when the text names the type or one of its ancestors. Null is false.
bool IsAudioComponentBaseName(const char* text);
bool IsTriggerComponentName(const char* text);
bool IsZoneComponentName(const char* text);
bool IsIntermediateComponentName(const char* text);
bool IsEmitterComponentName(const char* text);

// The audio module's index among the modules that keep per-object
// initialized bits; taken once from the engine-wide counter.
int32_t GetAudioModuleIndex();
// The next index of the engine-wide module counter.
int32_t TakeModuleIndex();

// Copies the object's 4x4 matrix into `out`; true.
bool CopyMatrixOut(const Matrix4& object, Matrix4* out);
// The constant the zone component's positions start from.
void GetZeroVectorConstant(Float3* out);
// Per-frame step of the event system: its frame update with the frame time.
void AdvanceAudioEventSystem(uint64_t first, uint64_t second);

}  // namespace engine
