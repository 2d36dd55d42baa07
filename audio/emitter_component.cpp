/*
 * Keeps each emitter record's list of sound instances and carries them from play to release. Play
 * and AddInstance check the event's voice limit, give the instance its owner, stored parameters
 * and descriptor defaults, and append it counted. The update job then steps the list each frame; a
 * finished instance is announced to script, pushed to the finished queue and removed. Owners and
 * object messages reach a record through the current audio world. A re-entrant mutex guards the
 * instance list and parameters while the record is in use, and script notices are queued rather
 * than called directly.
 */
#include "audio/emitter_component.h"

#include <atomic>

#include "audio/audio_system.h"
#include "audio/audio_types.h"
#include "audio/listed_release.h"
#include "audio/sound_emitter.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_graph.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/message_handlers.h"
#include "engine/log.h"
#include "engine/script/binding_table.h"
#include "platform/audio/audio_event_system.h"
#include "platform/scriptvm/script_vm.h"
#include "script/binding/thunk.h"
#include "script/events/script_events.h"

namespace engine {

namespace {

constexpr LogSite kStoppedOnPause(3, "audio", "one-shot sound stopped by the pause: {}");

std::atomic<ObjectListJob*> g_emitterJob{nullptr};

// Entries below g_worldDepth are the nested worlds, innermost last; the rest are stale.
int32_t g_worldStack[16];
std::atomic<int32_t> g_worldDepth{0};

// The argument of a queued notice: the sound, counted while the notice
// waits; on the script thread it becomes the sound's owner object.
void CopyNoticeSound(void* to, const void* from) {
  SoundInstance* instance = *static_cast<SoundInstance* const*>(from);
  // The record stores a bare pointer, so the copy takes a count that DestroyNoticeSound gives
  // back. Without it the sound could be freed while the notice waits.
  if (instance != nullptr) instance->AddRef();
  *static_cast<SoundInstance**>(to) = instance;
}
void ConvertNoticeSound(void* record, ScriptValue* out) {
  SoundInstance* instance = *static_cast<SoundInstance**>(record);
  out->SetObject(instance != nullptr ? instance->GetOwnerObject().Get() : nullptr);
}
void DestroyNoticeSound(void* record) {
  SoundInstance** slot = static_cast<SoundInstance**>(record);
  SoundInstance::Release(*slot);
  *slot = nullptr;
}
constexpr ScriptEventRecordOps kNoticeOps{sizeof(SoundInstance*), &CopyNoticeSound, &ConvertNoticeSound,
                                          &DestroyNoticeSound};

// A reference can outlive the destruction of its object, so a non-null pointer alone does not make
// the object usable.
bool IsGone(ScriptObject* object) { return object == nullptr || object->IsDestroyed(); }

class EmitterUpdateJob final : public ObjectListJob {
 public:
  EmitterUpdateJob() : ObjectListJob("", &AudioEmitterComponent::Update, nullptr, -1) {}
  void AddFrameDependencies() override {
    // Both nodes are optional; the records update after whichever of them exist.
    if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
    if (FrameUpdateNode != nullptr) DependOn(FrameUpdateNode);
    // The finished sounds the records reap are drained after them.
    if (FinishedSoundQueue* queue = GetFinishedSoundQueue()) AddDependent(queue);
  }
};

// The object events act on the object's record of the current world.
template <void (AudioEmitterComponent::*Step)()>
bool RunObjectEvent(CompositeObject* object, void*) {
  // An object without a record for the current world is passed over, and the handler still answers
  // true.
  if (AudioEmitterComponent* record = FindEmitterRecord(object)) (record->*Step)();
  return true;
}

int32_t EventIndex(int32_t* slot) {
  // The static's initializer runs once, so the mutex is initialized before anyone can lock it.
  static Mutex* lock = [] {
    static Mutex m;
    m.Init();
    return &m;
  }();
  MutexLock hold(*lock);
  // A negative slot has no index yet. Testing and taking under one lock keeps two first callers
  // from giving the same kind two indices.
  if (*slot < 0) *slot = NewTypeIndex();
  return *slot;
}

}  // namespace

// ---- module state -----------------------------------------------------------------

ObjectListJob* GetEmitterUpdateJob() { return g_emitterJob.load(std::memory_order_acquire); }
ObjectListJob* SetEmitterUpdateJob(ObjectListJob* job) { return g_emitterJob.exchange(job); }
ObjectListJob* NewEmitterUpdateJob() { return new (std::nothrow) EmitterUpdateJob(); }

int32_t CurrentAudioWorld() {
  const int32_t depth = g_worldDepth.load(std::memory_order_acquire);
  // With nothing pushed the world is 0. After pushing 3 and then 5 the depth is 2 and entry 1
  // gives 5; one pop brings back 3.
  return depth > 0 ? g_worldStack[depth - 1] : 0;
}
void PushAudioWorld(int32_t world) {
  const int32_t depth = g_worldDepth.load(std::memory_order_relaxed);
  if (depth >= static_cast<int32_t>(sizeof(g_worldStack) / sizeof(g_worldStack[0]))) return;
  // The entry is written before the new depth is released, so a reader that sees the depth also
  // sees its world. Pushes and pops are not guarded against each other and must not run at the
  // same time.
  g_worldStack[depth] = world;
  g_worldDepth.store(depth + 1, std::memory_order_release);
}
void PopAudioWorld() {
  const int32_t depth = g_worldDepth.load(std::memory_order_relaxed);
  if (depth > 0) g_worldDepth.store(depth - 1, std::memory_order_release);
}

uint32_t GetAudioEntityFlag() {
  // The first bit the owners' flag words hand out; bit 0 is the owner's own.
  return 2u;
}

// ---- the owner --------------------------------------------------------------------

AudioEmitterComponent* AudioEmitterOwner::CurrentRecord() const {
  const int32_t world = CurrentAudioWorld();
  // Any number can be pushed as a world, so the range is checked before it indexes the array.
  return world >= 0 && world < MaxAudioWorlds ? records[world] : nullptr;
}
SoundOwnerRecord* AudioEmitterOwner::RecordForCurrentWorld() { return CurrentRecord(); }
bool AudioEmitterOwner::Activate() {
  AudioEmitterComponent* record = CurrentRecord();
  // Having no record for this world counts as success.
  return record == nullptr || record->Activate();
}
void AudioEmitterOwner::Deactivate() {
  if (AudioEmitterComponent* record = CurrentRecord()) record->Deactivate();
}
void AudioEmitterOwner::EnableComponent() {
  if (AudioEmitterComponent* record = CurrentRecord()) record->OnComponentEnabled();
}
void AudioEmitterOwner::DisableComponent() {
  if (AudioEmitterComponent* record = CurrentRecord()) record->OnComponentDisabled();
}

// ---- the record -------------------------------------------------------------------

AudioEmitterComponent::AudioEmitterComponent() { mutex_.Init(); }

AudioEmitterComponent::~AudioEmitterComponent() {
  // Freed by its owner while still listed (not through
  // ReleaseEmitterRecord): taken out at once, waiting for a running round.
  if (!removalApplied) {
    if (ObjectListJob* job = GetEmitterUpdateJob()) job->Forget(this);
  }
  // Sounds that other holders keep must not name a record that is gone.
  for (int32_t i = 0; i < instances_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(instances_, i);
    // Only the link to the embedded selfOwner_ is cut, since that object dies with the record. It
    // has to happen before the list's counts are given back, after which an instance may no longer
    // exist.
    if (instance->GetOwner() == &selfOwner_) instance->SetOwner(nullptr);
  }
  ReleaseSoundInstances(instances_);
  instances_.Free(InstanceWord);
  mutex_.Destroy();
  parameters_.count = 0;
  parameters_.Free(ParameterWord);
  noticeTarget_.Release();
}

RefHolderBase* AudioEmitterComponent::Create() { return new (std::nothrow) AudioEmitterComponent(); }

void ReleaseEmitterRecord(AudioEmitterComponent* record) { ReleaseListedObject(GetEmitterUpdateJob(), record); }

AudioEmitterComponent* FindEmitterRecord(CompositeObject* object) {
  if (object == nullptr) return nullptr;
  auto* part = object->FindPartAs<AudioEmitterComponent>(GetAudioEmitterComponentTypeKey());
  if (part == nullptr) return nullptr;
  AudioEmitterOwner* owner = part->GetSoundOwner();
  // The part found may belong to another world, so its owner is asked for the record of the
  // current one, which can be null. A part without an owner stands for itself.
  return owner != nullptr ? owner->CurrentRecord() : part;
}

const AudioEmitterDescriptor* AudioEmitterComponent::EmitterDescriptor() const {
  return dynamic_cast<const AudioEmitterDescriptor*>(Descriptor());
}

SoundInstance* AudioEmitterComponent::InstanceAt(int32_t index) const {
  return index >= 0 && index < instances_.count ? ArrayAt<SoundInstance*>(instances_, index) : nullptr;
}

// The output is left untouched, so callers must check the result before reading it.
bool AudioEmitterComponent::GetVelocity(const TransformAttachment*, Float3*) const { return false; }

// Post drops notices while the target is empty, so a record sends none until this has run with a
// script object in place.
void AudioEmitterComponent::BindNoticeTarget() {
  ScriptObject* object = scriptObject.Get();
  if (object == nullptr) {
    noticeTarget_.Release();
  } else {
    noticeTarget_.Assign(object, object->WeakBlockSlot());
  }
}

// Workers post too: the target is only looked at when the notice runs on
// the script thread (a target gone by then drops the notice).
void AudioEmitterComponent::Post(SoundInstance* instance, uint32_t member) {
  if (member == InvalidMemberHandle || noticeTarget_.GetAs<ScriptObject>() == nullptr) return;
  platform::ScriptVm* vm = GetScriptVm();
  if (vm == nullptr) return;
  // The queued notice holds its own count through CopyNoticeSound, so a caller may release the
  // sound right after posting, as Play does when the event name is empty.
  const ScriptEventValue argument = ScriptEventValue::Record(&instance, kNoticeOps);
  PostScriptEventValues(&vm->EventQueue(), noticeTarget_, member, &argument, 1);
}

void AudioEmitterComponent::NotifyStarted(SoundInstance* instance) { Post(instance, EmitterStartedHandle()); }
void AudioEmitterComponent::NotifyFinished(SoundInstance* instance) { Post(instance, EmitterFinishedHandle()); }

bool AudioEmitterComponent::CheckVoiceLimit(InternedString name) {
  platform::AudioEventSystem* system = platform::GetAudioEventSystem();
  platform::AudioEventInfo info;
  // Without an event system or a description of the event there is no limit to apply, and the
  // sound is let through.
  if (system == nullptr || !system->GetEventDescription(name.View(), &info)) return true;
  if (info.oneShot == 0 || info.maxInstances == -1) return true;
  MutexLock hold(mutex_);
  int32_t count = 0;
  bool full = false;
  SoundInstance* candidate = nullptr;
  int32_t candidateRank = 0;
  for (int32_t i = 0; i < instances_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(instances_, i);
    // Finished instances stay listed until the next Update, so they are skipped here; otherwise
    // they would still take up a voice.
    if (instance->IsFinished() || instance->GetEventName() != name) continue;
    ++count;
    // With a maximum of 2, the second live instance of the event sets full. Without stealing the
    // new sound is refused at once; with stealing the scan goes on, to compare all candidates.
    if (count >= info.maxInstances) full = true;
    if (info.stealing == 0) {
      if (full) return false;
      continue;
    }
    const int32_t rank = static_cast<int32_t>(instance->GetEventValue());
    // The highest rank is chosen, and the strict comparison keeps the earliest of equals: ranks 3,
    // 5, 5 pick the second instance.
    if (candidate == nullptr || rank > candidateRank) {
      candidate = instance;
      candidateRank = rank;
    }
  }
  // The chosen instance is only stopped; it stays in the list until Update finds it finished.
  if (info.stealing != 0 && full && candidate != nullptr) candidate->Stop(true);
  return true;
}

SoundOwner* AudioEmitterComponent::OwnerOfSounds() {
  // The fallback owner is a member of this record, which is why the destructor and StopAll cut
  // links to it but leave links to an outside owner alone.
  return soundOwner_ != nullptr ? static_cast<SoundOwner*>(soundOwner_) : &selfOwner_;
}

// Reads the stored parameters, so the caller must hold the mutex, as Play and AddInstance do.
void AudioEmitterComponent::AttachInstance(SoundInstance* instance, const ScriptRef& attachment) {
  instance->SetOwner(OwnerOfSounds());
  // A missing attachment falls back to the object the instance already follows; AddInstance relies
  // on this by passing an empty reference.
  const ScriptRef& chosen = IsGone(attachment.Get()) ? instance->GetFollowObject() : attachment;
  if (!IsGone(chosen.Get())) instance->SetFollowObject(chosen);
  {
    for (int32_t i = 0; i < parameters_.count; ++i) {
      const EmitterParameter& p = ArrayAt<EmitterParameter>(parameters_, i);
      // A sound that joins late starts at the values set earlier, without a fade.
      instance->SetParameter(p.key, p.value, 0.0f);
    }
  }
  if (const AudioEmitterDescriptor* descriptor = EmitterDescriptor()) {
    // The defaults apply only where the instance's own flag is off, so they can turn a flag on but
    // never switch one off.
    if (!instance->IgnoreOwnerWorld()) instance->SetIgnoreOwnerWorld(descriptor->defaultIgnoreOwnerWorld);
    if (!instance->FlagParameter()) instance->SetFlagParameter(descriptor->defaultFlagParameter);
  }
}

void AudioEmitterComponent::Play(const ScriptRef& emitterObject, const ScriptRef& attachment) {
  auto* emitter = IsGone(emitterObject.Get()) ? nullptr : emitterObject.GetNativeAs<SoundEmitterObject>();
  if (emitter == nullptr) {
    RaiseScriptError(nullptr, "emitter component played a missing emitter object");
    return;
  }
  // This function holds the count from Create, the list adds its own on success, and the last line
  // gives the first one back. A sound refused by the voice limit is therefore let go by that same
  // release.
  SoundInstance* instance = SoundInstance::Create();
  if (instance == nullptr) return;
  ApplyEmitterSettings(emitter, instance);
  instance->SetOwnerObject(emitterObject);
  if (!instance->GetEventName().IsSet() || instance->GetEventName().View().empty()) {
    // Script still gets the finished notice although nothing was played.
    NotifyFinished(instance);
    SoundInstance::Release(instance);
    return;
  }
  bool added = false;
  // The limit's count and the append are one step under the lock (it is
  // re-entrant), so that two plays cannot both take the last voice.
  {
    MutexLock hold(mutex_);
    if (CheckVoiceLimit(instance->GetEventName())) {
      AttachInstance(instance, attachment);
      if (instances_.Grow(InstanceWord, &instance) != nullptr) {
        instance->AddRef();
        added = true;
      }
    }
  }
  if (added) {
    // The mutex is no longer held here; the local count keeps the instance alive even if another
    // thread takes it off the list meanwhile.
    instance->Play();
    if (instance->IsValid()) NotifyStarted(instance);
  }
  SoundInstance::Release(instance);
}

bool AudioEmitterComponent::AddInstance(const ScriptRef& reference) {
  return AddInstance(IsGone(reference.Get()) ? nullptr : reference.GetNativeAs<SoundInstance>());
}

bool AudioEmitterComponent::AddInstance(SoundInstance* instance) {
  if (instance == nullptr) return false;
  MutexLock hold(mutex_);
  if (!CheckVoiceLimit(instance->GetEventName())) return false;
  // An instance listed twice would be updated twice in each frame, so a repeated add is refused.
  for (int32_t i = 0; i < instances_.count; ++i) {
    if (ArrayAt<SoundInstance*>(instances_, i) == instance) return false;
  }
  AttachInstance(instance, ScriptRef());
  // The count is taken only once the slot exists, so a failed append leaves no extra count behind.
  if (instances_.Grow(InstanceWord, &instance) == nullptr) return false;
  instance->AddRef();
  return true;
}

void AudioEmitterComponent::SetParameter(InternedString key, float value, float fadeTime) {
  MutexLock hold(mutex_);
  // Listed sounds fade to the value; the stored copy keeps the value alone, for sounds attached
  // later.
  for (int32_t i = 0; i < instances_.count; ++i) ArrayAt<SoundInstance*>(instances_, i)->SetParameter(key, value, fadeTime);
  const uint64_t k = EmitterParameter::SortKey(key);
  int32_t lo = 0;
  int32_t hi = parameters_.count;
  // Finds the first entry whose sort value is not below k, which is both the place of a match and
  // the insertion point. For stored values 2, 5, 9, k = 5 ends at index 1 and k = 6 at index 2.
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (ArrayAt<EmitterParameter>(parameters_, mid).SortValue() < k) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo < parameters_.count && ArrayAt<EmitterParameter>(parameters_, lo).key == key) {
    ArrayAt<EmitterParameter>(parameters_, lo).value = value;
    return;
  }
  const EmitterParameter fresh{key, value};
  // Inserting at lo keeps the array sorted, which the search above depends on.
  parameters_.InsertAt(lo, 1, &fresh, ParameterWord);
}

void AudioEmitterComponent::StopByEmitterObject(const ScriptRef& emitterObject) {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < instances_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(instances_, i);
    // The object compared is the emitter object that Play recorded in the instance, not its
    // SoundOwner.
    if (SoundOwnerMatches(instance->GetOwnerObject().Get(), emitterObject.Get())) instance->Stop(false);
  }
}

void AudioEmitterComponent::RestartByOwnerId(uint64_t id) {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < instances_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(instances_, i);
    // The id is the owner object's address, compared as a plain number without reading the object.
    if (reinterpret_cast<uint64_t>(instance->GetOwnerObject().Get()) == id) instance->Restart();
  }
}

void AudioEmitterComponent::RestartAll() {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < instances_.count; ++i) ArrayAt<SoundInstance*>(instances_, i)->Restart();
}

void AudioEmitterComponent::InvokeEventActionAll() {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < instances_.count; ++i) ArrayAt<SoundInstance*>(instances_, i)->InvokeEventAction();
}

void AudioEmitterComponent::PauseAll(uint32_t mode) {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < instances_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(instances_, i);
    // The mode bits concern only one-shots and sounds already stopping. The keep bit is tested
    // first and wins when both are set; with neither bit such sounds are paused like the rest.
    if (instance->IsOneShotOrStopping()) {
      if ((mode & PauseKeepOneShots) != 0) continue;
      if ((mode & PauseStopOneShots) != 0) {
        kStoppedOnPause.Log({instance->GetEventName().View()});
        instance->Stop(true);
        continue;
      }
    }
    instance->Pause();
  }
}

void AudioEmitterComponent::ResumeAll() {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < instances_.count; ++i) ArrayAt<SoundInstance*>(instances_, i)->Resume();
}

void AudioEmitterComponent::OnPauseChanged(bool paused) {
  if (paused) {
    PauseAll(2);
    return;
  }
  AudioSystem* audio = GetAudioSystem();
  // Ending this record's own pause must not start its sounds while the audio system as a whole is
  // still paused.
  if (audio == nullptr || !audio->IsPaused()) ResumeAll();
}

void AudioEmitterComponent::OnResume() { ResumeAll(); }

void AudioEmitterComponent::PauseUnlessIgnoringWorld() {
  const AudioEmitterDescriptor* descriptor = EmitterDescriptor();
  // A record without a descriptor counts as following its world and is paused.
  if (descriptor == nullptr || !descriptor->defaultIgnoreOwnerWorld) PauseAll(PauseStopOneShots);
}

bool AudioEmitterComponent::Activate() {
  SetEntityFlag(true);
  // Bound before the job receives the record, so that its first update can already post notices.
  BindNoticeTarget();
  if (ObjectListJob* job = GetEmitterUpdateJob()) job->Add(this, false);
  return true;
}

void AudioEmitterComponent::Deactivate() {
  // The record is taken off the job before its sounds are stopped. StopAll locks the same mutex as
  // Update, so the two cannot interleave on the list.
  if (ObjectListJob* job = GetEmitterUpdateJob()) job->Remove(this, false);
  SetEntityFlag(true);
  StopAll();
}

void AudioEmitterComponent::StopAll() {
  const AudioEmitterDescriptor* descriptor = EmitterDescriptor();
  const bool detach = descriptor != nullptr && descriptor->detachOnStop;
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < instances_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(instances_, i);
    if (detach) {
      // A detached sound is not stopped and gets no finished notice from here; the list's count on
      // it is still given back below.
      instance->Detach();
    } else {
      instance->Stop(true);
      NotifyFinished(instance);
      // A sound the record owned itself leaves it here: a holder that keeps
      // it must not reach the record through it later.
      if (instance->GetOwner() == &selfOwner_) instance->SetOwner(nullptr);
    }
  }
  ReleaseSoundInstances(instances_);
}

// Only the state bit changes; the sounds in the list are neither paused nor stopped by it.
void AudioEmitterComponent::OnComponentEnabled() { stateWord &= ~DisabledBit; }
void AudioEmitterComponent::OnComponentDisabled() { stateWord |= DisabledBit; }

// True clears the owner's audio bit and false sets it: with the bit being 2, flags of 7 become 5
// on true. Without an outside owner there is no word to change, and IsEntityFlagClear then answers
// true.
void AudioEmitterComponent::SetEntityFlag(bool clear) {
  if (soundOwner_ == nullptr) return;
  if (clear) {
    soundOwner_->flags &= ~GetAudioEntityFlag();
  } else {
    soundOwner_->flags |= GetAudioEntityFlag();
  }
}

bool AudioEmitterComponent::IsEntityFlagClear() const {
  return soundOwner_ == nullptr || (soundOwner_->flags & GetAudioEntityFlag()) == 0;
}

void AudioEmitterComponent::Update(void*, void* record) { static_cast<AudioEmitterComponent*>(record)->Update(); }

void AudioEmitterComponent::Update() {
  FinishedSoundQueue* queue = GetFinishedSoundQueue();
  MutexLock hold(mutex_);
  // The index advances only past instances that stay. When the second of three finishes, i remains
  // 1 and the former third is visited next.
  for (int32_t i = 0; i < instances_.count;) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(instances_, i);
    if (!instance->Update(FrameDeltaTime)) {
      ++i;
      continue;
    }
    // The notice and the queue take their own counts first; the list's count goes last, because
    // giving it back earlier could free the instance while it is still in use here.
    NotifyFinished(instance);
    if (queue != nullptr) queue->Push(instance);
    // The queue may keep the instance longer than this record exists, so the link back is cut.
    instance->SetOwner(nullptr);
    instances_.RemoveAt(i, 1, InstanceWord);
    SoundInstance::Release(instance);
  }
}

int32_t AudioComponentDisabledKind() {
  static int32_t kind = -1;
  return EventIndex(&kind);
}

int32_t AudioComponentEnabledKind() {
  static int32_t kind = -1;
  return EventIndex(&kind);
}

void AudioEmitterComponent::RegisterTypeHandlers(MessageHandlerTable* table) {
  // The class is marked in the table once, so registering again does not insert the handlers
  // twice.
  if (table == nullptr || !table->MarkClass(GetAudioModuleIndex())) return;
  using C = AudioEmitterComponent;
  // Each handler looks up the record when its message runs, so the audio world current at that
  // moment decides which record acts.
  table->Insert(AudioComponentDisabledKind(), 10000, &RunObjectEvent<&C::OnComponentDisabled>);
  table->Insert(AudioComponentEnabledKind(), 10000, &RunObjectEvent<&C::OnComponentEnabled>);
  // An object is activated by its second set-up step and deactivated by its
  // end.
  table->Insert(GetObjectSecondSetupMessageKind(), 100000, &RunObjectEvent<&C::ActivateStep>);
  table->Insert(GetObjectEndMessageKind(), 1000, &RunObjectEvent<&C::Deactivate>);
}

}  // namespace engine
