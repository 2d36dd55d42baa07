/*
 * Keeps the sounds that no script object owns, the paused state of the audio, the listener's
 * motion and the queue of finished sounds. Each frame Update counts down a delayed resume, follows
 * the listener and advances the unowned sounds; a finished one goes to the FinishedSoundQueue and
 * leaves the list. Drain later empties that queue and runs the script callbacks. The unowned list
 * is shared between threads under lock_, the flags are changed atomically, and the queue's
 * per-thread lists are guarded by locking the thread slots. Emitters are reached only through the
 * hooks, each tested for null before its call.
 */
#include "audio/audio_system.h"

#include <new>

#include "audio/audio_mix_state.h"
#include "audio/audio_view.h"
#include "audio/sound_emitter.h"
#include "audio/sound_instance.h"
#include "core/globals/engine_core_globals.h"
#include "core/jobs/frame_tick.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/thread_slot.h"
#include "platform/audio/audio_event_system.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/hook_directory.h"

namespace engine {

namespace {

// The arrays are untyped, so calls that add or remove elements are told the element type by these
// words. PointerWord goes with the lists of SoundInstance pointers and StringWord with bankNames_;
// mixing them up would make the array step by the wrong size.
constexpr uint32_t PointerWord = ElementWordOf<void*>();
constexpr uint32_t StringWord = ElementWordOf<EngineString>();

constexpr LogSite kAlreadyUnowned(3, "audio", "sound already in the unowned list: {}");
constexpr LogSite kOutputInfo(3, "audio", "audio runtime: {}; output: {}");

// Neither global owns its object. Each destructor clears the pointer if it still points at the
// object being destroyed, and the setters return the former value so that a caller can put it
// back.
AudioSystem* g_system = nullptr;
FinishedSoundQueue* g_queue = nullptr;
AudioSystemHooks g_hooks;
ENGINE_HOOK_SLOT(AudioSystemHooks, "audio", g_hooks.pauseEmitters != nullptr);

// Compares exactly, without a tolerance, because UpdateListener uses a zero vector as the mark for
// having no previous position.
bool IsZero(const Float3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

bool IsGone(ScriptObject* object) { return object == nullptr || object->IsDestroyed(); }

}  // namespace

// The hooks are copied, so the caller's struct may go away afterwards, but the context pointer
// inside it must stay valid as long as the hooks are set. Null puts back an empty set, which turns
// each hook call into nothing.
void SetAudioSystemHooks(const AudioSystemHooks* hooks) { g_hooks = hooks != nullptr ? *hooks : AudioSystemHooks{}; }

AudioSystem* GetAudioSystem() { return g_system; }

// Ownership does not change hands: the returned system is still the caller's to keep or destroy.
AudioSystem* SetAudioSystem(AudioSystem* system) {
  AudioSystem* old = g_system;
  g_system = system;
  return old;
}

// The lock has to be ready first because Pause takes it. The system begins paused without a hold,
// and stays so until Update's countdown, Reset or another call to Resume lifts it.
AudioSystem::AudioSystem() {
  lock_.Init();
  Pause(false, false);
}

// The global pointer is cleared before anything is torn down, so GetAudioSystem no longer hands
// out this object. The inner block ends the hold on lock_ before the lock itself is destroyed.
AudioSystem::~AudioSystem() {
  if (g_system == this) g_system = nullptr;
  ClearPendingRequests();
  statusText_.Clear();
  {
    MutexLock hold(lock_);
    ReleaseSoundInstances(unowned_);
    unowned_.Free();
  }
  lock_.Destroy();
  // The untyped array does not know that it holds strings, so their destructors are run by hand
  // before the storage is freed.
  for (int32_t i = 0; i < bankNames_.count; ++i) ArrayAt<EngineString>(bankNames_, i).~EngineString();
  bankNames_.Free();
}

// The map stores plain pointers but owns what they point to, so the requests are deleted one by
// one before the entries go; Clear alone would leak them.
void AudioSystem::ClearPendingRequests() {
  for (auto it = pendingRequests_.Begin(); it != pendingRequests_.End(); it = pendingRequests_.Next(it)) {
    delete it.node->value;
  }
  pendingRequests_.Clear();
}

// Takes ownership of the request when it returns true. A request already stored under the name is
// replaced and deleted. False means the insertion failed, and then the request still belongs to
// the caller.
bool AudioSystem::AddPendingRequest(std::string_view name, AudioPendingRequest* request) {
  AudioPendingRequest** held = pendingRequests_.FindValue(name);
  if (held != nullptr) {
    // Adding the same pointer again must not delete it, or the map would keep a dangling entry.
    if (*held != request) delete *held;
    *held = request;
    return true;
  }
  return pendingRequests_.InsertOrAssign(EngineString(name), request).it.node != nullptr;
}

// Sets or clears the given bits in one atomic step, so a change another thread makes to other bits
// is not lost. Several bits can be passed at once: with flags 0b101, clearing 0b100 leaves 0b001.
void AudioSystem::SetFlagBits(uint32_t bits, bool on) {
  if (on) {
    __atomic_or_fetch(&flags_, bits, __ATOMIC_ACQ_REL);
  } else {
    __atomic_and_fetch(&flags_, ~bits, __ATOMIC_ACQ_REL);
  }
}

// The count is only exact while the lock is held; another thread may change the list as soon as
// this returns.
int32_t AudioSystem::UnownedCount() const {
  MutexLock hold(lock_);
  return unowned_.count;
}

// Gives null for an index outside the list, including a negative one. No count is taken for the
// caller, so the pointer is good only as long as something else holds the instance.
SoundInstance* AudioSystem::UnownedAt(int32_t index) const {
  MutexLock hold(lock_);
  return index >= 0 && index < unowned_.count ? ArrayAt<SoundInstance*>(unowned_, index) : nullptr;
}

// The list holds one count for each entry, which Update gives back on removal and the destructor
// at the end. A null instance is ignored; a duplicate is logged and neither stored nor counted
// again.
void AudioSystem::AddUnowned(SoundInstance* instance) {
  if (instance == nullptr) return;
  MutexLock hold(lock_);
  for (int32_t i = 0; i < unowned_.count; ++i) {
    if (ArrayAt<SoundInstance*>(unowned_, i) == instance) {
      kAlreadyUnowned.Log({instance->GetEventName().View()});
      return;
    }
  }
  // Taking the count depends on the array having grown: if memory ran out, nothing is stored and a
  // count taken here would never be given back.
  if (unowned_.Grow(PointerWord, &instance) != nullptr) instance->AddRef();
}

// The step runs with lock_ held and the list is walked by index, so a step must not remove
// entries: the following ones would move down and one would be skipped.
void AudioSystem::ForEachUnowned(void (*step)(SoundInstance* instance, void* context), void* context) {
  MutexLock hold(lock_);
  for (int32_t i = 0; i < unowned_.count; ++i) step(ArrayAt<SoundInstance*>(unowned_, i), context);
}

// Takes the listener's position from audio view 0 and derives its velocity from the movement since
// the last stored position. Without a view the last position and velocity stay as they were.
void AudioSystem::UpdateListener(float dt) {
  const Matrix4* view = GetAudioView(0);
  if (view == nullptr) return;
  listenerPosition_ = view->GetTranslation();
  SetFlagBits(AudioListenerKnown, true);
  // With no earlier position to compare with, the current one is stored and the velocity is zero.
  // Otherwise the first frame would read as a jump from the origin to the listener, with a huge
  // velocity.
  if (IsZero(previousListenerPosition_)) {
    previousListenerPosition_ = listenerPosition_;
    listenerVelocity_ = Float3{};
    return;
  }
  const Float3 d = listenerPosition_ - previousListenerPosition_;
  // The threshold is compared with the squared length, so ListenerEpsilon is a squared distance
  // too, and the root is taken only when the listener really moved.
  const float lengthSquared = LengthSquared(d);
  // No velocity without elapsed time (the first frame has dt 0).
  if (lengthSquared >= ListenerEpsilon && dt > 0.0f) {
    const float length = std::sqrt(lengthSquared);
    // Direction times speed. For a move of (3, 0, 4) in 0.5 seconds the length is 5, the direction
    // (0.6, 0, 0.8) and the speed 10, giving a velocity of (6, 0, 8) per second.
    listenerVelocity_ = d * (1.0f / length) * (length / dt);
    // The stored position advances only with a counted move. Steps below the threshold therefore
    // add up against the old position until together they pass it.
    previousListenerPosition_ = listenerPosition_;
  } else {
    listenerVelocity_ = Float3{};
  }
}

// A resumeCounter_ of -1 means no resume is waiting; from 0 up it counts updates. After
// ArmDelayedResume sets it to 0, ResumeDelayFrames counted updates bring it to the limit and the
// update after that resumes. While global flag 0x20 or AudioResumeBlocked is set the count stands
// still but is not lost.
void AudioSystem::Update(float dt) {
  if (IsPaused() && resumeCounter_ >= ResumeDelayFrames) {
    Resume();
    resumeCounter_ = -1;
  } else if (resumeCounter_ != -1 && TestGlobalFlags(0x20) == 0 && (Flags() & AudioResumeBlocked) == 0) {
    ++resumeCounter_;
  }
  UpdateListener(dt);

  // Taken only now because Resume, called above, locks the list itself.
  MutexLock hold(lock_);
  FinishedSoundQueue* queue = g_queue;
  // The index moves on only past a sound that is still running. Removing one shifts the rest down:
  // with A, B, C and B finished at index 1, C is at index 1 next and must be looked at there.
  for (int32_t i = 0; i < unowned_.count;) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(unowned_, i);
    if (!instance->Update(dt)) {
      ++i;
      continue;
    }
    // Push takes the queue's own count and so has to come before the Release below, which gives
    // back the list's count and could otherwise destroy the instance. Without a queue the sound is
    // simply removed and released.
    if (queue != nullptr) queue->Push(instance);
    unowned_.RemoveAt(i, 1, PointerWord);
    SoundInstance::Release(instance);
  }
}

// The first call pauses the emitters and the unowned sounds. A call while already paused does
// nothing unless hold is set, which then turns the existing pause into a held one.
void AudioSystem::Pause(bool pauseUnownedAlways, bool hold) {
  if (!IsPaused()) {
    SetFlagBits(AudioPaused, true);
    if (hold) SetFlagBits(AudioPauseHeld, true);
    // The hook runs before lock_ is taken, so it may call methods of this class that lock the
    // list.
    if (g_hooks.pauseEmitters != nullptr) g_hooks.pauseEmitters(g_hooks.context, hold);
    MutexLock guard(lock_);
    for (int32_t i = 0; i < unowned_.count; ++i) {
      // Sounds that ignore the pause play on, unless the caller asked for all unowned sounds with
      // pauseUnownedAlways.
      SoundInstance* instance = ArrayAt<SoundInstance*>(unowned_, i);
      if (pauseUnownedAlways || !instance->IgnoresPause()) instance->Pause();
    }
  } else if (hold) {
    // Drops a countdown that is under way, which would otherwise end the held pause a few frames
    // later.
    resumeCounter_ = -1;
    SetFlagBits(AudioPauseHeld, true);
  }
}

// Ends the pause whether or not it was held, and does nothing when not paused. Resume is called on
// each unowned sound, also on those that Pause passed over.
void AudioSystem::Resume() {
  if (!IsPaused()) return;
  SetFlagBits(AudioPauseHeld, false);
  if (g_hooks.resumeEmitters != nullptr) g_hooks.resumeEmitters(g_hooks.context);
  ForEachUnowned([](SoundInstance* instance, void*) { instance->Resume(); }, nullptr);
  // Cleared last, so IsPaused still answers true while the emitters and sounds are being resumed.
  SetFlagBits(AudioPaused, false);
}

// Pauses or resumes only the unowned sounds: the paused flag, the countdown and the emitters are
// left alone. Nothing happens while the output is off.
void AudioSystem::SetUnownedPaused(bool paused) {
  if ((Flags() & AudioOutputOff) != 0) return;
  if (paused) {
    ForEachUnowned([](SoundInstance* instance, void*) { instance->Pause(); }, nullptr);
  } else {
    ForEachUnowned([](SoundInstance* instance, void*) { instance->Resume(); }, nullptr);
  }
}

// Acts only on a change between no bit of WindowStateMask and at least one. When both states have
// a bit of the mask, or neither has, the sounds are left as they are, so repeated messages have no
// effect.
void AudioSystem::OnWindowStateChanged(uint32_t oldState, uint32_t newState) {
  const bool wasSet = (oldState & WindowStateMask) != 0;
  const bool isSet = (newState & WindowStateMask) != 0;
  if (wasSet && !isSet) {
    SetUnownedPaused(false);
  } else if (!wasSet && isSet) {
    SetUnownedPaused(true);
  }
}

// Starts the countdown that Update carries on.
void AudioSystem::ArmDelayedResume() {
  // A countdown already running is kept, so calling this each frame does not push the resume back.
  if (resumeCounter_ != -1) return;
  // The countdown starts only while none of the global flags in ResumeArmMask is set.
  if (TestGlobalFlags(ResumeArmMask) == 0) resumeCounter_ = 0;
  if (TestGlobalFlags(0x2) != 0) SetFlagBits(AudioPaused | AudioPauseHeld, false);
}

// Resumes at once instead of waiting for the countdown.
void AudioSystem::ClearResumeBlock() {
  SetFlagBits(AudioResumeBlocked, false);
  Resume();
}

// The block only stops the countdown in Update; a direct call to Resume still goes through.
void AudioSystem::SetResumeBlocked(bool blocked) { SetFlagBits(AudioResumeBlocked, blocked); }

void AudioSystem::OnResumeMessage() { SetUnownedPaused(false); }

// The whole text must match, case included; other messages are ignored.
void AudioSystem::OnResumeIfMessage(std::string_view text) {
  if (text == ResumeMessageText) SetUnownedPaused(false);
}

// Stops without cutting off, so a sound can fade out as authored. The entries stay in the list
// until Update finds them finished, which also brings them their finished callback.
void AudioSystem::StopByOwner(const ScriptRef& owner) {
  MutexLock hold(lock_);
  for (int32_t i = 0; i < unowned_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(unowned_, i);
    if (SoundOwnerMatches(instance->GetOwnerObject().Get(), owner.Get())) instance->Stop(false);
  }
}

// The name is interned once, before the walk, and not again for each sound. The step is a plain
// function pointer and cannot capture, so name and value travel through the context pointer; the
// local struct outlives the walk because ForEachUnowned returns only when it is done. The fade
// time of 0 sets the value at once.
void AudioSystem::SetParameterOnUnowned(std::string_view name, float value) {
  struct Step {
    InternedString name;
    float value;
  } step{InternedString::FromText(TextRef(name)), value};
  ForEachUnowned(
      [](SoundInstance* instance, void* context) {
        const auto* s = static_cast<const Step*>(context);
        instance->SetParameter(s->name, s->value, 0.0f);
      },
      &step);
}

void AudioSystem::RestartByEmitter(const SoundEmitterObject* emitter) {
  MutexLock hold(lock_);
  for (int32_t i = 0; i < unowned_.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(unowned_, i);
    const ScriptRef& owner = instance->GetOwnerObject();
    // The owner is checked for being gone before its native part is asked for, so a sound whose
    // emitter object was destroyed is passed over.
    if (!IsGone(owner.Get()) && owner.GetNativeAs<SoundEmitterObject>() == emitter) instance->Restart();
  }
}

void AudioSystem::RestartAll() {
  ForEachUnowned([](SoundInstance* instance, void*) { instance->Restart(); }, nullptr);
  if (g_hooks.restartEmitters != nullptr) g_hooks.restartEmitters(g_hooks.context);
}

// Plays a sound that no script object owns, with the emitter object recorded as its owner so that
// StopByOwner and RestartByEmitter can find it. A reference that holds no emitter is ignored.
void AudioSystem::PlayFromEmitterObject(const ScriptRef& emitterRef) {
  auto* emitter = emitterRef.GetNativeAs<SoundEmitterObject>();
  if (emitter == nullptr) return;
  SoundInstance* instance = SoundInstance::Create();
  if (instance == nullptr) return;
  ApplyEmitterSettings(emitter, instance);
  // With no event to play, the emitter is told at once that the sound has finished, so a script
  // waiting for that callback is not left waiting.
  if (!instance->GetEventName().IsSet() || instance->GetEventName().View().empty()) {
    if (g_hooks.notifyFinished != nullptr) g_hooks.notifyFinished(g_hooks.context, emitterRef.Get());
    SoundInstance::Release(instance);
    return;
  }
  // The owner is set before Play so that it is already known to whatever starting the sound brings
  // about.
  instance->SetOwnerObject(emitterRef);
  instance->Play();
  if (instance->IsValid() && g_hooks.notifyStarted != nullptr) g_hooks.notifyStarted(g_hooks.context, emitterRef.Get());
  // Gives back the count from Create. Whatever keeps the sound playing must hold its own count by
  // now.
  SoundInstance::Release(instance);
}

// Drops any waiting countdown, resumes, clears the bus fades and rebuilds the list of bank names.
// Without an event system that list ends up empty; the result is true either way.
bool AudioSystem::Reset() {
  resumeCounter_ = -1;
  Resume();
  if (g_hooks.clearBusFades != nullptr) g_hooks.clearBusFades(g_hooks.context);
  for (int32_t i = 0; i < bankNames_.count; ++i) ArrayAt<EngineString>(bankNames_, i).~EngineString();
  // Only the count goes to zero, so the storage is used again for the new names.
  bankNames_.count = 0;
  if (platform::AudioEventSystem* system = platform::GetAudioEventSystem()) {
    const EngineArray& names = system->BankNames();
    for (int32_t i = 0; i < names.count; ++i) {
      // Grow without a value returns raw memory, so the string is constructed in place; assigning
      // to it would treat garbage as an existing string. A name for which no memory is left is
      // skipped.
      void* slot = bankNames_.Grow(StringWord);
      if (slot != nullptr) ::new (slot) EngineString(ArrayAt<EngineString>(names, i));
    }
  }
  return true;
}

// Pauses with a hold before stopping, so a countdown already running cannot resume the audio
// afterwards. The system stays paused until Resume or Reset is called.
void AudioSystem::StopAll() {
  Pause(false, true);
  if (platform::AudioEventSystem* system = platform::GetAudioEventSystem()) system->StopAll(false);
  if (g_hooks.activeMixState != nullptr) {
    if (AudioMixState* mix = g_hooks.activeMixState(g_hooks.context)) mix->Reset();
  }
  // A developer's run hands the stop to the runtime at once, so that the
  // sounds are gone before the next frame's commands (a reload, a tool).
  // Read only while the core's globals stand: a halt at exit needs no flush.
  if (CoreCoreDeveloperMode.IsBuilt() && CoreCoreDeveloperMode.Object()->Value()) {
    if (platform::AudioEventSystem* system = platform::GetAudioEventSystem()) system->FlushCommands();
  }
}

void AudioSystem::LogOutputInfo() const {
  platform::AudioEventSystem* system = platform::GetAudioEventSystem();
  if (system == nullptr) {
    kOutputInfo.Log({"none", "none"});
    return;
  }
  // Kept in a local because the view passed to the log points into this string.
  const EngineString output = system->OutputDescription();
  kOutputInfo.Log({system->DescriptionText(), output.View()});
}

// --- The finished queue --------------------------------------------------------

namespace {

// JobNode receives the address of this pointer, so it needs static storage and cannot be a local
// of the constructor.
const char* const kFinishedQueueName = "AudioFinishedSounds";

// A thread's list names its queue: the slot destructor has no other way to
// reach it when the thread ends.
struct FinishedThreadList {
  // Each entry carries one count, taken in Push and given back after the drain or when the list is
  // destroyed.
  EngineArray items;  // SoundInstance*
  FinishedSoundQueue* owner = nullptr;
};

}  // namespace

void FinishedSoundQueue::DestroyThreadList(void* value) {
  auto* list = static_cast<FinishedThreadList*>(value);
  FinishedSoundQueue* owner = list->owner;
  // Runs with the threads locked. A worker that finished sounds and then
  // ended hands them to the next drain instead of dropping their callbacks;
  // when the queue itself goes, they are only released.
  if (owner != nullptr && !owner->closing_ && list->items.count > 0 &&
      owner->orphaned_.AppendRange(list->items, 0, -1, PointerWord)) {
    // The pointers moved to orphaned_ together with their counts. Emptying the list keeps the
    // release below from giving the same counts back a second time; if the append failed, the
    // sounds are released here instead.
    list->items.count = 0;
  }
  ReleaseSoundInstances(list->items);
  list->items.Free(PointerWord);
  // The list was built with placement new in engine memory, so its destructor and the free are
  // separate steps.
  list->~FinishedThreadList();
  EngineFree(list);
}

FinishedSoundQueue* GetFinishedSoundQueue() { return g_queue; }

FinishedSoundQueue* SetFinishedSoundQueue(FinishedSoundQueue* queue) {
  FinishedSoundQueue* old = g_queue;
  g_queue = queue;
  return old;
}

// Drain runs script members, so the node is tied to the main thread. The slot gives each thread
// that finishes sounds a list of its own.
FinishedSoundQueue::FinishedSoundQueue() : JobNode(&kFinishedQueueName, 1, true) {
  SetMainThread();
  slot_ = ThreadSlot::Allocate();
}

FinishedSoundQueue::~FinishedSoundQueue() {
  if (g_queue == this) g_queue = nullptr;
  // Must be set before the slot is freed: freeing it destroys the thread lists, and
  // DestroyThreadList would otherwise move their sounds to orphaned_ instead of releasing them.
  closing_ = true;
  ThreadSlot::Free(slot_);
  ReleaseSoundInstances(orphaned_);
  orphaned_.Free(PointerWord);
  // Only storage is left to free here, since Drain releases the gathered sounds before it returns.
  gathered_.Free();
}

// Adds a finished sound to the calling thread's list, which is created on that thread's first
// push. False means memory or the slot was not available; the sound is then not queued and no
// callback follows.
bool FinishedSoundQueue::Push(SoundInstance* instance) {
  auto* list = static_cast<FinishedThreadList*>(ThreadSlot::Get(slot_));
  if (list == nullptr) {
    void* memory = EngineAlloc(sizeof(FinishedThreadList), alignof(FinishedThreadList));
    if (memory == nullptr) return false;
    list = ::new (memory) FinishedThreadList();
    list->owner = this;
    // The destructor is registered along with the list, so the list is cleaned up when its thread
    // ends. If the slot refuses it, nobody else knows the list and it is undone here.
    if (!ThreadSlot::Set(slot_, list, &DestroyThreadList)) {
      list->~FinishedThreadList();
      EngineFree(memory);
      return false;
    }
  }
  // The list may be read by the drain on the main thread: change it only
  // while the threads are locked.
  ThreadSlot::LockThreads();
  const bool added = list->items.Grow(PointerWord, &instance) != nullptr;
  ThreadSlot::UnlockThreads();
  if (added) instance->AddRef();
  return added;
}

// Empties the lists of all threads and returns how many sounds were handled. Sounds of ended
// threads come first, then the lists by thread index, each in the order it was filled; there is no
// order in time between threads.
int32_t FinishedSoundQueue::Drain() {
  // Take every thread's list out under the lock; handle them outside it so
  // script members may run (and finish more sounds) without deadlock.
  EngineArray& taken = gathered_;  // kept between frames: no allocation once grown
  taken.count = 0;
  ThreadSlot::LockThreads();
  if (orphaned_.count > 0 && taken.AppendRange(orphaned_, 0, -1, PointerWord)) orphaned_.count = 0;
  const int32_t threads = ThreadSlot::GetThreadCount();
  for (int32_t t = 0; t < threads; ++t) {
    auto* list = static_cast<FinishedThreadList*>(ThreadSlot::GetForThread(slot_, t));
    // A thread that has never finished a sound has no list yet.
    if (list == nullptr || list->items.count == 0) continue;
    // A list that cannot be taken (memory ran out) stays for the next drain.
    if (taken.AppendRange(list->items, 0, -1, PointerWord)) list->items.count = 0;
  }
  ThreadSlot::UnlockThreads();

  // Looked up once for the whole batch, since the same member is called on each object.
  const uint32_t finished = SoundFinishedHandle();
  ScriptVm* vm = GetScriptVm();
  // A sound finished by one of these callbacks lands in a thread list and waits for the next
  // drain. A callback must not call Drain itself, because both calls would share gathered_ and the
  // inner one would overwrite the entries still being walked.
  for (int32_t i = 0; i < taken.count; ++i) {
    SoundInstance* instance = ArrayAt<SoundInstance*>(taken, i);
    ScriptObject* object = instance->GetScriptObject();
    if (vm != nullptr && object != nullptr && finished != InvalidMemberHandle) vm->InvokeMember(object, finished, 0, nullptr);
    // An unowned sound also reports to the object that started it, such as the emitter given to
    // PlayFromEmitterObject.
    if ((instance->Flags() & SoundUnowned) != 0 && g_hooks.notifyFinished != nullptr) {
      g_hooks.notifyFinished(g_hooks.context, instance->GetOwnerObject().Get());
    }
  }
  // Read before the release below, which works on the same array.
  const int32_t handled = taken.count;
  totalDrained_ += handled;
  // The counts are given back only after the callbacks, so each instance stays alive while scripts
  // are told about it.
  ReleaseSoundInstances(taken);
  return handled;
}

void FinishedSoundQueue::Run() { Drain(); }

}  // namespace engine
