/*
 * Keeps a table of audio events, the live instances started from it, and a set of voice streams,
 * and steps them all once per frame. DefineEvent fills the table, CreateInstance turns an entry
 * into a counted instance, and AdvanceFrame carries that instance from starting to valid to
 * finished, then drops the list's count on it. Voice bytes wait in a stream's buffer until
 * AdvanceVoice moves a frame's worth to the output. Start has to come before CreateInstance or
 * OpenVoiceGroup can succeed. Locks nest in one order: playbackLock_, liveLock_, an instance's
 * spin lock, then callLock_ inside Record.
 */
#include "platform/audio/audio_event_system.h"

#include <cstring>
#include <new>

#include "engine/atomics.h"
#include "engine/hash.h"
#include "engine/memory.h"
#include "engine/hook_directory.h"
#include "platform/audio/sound_bank.h"

namespace engine::platform {

namespace {

// Not owned: SetAudioEventSystem stores the pointer, and the destructor clears it only if it still
// points to the system being destroyed.
AudioEventSystem* g_system = nullptr;

struct BusEntry {
  EngineString name;
  float volume;
};

// EngineArray does not know its element type, so each of these words must go with the array whose
// elements are built with that same type.
constexpr uint32_t DefinitionWord = ElementWordOf<AudioEventDefinition>();
constexpr uint32_t PointerWord = ElementWordOf<void*>();
constexpr uint32_t BusWord = ElementWordOf<BusEntry>();
constexpr uint32_t CallWord = ElementWordOf<AudioCallRecord>();

// T must be the type the elements were built with, since the array cannot check it. For an array
// of pointers this would free only the pointers, so live_ and streams_ release what they point to
// themselves.
template <class T>
void DestroyAll(EngineArray& array) {
  for (int32_t i = 0; i < array.count; ++i) ArrayAt<T>(array, i).~T();
  array.Free();
}

}  // namespace

// The record has fixed room, so filling it allocates nothing; a full record refuses the value and
// stays as it was.
bool AudioStartRecord::AddIndexed(int32_t index, float value) {
  if (indexedCount >= MaxIndexed) return false;
  indexed[indexedCount++] = Indexed{index, value};
  return true;
}

// Only the pointer is stored. The text has to stay alive until CreateInstance has turned it into
// an EngineString.
bool AudioStartRecord::AddNamed(const char* name, float value) {
  if (namedCount >= MaxNamed) return false;
  named[namedCount++] = Named{name, value};
  return true;
}

// The exchange returns the value it found, so 0 means the lock was free and is now taken. There is
// no owner or depth: a thread that locks again while holding it spins forever, which is why Stop
// and StoreNamed leave the locking to their callers.
void LockAudioSpin(int32_t* lock) {
  int32_t spins = 0;
  while (AtomicCompareExchange(lock, 1, 0) != 0) SpinWaitRound(&spins);
}

void UnlockAudioSpin(int32_t* lock) { AtomicStore(lock, 0); }

// --- Instances ---------------------------------------------------------------

AudioEventInstance::~AudioEventInstance() { DestroyAll<NamedEntry>(named_); }

void AudioEventInstance::AddRef() { AtomicIncrement(&refCount_); }

// Accepts null. Whoever drops the last count destroys the instance in place and hands its memory
// back with EngineFree, matching the EngineAlloc and placement new in CreateInstance.
void AudioEventInstance::Release(AudioEventInstance* instance) {
  if (instance == nullptr || AtomicDecrement(&instance->refCount_) > 0) return;
  instance->~AudioEventInstance();
  EngineFree(instance);
}

int32_t AudioEventInstance::RefCount() const { return AtomicLoad(&refCount_); }

// Pausing only holds back the elapsed time in StepInstances. An instance that is still starting
// becomes valid on the next step even while paused.
void AudioEventInstance::SetPaused(bool paused) {
  paused_ = paused;
  system_->Record(AudioCall::SetPaused, id_, paused ? 1 : 0, 0.0f, {});
}

// An immediate stop finishes the instance at once, otherwise it is marked as stopping and the next
// StepInstances finishes it. In both cases it stays in the live list until that step. The call is
// recorded even for a finished instance, whose state is then left alone. StopAll and
// CreateInstance call this with the spin lock held, so it must not take that lock.
void AudioEventInstance::Stop(bool immediate) {
  system_->Record(AudioCall::Stop, id_, immediate ? 1 : 0, 0.0f, {});
  if ((state & AudioInstanceFinished) != 0) return;
  if (immediate) {
    state = (state & ~(AudioInstanceValid | AudioInstanceStarting | AudioInstanceStopping)) | AudioInstanceFinished;
  } else {
    state |= AudioInstanceStopping;
  }
}

void AudioEventInstance::EventAction() { system_->Record(AudioCall::EventAction, id_, 0, 0.0f, {}); }

void AudioEventInstance::SetLevel(float level) {
  level_ = level;
  system_->Record(AudioCall::SetLevel, id_, 0, level, {});
}

void AudioEventInstance::Set3DAttributes(const Float3& position, const Float3& forward, const Float3& velocity) {
  position_ = position;
  forward_ = forward;
  velocity_ = velocity;
  system_->Record(AudioCall::Set3DAttributes, id_, 0, 0.0f, {});
}

// Either pointer may be null when the caller wants only the other value.
void AudioEventInstance::Get3DAttributes(Float3* position, Float3* velocity) const {
  if (position != nullptr) *position = position_;
  if (velocity != nullptr) *velocity = velocity_;
}

uint32_t AudioEventInstance::GetValue() const { return value_; }

// A null name is treated as the empty name, both in the record and in the stored value.
void AudioEventInstance::SetParameterByName(const char* name, float value) {
  const std::string_view key(name != nullptr ? name : "");
  system_->Record(AudioCall::SetParameterByName, id_, 0, value, key);
  StoreNamed(key, value);
}

// Updates the first entry with this name or adds one; if the array cannot grow, the value is
// dropped. It records nothing, so ApplyOcclusion can store its result every frame without filling
// the call record.
void AudioEventInstance::StoreNamed(std::string_view key, float value) {
  for (int32_t i = 0; i < named_.count; ++i) {
    NamedEntry& entry = ArrayAt<NamedEntry>(named_, i);
    if (entry.name == key) {
      entry.value = value;
      return;
    }
  }
  void* slot = named_.Grow(ElementWordOf<NamedEntry>());
  if (slot != nullptr) ::new (slot) NamedEntry{EngineString(key), value};
}

// The call is recorded with whatever index was passed; only an index inside
// 0..AudioParameterCount-1 reaches the array.
void AudioEventInstance::SetParameterByIndex(int32_t index, float value) {
  system_->Record(AudioCall::SetParameterByIndex, id_, index, value, {});
  if (index >= 0 && index < AudioParameterCount) indexed_[index] = value;
}

void AudioEventInstance::ResetParameter(int32_t index) {
  system_->Record(AudioCall::ResetParameter, id_, index, 0.0f, {});
  if (index >= 0 && index < AudioParameterCount) indexed_[index] = 0.0f;
}

// An index out of range reads as 0, the same as a parameter that was reset.
float AudioEventInstance::IndexedValue(int32_t index) const {
  return index >= 0 && index < AudioParameterCount ? indexed_[index] : 0.0f;
}

// Leaves *value untouched when the name is not found, so the caller can preset a default.
bool AudioEventInstance::NamedValue(std::string_view name, float* value) const {
  for (int32_t i = 0; i < named_.count; ++i) {
    const NamedEntry& entry = ArrayAt<NamedEntry>(named_, i);
    if (entry.name == name) {
      *value = entry.value;
      return true;
    }
  }
  return false;
}

// --- The system --------------------------------------------------------------

AudioEventSystem::AudioEventSystem() = default;

// Shutdown comes first because it still records a call and releases the live instances, so the
// call record and the definitions must outlive it.
AudioEventSystem::~AudioEventSystem() {
  Shutdown();
  DestroyPlayback();
  DestroyAll<AudioEventDefinition>(definitions_);
  DestroyAll<BusEntry>(buses_);
  DestroyAll<EngineString>(bankNames_);
  DestroyAll<AudioCallRecord>(calls_);
  DestroyVoice();
  DestroyAll<EngineString>(knownNames_);
  if (runtimeNodes_ != nullptr) runtimeNodesDeleter_(runtimeNodes_);
  if (g_system == this) g_system = nullptr;
}

// Returns the table index plus one, which leaves 0 to mean that the table could not grow: the
// first event gets id 1. Removed entries are searched too, so a name defined again takes its old
// slot and keeps its id, and the indices held by instances stay right.
uint32_t AudioEventSystem::DefineEvent(const AudioEventDefinition& definition) {
  MutexLock hold(liveLock_);
  int32_t index = FindDefinition(definition.name.View(), true);
  if (index >= 0) {
    AudioEventDefinition& held = ArrayAt<AudioEventDefinition>(definitions_, index);
    if (!held.removed && held.bankEvent != nullptr && definition.bankEvent == nullptr) {
      // A loaded bank's event stays what the bank says; the code's
      // definition adds the parameters it sends.
      held.parameterMask |= definition.parameterMask;
      return static_cast<uint32_t>(index + 1);
    }
    held = definition;
    // The hash is computed here because the copy above took over whatever hash the caller's
    // definition carried, and FindDefinition compares hashes first.
    held.nameHash = NameHash(held.name.View());
  } else {
    void* slot = definitions_.Grow(DefinitionWord);
    if (slot == nullptr) return 0;
    auto* added = ::new (slot) AudioEventDefinition(definition);
    added->nameHash = NameHash(added->name.View());
    index = definitions_.count - 1;
  }
  return static_cast<uint32_t>(index + 1);
}

// Returns the index or -1. Callers that may race with a change of the table hold liveLock_.
int32_t AudioEventSystem::FindDefinition(std::string_view name, bool withRemoved) const {
  // Events are looked up by the name's hash, the text settling collisions.
  const uint32_t hash = NameHash(name);
  for (int32_t i = 0; i < definitions_.count; ++i) {
    const AudioEventDefinition& d = ArrayAt<AudioEventDefinition>(definitions_, i);
    if (d.nameHash == hash && d.name == name && (withRemoved || !d.removed)) return i;
  }
  return -1;
}

// Calling it again while running opens no second output but is still recorded.
bool AudioEventSystem::Start() {
  if (!running_) OpenOutput();
  running_ = true;
  Record(AudioCall::Start, 0, 0, 0.0f, {});
  return true;
}

// Takes the spin lock itself, so the caller must not hold it. Clearing the three progress bits
// along with setting the finished one keeps an instance from being both valid and finished.
void AudioEventSystem::FinishInstance(AudioEventInstance* instance) {
  AudioSpinGuard spin(&instance->spinLock);
  instance->state =
      (instance->state & ~(AudioInstanceValid | AudioInstanceStarting | AudioInstanceStopping)) | AudioInstanceFinished;
}

// Also does its work when the system was never started; only the call record depends on running_.
// Instances a caller still holds survive as finished ones, because only the live list's count is
// given up here.
void AudioEventSystem::Shutdown() {
  if (running_) Record(AudioCall::Shutdown, 0, 0, 0.0f, {});
  running_ = false;
  outputLost_ = false;
  CloseMicrophone();
  // -1 equals neither of the two reported states, so the next NoteMicrophone raises its event
  // whichever state it brings.
  microphoneState_ = -1;
  {
    // The playback's lock comes before the live list's, everywhere.
    MutexLock playback(playbackLock_);
    MutexLock hold(liveLock_);
    for (int32_t i = 0; i < live_.count; ++i) {
      AudioEventInstance* instance = ArrayAt<AudioEventInstance*>(live_, i);
      FinishInstance(instance);
      ReleaseVoice(instance);
      AudioEventInstance::Release(instance);
    }
    live_.Free();
  }
  CloseOutput();
}

// Leaves one StopAll record followed by a Stop record for each instance in the list. The list
// keeps its length; StepInstances removes the finished instances on the next frame.
void AudioEventSystem::StopAll(bool immediate) {
  Record(AudioCall::StopAll, 0, immediate ? 1 : 0, 0.0f, {});
  MutexLock hold(liveLock_);
  for (int32_t i = 0; i < live_.count; ++i) {
    AudioEventInstance* instance = ArrayAt<AudioEventInstance*>(live_, i);
    AudioSpinGuard spin(&instance->spinLock);
    instance->Stop(immediate);
  }
}

// The order matters: stepping first makes instances valid that were starting, so ApplyOcclusion
// can measure them before MixFrame runs in the same frame. The two locks are let go before
// ApplyOcclusion, which takes liveLock_ for itself and must not hold it while the probes measure.
void AudioEventSystem::AdvanceFrame(float dt) {
  Record(AudioCall::AdvanceFrame, 0, 0, dt, {});
  AdvanceVoice(dt);
  {
    MutexLock playback(playbackLock_);
    MutexLock hold(liveLock_);
    StepInstances(dt);
  }
  ApplyOcclusion();
  MixFrame(dt);
  WatchOutput(dt);
  PollMicrophone();
}

// Expects playbackLock_ and liveLock_ to be held. Survivors are moved down in place as the loop
// runs; kept never passes i, so no unread entry is overwritten, and the list stays in order of
// creation, which stealing in CreateInstance relies on.
void AudioEventSystem::StepInstances(float dt) {
  int32_t kept = 0;
  for (int32_t i = 0; i < live_.count; ++i) {
    AudioEventInstance* instance = ArrayAt<AudioEventInstance*>(live_, i);
    bool finished;
    {
      // The guard's scope ends before the release further down, which may free the instance and
      // the lock inside it.
      AudioSpinGuard spin(&instance->spinLock);
      uint32_t& state = instance->state;
      if ((state & AudioInstanceFinished) == 0) {
        // Stopping is tested before starting, so an instance stopped before its first step
        // finishes without ever becoming valid.
        if ((state & AudioInstanceStopping) != 0) {
          state = (state & ~(AudioInstanceValid | AudioInstanceStarting | AudioInstanceStopping)) |
                  AudioInstanceFinished;
        } else if ((state & AudioInstanceStarting) != 0) {
          state = (state & ~AudioInstanceStarting) | AudioInstanceValid;
        } else if (!instance->paused_) {
          // Time counts only from the step after the one that made the instance valid. With dt
          // 0.02 and a duration of 0.05, the first step makes it valid, the next three bring 0.02,
          // 0.04 and 0.06, and the fourth step finishes it. A duration of 0 or less never ends it
          // here.
          instance->elapsed_ += dt;
          // A playing source says itself when its sound has ended.
          if (instance->voice_ < 0 && instance->duration_ > 0.0f && instance->elapsed_ >= instance->duration_) {
            state = (state & ~AudioInstanceValid) | AudioInstanceFinished;
          }
        }
      }
      finished = (state & AudioInstanceFinished) != 0;
    }
    if (finished) {
      ReleaseVoice(instance);
      // The probe belongs to the instance's id, so it is given back once, and only if
      // ApplyOcclusion ever asked for one.
      if (instance->probed_) {
        AudioOcclusionProbes* probes = GetAudioOcclusionSlot();
        if (probes != nullptr) probes->ReleaseProbe(OcclusionHandleOf(instance->id_));
        instance->probed_ = false;
      }
      // Gives up the list's count only; a caller that still holds the instance can go on reading
      // its finished state.
      AudioEventInstance::Release(instance);
    } else {
      ArrayAt<AudioEventInstance*>(live_, kept++) = instance;
    }
  }
  // The slots past kept hold plain pointers that were either moved down or released, so cutting
  // the count is enough.
  live_.count = kept;
}

// Works in two passes: the first collects the instances to measure under the locks, the second
// measures without them and stores each result as a named parameter. Without a probe table nothing
// is collected.
void AudioEventSystem::ApplyOcclusion() {
  AudioOcclusionProbes* probes = GetAudioOcclusionSlot();
  if (probes == nullptr) return;
  // The probes cast into the physics world: the instances are held, not
  // locked, while they measure, and each result is stored under the spin
  // lock.
  std::vector<OcclusionDue>& due = occlusionDue_;
  due.clear();
  {
    MutexLock hold(liveLock_);
    for (int32_t i = 0; i < live_.count; ++i) {
      AudioEventInstance* instance = ArrayAt<AudioEventInstance*>(live_, i);
      AudioSpinGuard spin(&instance->spinLock);
      // Passes only when the positional and valid bits are set and the finished bit is clear; the
      // single comparison checks all three.
      if ((instance->state & (AudioInstancePositional | AudioInstanceValid | AudioInstanceFinished)) !=
          (AudioInstancePositional | AudioInstanceValid)) {
        continue;
      }
      const AudioEventDefinition& d = ArrayAt<AudioEventDefinition>(definitions_, instance->definition_);
      // This count keeps the instance alive after liveLock_ is let go, even if it leaves the live
      // list and its caller releases it meanwhile. The second pass gives it back.
      instance->AddRef();
      instance->probed_ = true;
      // The size comes from the bank's event only while the definition is not removed; otherwise
      // the source is measured with size 0.
      const float size = d.bankEvent != nullptr && !d.removed ? d.bankEvent->minDistance : 0.0f;
      due.push_back({instance, instance->position_, size});
    }
  }
  for (const OcclusionDue& p : due) {
    // Starts fully audible, so that value is what gets stored if the probe writes nothing.
    float audibility = 1.0f;
    probes->UpdateProbe(OcclusionHandleOf(p.instance->id_), listenerPosition_, p.position, &audibility, p.size, false);
    {
      AudioSpinGuard spin(&p.instance->spinLock);
      p.instance->StoreNamed(OcclusionParameterName, audibility);
    }
    AudioEventInstance::Release(p.instance);
  }
  due.clear();
}

void AudioEventSystem::FlushCommands() { Record(AudioCall::FlushCommands, 0, 0, 0.0f, {}); }

// out may be null when the caller only asks whether the event exists. The id is the index plus
// one, the same number DefineEvent returned.
bool AudioEventSystem::GetEventDescription(std::string_view name, AudioEventInfo* out) const {
  MutexLock hold(liveLock_);
  const int32_t index = FindDefinition(name);
  if (index < 0) return false;
  const AudioEventDefinition& d = ArrayAt<AudioEventDefinition>(definitions_, index);
  if (out != nullptr) {
    out->id = static_cast<uint32_t>(index + 1);
    out->flag = d.otherFlag;
    out->oneShot = d.oneShot ? 1 : 0;
    out->maxInstances = d.maxInstances;
    out->stealing = d.stealing ? 1 : 0;
  }
  return true;
}

// Returns null when the system is not running, the name is unknown, the instance limit refuses it
// or memory runs out; the attempt is recorded in each case. On success the caller owns one count
// and must give it back with Release.
AudioEventInstance* AudioEventSystem::CreateInstance(std::string_view name, const AudioStartRecord& record) {
  Record(AudioCall::CreateInstance, 0, record.namedCount, 0.0f, name);
  if (!running_) return nullptr;
  // Banks change the table under the same lock.
  MutexLock hold(liveLock_);
  const int32_t index = FindDefinition(name);
  if (index < 0) return nullptr;
  const AudioEventDefinition& d = ArrayAt<AudioEventDefinition>(definitions_, index);
  // A negative limit means no limit. LiveInstanceCount locks liveLock_ again on this thread, so
  // that mutex has to allow nested locking.
  if (d.maxInstances >= 0 && LiveInstanceCount(name) >= d.maxInstances) {
    // Stealing with a limit of 0 has nothing to steal, so it is refused like an event that does
    // not steal.
    if (!d.stealing || d.maxInstances == 0) return nullptr;
    // The list is in order of creation, so the first unfinished match is the oldest. With a limit
    // of 2 and two playing, the older is finished here, the count falls to 1 and the new instance
    // makes it 2 again. The stolen one stays in the list until the next step, but the count by
    // name skips finished instances.
    for (int32_t i = 0; i < live_.count; ++i) {
      AudioEventInstance* oldest = ArrayAt<AudioEventInstance*>(live_, i);
      if (oldest->definition_ != index) continue;
      AudioSpinGuard spin(&oldest->spinLock);
      if ((oldest->state & AudioInstanceFinished) == 0) {
        oldest->Stop(true);
        break;
      }
    }
  }
  void* memory = EngineAlloc(sizeof(AudioEventInstance), alignof(AudioEventInstance));
  if (memory == nullptr) return nullptr;
  auto* instance = ::new (memory) AudioEventInstance();
  // The instance enters the list before its fields are set; liveLock_, still held, keeps
  // StepInstances and StopAll from seeing it half filled. If the list cannot grow, the instance is
  // undone by hand because nobody else knows of it.
  if (live_.Grow(PointerWord, &instance) == nullptr) {
    instance->~AudioEventInstance();
    EngineFree(memory);
    return nullptr;
  }
  instance->system_ = this;
  instance->id_ = nextInstanceId_++;
  instance->definition_ = index;
  instance->eventName_ = d.name;
  instance->duration_ = d.duration;
  instance->parameterMask = d.parameterMask;
  instance->state = AudioInstanceStarting | (d.positional ? AudioInstancePositional : 0u) |
                    (d.ignoresPause ? AudioInstanceIgnoresPause : 0u);
  instance->paused_ = record.startPaused != 0;
  instance->position_ = record.position;
  instance->value_ = instance->id_;
  // The count is also held against the array's size, so a record whose count was set too high is
  // not read past its end. Indices outside the parameter range are skipped one by one.
  for (int32_t i = 0; i < record.indexedCount && i < AudioStartRecord::MaxIndexed; ++i) {
    const int32_t p = record.indexed[i].index;
    if (p >= 0 && p < AudioParameterCount) instance->indexed_[p] = record.indexed[i].value;
  }
  for (int32_t i = 0; i < record.namedCount && i < AudioStartRecord::MaxNamed; ++i) {
    const char* n = record.named[i].name != nullptr ? record.named[i].name : "";
    void* slot = instance->named_.Grow(ElementWordOf<AudioEventInstance::NamedEntry>());
    if (slot != nullptr) ::new (slot) AudioEventInstance::NamedEntry{EngineString(n), record.named[i].value};
  }
  instance->AddRef();  // the caller's count; the live list keeps the first
  return instance;
}

// Listener 0 is the only one whose attributes are kept; calls for other indices leave just a
// record.
void AudioEventSystem::SetListenerAttributes(int32_t index, const Float3& position, const Float3& velocity,
                                             const Float3& forward, const Float3& up) {
  Record(AudioCall::SetListener, 0, index, 0.0f, {});
  if (index != 0) return;
  listenerPosition_ = position;
  listenerVelocity_ = velocity;
  listenerForward_ = forward;
  listenerUp_ = up;
}

// A bus that was never set plays at full volume, 1.
float AudioEventSystem::GetBusVolume(std::string_view bus) const {
  for (int32_t i = 0; i < buses_.count; ++i) {
    const BusEntry& entry = ArrayAt<BusEntry>(buses_, i);
    if (entry.name == bus) return entry.volume;
  }
  return 1.0f;
}

// Setting an unknown bus creates its entry, so a volume may be set before anything else mentions
// the bus.
void AudioEventSystem::SetBusVolume(std::string_view bus, float volume) {
  Record(AudioCall::SetBusVolume, 0, 0, volume, bus);
  for (int32_t i = 0; i < buses_.count; ++i) {
    BusEntry& entry = ArrayAt<BusEntry>(buses_, i);
    if (entry.name == bus) {
      entry.volume = volume;
      return;
    }
  }
  void* slot = buses_.Grow(BusWord);
  if (slot != nullptr) ::new (slot) BusEntry{EngineString(bus), volume};
}

void AudioEventSystem::SetMasterVolume(float volume) {
  Record(AudioCall::SetMasterVolume, 0, 0, volume, {});
  masterVolume_ = volume;
}

// Counts every entry in the list, including finished instances that the next step will drop; the
// overload by name leaves those out.
int32_t AudioEventSystem::LiveInstanceCount() const {
  MutexLock hold(liveLock_);
  return live_.count;
}

// An unknown name gives index -1, which no listed instance carries, so the result is 0.
int32_t AudioEventSystem::LiveInstanceCount(std::string_view name) const {
  MutexLock hold(liveLock_);
  const int32_t index = FindDefinition(name);
  int32_t count = 0;
  for (int32_t i = 0; i < live_.count; ++i) {
    AudioEventInstance* instance = ArrayAt<AudioEventInstance*>(live_, i);
    if (instance->definition_ == index && (instance->state & AudioInstanceFinished) == 0) ++count;
  }
  return count;
}

// Takes callLock_ and nothing after it, so it may be called with the other locks held. When
// recording is off or the array cannot grow, the call simply leaves no record.
void AudioEventSystem::Record(AudioCall call, uint32_t instance, int32_t index, float value, std::string_view name) {
  if (!recording_) return;
  MutexLock hold(callLock_);
  void* slot = calls_.Grow(CallWord);
  if (slot != nullptr) ::new (slot) AudioCallRecord{call, instance, index, value, EngineString(name)};
}

int32_t AudioEventSystem::CallCount() const {
  MutexLock hold(callLock_);
  return calls_.count;
}

// Returns a copy because a reference could dangle as soon as the lock is let go and another call
// grows the array. An index out of range gives a default record.
AudioCallRecord AudioEventSystem::CallAt(int32_t index) const {
  MutexLock hold(callLock_);
  if (index < 0 || index >= calls_.count) return AudioCallRecord{};
  return ArrayAt<AudioCallRecord>(calls_, index);
}

// Passing 0 as the instance counts the call for all instances.
int32_t AudioEventSystem::CountCalls(AudioCall call, uint32_t instance) const {
  MutexLock hold(callLock_);
  int32_t count = 0;
  for (int32_t i = 0; i < calls_.count; ++i) {
    const AudioCallRecord& r = ArrayAt<AudioCallRecord>(calls_, i);
    if (r.call == call && (instance == 0 || r.instance == instance)) ++count;
  }
  return count;
}

// Destroys the records but keeps the array's storage for the next ones, unlike DestroyAll, which
// frees it.
void AudioEventSystem::ClearCalls() {
  MutexLock hold(callLock_);
  for (int32_t i = 0; i < calls_.count; ++i) ArrayAt<AudioCallRecord>(calls_, i).~AudioCallRecord();
  calls_.count = 0;
}

// --- Commands, loading and frame jobs ----------------------------------------

bool AudioEventSystem::RunStateCommand(void* state) {
  // Only whether a state was passed is recorded, as 1 or 0; the object itself is not read.
  Record(AudioCall::RunStateCommand, 0, state != nullptr ? 1 : 0, 0.0f, {});
  return running_;
}

bool AudioEventSystem::RunFlagCommand(bool flag) {
  Record(AudioCall::RunFlagCommand, 0, flag ? 1 : 0, 0.0f, {});
  return running_;
}

bool AudioEventSystem::RunCommand() {
  Record(AudioCall::RunCommand, 0, 0, 0.0f, {});
  return running_;
}

void AudioEventSystem::ForwardHook(uint64_t a, uint64_t, uint64_t) {
  // Only the low 32 bits of the first argument are recorded: 0x100000002 is stored as 2.
  Record(AudioCall::ForwardHook, 0, static_cast<int32_t>(a), 0.0f, {});
}

bool AudioEventSystem::KnowsName(std::string_view name) const {
  for (int32_t i = 0; i < knownNames_.count; ++i) {
    if (ArrayAt<EngineString>(knownNames_, i).View() == name) return true;
  }
  return false;
}

void AudioEventSystem::AddKnownName(std::string_view name) {
  if (KnowsName(name)) return;
  void* slot = knownNames_.Grow(ElementWordOf<EngineString>());
  if (slot != nullptr) ::new (slot) EngineString(name);
}

// Replaces the whole list. The old strings are destroyed before the new names are read, so the
// views passed in must not point into the current list.
void AudioEventSystem::SetBankNames(std::initializer_list<std::string_view> names) {
  DestroyAll<EngineString>(bankNames_);
  for (std::string_view name : names) {
    void* slot = bankNames_.Grow(ElementWordOf<EngineString>());
    if (slot != nullptr) ::new (slot) EngineString(name);
  }
}

void AudioEventSystem::LoadByName(std::string_view name) { Record(AudioCall::LoadByName, 0, 0, 0.0f, name); }

void AudioEventSystem::LoadByNameWithObject(std::string_view name, void* object) {
  Record(AudioCall::LoadByNameWithObject, 0, object != nullptr ? 1 : 0, 0.0f, name);
}

// The owner's name is not recorded, so calls that differ only in the owner look the same in the
// record.
void AudioEventSystem::LoadByOwnerName(std::string_view, std::string_view name) {
  Record(AudioCall::LoadByOwnerName, 0, 0, 0.0f, name);
}

void AudioEventSystem::PrepareListener(int32_t argument) {
  Record(AudioCall::PrepareListener, 0, argument, 0.0f, {});
}

namespace {
SecondaryAudioInterface* g_secondary = nullptr;
// An outside audio runtime would provide the second interface; the stand-in
// has none to offer.
ENGINE_STAND_IN_HOOK_SLOT(SecondaryAudioInterface, "audio", "platform/audio", g_secondary != nullptr);
AudioOcclusionProbes* g_occlusionSlot = nullptr;
float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }
}  // namespace

SecondaryAudioInterface* GetSecondaryAudioInterface() { return g_secondary; }
// Returns the previous pointer so that a caller can put it back later; ownership does not change
// hands.
SecondaryAudioInterface* SetSecondaryAudioInterface(SecondaryAudioInterface* secondary) {
  SecondaryAudioInterface* old = g_secondary;
  g_secondary = secondary;
  return old;
}

// The two halves are combined by exclusive or: 0x0000000100000002 gives 1 ^ 2 = 3. Different
// handles can share a key, since swapping the halves gives the same result. A handle of
// 0x00000000FFFFFFFF would fold to all ones and becomes 0xFFFFFFFE.
uint32_t OcclusionKeyFromHandle(uint64_t handle) {
  // Folds both halves; all ones is kept free for empty records.
  const uint32_t key = static_cast<uint32_t>(handle) ^ static_cast<uint32_t>(handle >> 32);
  return key == 0xFFFFFFFFu ? 0xFFFFFFFEu : key;
}

// Both values are clamped to 0..1 before multiplying, so a factor above 1 cannot raise the target:
// 0.8 with factor 0.5 gives 0.4, with factor 1.5 it stays 0.8.
void LowerAudibility(float* target, float factor) { *target = Clamp01(Clamp01(*target) * Clamp01(factor)); }

// The sum is clamped, so 0.9 raised by 0.25 ends at 1.
void RaiseAudibility(float* target, float step) { *target = Clamp01(*target + step); }

// Moves by at most elapsed * rate and lands exactly on the target instead of swinging past it.
// From 0.2 towards 1 with a step of 0.5 it gives 0.7, then 1. A step of zero or less changes
// nothing.
float ApproachAudibility(float smoothed, float target, float elapsed, float rate) {
  const float step = elapsed * rate;
  if (step <= 0.0f) return smoothed;
  if (smoothed < target) return smoothed + step >= target ? target : smoothed + step;
  return smoothed - step <= target ? target : smoothed - step;
}

// Cuts off only negative levels; gains above 1 pass through unchanged.
float ConvertAudioLevel(double level) {
  const float gain = static_cast<float>(level);
  return gain < 0.0f ? 0.0f : gain;
}

AudioOcclusionProbes* GetAudioOcclusionSlot() { return g_occlusionSlot; }
void SetAudioOcclusionSlot(AudioOcclusionProbes* table) { g_occlusionSlot = table; }

AudioEventSystem* GetAudioEventSystem() { return g_system; }

// Returns the system that was set before and does not destroy it; that stays with the caller.
AudioEventSystem* SetAudioEventSystem(AudioEventSystem* system) {
  AudioEventSystem* old = g_system;
  g_system = system;
  return old;
}

}  // namespace engine::platform

// --- Voice ---------------------------------------------------------------------

namespace engine::platform {

namespace {

struct VoiceGroupState {
  EngineString name;
  // Cleared by CloseVoiceGroup. The entry itself stays, so the indices handed out as group handles
  // keep their meaning.
  bool open;
  float volume;
};

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();
constexpr uint32_t GroupWord = ElementWordOf<VoiceGroupState>();

}  // namespace

// The last bytes a stream played, oldest first: a fixed ring, so that a
// long run keeps one second of each stream however long it plays.
class PlayedRing {
 public:
  static constexpr int32_t Capacity = AudioEventSystem::StreamCapacityBytes;
  // Writes at the tail in at most a few runs, splitting at the end of the storage. With a capacity
  // of 10, head 0 and 8 bytes held, appending 4 puts 2 at the end and 2 over the oldest bytes; the
  // count reaches 12, so head moves to 2 and the count returns to 10.
  void Append(const uint8_t* bytes, int32_t n) {
    // Of a piece as large as the ring or larger only the last Capacity bytes could remain, so the
    // earlier ones are skipped without being copied.
    if (n >= Capacity) {
      bytes += n - Capacity;
      n = Capacity;
    }
    for (int32_t done = 0; done < n;) {
      const int32_t tail = (head_ + count_) % Capacity;
      int32_t run = Capacity - tail < n - done ? Capacity - tail : n - done;
      std::memcpy(data_ + tail, bytes + done, static_cast<size_t>(run));
      done += run;
      count_ += run;
      if (count_ > Capacity) {  // the oldest bytes make room
        head_ = (head_ + count_ - Capacity) % Capacity;
        count_ = Capacity;
      }
    }
  }
  // Hands out the oldest bytes and removes them, at most as many as are held, and returns how many
  // that was. Two copies are needed when the data wraps around the end.
  int32_t Take(uint8_t* out, int32_t n) {
    n = n < count_ ? n : count_;
    for (int32_t done = 0; done < n;) {
      const int32_t run = Capacity - head_ < n - done ? Capacity - head_ : n - done;
      std::memcpy(out + done, data_ + head_, static_cast<size_t>(run));
      head_ = (head_ + run) % Capacity;
      count_ -= run;
      done += run;
    }
    return n;
  }
  int32_t Count() const { return count_; }

 private:
  uint8_t data_[Capacity];
  int32_t head_ = 0;
  int32_t count_ = 0;
};

struct AudioEventSystem::VoiceStreamState {
  int32_t group = -1;
  bool paused = false;
  EngineArray buffered;  // bytes waiting to play
  PlayedRing played;
  // Samples of the next sound written that still rise from silence: the
  // stream ran dry or refused a piece, and what comes next does not go on
  // from what played last.
  int32_t fadeIn = 0;
  // The array is not freed by its own destruction, so the stream does it here.
  ~VoiceStreamState() { buffered.Free(); }
};

namespace {

// Where a stream's pieces do not meet (it ran dry, or a piece was refused)
// the sound falls to silence and rises again over a couple of
// milliseconds rather than stepping: no click where pieces join.
constexpr int32_t kSeamSamples = 96;

// The index counts samples, not bytes: sample 3 is at bytes 6 and 7. Copying the two bytes avoids
// any demand on the pointer's alignment.
int16_t SampleAt(const uint8_t* bytes, int32_t i) {
  int16_t v;
  std::memcpy(&v, bytes + 2 * i, 2);
  return v;
}
void PutSample(uint8_t* bytes, int32_t i, int16_t v) { std::memcpy(bytes + 2 * i, &v, 2); }

// The last samples of `count` fall to silence.
void FadeOutTail(uint8_t* bytes, int32_t count) {
  // A piece shorter than the seam gets a shorter ramp over its whole length, and a count of 0
  // touches nothing. Four samples are scaled by 3/4, 2/4, 1/4 and 0, so the last one is silent.
  const int32_t n = count < kSeamSamples ? count : kSeamSamples;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t i = count - n + k;
    PutSample(bytes, i, static_cast<int16_t>(SampleAt(bytes, i) * (n - 1 - k) / n));
  }
}

// The first sounding samples rise from silence; `*left` counts what is
// still to rise (silence before the sound, a prefill, does not count).
void FadeInHead(uint8_t* bytes, int32_t count, int32_t* left) {
  // The ramp can span several writes, as *left lives in the stream: 40 sounding samples use up 40
  // steps and leave 56 for the next piece.
  for (int32_t i = 0; i < count && *left > 0; ++i) {
    const int16_t v = SampleAt(bytes, i);
    // Zeros are skipped only until the ramp has begun; after that a zero sample uses up a step
    // like the rest, so a zero crossing does not stall the rise.
    if (v == 0 && *left == kSeamSamples) continue;
    const int32_t done = kSeamSamples - *left;
    PutSample(bytes, i, static_cast<int16_t>(v * done / kSeamSamples));
    --*left;
  }
}

}  // namespace

// Returns null both for an index out of range and for a stream already closed, whose slot stays
// empty. The caller holds voiceLock_ for as long as it uses the result.
AudioEventSystem::VoiceStreamState* AudioEventSystem::StreamAt(int32_t stream) const {
  if (stream < 0 || stream >= streams_.count) return nullptr;
  return ArrayAt<VoiceStreamState*>(streams_, stream);
}

// CloseVoiceStream empties a slot without shortening the list, so the loop visits each index once
// and slots closed earlier are passed over.
void AudioEventSystem::DestroyVoice() {
  for (int32_t i = 0; i < streams_.count; ++i) CloseVoiceStream(i);
  streams_.Free();
  for (int32_t i = 0; i < groups_.count; ++i) ArrayAt<VoiceGroupState>(groups_, i).~VoiceGroupState();
  groups_.Free();
  captured_.Free();
}

int32_t AudioEventSystem::OpenVoiceGroup(std::string_view name) {
  if (!running_) return -1;
  MutexLock hold(voiceLock_);
  void* slot = groups_.Grow(GroupWord);
  if (slot == nullptr) return -1;
  ::new (slot) VoiceGroupState{EngineString(name), true, 1.0f};
  return groups_.count - 1;
}

// Streams already in the group go on playing; closing only keeps OpenVoiceStream from adding new
// ones.
void AudioEventSystem::CloseVoiceGroup(int32_t group) {
  MutexLock hold(voiceLock_);
  if (group >= 0 && group < groups_.count) ArrayAt<VoiceGroupState>(groups_, group).open = false;
}

void AudioEventSystem::StartCapture() {
  // Set before the microphone opens, because FeedCapture drops bytes that arrive while the flag is
  // off.
  capturing_ = true;
  OpenMicrophone();
}

void AudioEventSystem::StopCapture() {
  // Cleared first, so bytes that arrive while the microphone closes are dropped. What was captured
  // before stays for ReadCapture.
  capturing_ = false;
  CloseMicrophone();
}

// Raises the event in list 2 only when the state changes, so repeated reports of the same state
// stay quiet.
void AudioEventSystem::NoteMicrophone(bool recording) {
  if (microphoneState_ == (recording ? 1 : 0)) return;
  microphoneState_ = recording ? 1 : 0;
  RaiseDeviceEvent(2, recording ? 1 : 0);
}

void AudioEventSystem::FeedCapture(const void* pcm, int32_t bytes) {
  if (!capturing_ || pcm == nullptr || bytes <= 0) return;
  MutexLock hold(voiceLock_);
  // The caller's bytes are wrapped as an EngineArray only to serve as the source of the append;
  // the cast is needed because its item pointer is not const.
  captured_.AppendRange(EngineArray{const_cast<void*>(pcm), bytes, bytes}, 0, bytes, ByteWord);
}

// Replaces what out held and empties the capture buffer, so each byte is read once. The byte count
// is simply reset, as bytes need no destruction.
void AudioEventSystem::ReadCapture(EngineArray* out) {
  MutexLock hold(voiceLock_);
  out->count = 0;
  if (captured_.count > 0) out->AppendRange(captured_, 0, captured_.count, ByteWord);
  captured_.count = 0;
}

// Returns the stream's index as its handle, or -1 for an unknown or closed group or when memory
// runs out. Every stream gets a new slot, so a closed handle never comes to mean another stream.
int32_t AudioEventSystem::OpenVoiceStream(int32_t group) {
  MutexLock hold(voiceLock_);
  if (group < 0 || group >= groups_.count || !ArrayAt<VoiceGroupState>(groups_, group).open) return -1;
  void* memory = EngineAlloc(sizeof(VoiceStreamState), alignof(VoiceStreamState));
  if (memory == nullptr) return -1;
  auto* state = ::new (memory) VoiceStreamState();
  state->group = group;
  if (streams_.Grow(PointerWord, &state) == nullptr) {
    state->~VoiceStreamState();
    EngineFree(memory);
    return -1;
  }
  return streams_.count - 1;
}

void AudioEventSystem::CloseVoiceStream(int32_t stream) {
  MutexLock hold(voiceLock_);
  VoiceStreamState* state = StreamAt(stream);
  if (state == nullptr) return;
  // The output's side of the stream is closed before its state is freed, and the slot is emptied
  // last; the other streams keep their indices.
  CloseVoicePcm(stream);
  state->~VoiceStreamState();
  EngineFree(state);
  ArrayAt<VoiceStreamState*>(streams_, stream) = nullptr;
}

// Takes the whole piece or none of it. A write of 0 bytes succeeds when the stream exists and
// changes nothing.
bool AudioEventSystem::WriteStream(int32_t stream, const void* pcm, int32_t bytes) {
  MutexLock hold(voiceLock_);
  VoiceStreamState* state = StreamAt(stream);
  if (state == nullptr || bytes < 0 || (bytes > 0 && pcm == nullptr)) return false;
  if (state->buffered.count + bytes > StreamCapacityBytes) {
    // The piece is lost: what waits falls silent at its end, and what
    // comes next rises again.
    if (state->fadeIn == 0) FadeOutTail(static_cast<uint8_t*>(state->buffered.items), state->buffered.count / 2);
    state->fadeIn = kSeamSamples;
    return false;
  }
  if (bytes == 0) return true;
  const int32_t at = state->buffered.count;
  if (!state->buffered.AppendRange(EngineArray{const_cast<void*>(pcm), bytes, bytes}, 0, bytes, ByteWord)) return false;
  // Only the new piece is ramped, from its offset on. The buffer's address is read after the
  // append, which may have moved it.
  if (state->fadeIn > 0) FadeInHead(static_cast<uint8_t*>(state->buffered.items) + at, bytes / 2, &state->fadeIn);
  return true;
}

// An unknown or closed stream has 0 bytes free, so a writer that checks first sends nothing to it.
int32_t AudioEventSystem::GetStreamFreeBytes(int32_t stream) const {
  MutexLock hold(voiceLock_);
  VoiceStreamState* state = StreamAt(stream);
  return state != nullptr ? StreamCapacityBytes - state->buffered.count : 0;
}

bool AudioEventSystem::IsStreamPlaying(int32_t stream) const {
  MutexLock hold(voiceLock_);
  VoiceStreamState* state = StreamAt(stream);
  return state != nullptr && !state->paused && state->buffered.count > 0;
}

void AudioEventSystem::SetStreamPaused(int32_t stream, bool paused) {
  MutexLock hold(voiceLock_);
  if (VoiceStreamState* state = StreamAt(stream)) state->paused = paused;
}

void AudioEventSystem::SetGroupVolume(int32_t group, float volume) {
  MutexLock hold(voiceLock_);
  if (group >= 0 && group < groups_.count) ArrayAt<VoiceGroupState>(groups_, group).volume = volume;
}

// Measures the bytes still waiting, paused streams included, rather than what has been played.
// Samples of 16384 and -16384 have a mean magnitude of 16384, or 0.5 of full scale; a group volume
// of 0.5 makes that 0.25. With nothing waiting the level is 0.
float AudioEventSystem::GetGroupLevel(int32_t group) const {
  MutexLock hold(voiceLock_);
  // The level of what the group's streams hold, as the mean magnitude.
  double sum = 0.0;
  int64_t samples = 0;
  for (int32_t i = 0; i < streams_.count; ++i) {
    VoiceStreamState* state = StreamAt(i);
    if (state == nullptr || state->group != group) continue;
    const auto* pcm = static_cast<const int16_t*>(state->buffered.items);
    for (int32_t s = 0; s < state->buffered.count / 2; ++s) sum += pcm[s] < 0 ? -pcm[s] : pcm[s];
    samples += state->buffered.count / 2;
  }
  const float volume = group >= 0 && group < groups_.count ? ArrayAt<VoiceGroupState>(groups_, group).volume : 0.0f;
  return samples > 0 ? static_cast<float>(sum / static_cast<double>(samples) / 32768.0) * volume : 0.0f;
}

bool AudioEventSystem::QueryVoiceValue(std::string_view text) const { return running_ && !text.empty(); }

// Reading consumes: the same bytes are not returned twice. out must have room for the requested
// number of bytes, though fewer may be written.
int32_t AudioEventSystem::ReadPlayed(int32_t stream, void* out, int32_t bytes) {
  MutexLock hold(voiceLock_);
  VoiceStreamState* state = StreamAt(stream);
  if (state == nullptr || bytes <= 0) return 0;
  return state->played.Take(static_cast<uint8_t*>(out), bytes);
}

int32_t AudioEventSystem::PlayedBytes(int32_t stream) const {
  MutexLock hold(voiceLock_);
  VoiceStreamState* state = StreamAt(stream);
  return state != nullptr ? state->played.Count() : 0;
}

int32_t AudioEventSystem::OpenStreamCount() const {
  MutexLock hold(voiceLock_);
  int32_t n = 0;
  for (int32_t i = 0; i < streams_.count; ++i) n += StreamAt(i) != nullptr ? 1 : 0;
  return n;
}

void AudioEventSystem::AdvanceVoice(float dt) {
  MutexLock hold(voiceLock_);
  // Whole samples per frame; the fraction carries to the next frame.
  playCarry_ += static_cast<double>(dt) * VoiceSampleRate;
  // A float frame time is not exact (0.02 s is 959.99997 samples): within a
  // thousandth of a sample counts as whole.
  const int64_t samples = static_cast<int64_t>(playCarry_ + 1e-3);
  playCarry_ -= static_cast<double>(samples);
  if (samples <= 0) return;
  for (int32_t i = 0; i < streams_.count; ++i) {
    VoiceStreamState* state = StreamAt(i);
    if (state == nullptr || state->paused) continue;
    if (state->buffered.count == 0) {
      // Silent this frame: what is written next starts from silence.
      state->fadeIn = kSeamSamples;
      continue;
    }
    // A closed group still counts, since its entry and volume remain.
    const bool heard = state->group >= 0 && state->group < groups_.count;
    // The output is still behind (something advances the streams faster
    // than the mix is made): the stream waits.
    if (heard && VoiceOutputFull(i)) continue;
    // Two bytes per sample, computed in 64 bits so that a very long frame does not overflow before
    // it is limited to what is buffered.
    const int64_t want = samples * 2;
    const int32_t n = static_cast<int32_t>(want < state->buffered.count ? want : state->buffered.count);
    auto* bytes = static_cast<uint8_t*>(state->buffered.items);
    // For example, 960 samples want 1920 bytes; if 1000 are buffered, all 500 samples play and the
    // last 96 of them fall to silence.
    if (n < want) {
      // Runs dry within this frame: it falls silent rather than stopping
      // on a sample, and the next sound written rises.
      if (state->fadeIn == 0) FadeOutTail(bytes, n / 2);
      state->fadeIn = kSeamSamples;
    }
    // The played ring gets the bytes after any fade but before the group volume, which is passed
    // on separately to the output.
    state->played.Append(bytes, n);
    if (heard) QueueVoicePcm(i, bytes, n, ArrayAt<VoiceGroupState>(groups_, state->group).volume);
    // Removed only after both uses above, because bytes points into this buffer.
    state->buffered.RemoveAt(0, n, ByteWord);
  }
}

// Returns a key that holds both list and slot, or -1 for a bad list, an empty hook or a full list.
// If a list had 8 slots, list 1 and slot 2 would give key 10, which RemoveDeviceHook splits again
// into 10 / 8 = 1 and 10 % 8 = 2.
int32_t AudioEventSystem::AddDeviceHook(int32_t list, DeviceHook hook) {
  if (list < 0 || list >= 3 || !hook) return -1;
  for (int32_t slot = 0; slot < MaxDeviceHooks; ++slot) {
    if (hooks_[list][slot]) continue;
    hooks_[list][slot] = std::move(hook);
    ++hookCounts_[list];
    return list * MaxDeviceHooks + slot;
  }
  return -1;
}

// Returns false for a slot that is already empty, so the count cannot fall twice for one hook. A
// freed slot is used again by AddDeviceHook, so a key must be forgotten once removed.
bool AudioEventSystem::RemoveDeviceHook(int32_t key) {
  if (key < 0 || key >= 3 * MaxDeviceHooks) return false;
  DeviceHook& hook = hooks_[key / MaxDeviceHooks][key % MaxDeviceHooks];
  if (!hook) return false;
  hook = DeviceHook();
  --hookCounts_[key / MaxDeviceHooks];
  return true;
}

// Calls the hooks in slot order, which is not always the order of adding, because freed slots are
// filled first.
void AudioEventSystem::RaiseDeviceEvent(int32_t list, int32_t value) {
  if (list < 0 || list >= 3) return;
  for (int32_t i = 0; i < MaxDeviceHooks; ++i) {
    if (hooks_[list][i]) hooks_[list][i](value);
  }
}

void AudioEventSystem::NoteOutputConnection(bool connected) {
  // The flag says lost while the argument says connected, so unequal values mean nothing has
  // changed: connected with no loss noted, or disconnected with the loss already known.
  if (connected != outputLost_) return;
  outputLost_ = !connected;
  // The first try to reopen waits a second: a device that is going away
  // often still answers for a moment.
  if (outputLost_) reopenWait_ = 1.0f;
  // List 1 hears of a returned output and list 0 of a lost one. outputLost_ is already updated, so
  // a hook sees the new state.
  RaiseDeviceEvent(connected ? 1 : 0);
}

int32_t AudioEventSystem::DeviceHookCount(int32_t list) const {
  return list >= 0 && list < 3 ? hookCounts_[list] : 0;
}

}  // namespace engine::platform
