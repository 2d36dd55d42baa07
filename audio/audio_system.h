#pragma once
// AudioSystem: the audio module's singleton. Each frame it takes the
// listener from the primary view, updates every unowned sound instance and
// hands finished ones to per-thread lists that a main-thread job node drains
// (calling the sound's script-implemented finished member, then releasing
// it). It also keeps the pause state of all sounds with a delayed resume.
//
// The emitter component and the listener come later; what the system asks
// of them goes through AudioSystemHooks (all optional).
#include <cstdint>

#include "core/jobs/job_node.h"
#include "engine/array.h"
#include "engine/hash_map.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "engine/script/values/script_object.h"

namespace engine {

class SoundInstance;
class SoundEmitterObject;
class AudioMixState;

enum AudioSystemFlags : uint32_t {
  AudioOutputOff = 1u << 0,
  AudioPaused = 1u << 1,
  AudioPauseHeld = 1u << 2,
  AudioResumeBlocked = 1u << 3,
  AudioListenerKnown = 1u << 4,
};

// What the audio system reaches of the emitter components of the current
// world and of the active listener.
struct AudioSystemHooks {
  void* context = nullptr;
  void (*pauseEmitters)(void* context, bool hold) = nullptr;
  void (*resumeEmitters)(void* context) = nullptr;
  void (*restartEmitters)(void* context) = nullptr;
  // An unowned sound finished (its owner object, maybe null) / started.
  void (*notifyFinished)(void* context, ScriptObject* owner) = nullptr;
  void (*notifyStarted)(void* context, ScriptObject* emitter) = nullptr;
  void (*clearBusFades)(void* context) = nullptr;
  // The active listener's mix state, null when none.
  AudioMixState* (*activeMixState)(void* context) = nullptr;
};
void SetAudioSystemHooks(const AudioSystemHooks* hooks);  // copied; null clears

// An object held by the pending-request map; deleted when the map clears.
class AudioPendingRequest {
 public:
  virtual ~AudioPendingRequest() = default;
};

class AudioSystem {
 public:
  static constexpr int32_t ResumeDelayFrames = 11;
  static constexpr float ListenerEpsilon = 1.0e-6f;  // squared movement below which the listener rests
  static constexpr uint32_t WindowStateMask = 0x22;
  static constexpr uint32_t ResumeArmMask = 0xA6;
  // The text OnResumeIfMessage answers.
  static constexpr const char* ResumeMessageText = "resume";

  AudioSystem();
  virtual ~AudioSystem();
  AudioSystem(const AudioSystem&) = delete;
  AudioSystem& operator=(const AudioSystem&) = delete;

  // Under the lock; an instance already in the list is logged and not added.
  void AddUnowned(SoundInstance* instance);
  // One frame with the frame time `dt`.
  void Update(float dt);
  void UpdateListener(float dt);
  void Pause(bool pauseUnownedAlways, bool hold);
  void Resume();
  void SetUnownedPaused(bool paused);
  void OnWindowStateChanged(uint32_t oldState, uint32_t newState);
  void ArmDelayedResume();
  bool IsPauseHeld() const { return (Flags() & AudioPauseHeld) != 0; }
  void ClearResumeBlock();
  void SetResumeBlocked(bool blocked);
  void OnResumeMessage();
  void OnResumeIfMessage(std::string_view text);
  void StopByOwner(const ScriptRef& owner);
  void SetParameterOnUnowned(std::string_view name, float value);
  void RestartByEmitter(const SoundEmitterObject* emitter);
  void RestartAll();
  void PlayFromEmitterObject(const ScriptRef& emitter);
  bool Reset();
  void StopAll();
  // A level-3 record naming the event system and the output it opens.
  void LogOutputInfo() const;

  uint32_t Flags() const { return __atomic_load_n(&flags_, __ATOMIC_ACQUIRE); }
  void SetFlagBits(uint32_t bits, bool on);
  bool IsPaused() const { return (Flags() & AudioPaused) != 0; }
  bool IsListenerKnown() const { return (Flags() & AudioListenerKnown) != 0; }
  Float3 ListenerPosition() const { return listenerPosition_; }
  Float3 ListenerVelocity() const { return listenerVelocity_; }
  Float3 PreviousListenerPosition() const { return previousListenerPosition_; }
  int32_t ResumeCounter() const { return resumeCounter_; }
  int32_t UnownedCount() const;
  SoundInstance* UnownedAt(int32_t index) const;  // under the lock; not counted
  Mutex& Lock() { return lock_; }
  const EngineArray& BankNames() const { return bankNames_; }
  bool AddPendingRequest(std::string_view name, AudioPendingRequest* request);
  int32_t PendingRequestCount() const { return pendingRequests_.Count(); }

 private:
  void ClearPendingRequests();
  void ForEachUnowned(void (*step)(SoundInstance* instance, void* context), void* context);

  EngineArray bankNames_;  // EngineString
  mutable Mutex lock_;
  uint32_t flags_ = 0;
  EngineArray unowned_;  // SoundInstance*, counted
  int32_t resumeCounter_ = -1;
  EngineString statusText_;
  EngineStringMapOf<AudioPendingRequest*> pendingRequests_;
  Float3 listenerPosition_;
  Float3 previousListenerPosition_;
  Float3 listenerVelocity_;
};

// The module's system (null before the init and after the shutdown).
AudioSystem* GetAudioSystem();
// Installs a system (tests and the module init); returns the old one.
AudioSystem* SetAudioSystem(AudioSystem* system);

// The finished queue: per-thread lists of finished sounds, drained on the
// main thread by its job node.
class FinishedSoundQueue : public JobNode {
 public:
  FinishedSoundQueue();
  ~FinishedSoundQueue() override;
  void Run() override;

  // Appends (count + 1) to the calling thread's list; false when memory
  // runs out (the sound is then not taken).
  bool Push(SoundInstance* instance);
  // Drains every thread's list; returns the sounds handled.
  int32_t Drain();
  int32_t Slot() const { return slot_; }
  // Sounds handled by every drain so far.
  int64_t TotalDrained() const { return totalDrained_; }

 private:
  static void DestroyThreadList(void* value);

  int32_t slot_ = -1;
  int64_t totalDrained_ = 0;
  bool closing_ = false;
  EngineArray gathered_;  // SoundInstance*, the threads' lists of this drain
  EngineArray orphaned_;  // SoundInstance*, left by threads that ended before a drain
};

// The module's queue (null without one).
FinishedSoundQueue* GetFinishedSoundQueue();
FinishedSoundQueue* SetFinishedSoundQueue(FinishedSoundQueue* queue);

}  // namespace engine
