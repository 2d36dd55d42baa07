#pragma once
// AudioListener: the point the game is heard from, the native part of the
// listener script class. Constructing one makes it the active listener. It
// follows one scene object and, each frame on the main-thread queue, hands
// the object's position, velocity and orientation to the event system as
// listener 0; it owns the mix state and the timed volume fades of named
// buses, and it raises the listener class's started and finished members.
//
// The module-wide functions scripts reach through the listener class
// (unowned sounds, bus and master volume sliders, secondary commands, event
// system commands) are the free functions below.
#include <cstdint>
#include <string_view>

#include "audio/audio_mix_state.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/hash_map.h"
#include "engine/math.h"
#include "engine/weak_ref.h"
#include "engine/script/values/script_object.h"

namespace engine {

struct ScriptBindingTable;

// A running volume fade of one bus.
struct BusFade {
  float remaining = 0.0f;  // seconds left
  float rate = 0.0f;       // volume per second
  float current = 0.0f;
  float target = 0.0f;
};
static_assert(sizeof(BusFade) == 16, "bus fades are 16-byte values");
// Keyed by the bus name's interned address.
using BusFadeMap = HashMap<uint64_t, BusFade, U64KeyHash>;

class AudioListener : public IndexedJobNode {
 public:
  static constexpr float TimeEpsilon = 1.0e-6f;
  static constexpr float VelocityScale = 1.0f;  // c: world units per second
  static constexpr float FadeTimeUnit = 1.0f;   // k: fade settings are seconds
  // The bus FadeIn and FadeOut act on.
  static constexpr const char* MasterBusName = "master";

  AudioListener();
  ~AudioListener() override;

  void AddRef();
  // Drops one count; the listener is deleted at 0. Null gives 0.
  static int32_t Release(AudioListener* listener);
  int32_t RefCount() const;

  // The listener's own script object (held weakly). Main thread.
  void BindScriptObject(ScriptObject* object);
  ScriptObject* GetScriptObject() const;

  void Follow(const ScriptRef& object);
  ScriptRef GetFollowed() const { return followed_; }
  void SetSnapshot(std::string_view name) { mix.StartSnapshot(name); }
  void StopSnapshot() { mix.StopSnapshot(false); }
  void SetMixParameter(std::string_view name, float value, float fadeTime) { mix.SetParameter(name, value, fadeTime); }
  void StartBusFade(std::string_view bus, float level, float fadeTime);
  void FadeIn();
  void FadeOut();
  void ClearBusFades();
  void ResetMix() { mix.Reset(); }
  void NotifyStarted(ScriptObject* emitter);
  void NotifyFinished(ScriptObject* emitter);

  // The frame's work (main-thread queue).
  void Run() override;

  const BusFadeMap& BusFades() const { return busFades_; }
  Float3 PreviousPosition() const { return previousPosition_; }

  AudioMixState mix;
  float fadeInLevel = 1.0f;
  float fadeInTime = 0.0f;
  float fadeOutTime = 0.0f;

 private:
  void InvokeMember(ScriptObject* argument, uint32_t handle);

  int32_t count_ = 1;
  WeakRef scriptObject_;
  BusFadeMap busFades_;
  ScriptRef followed_;
  Float3 previousPosition_;
};

// The active listener (null when none). Destroying a listener clears it
// only when it names that listener.
AudioListener* GetActiveAudioListener();
AudioListener* SetActiveAudioListener(AudioListener* listener);

// The engine globals the listener copies its fades from.
struct AudioFadeDefaults {
  float fadeInLevel = 1.0f;
  float fadeInTime = 1.0f;
  float fadeOutTime = 1.0f;
};
AudioFadeDefaults& GetAudioFadeDefaults();

// The listener class's script members (slots 22 and 23 of its table).
ScriptBindingTable* GetListenerTable();
uint32_t ListenerStartedHandle();
uint32_t ListenerFinishedHandle();

// Volume sliders: s in [0, 1] maps to B^(1 - s) above the minimum audible
// gain B, else to 0; the inverse maps gains at or below B to 0.
inline constexpr float MinimumAudibleGain = 0.001f;
float GainFromSlider(float slider);
float SliderFromGain(float gain);

// Module-wide functions of the listener class.
void StopUnownedByOwner(const ScriptRef& owner);
void SetUnownedParameter(std::string_view name, float value);
void PlayOneShot(const ScriptRef& emitter);
float GetBusVolumeSlider(std::string_view bus);
void SetBusVolumeSlider(std::string_view bus, float slider);
void SetMasterVolumeSlider(float slider);
void SecondaryAudioCommand(std::string_view name);
void SecondaryAudioClear();
bool EventSystemCommandWithState();
bool EventSystemCommandWithFlag(bool flag);
bool EventSystemCommand();
// The state RunStateCommand is given (the module's start-up state).
void SetModuleStartState(void* state);
void* GetModuleStartState();

}  // namespace engine
