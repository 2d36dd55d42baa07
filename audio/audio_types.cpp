/*
 * Registers the audio module's component type keys, answers ancestry questions about component
 * type names and supplies a few small helpers. The name tests are chained: the trigger and zone
 * tests fall back to the audio component test, which falls back to the shared base names, while
 * the emitter test goes straight to two of the base names. The keys and the module index are made
 * on first use and then stay for the life of the process.
 */
#include "audio/audio_types.h"

#include <cstring>

#include "core/jobs/frame_pacing.h"
#include "core/objects/object_registries.h"
#include "core/reflection/typed_descriptor.h"
#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

constexpr char kRootName[] = "Object";  // 6 characters
constexpr char kComponentBaseName[] = "Component";
constexpr char kIntermediateName[] = "SceneComponent";
constexpr char kAudioComponentName[] = "AudioComponent";
constexpr char kTriggerName[] = "AudioTrigger";
constexpr char kZoneName[] = "AudioZone";
constexpr char kEmitterName[] = "Sound";  // 5 characters
static_assert(sizeof(kRootName) == 7 && sizeof(kEmitterName) == 6, "the two fixed-length names");

bool Equals(const char* text, const char* name) { return std::strcmp(text, name) == 0; }
// The two fixed-length names compare as bytes including the terminator.
template <size_t N>
bool EqualsFixed(const char* text, const char (&name)[N]) {
  // N counts the terminator, so "Sound" compares six bytes and "SoundX" differs at the sixth.
  return std::strncmp(text, name, N) == 0;
}

}  // namespace

TypeKey* GetAudioComponentTypeKey() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetSharedSubTypeKey());
}

TypeKey* GetAudioEmitterComponentTypeKey() {
  static TypeKey key;
  return EnsureTypeKeyUnder(&key, GetModuleTypeKey());
}

const char* GetTriggerComponentTypeName() { return kTriggerName; }
const char* GetZoneComponentTypeName() { return kZoneName; }
const char* GetEmitterComponentTypeName() { return kEmitterName; }

bool IsIntermediateComponentName(const char* text) {
  return text != nullptr &&
         (Equals(text, kIntermediateName) || Equals(text, kComponentBaseName) || EqualsFixed(text, kRootName));
}

bool IsAudioComponentBaseName(const char* text) {
  return text != nullptr && (Equals(text, kAudioComponentName) || IsIntermediateComponentName(text));
}

bool IsTriggerComponentName(const char* text) {
  return text != nullptr && (Equals(text, kTriggerName) || IsAudioComponentBaseName(text));
}

bool IsZoneComponentName(const char* text) {
  return text != nullptr && (Equals(text, kZoneName) || IsAudioComponentBaseName(text));
}

bool IsEmitterComponentName(const char* text) {
  // The intermediate and audio component names are not ancestors here: "SceneComponent" gives
  // false, "Component" and "Object" give true.
  return text != nullptr &&
         (EqualsFixed(text, kEmitterName) || Equals(text, kComponentBaseName) || EqualsFixed(text, kRootName));
}

// The object model's counter: the index marks the object handler table,
// whose other classes take their bits from the same counter.
int32_t TakeModuleIndex() { return TakeClassBit(); }

int32_t GetAudioModuleIndex() {
  // The static is initialized once even when threads race for it; taking an index per call would
  // use up the shared counter.
  static const int32_t index = TakeModuleIndex();
  return index;
}

bool CopyMatrixOut(const Matrix4& object, Matrix4* out) {
  *out = object;
  return true;
}

void GetZeroVectorConstant(Float3* out) { *out = Float3{}; }

void AdvanceAudioEventSystem(uint64_t, uint64_t) {
  // Both arguments are ignored, and without an event system the step does nothing.
  if (platform::AudioEventSystem* system = platform::GetAudioEventSystem()) system->AdvanceFrame(FrameDeltaTime);
}

}  // namespace engine
