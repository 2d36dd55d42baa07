#pragma once
// SoundInstance: one playing (or playable) sound event. It names an event of
// the audio event system, holds the running event instance, follows a
// transform attachment for its position, fades named parameters towards
// their targets and, every frame, hands the event its 3D attributes and the
// motion parameters against the listener (0 distance, 1 speed, 2 speed
// towards the listener, 3 change of velocity per second).
//
// Instances are counted: the holder whose Release takes the count to 0
// destroys it (stopping the event at once). An instance without an owner is
// kept and updated by the audio system; an owned one by its emitter.
//
// Locks: the owning emitter's instance lock comes before any instance's
// lock (the emitter walks and updates its sounds under its own), so no
// instance waits for its owner's lock while holding its own; `lock`
// (recursive) is taken by every operation; the parameter lock inside it; the event instance's spin lock inside both, around every read
// of its state and every call. The audio system's lock is never taken while
// an instance lock is held (Update takes the system lock, then the
// instance's), so Play and Detach join the unowned list outside it.
#include <cstdint>

#include "engine/weak_ref.h"
#include "engine/array.h"
#include "engine/math.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace platform {
class AudioEventInstance;
}
class TransformAttachment;
struct ScriptBindingTable;
class SoundInstance;
class SoundEmitterObject;

// Script-implemented members of the sound instance class.
inline constexpr uint32_t SoundStartedMember = 0x83109706u;
inline constexpr uint32_t SoundFinishedMember = 0xf2b6a8cfu;
// The sound instance class's binding table (fourteen entries; the started
// and finished members in slots 9 and 10).
ScriptBindingTable* GetSoundInstanceTable();
uint32_t SoundStartedHandle();
uint32_t SoundFinishedHandle();

// A fade in progress (or done) of one named parameter.
struct SoundParameter {
  InternedString name;  // sort key, by pointer
  float current = 0.0f;
  float target = 0.0f;
  float fadeTime = 0.0f;
};
static_assert(sizeof(SoundParameter) == 24, "parameters are 24-byte elements");

// The per-world record of the emitter component that owns a sound, as the
// sound needs it.
class SoundOwnerRecord {
 public:
  virtual ~SoundOwnerRecord() = default;
  // Bit 0 of the record's object-model state word: the component is off.
  virtual bool IsDisabled() const = 0;
  virtual Mutex& InstanceLock() = 0;
  // The record's sounds; read under InstanceLock.
  virtual int32_t InstanceCount() const = 0;
  virtual SoundInstance* InstanceAt(int32_t index) const = 0;
  // The velocity of what the attachment follows; false when unknown.
  virtual bool GetVelocity(const TransformAttachment* attachment, Float3* out) const = 0;
};

// The object that owns the emitter component.
class SoundOwner {
 public:
  virtual ~SoundOwner() = default;
  // The record for the current world; null when there is none.
  virtual SoundOwnerRecord* RecordForCurrentWorld() = 0;
  virtual const char* OwnerName() const = 0;
};

// Bits of SoundInstance flags.
enum SoundInstanceFlags : uint32_t {
  SoundOneShot = 1u << 0,
  SoundDescriptionFlag = 1u << 1,
  SoundUnowned = 1u << 2,
  SoundEventValid = 1u << 3,
};

class SoundInstance {
 public:
  static constexpr int32_t MaxStartParameters = 8;
  static constexpr float FadeEpsilon = 1.0e-4f;
  static constexpr float SnapThreshold = 1.0e-3f;
  static constexpr int32_t FlagParameterIndex = 11;

  // A new instance with count 1; null when memory runs out.
  static SoundInstance* Create();
  void AddRef();
  // Drops one count and returns the count left; at 0 the instance is
  // destroyed. Null gives 0.
  static int32_t Release(SoundInstance* instance);
  int32_t RefCount() const;

  void SetEventName(InternedString name);
  void SetFollowObject(const ScriptRef& object);
  // Follows an attachment directly (a count of its own), as an emitter does
  // for a sound that has none; null stops following.
  void SetFollowAttachment(TransformAttachment* attachment);
  void SetParameter(InternedString name, float target, float fadeTime);
  void Play();
  void Stop(bool immediate);
  // Stop (immediate), the emitter's settings read again, Play.
  void Restart();
  void Pause();
  void Resume();
  // The owner goes away: a valid sound turns unowned (a looping one is
  // stopped, a one-shot keeps sounding) and lets go of its event.
  void Detach();
  // True when the instance is done and should be removed.
  bool Update(float dt);
  void UpdateTransform(bool skipOwnerVelocity);
  void UpdateDistanceParameter();
  void UpdateRadialSpeedParameter();
  void UpdateSpeedParameter();
  void UpdateAccelerationParameter(float dt);
  void UpdateFades(float dt);

  void MarkUnowned();
  void SetOwner(SoundOwner* owner);
  SoundOwner* GetOwner() const { return owner_; }
  InternedString GetEventName() const;
  bool HasValidEvent() const;
  bool IsValid() const;
  bool IsStarting() const;
  bool IsFinished() const;
  bool IsOneShotOrStopping() const;
  bool IgnoresPause() const;
  uint32_t GetEventValue() const;
  void InvokeEventAction();

  // The three switches the emitter's settings set.
  void SetStaticPosition(bool on) { staticPosition_ = on ? 1 : 0; }
  void SetIgnoreOwnerWorld(bool on) { ignoreOwnerWorld_ = on ? 1 : 0; }
  void SetFlagParameter(bool on) { flagParameter_ = on ? 1 : 0; }
  bool StaticPosition() const { return staticPosition_ != 0; }
  bool IgnoreOwnerWorld() const { return ignoreOwnerWorld_ != 0; }
  bool FlagParameter() const { return flagParameter_ != 0; }

  // The script object that stands for this instance (weakly held).
  void BindScriptObject(ScriptObject* object);
  ScriptObject* GetScriptObject() const;
  // The emitter's (or caller's) script object that started the sound.
  void SetOwnerObject(const ScriptRef& object) { ownerObject_ = object; }
  const ScriptRef& GetOwnerObject() const { return ownerObject_; }
  const ScriptRef& GetFollowObject() const { return followObject_; }
  TransformAttachment* GetFollowAttachment() const { return followAttachment_; }

  uint32_t Flags() const { return __atomic_load_n(&flags_, __ATOMIC_ACQUIRE); }
  // The event instance (for inspection; guarded by its spin lock).
  platform::AudioEventInstance* EventInstance() const { return eventInstance_; }
  int32_t ParameterCount() const;
  SoundParameter ParameterAt(int32_t index) const;
  Float3 PreviousVelocity() const { return previousVelocity_; }
  // Whether the calling thread holds this instance's lock (the lock
  // order's check).
  bool LockHeldHere() const { return lock_.IsHeldByCurrentThread(); }

 private:
  SoundInstance();
  ~SoundInstance();
  SoundInstance(const SoundInstance&) = delete;
  SoundInstance& operator=(const SoundInstance&) = delete;

  void SetFlag(uint32_t bit, bool on);
  // Drops the event handle (released) and clears the pointer.
  void DropEvent();
  // Whether the owner's record for the current world forbids starting.
  bool OwnerForbidsPlay();
  // Whether another live sound of `owner` plays `name`. Called without
  // this instance's lock (it takes the owner's lock).
  bool IsDuplicateOnOwner(SoundOwner* owner, InternedString name);

  int32_t refCount_ = 1;
  WeakRef scriptObject_;
  uint32_t flags_ = 0;
  InternedString eventName_;
  ScriptRef followObject_;
  uint8_t staticPosition_ = 0;
  uint8_t ignoreOwnerWorld_ = 0;
  uint8_t flagParameter_ = 0;
  ScriptRef ownerObject_;
  platform::AudioEventInstance* eventInstance_ = nullptr;
  mutable Mutex lock_;
  TransformAttachment* followAttachment_ = nullptr;  // counted
  SoundOwner* owner_ = nullptr;
  EngineArray parameters_;  // SoundParameter, sorted by name pointer
  mutable Mutex parametersLock_;
  Float3 previousVelocity_;
};

// Whether a sound whose owner object is `held` was started from `argument`:
// the same object, or both missing or destroyed.
bool SoundOwnerMatches(ScriptObject* held, ScriptObject* argument);

// Releases every non-null instance of an array of SoundInstance pointers and
// sets its count to 0 (storage kept).
void ReleaseSoundInstances(EngineArray& array);
// The same for a heap-allocated array header, whose storage and header are
// then freed. Null does nothing.
void DeleteSoundInstanceArray(EngineArray* array);

}  // namespace engine
