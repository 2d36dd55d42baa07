/*
 * Turns volume enter and leave events into changes of the active listener's mix and of emitter
 * parameters. Triggers enter themselves in a list whose main-thread job retries snapshots that
 * found no listener, and they write parameters to the source object's emitter record. A zone
 * remembers the source that entered last, sets up a snapshot blend on entry, and has the zone job
 * move the blend target with the source's progress until it leaves.
 */
#include "audio/audio_zones.h"

#include <atomic>
#include <cmath>
#include <new>

#include "audio/audio_listener.h"
#include "audio/audio_system.h"
#include "audio/audio_types.h"
#include "audio/emitter_component.h"
#include "audio/listed_release.h"
#include "core/entity/entity_world.h"
#include "core/jobs/frame_pacing.h"
#include "core/jobs/object_list_job.h"
#include "core/objects/volumes/volume_module.h"

namespace engine {

namespace {

constexpr uint32_t PointerWord = 0x8000008u;
constexpr uint32_t BlendEntryWord = ElementWordOf<BlendEntry>();
const char* const kTriggerListName = "AudioTriggerList";

std::atomic<ObjectListJob*> g_zoneJob{nullptr};

// The zone job runs each zone's own update with the frame time. It runs on
// the main thread, as one instance: a zone reads its tracked source through
// the volume manager and moves the listener's blend target, and both of
// those change on the main thread (the volume manager's run, the
// listener's frame, scripts) during the frame graph. Zones are few, so a
// worker would gain nothing.
class ZoneUpdateJob final : public ObjectListJob {
 public:
  ZoneUpdateJob() : ObjectListJob("", &RunZone, nullptr, 1) { RunFirstOnMainThread(); }
  void AddFrameDependencies() override {
    // The node is optional; when it exists, zones update after the entity worlds have ended their
    // work for the frame.
    if (EntityWorldsEndNode != nullptr) DependOn(EntityWorldsEndNode);
  }

 private:
  static void RunZone(void*, void* zone) { static_cast<AudioZoneComponent*>(zone)->Update(FrameDeltaTime); }
};

CompositeObject* SourceObject(uint16_t source) {
  VolumeManager* manager = GetVolumeManager();
  // A null result is passed on: FindEmitterRecord answers null for it, and the enter and leave
  // steps then set nothing.
  return manager != nullptr ? manager->GetSourceTarget(static_cast<int16_t>(source)) : nullptr;
}

// The index of the bank name in the audio system's list, -1 when absent.
int32_t BankIndex(const EngineString& bank) {
  AudioSystem* audio = GetAudioSystem();
  if (audio == nullptr) return -1;
  const EngineArray& names = audio->BankNames();
  for (int32_t i = 0; i < names.count; ++i) {
    // Names are compared by text, and the first match wins if one is listed twice.
    if (ArrayAt<EngineString>(names, i).View() == bank.View()) return i;
  }
  return -1;
}

}  // namespace

InternedString ZoneIndexParameter() {
  static const InternedString name = InternedString::FromCString("AudioZoneIndex");
  return name;
}

// ---- triggers ---------------------------------------------------------------------

TriggerListJob::TriggerListJob() : JobNode(&kTriggerListName, 1, true) {
  mutex_.Init();
  SetMainThread();
}

TriggerListJob::~TriggerListJob() {
  items_.Free(PointerWord);
  mutex_.Destroy();
}

void TriggerListJob::Add(AudioTriggerComponent* trigger) {
  MutexLock hold(mutex_);
  items_.Grow(PointerWord, &trigger);
}

void TriggerListJob::Remove(AudioTriggerComponent* trigger) {
  MutexLock hold(mutex_);
  for (int32_t i = 0; i < items_.count; ++i) {
    if (ArrayAt<AudioTriggerComponent*>(items_, i) != trigger) continue;
    // A trigger is added once, by its constructor, so the search can end at the first match and
    // the index needs no correction after the removal.
    items_.RemoveAt(i, 1, PointerWord);
    return;
  }
}

int32_t TriggerListJob::Count() const {
  MutexLock hold(mutex_);
  return items_.count;
}

void TriggerListJob::Run() {
  MutexLock hold(mutex_);
  // The mutex is held for the whole walk, so a trigger being destroyed on another thread waits in
  // Remove until the round is over.
  for (int32_t i = items_.count - 1; i >= 0; --i) ArrayAt<AudioTriggerComponent*>(items_, i)->RetryPending();
}

TriggerListJob& GetTriggerListJob() {
  // Allocated and not destroyed at exit, so a trigger that dies very late still finds the list to
  // leave.
  static TriggerListJob* job = new TriggerListJob();  // lives to the end of the process
  return *job;
}

AudioTriggerComponent::AudioTriggerComponent() { GetTriggerListJob().Add(this); }

AudioTriggerComponent::~AudioTriggerComponent() { GetTriggerListJob().Remove(this); }

RefHolderBase* AudioTriggerComponent::Create() { return new (std::nothrow) AudioTriggerComponent(); }

const AudioTriggerDescriptor* AudioTriggerComponent::TriggerDescriptor() const {
  return dynamic_cast<const AudioTriggerDescriptor*>(RefHolderBase::Descriptor());
}

bool AudioTriggerComponent::Init(DescriptorRef descriptor) {
  ApplyDescriptor(static_cast<DescriptorRef&&>(descriptor));
  return true;
}

void AudioTriggerComponent::ApplySnapshot() {
  const AudioTriggerDescriptor* d = TriggerDescriptor();
  // An empty snapshot name returns before the pending flag is set, so such a trigger never waits
  // for a listener.
  if (d == nullptr || d->snapshotName.Empty()) return;
  if (AudioListener* listener = GetActiveAudioListener()) {
    listener->SetSnapshot(d->snapshotName.View());
  } else {
    pendingSnapshot = 1;
  }
}

void AudioTriggerComponent::RetryPending() {
  // The listener must be checked before ApplySnapshot: without one, that call would set the
  // pending flag again and the reset below would lose the snapshot.
  if (pendingSnapshot == 0 || GetActiveAudioListener() == nullptr) return;
  ApplySnapshot();
  pendingSnapshot = 0;
}

const EngineString& AudioTriggerComponent::GetBankName() const {
  // The name is returned by reference, so the fallback has to outlive the call.
  static const EngineString empty;
  const AudioTriggerDescriptor* d = TriggerDescriptor();
  return d != nullptr ? d->bankName : empty;
}

void AudioTriggerComponent::ApplyEnterToRecord(AudioEmitterComponent* record) {
  const AudioTriggerDescriptor* d = TriggerDescriptor();
  if (record == nullptr || d == nullptr) return;
  // On entry the first number is the value and the second its fade time; on leaving, the third and
  // fourth play the same parts.
  for (const TriggerParameter& p : d->parameters) record->SetParameter(p.name, p.values.first, p.values.second);
  const int32_t bank = BankIndex(d->bankName);
  // The half puts the value in the middle of the bank's unit step: bank 0 gives 0.5 and bank 3
  // gives 3.5. The 0 written on leaving thus differs from the value of every bank.
  if (bank >= 0) record->SetParameter(ZoneIndexParameter(), static_cast<float>(bank) + 0.5f, 0.0f);
}

void AudioTriggerComponent::ApplyLeaveToRecord(AudioEmitterComponent* record) {
  const AudioTriggerDescriptor* d = TriggerDescriptor();
  if (record == nullptr || d == nullptr) return;
  for (const TriggerParameter& p : d->parameters) record->SetParameter(p.name, p.values.third, p.values.fourth);
  if (BankIndex(d->bankName) >= 0) record->SetParameter(ZoneIndexParameter(), 0.0f, 0.0f);
}

void AudioTriggerComponent::OnSourceEntered(uint16_t source) {
  VolumeComponent::OnSourceEntered(source);
  ApplyEnter(SourceObject(source));
}

void AudioTriggerComponent::OnSourceLeft(uint16_t source) {
  VolumeComponent::OnSourceLeft(source);
  ApplyLeave(SourceObject(source));
}

// ---- zones ------------------------------------------------------------------------

ObjectListJob* GetZoneUpdateJob() { return g_zoneJob.load(std::memory_order_acquire); }
// The previous job goes back to the caller and is not deleted here.
ObjectListJob* SetZoneUpdateJob(ObjectListJob* job) { return g_zoneJob.exchange(job); }
ObjectListJob* NewZoneUpdateJob() { return new (std::nothrow) ZoneUpdateJob(); }

AudioZoneComponent::AudioZoneComponent() {
  if (ObjectListJob* job = GetZoneUpdateJob()) job->Add(this, false);
}

// The owner frees a listed zone through ReleaseZoneComponent, so the zone
// is gone only after the job applied its removal; a zone the job never
// held (or one freed once the job is gone) forgets its posted addition.
AudioZoneComponent::~AudioZoneComponent() {
  if (removalApplied) return;
  if (ObjectListJob* job = GetZoneUpdateJob()) job->Forget(this);
}

void ReleaseZoneComponent(AudioZoneComponent* zone) { ReleaseListedObject(GetZoneUpdateJob(), zone); }

RefHolderBase* AudioZoneComponent::Create() { return new (std::nothrow) AudioZoneComponent(); }

const AudioZoneDescriptor* AudioZoneComponent::ZoneDescriptor() const {
  return dynamic_cast<const AudioZoneDescriptor*>(RefHolderBase::Descriptor());
}

bool AudioZoneComponent::Init(DescriptorRef descriptor, std::span<const ZoneNamedPoint> points) {
  ApplyDescriptor(static_cast<DescriptorRef&&>(descriptor));
  // Fewer than two points cannot hold both A and B, so only the descriptor is taken.
  if (points.size() < 2) return true;
  const ZoneNamedPoint* a = nullptr;
  const ZoneNamedPoint* b = nullptr;
  const ZoneNamedPoint* c = nullptr;
  for (const ZoneNamedPoint& p : points) {
    if (p.name == PointAName) a = &p;
    if (p.name == PointBName) b = &p;
    if (p.name == PointCName) c = &p;
  }
  // Without both fixed points the zone has no passage.
  if (a == nullptr || b == nullptr) return true;
  pointA = a->position;
  pointB = b->position;
  // Without C the midpoint is used: A at (0, 0, 0) and B at (4, 0, 0) give (2, 0, 0).
  pointC = c != nullptr ? c->position : (pointA + pointB) * 0.5f;
  return true;
}

bool AudioZoneComponent::TrackedPosition(Float3* out) const {
  VolumeManager* manager = GetVolumeManager();
  return trackedIndex != -1 && manager != nullptr && manager->GetSourcePosition(trackedIndex, out);
}

float AudioZoneComponent::GetProgress() const {
  Float3 p;
  if (trackedIndex == -1 || !TrackedPosition(&p)) return DefaultZoneProgress;
  const Float3 ab = pointB - pointA;
  const float abLength = Length(ab);
  // A passage of no length has no progress along it.
  if (abLength < Epsilon) return DefaultZoneProgress;
  // Distance of the object along A to B, ignoring any sideways offset; dividing by the length
  // again below gives the fraction. With A at x = 0, B at x = 4 and the object at x = 3, t is 12 /
  // 4 = 3 and the progress 3 / 4 = 0.75.
  const float t = Dot(ab, p - pointA) / abLength;
  if (t < 0.0f) return 0.0f;
  const float progress = t / abLength;
  // Beyond B the fraction is held at 1: x = 6 in the same passage gives 1.5 and returns 1.
  return progress < 1.0f ? progress : 1.0f;
}

bool AudioZoneComponent::IsOnSideA() const {
  Float3 p;
  if (trackedIndex == -1 || !TrackedPosition(&p)) return false;
  // Tests which side of the plane through C, at right angles to the line from A to C, the object
  // is on. With A at x = 0 and C at x = 2, an object at x = 1 gives 2 * 1 = 2, so true, and one at
  // x = 3 gives -2, so false.
  return Dot(pointC - pointA, pointC - p) > Epsilon;
}

void AudioZoneComponent::OnSourceEntered(uint16_t source) {
  VolumeComponent::OnSourceEntered(source);
  // Must be set before IsOnSideA and GetProgress are called below, as both read it. A source that
  // enters later replaces the earlier one.
  trackedIndex = static_cast<int16_t>(source);
  AudioListener* listener = GetActiveAudioListener();
  if (listener == nullptr) return;
  const AudioZoneDescriptor* d = ZoneDescriptor();
  // A blend that is already active keeps its setup; then only the SetBlend call at the end takes
  // effect.
  if (d != nullptr && (listener->mix.flags & MixBlendActive) == 0) {
    BlendSetup setup;
    setup.nameA = d->snapshotName;
    setup.nameB = d->secondName;
    for (const ZoneMixParameter& p : d->mixParameters) {
      void* slot = setup.entries.Grow(BlendEntryWord);
      // When memory runs out, the entries built so far are still handed over.
      if (slot == nullptr) break;
      auto* entry = ::new (slot) BlendEntry();
      entry->name = EngineString(p.name.View());
      entry->valueA = p.values.first;
      entry->valueB = p.values.second;
    }
    listener->mix.SetBlendSetup(setup);
    // The entries were constructed in place, so their destructors are run by hand before the
    // storage is freed.
    for (int32_t i = 0; i < setup.entries.count; ++i) ArrayAt<BlendEntry>(setup.entries, i).~BlendEntry();
    setup.entries.Free(BlendEntryWord);
  }
  listener->mix.SetBlend(true, IsOnSideA(), GetProgress());
}

void AudioZoneComponent::OnSourceLeft(uint16_t source) {
  VolumeComponent::OnSourceLeft(source);
  // The blend is ended while the tracked index is still set, because IsOnSideA answers false
  // without one.
  if (AudioListener* listener = GetActiveAudioListener()) {
    listener->mix.SetBlend(false, IsOnSideA(), DefaultZoneProgress);
  }
  trackedIndex = -1;
}

// The frame time is unused: the target follows from the tracked position alone, and a zone without
// a tracked source leaves the mix as it is.
void AudioZoneComponent::Update(float) {
  AudioListener* listener = GetActiveAudioListener();
  if (trackedIndex == -1 || listener == nullptr) return;
  listener->mix.SetBlendTarget(GetProgress());
}

}  // namespace engine
