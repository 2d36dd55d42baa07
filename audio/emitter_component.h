#pragma once
// AudioEmitterComponent: the record through which a scene object makes
// sound in one world. It keeps the sounds it started or adopted (in start
// order), hands each its owner and its named parameters, enforces the event
// system's per-event voice limit (one-shot events only; optionally stopping
// the qualifying sound of greatest rank), reaps finished sounds every frame
// into the audio system's finished queue and tells the record's script
// object when a sound starts and finishes.
//
// An owner keeps one record per world (AudioEmitterOwner); a sound finds its
// record through the owner for the world that is current.
//
// Threads: Update runs on the workers of the emitter job; script calls and
// module hooks reach the same record from the main thread. The record's
// mutex guards its sounds and parameters. Notices are queued on the script
// event queue: the target is held weakly (a weak reference taken on the
// main thread) and the argument through a counted sound, so a notice queued
// from a worker never counts a script object there.
#include <cstdint>

#include "audio/audio_records.h"
#include "audio/sound_instance.h"
#include "core/objects/object_part.h"
#include "engine/array.h"
#include "engine/sync.h"
#include "engine/weak_ref.h"

namespace engine {

class ObjectListJob;
class MessageHandlerTable;
class AudioEmitterComponent;

// Script-implemented members of the emitter component class.
ScriptBindingTable* GetEmitterComponentTable();
uint32_t EmitterStartedHandle();
uint32_t EmitterFinishedHandle();

// Sorted by the interned name's address taken as an unsigned value.
struct EmitterParameter {
  InternedString key;
  float value;
  static uint64_t SortKey(InternedString name) { return reinterpret_cast<uint64_t>(name.CStr()); }
  uint64_t SortValue() const { return SortKey(key); }
};
static_assert(sizeof(EmitterParameter) == 16, "parameters are 16-byte elements");

// The module's emitter job (null before the registration and after the
// shutdown, or when it could not be made: records are then not updated).
ObjectListJob* GetEmitterUpdateJob();
ObjectListJob* SetEmitterUpdateJob(ObjectListJob* job);
// A new emitter job: the per-item work is AudioEmitterComponent::Update;
// its frame preparation follows the entity worlds' end and the frame
// update. Null when memory runs out.
ObjectListJob* NewEmitterUpdateJob();

// The current world of the per-world tables: the top of a stack the main
// thread pushes and pops (world 0 when it is empty).
inline constexpr int32_t MaxAudioWorlds = 4;
int32_t CurrentAudioWorld();
void PushAudioWorld(int32_t world);
void PopAudioWorld();

// The flag the module keeps in its owners' flag words (a bit drawn once).
uint32_t GetAudioEntityFlag();

// The owner of emitter records: its flag word and a record per world.
class AudioEmitterOwner : public SoundOwner {
 public:
  AudioEmitterOwner() = default;
  ~AudioEmitterOwner() override = default;
  SoundOwnerRecord* RecordForCurrentWorld() override;
  const char* OwnerName() const override { return name.CStr(); }

  // The record of the current world; null when the table holds none.
  AudioEmitterComponent* CurrentRecord() const;
  // The per-world entry points: each acts on the current world's record.
  bool Activate();
  void Deactivate();
  void EnableComponent();
  void DisableComponent();

  EngineString name;
  uint32_t flags = 0;
  AudioEmitterComponent* records[MaxAudioWorlds] = {};
};

class AudioEmitterComponent : public RefHolderBase, public SoundOwnerRecord {
 public:
  // Bit 0 of the state word: the component is off.
  static constexpr uint32_t DisabledBit = 1u;
  static constexpr uint32_t ParameterWord = 0x8000010u;
  static constexpr uint32_t InstanceWord = 0x8000008u;
  // PauseAll modes.
  static constexpr uint32_t PauseStopOneShots = 1u;
  static constexpr uint32_t PauseKeepOneShots = 4u;

  AudioEmitterComponent();
  ~AudioEmitterComponent() override;

  // The owner whose world table holds this record (null: none yet).
  void SetSoundOwner(AudioEmitterOwner* owner) { soundOwner_ = owner; }
  AudioEmitterOwner* GetSoundOwner() const { return soundOwner_; }
  const AudioEmitterDescriptor* EmitterDescriptor() const;

  // SoundOwnerRecord.
  bool IsDisabled() const override { return (stateWord & DisabledBit) != 0; }
  Mutex& InstanceLock() override { return mutex_; }
  int32_t InstanceCount() const override { return instances_.count; }
  SoundInstance* InstanceAt(int32_t index) const override;
  bool GetVelocity(const TransformAttachment* attachment, Float3* out) const override;

  // Script-facing operations.
  void Play(const ScriptRef& emitterObject, const ScriptRef& attachment);
  bool AddInstance(const ScriptRef& instance);
  bool AddInstance(SoundInstance* instance);
  void SetParameter(InternedString key, float value, float fadeTime);
  void StopByEmitterObject(const ScriptRef& emitterObject);
  void RestartByOwnerId(uint64_t id);
  void RestartAll();
  void InvokeEventActionAll();

  void PauseAll(uint32_t mode);
  void ResumeAll();
  void OnPauseChanged(bool paused);
  void OnResume();
  void PauseUnlessIgnoringWorld();

  // Joins the emitter job at its next frame preparation; true.
  bool Activate();
  void ActivateStep() { Activate(); }
  // Leaves the job (queued), clears the entity flag, then StopAll.
  void Deactivate();
  void StopAll();
  // The component's enabled and disabled object events.
  virtual void OnComponentEnabled();
  virtual void OnComponentDisabled();

  void SetEntityFlag(bool clear);
  bool IsEntityFlagClear() const;

  // The per-frame work (the emitter job's per-item function).
  static void Update(void* context, void* record);
  void Update();

  // Queued started / finished notices to the record's script object, with
  // the sound's owner object as the argument. Nothing without a live
  // script object or a bound member.
  void NotifyStarted(SoundInstance* instance);
  void NotifyFinished(SoundInstance* instance);
  // True when a sound of the event may play (stopping one when stealing).
  bool CheckVoiceLimit(InternedString name);
  void AttachInstance(SoundInstance* instance, const ScriptRef& attachment);

  // Takes the weak link the notices target, from the record's script
  // object. Main thread (it may create the object's weak block).
  void BindNoticeTarget();

  // The object-event handlers of the owners' type (once per table).
  static void RegisterTypeHandlers(MessageHandlerTable* table);

  int32_t ParameterCount() const { return parameters_.count; }
  EmitterParameter ParameterAt(int32_t index) const { return ArrayAt<EmitterParameter>(parameters_, index); }
  // Creates the record part (object factory).
  static RefHolderBase* Create();

  uint32_t stateWord = 0;
  // Set once the emitter job applied the record's removal (it is then freed).
  bool removalApplied = false;

 private:
  void Post(SoundInstance* instance, uint32_t member);

  // The owner of the record's sounds when no owner keeps the record (a
  // record the object model made as a part of its object): the record
  // itself, in every world. Without one the sounds it plays would be taken
  // as unowned and the audio system would update them too.
  class SelfOwner final : public SoundOwner {
   public:
    explicit SelfOwner(AudioEmitterComponent* record) : record_(record) {}
    SoundOwnerRecord* RecordForCurrentWorld() override { return record_; }
    const char* OwnerName() const override { return ""; }

   private:
    AudioEmitterComponent* record_;
  };
  SoundOwner* OwnerOfSounds();

  AudioEmitterOwner* soundOwner_ = nullptr;
  SelfOwner selfOwner_{this};
  EngineArray parameters_;  // EmitterParameter, sorted by key
  mutable Mutex mutex_;
  EngineArray instances_;   // SoundInstance*, counted
  WeakRef noticeTarget_;
};

// The object events of a component being disabled and enabled (kinds of the
// handler tables, drawn once).
int32_t AudioComponentDisabledKind();
int32_t AudioComponentEnabledKind();

// Releases a record once its queued removal from the emitter job was
// applied (its object may still be running in this frame's batches).
void ReleaseEmitterRecord(AudioEmitterComponent* record);

// The emitter record of an object for the current world: its emitter part,
// or the record its owner keeps for the world. Null when none.
AudioEmitterComponent* FindEmitterRecord(CompositeObject* object);

}  // namespace engine
