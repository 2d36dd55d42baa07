/*
 * Plays one sound event and keeps it up to date until it ends. Play builds a start record from the
 * follow link, the parameters and the flag and creates the event instance; Update then advances
 * fades, position and the motion parameters each frame, and returns true once the sound is done.
 * The main lock guards settings and event and must be recursive, because methods holding it call
 * others that take it again. Inside it come the parameter lock and, innermost, the event's spin
 * lock. Play and Detach register unowned sounds with the audio system only after releasing their
 * own hold on the main lock.
 */
#include "audio/sound_instance.h"

#include <new>

#include "audio/audio_system.h"
#include "audio/audio_view.h"
#include "audio/parameter_fade.h"
#include "audio/sound_emitter.h"
#include "core/entity/entity.h"
#include "core/entity/entity_script.h"
#include "core/entity/transform_attachment.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "platform/audio/audio_event_system.h"
#include "platform/scriptvm/script_vm.h"
#include "engine/script/binding_table.h"
#include "script/shared/vector_ops.h"

namespace engine {

namespace {

using platform::AudioEventInstance;
using platform::AudioSpinGuard;

constexpr uint32_t ParameterWord = 0x8000018u;
constexpr uint32_t PointerWord = ElementWordOf<void*>();

constexpr LogSite kUnknownEvent(5, "audio", "unknown sound event: {}");
constexpr LogSite kHeldOneShot(3, "audio", "sound not started while the pause is held: {}");
constexpr LogSite kOwnerDisabled(3, "audio", "sound not started, its owner is disabled in this world: {}");
constexpr LogSite kDuplicate(4, "audio", "looping sound {} already plays on {}");
constexpr LogSite kDetachStop(3, "audio", "looping sound stopped with its owner: {}");

bool Has(const AudioEventInstance* e, uint32_t bit) { return (e->state & bit) != 0; }
// The index must lie in 0 to 31 to be a valid shift; index 2 tests the mask value 4.
bool HasParameter(const AudioEventInstance* e, int32_t index) { return (e->parameterMask & (1u << index)) != 0; }

float CosineBetween(const Float3& a, const Float3& b) {
  const float la = Length(a);
  const float lb = Length(b);
  // A zero vector has no direction, so the cosine is given as 0 instead of dividing by zero.
  if (la <= 0.0f || lb <= 0.0f) return 0.0f;
  return Dot(a, b) / (la * lb);
}

bool IsZero(const Float3& v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

void CallMember(ScriptObject* object, uint32_t handle) {
  ScriptVm* vm = GetScriptVm();
  if (vm == nullptr || object == nullptr || object->IsDestroyed() || handle == InvalidMemberHandle) return;
  vm->InvokeMember(object, handle, 0, nullptr);
}

}  // namespace

// The class's binding table and its two member handles live with the
// audio script classes.

// --- Life ----------------------------------------------------------------------

SoundInstance::SoundInstance() {
  lock_.Init();
  parametersLock_.Init();
}

SoundInstance::~SoundInstance() {
  // Stop takes lock_, so it has to run before the locks are destroyed.
  Stop(true);
  parametersLock_.Destroy();
  parameters_.count = 0;
  parameters_.Free();
  TransformAttachment::Release(followAttachment_);
  followAttachment_ = nullptr;
  lock_.Destroy();
  // Stop keeps an event that still reports itself valid, so the remaining count is dropped here.
  // DropEvent takes no lock_ itself and can therefore run after lock_ is gone.
  DropEvent();
  ownerObject_.Reset();
  followObject_.Reset();
  scriptObject_.Release();
}

SoundInstance* SoundInstance::Create() {
  void* memory = EngineAllocSecondary(sizeof(SoundInstance), alignof(SoundInstance));
  return memory != nullptr ? ::new (memory) SoundInstance() : nullptr;
}

void SoundInstance::AddRef() { AtomicIncrement(&refCount_); }

// The result is the count this call produced, kept in a local. After a positive result the
// instance must not be touched again, since another thread may drop the last count at any moment.
// Create used placement new, so the destructor is called by hand before the memory is freed.
int32_t SoundInstance::Release(SoundInstance* instance) {
  if (instance == nullptr) return 0;
  const int32_t count = AtomicDecrement(&instance->refCount_);
  if (count > 0) return count;
  instance->~SoundInstance();
  HeapFreeSized(instance, sizeof(SoundInstance));
  return count;
}

int32_t SoundInstance::RefCount() const { return AtomicLoad(&refCount_); }

// The bits change in one atomic step, so callers without lock_, such as MarkUnowned, cannot lose a
// change another thread makes to a different bit.
void SoundInstance::SetFlag(uint32_t bit, bool on) {
  if (on) {
    __atomic_or_fetch(&flags_, bit, __ATOMIC_ACQ_REL);
  } else {
    __atomic_and_fetch(&flags_, ~bit, __ATOMIC_ACQ_REL);
  }
}

// Callers other than the destructor hold lock_. The field is cleared before the count is dropped,
// so it never refers to an event this sound has given up.
void SoundInstance::DropEvent() {
  AudioEventInstance* old = eventInstance_;
  eventInstance_ = nullptr;
  AudioEventInstance::Release(old);
}

// --- Settings ------------------------------------------------------------------

void SoundInstance::SetEventName(InternedString name) {
  MutexLock hold(lock_);
  // The name is stored even when the lookup below fails. Play does not test SoundEventValid, so it
  // still passes this name to CreateInstance.
  eventName_ = name;
  platform::AudioEventSystem* system = platform::GetAudioEventSystem();
  platform::AudioEventInfo info;
  if (system == nullptr || !system->GetEventDescription(name.View(), &info)) {
    kUnknownEvent.Log({name.View()});
    return;
  }
  SetFlag(SoundEventValid, true);
  SetFlag(SoundOneShot, info.oneShot != 0);
  SetFlag(SoundDescriptionFlag, info.flag != 0);
}

void SoundInstance::SetFollowObject(const ScriptRef& object) {
  MutexLock hold(lock_);
  followObject_ = object;
  // Stays null when the object does not resolve to an entity, which removes the previous link
  // below.
  TransformAttachment* attachment = nullptr;
  if (Entity* entity = ResolveEntityScriptRef(&followObject_)) {
    // Counted under the link lock: a follow component may replace the link
    // from the entity's update meanwhile.
    AttachmentRef link = entity->ParentAttachmentRef();
    attachment = link.Get();
    if (attachment != nullptr) {
      attachment->AddRef();
    } else {
      // An entity without a parent link is followed through a link of its
      // own, so the sound moves with the entity itself.
      attachment = NewEntityFollowAttachment(entity);
    }
  }
  TransformAttachment* old = followAttachment_;
  // In both branches the field now owns one count, which the next change of link or the destructor
  // gives back.
  followAttachment_ = attachment;
  TransformAttachment::Release(old);
}

void SoundInstance::SetFollowAttachment(TransformAttachment* attachment) {
  MutexLock hold(lock_);
  // The new count is taken before the old one is dropped, so setting the same attachment again
  // cannot destroy it in between.
  if (attachment != nullptr) attachment->AddRef();
  TransformAttachment* old = followAttachment_;
  followAttachment_ = attachment;
  TransformAttachment::Release(old);
}

void SoundInstance::SetParameter(InternedString name, float target, float fadeTime) {
  MutexLock hold(lock_);
  MutexLock hold2(parametersLock_);
  auto* items = ArrayItems<SoundParameter>(parameters_);
  // Parameters are sorted by the address of their interned text, not alphabetically; equal names
  // share one address.
  const void* key = name.CStr();
  int32_t lo = 0;
  int32_t hi = parameters_.count;
  // Finds the first entry not below the key. With addresses 10, 20, 30, key 20 ends at index 1 and
  // is found there; key 25 ends at index 2 and is inserted before 30.
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (static_cast<const void*>(items[mid].name.CStr()) < key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo >= parameters_.count || items[lo].name != name) {
    SoundParameter fresh;
    fresh.name = name;
    // When the insertion fails the call has no effect. It may also move the storage, so `items` is
    // not used after it and the entry is fetched again.
    if (parameters_.InsertAt(lo, 1, &fresh, ParameterWord) == nullptr) return;
  }
  SoundParameter& p = ArrayAt<SoundParameter>(parameters_, lo);
  // The current value is left alone, so a new fade starts from wherever the previous one had got
  // to.
  p.target = target;
  p.fadeTime = fadeTime;
}

int32_t SoundInstance::ParameterCount() const {
  MutexLock hold(parametersLock_);
  return parameters_.count;
}

SoundParameter SoundInstance::ParameterAt(int32_t index) const {
  MutexLock hold(parametersLock_);
  // Returns a copy, so the caller keeps no reference into an array that SetParameter may move. An
  // index out of range gives a default parameter.
  return index >= 0 && index < parameters_.count ? ArrayAt<SoundParameter>(parameters_, index) : SoundParameter{};
}

void SoundInstance::MarkUnowned() { SetFlag(SoundUnowned, true); }

void SoundInstance::SetOwner(SoundOwner* owner) {
  MutexLock hold(lock_);
  owner_ = owner;
}

InternedString SoundInstance::GetEventName() const {
  MutexLock hold(lock_);
  return eventName_;
}

void SoundInstance::BindScriptObject(ScriptObject* object) {
  MutexLock hold(lock_);
  if (object == nullptr) {
    scriptObject_.Release();
  } else {
    scriptObject_.Assign(object, object->WeakBlockSlot());
  }
}

ScriptObject* SoundInstance::GetScriptObject() const {
  auto* object = scriptObject_.GetAs<ScriptObject>();
  // A destroyed object is reported as null, like one that was never bound.
  return object != nullptr && !object->IsDestroyed() ? object : nullptr;
}

// --- Queries -------------------------------------------------------------------

bool SoundInstance::HasValidEvent() const { return (Flags() & SoundEventValid) != 0; }

bool SoundInstance::IsValid() const {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return false;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  return Has(eventInstance_, platform::AudioInstanceValid);
}

bool SoundInstance::IsStarting() const {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return false;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  return Has(eventInstance_, platform::AudioInstanceStarting);
}

bool SoundInstance::IsFinished() const {
  MutexLock hold(lock_);
  // No event counts as finished here, while the neighbouring state queries answer false for it.
  if (eventInstance_ == nullptr) return true;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  return Has(eventInstance_, platform::AudioInstanceFinished);
}

bool SoundInstance::IsOneShotOrStopping() const {
  MutexLock hold(lock_);
  // One-shots are recognised from the flag alone, so Play can ask before any event exists.
  if ((Flags() & SoundOneShot) != 0) return true;
  if (eventInstance_ == nullptr) return false;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  return Has(eventInstance_, platform::AudioInstanceStopping);
}

bool SoundInstance::IgnoresPause() const {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return false;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  return Has(eventInstance_, platform::AudioInstanceIgnoresPause);
}

uint32_t SoundInstance::GetEventValue() const {
  MutexLock hold(lock_);
  // IsOneShotOrStopping and IsFinished take the event's spin lock themselves, so they are called
  // before it is taken below. A looping sound that is not stopping gives 0xFFFFFFFF.
  if (!HasValidEvent() || eventInstance_ == nullptr || !IsOneShotOrStopping() || IsFinished()) return 0xFFFFFFFFu;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  return eventInstance_->GetValue();
}

void SoundInstance::InvokeEventAction() {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  eventInstance_->EventAction();
}

// --- Playing -------------------------------------------------------------------

bool SoundInstance::OwnerForbidsPlay() {
  // Without an owner, or when the owner's world is to be ignored, nothing forbids playing. A
  // missing record for the current world does not forbid it either.
  if (owner_ == nullptr || ignoreOwnerWorld_ != 0) return false;
  SoundOwnerRecord* record = owner_->RecordForCurrentWorld();
  return record != nullptr && record->IsDisabled();
}

bool SoundInstance::IsDuplicateOnOwner(SoundOwner* owner, InternedString name) {
  SoundOwnerRecord* record = owner->RecordForCurrentWorld();
  if (record == nullptr) return false;  // nothing to compare against
  // The owner's lock, then each other instance's: the emitter's order.
  MutexLock hold(record->InstanceLock());
  for (int32_t i = 0; i < record->InstanceCount(); ++i) {
    SoundInstance* other = record->InstanceAt(i);
    // Only looping sounds that are not stopping can be duplicates, so one-shots of the same event
    // may overlap. Each call on `other` takes that sound's lock for its own duration, so no two of
    // them are held together here.
    if (other == nullptr || other == this || other->IsOneShotOrStopping()) continue;
    if (other->GetEventName() == name) return true;
  }
  return false;
}

void SoundInstance::Play() {
  AudioSystem* audio = GetAudioSystem();
  bool unowned;
  SoundOwner* owner;
  InternedString name;
  {
    // Owner and name are copied out so that the steps needing other locks can run after this one
    // is released.
    MutexLock hold(lock_);
    owner = owner_;
    name = eventName_;
    unowned = owner == nullptr;
    if (unowned) SetFlag(SoundUnowned, true);
  }
  // The system's lock is taken with no instance lock held.
  if (unowned && audio != nullptr) audio->AddUnowned(this);
  // So is the owner's: the emitter takes its lock first and its sounds'
  // locks inside it, so a sound must not wait for it while holding its own.
  const bool duplicate = owner != nullptr && !IsOneShotOrStopping() && IsDuplicateOnOwner(owner, name);

  MutexLock hold(lock_);
  const uint32_t audioFlags = audio != nullptr ? audio->Flags() : 0;
  // Both bits are needed to refuse a one-shot. With AudioPaused alone it is still created, but
  // starts paused through the record below.
  if ((audioFlags & (AudioPaused | AudioPauseHeld)) == (AudioPaused | AudioPauseHeld) && IsOneShotOrStopping()) {
    kHeldOneShot.Log({eventName_.View()});
    return;
  }
  if (OwnerForbidsPlay()) {
    kOwnerDisabled.Log({eventName_.View()});
    return;
  }

  platform::AudioStartRecord record;
  if (followAttachment_ != nullptr) {
    Matrix4 m;
    // Without a link, or when it cannot be evaluated, the record keeps its default position.
    if (followAttachment_->Evaluate(&m)) record.position = m.GetTranslation();
  }
  // The duplicate check ran without lock_, so the owner may have changed since. Its result counts
  // only if the sound still has the owner that was checked.
  if (duplicate && owner_ == owner) {
    kDuplicate.Log({eventName_.View(), owner->OwnerName() != nullptr ? owner->OwnerName() : ""});
    return;
  }

  // Up to 8 parameters travel in the record; the rest are sent by name as
  // soon as the event exists, so none is lost.
  SoundParameter overflow[32];
  int32_t overflowCount = 0;
  EngineArray overflowHeap;
  {
    MutexLock hold2(parametersLock_);
    for (int32_t i = 0; i < parameters_.count; ++i) {
      const SoundParameter& p = ArrayAt<SoundParameter>(parameters_, i);
      // A running fade starts at its current value: current 0.2, target 1 and fade time left sends
      // 0.2, and UpdateFades carries on from there. Without fade time the target is sent at once.
      const float value = p.fadeTime >= FadeEpsilon ? p.current : p.target;
      if (record.AddNamed(p.name.CStr(), value)) continue;
      SoundParameter sent = p;
      sent.current = value;
      // With 45 parameters, 8 fit the record, 32 go into this stack array and 5 onto the heap,
      // which smaller sets never use.
      if (overflowCount < 32) {
        overflow[overflowCount++] = sent;
      } else {
        overflowHeap.Grow(ParameterWord, &sent);
      }
    }
  }
  record.AddIndexed(FlagParameterIndex, flagParameter_ != 0 ? 1.0f : 0.0f);
  record.startPaused = (audioFlags & AudioPaused) != 0 ? 1 : 0;

  platform::AudioEventSystem* system = platform::GetAudioEventSystem();
  AudioEventInstance* created = system != nullptr ? system->CreateInstance(eventName_.View(), record) : nullptr;
  // Playing again replaces an event that is still held; its count is dropped only after the new
  // one has been created.
  DropEvent();
  eventInstance_ = created;
  if (eventInstance_ == nullptr) {
    SetFlag(SoundEventValid, false);
    // The heap list is freed by hand, so both ways out after the loop have to do it.
    overflowHeap.Free();
    return;
  }
  {
    AudioSpinGuard spin(&eventInstance_->spinLock);
    for (int32_t i = 0; i < overflowCount; ++i) {
      eventInstance_->SetParameterByName(overflow[i].name.CStr(), overflow[i].current);
    }
    for (int32_t i = 0; i < overflowHeap.count; ++i) {
      const SoundParameter& p = ArrayAt<SoundParameter>(overflowHeap, i);
      eventInstance_->SetParameterByName(p.name.CStr(), p.current);
    }
  }
  overflowHeap.Free();
  // Runs only after a successful start, with the spin lock released but lock_ still held; a
  // callback into this sound on the same thread takes lock_ again.
  CallMember(GetScriptObject(), SoundStartedHandle());
}

void SoundInstance::Stop(bool immediate) {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  bool valid;
  {
    AudioSpinGuard spin(&eventInstance_->spinLock);
    eventInstance_->Stop(immediate);
    // Read under the same hold of the spin lock as the stop, so it shows the state that stop left.
    // An event that is still valid is kept, and Update drops it once it reports finished.
    valid = Has(eventInstance_, platform::AudioInstanceValid);
  }
  // Done outside the block above because the spin lock lives in the event: dropping the last count
  // while the guard was active would leave it unlocking freed memory.
  if (!valid) DropEvent();
}

void SoundInstance::Restart() {
  {
    MutexLock hold(lock_);
    Stop(true);
    auto* emitter = ownerObject_.GetNativeAs<SoundEmitterObject>();
    // Applied again so that properties changed since the last start take effect. Without an
    // emitter the present settings stay.
    if (emitter != nullptr) ApplyEmitterSettings(emitter, this);
  }
  // Called after lock_ is released, because Play may take the owner's lock, which must come before
  // a sound's own.
  Play();
}

void SoundInstance::Pause() {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  eventInstance_->SetPaused(true);
}

void SoundInstance::Resume() {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  eventInstance_->SetPaused(false);
}

void SoundInstance::Detach() {
  {
    MutexLock hold(lock_);
    // Without a valid event nothing changes, and the sound keeps its owner.
    if (!IsValid()) return;
    // Sends the last position while the event is still held. The owner's velocity is deliberately
    // left out, so the event gets the default velocity.
    UpdateTransform(true);
    if (!IsOneShotOrStopping()) {
      kDetachStop.Log({eventName_.View()});
      Stop(true);
    }
    owner_ = nullptr;
    SetFlag(SoundUnowned, true);
    // Stop may already have dropped the event; for a one-shot it is dropped here. From then on
    // Update returns true, as there is no event left.
    DropEvent();
  }
  if (AudioSystem* audio = GetAudioSystem()) audio->AddUnowned(this);
}

// --- The frame -----------------------------------------------------------------

bool SoundInstance::Update(float dt) {
  {
    MutexLock hold(lock_);
    if (eventInstance_ == nullptr) return true;
    bool finished;
    bool live;
    {
      AudioSpinGuard spin(&eventInstance_->spinLock);
      finished = Has(eventInstance_, platform::AudioInstanceFinished);
      // Has is true when at least one of the combined bits is set, so a starting event counts as
      // live before it becomes valid.
      live = Has(eventInstance_, platform::AudioInstanceStarting | platform::AudioInstanceValid);
    }
    if (finished) {
      DropEvent();
      return true;
    }
    AudioSystem* audio = GetAudioSystem();
    // While the system is paused, an event that is neither starting nor valid is kept instead of
    // being reported as done.
    if (!live && !(audio != nullptr && audio->IsPaused())) return true;
    UpdateFades(dt);
  }
  // This goes first because the four calls after it read position or velocity back from the event.
  // lock_ is free between the calls, so each one checks again that the event still exists.
  if (staticPosition_ == 0) UpdateTransform(false);
  UpdateDistanceParameter();
  UpdateRadialSpeedParameter();
  UpdateSpeedParameter();
  UpdateAccelerationParameter(dt);
  return false;
}

void SoundInstance::UpdateFades(float dt) {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  MutexLock hold2(parametersLock_);
  for (int32_t i = 0; i < parameters_.count; ++i) {
    SoundParameter& p = ArrayAt<SoundParameter>(parameters_, i);
    // False means the value is already at its target, so nothing is sent. From 0 to 1 with 0.5
    // left and steps of 0.1, the first share is 0.2 and gives 0.2; the next is 0.1 / 0.4 = 0.25 of
    // the remaining 0.8 and gives 0.4, so the fade is linear.
    if (!StepParameterFade(&p.current, p.target, &p.fadeTime, dt, FadeEpsilon, SnapThreshold, true)) continue;
    AudioSpinGuard spin(&eventInstance_->spinLock);
    eventInstance_->SetParameterByName(p.name.CStr(), p.current);
  }
}

void SoundInstance::UpdateTransform(bool skipOwnerVelocity) {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr || followAttachment_ == nullptr) return;
  {
    AudioSpinGuard spin(&eventInstance_->spinLock);
    // The spin lock is held only for this test and again for the final write, not while the owner
    // and the link are asked.
    if (!Has(eventInstance_, platform::AudioInstancePositional)) return;
  }
  Float3 position;
  Float3 forward = kAudioForwardAxis;
  Float3 velocity;
  if (!skipOwnerVelocity && owner_ != nullptr) {
    if (SoundOwnerRecord* record = owner_->RecordForCurrentWorld()) {
      // Read into a separate variable, so a failed query leaves the default velocity untouched.
      Float3 v;
      if (record->GetVelocity(followAttachment_, &v)) velocity = v;
    }
  }
  Matrix4 m;
  if (followAttachment_->Evaluate(&m)) {
    position = m.GetTranslation();
    // The matrix's third row is the forward direction; its fourth would not be a direction but an
    // offset.
    forward = Float3{m.m[2][0], m.m[2][1], m.m[2][2]};
  }
  AudioSpinGuard spin(&eventInstance_->spinLock);
  eventInstance_->Set3DAttributes(position, forward, velocity);
}

void SoundInstance::UpdateDistanceParameter() {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  AudioSystem* audio = GetAudioSystem();
  AudioSpinGuard spin(&eventInstance_->spinLock);
  if (!Has(eventInstance_, platform::AudioInstanceValid) || !HasParameter(eventInstance_, 0)) return;
  if (audio != nullptr && audio->IsListenerKnown()) {
    Float3 p;
    eventInstance_->Get3DAttributes(&p, nullptr);
    eventInstance_->SetParameterByIndex(0, Distance(p, audio->ListenerPosition()));
  } else {
    // With no known listener there is no distance to send, so the parameter is reset rather than
    // left at an old value.
    eventInstance_->ResetParameter(0);
  }
}

void SoundInstance::UpdateRadialSpeedParameter() {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  AudioSystem* audio = GetAudioSystem();
  AudioSpinGuard spin(&eventInstance_->spinLock);
  if (!Has(eventInstance_, platform::AudioInstanceValid) || !HasParameter(eventInstance_, 2)) return;
  if (audio != nullptr && audio->IsListenerKnown()) {
    Float3 p;
    Float3 v;
    eventInstance_->Get3DAttributes(&p, &v);
    const Float3 r = v - audio->ListenerVelocity();
    Float3 d = audio->ListenerPosition() - p;
    NormalizeVector3OrUp(&d);
    // The cosine times the length is the part of the relative velocity along the line to the
    // listener, positive when closing in. For a sound at the origin moving (3,4,0) and a still
    // listener at (10,0,0): 0.6 * 5 = 3.
    eventInstance_->SetParameterByIndex(2, CosineBetween(d, r) * Length(r));
  } else {
    eventInstance_->ResetParameter(2);
  }
}

void SoundInstance::UpdateSpeedParameter() {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  if (!Has(eventInstance_, platform::AudioInstanceValid) || !HasParameter(eventInstance_, 1)) return;
  Float3 v;
  eventInstance_->Get3DAttributes(nullptr, &v);
  // This is the sound's own speed; unlike the radial speed, it ignores the listener's motion.
  eventInstance_->SetParameterByIndex(1, Length(v));
}

void SoundInstance::UpdateAccelerationParameter(float dt) {
  MutexLock hold(lock_);
  if (eventInstance_ == nullptr) return;
  AudioSpinGuard spin(&eventInstance_->spinLock);
  if (!Has(eventInstance_, platform::AudioInstanceValid) || !HasParameter(eventInstance_, 3)) return;
  Float3 v;
  eventInstance_->Get3DAttributes(nullptr, &v);
  // No rate without a previous velocity or without elapsed time (the first
  // frame has dt 0).
  if (!IsZero(previousVelocity_) && dt > 0.0f) {
    // The length of the velocity change per second: from (1,0,0) to (3,0,0) in 0.5 gives 4. Being
    // a length, it is also positive when slowing down.
    eventInstance_->SetParameterByIndex(3, Length((v - previousVelocity_) * (1.0f / dt)));
  }
  // Stored even when no rate was sent, so the next frame has something to compare with.
  previousVelocity_ = v;
}

bool SoundOwnerMatches(ScriptObject* held, ScriptObject* argument) {
  auto gone = [](ScriptObject* o) { return o == nullptr || o->IsDestroyed(); };
  // Null and destroyed objects count as the same "no owner": a destroyed held object matches a
  // null argument, but a live one never does.
  return held == argument || (gone(held) && gone(argument));
}

// --- Arrays --------------------------------------------------------------------

void ReleaseSoundInstances(EngineArray& array) {
  // Drops one count per entry, so instances that others still hold live on. The array keeps its
  // storage and can be filled again.
  for (int32_t i = 0; i < array.count; ++i) SoundInstance::Release(ArrayAt<SoundInstance*>(array, i));
  array.count = 0;
}

void DeleteSoundInstanceArray(EngineArray* array) {
  if (array == nullptr) return;
  ReleaseSoundInstances(*array);
  array->Free(PointerWord);
  // The array object itself is freed too, so it must have come from the engine's allocator and not
  // be a member or a local.
  EngineFree(array);
}

}  // namespace engine
