/*
 * Builds a small test scene, drives it from a function run before the frame graph, and tears it
 * down into a report. StartAudioDemo defines three events, creates the scene objects and publishes
 * them through g_demo; StepDemo then moves the source, plays one-shots at set frames and refreshes
 * the occlusion value. StopAudioDemo unhooks the step, reads the results while the objects still
 * exist, and releases them. InstallAudioDemo ties start and stop to the application's frame phases
 * and prints the report. Only one scene can exist at a time.
 */
#include "audio/audio_demo.h"

#include <cstdio>

#include "audio/audio_listener.h"
#include "audio/audio_settings.h"
#include "audio/audio_system.h"
#include "audio/audio_zones.h"
#include "audio/emitter_component.h"
#include "audio/occlusion_probes.h"
#include "audio/sound_instance.h"
#include "core/jobs/object_list_job.h"
#include "platform/physics/physics_engine.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/application.h"
#include "platform/audio/audio_event_system.h"
#include "engine/run_report.h"

namespace engine {

namespace {

constexpr const char* kLoopEvent = "demo/engine_loop";
constexpr const char* kShotEvent = "demo/impact";
constexpr const char* kBellEvent = "demo/bell";  // one voice
// Key of the bell's entry in the occlusion probe table. StepDemo updates the entry under it and
// StopAudioDemo releases it, so both must use the same value.
constexpr uint64_t kBellHandle = 1;
const Float3 kBellPosition{10.0f, 0.0f, 0.0f};

// The passage the moving source walks along (z from 2 to 20).
class DemoZone final : public AudioZoneComponent {
 public:
  bool TrackedPosition(Float3* out) const override {
    if (mover == nullptr) return false;
    *out = mover->WorldMatrix().GetTranslation();
    return true;
  }
  // Borrowed: the zone takes no count on the entity. StopAudioDemo therefore releases the zone
  // before the mover.
  Entity* mover = nullptr;
};

// The scene the emitter and the listener stand in: a wall between them.
struct DemoWorld {
  // The world and the wall are given back with RemoveReference, while the query is deleted
  // outright. CastInDemoWorld uses a null query as the sign that there is no scene.
  phx::World* world = nullptr;
  phx::Body* wall = nullptr;
  phx::QueryWorld* query = nullptr;
};
DemoWorld g_world;

// Installed as the occlusion segment cast while the scene runs. Only whether something was hit
// matters; the details in hit are dropped. Without a query world every segment counts as clear.
bool CastInDemoWorld(const Float3& from, const Float3& to, const phx::QueryFilter& filter) {
  if (g_world.query == nullptr) return false;
  phx::RayHit hit;
  return g_world.query->CastSegment(Vector4{from.x, from.y, from.z, 0}, Vector4{to.x, to.y, to.z, 0}, filter, &hit);
}

// The wall is centred at x = 5, halfway between the origin, where the probe starts, and the bell
// at x = 10, so the probe's segment has to pass through it.
void BuildDemoWorld() {
  phx::WorldDesc desc;
  g_world.world = new phx::World(desc, phx::WorldVersion);
  auto* shape = new phx::BoxShape({0.25f, 3.0f, 3.0f, 0});
  phx::BodyDesc d;
  d.shape = shape;
  d.transform = phx::Matrix4ToTransform(Matrix4::Translation({5.0f, 0.0f, 0.0f}));
  g_world.wall = new phx::Body(d);
  g_world.world->AddBody(g_world.wall, 1);
  // Drops the reference this function got by creating the shape; the pointer is not used here
  // again.
  shape->RemoveReference();
  g_world.query = new phx::QueryWorld(g_world.world);
}

// Goes in reverse order of building: the query was made from the world, so it is deleted before
// the world's reference is dropped. Resetting the struct turns later casts into misses and lets
// BuildDemoWorld start afresh.
void DestroyDemoWorld() {
  delete g_world.query;
  if (g_world.wall != nullptr) g_world.wall->RemoveReference();
  if (g_world.world != nullptr) g_world.world->RemoveReference();
  g_world = DemoWorld{};
}
// Frames (not seconds): headless frames are short.
constexpr uint32_t kShotFrames[2] = {20, 40};
// The bells ring once the start-up pause is over and the wall's
// occlusion has set in.
constexpr uint32_t kBellFrame = 30;

// Everything a running scene needs until StopAudioDemo. It also contains the emitter owner by
// value, and the emitter record is given that owner's address, so this struct must outlive the use
// of the record.
struct AudioDemo {
  Entity* mover = nullptr;
  SoundInstance* loop = nullptr;
  uint32_t frame = 0;
  AudioListener* listener = nullptr;
  AudioEmitterOwner owner;
  AudioEmitterComponent* record = nullptr;
  DemoZone* zone = nullptr;
  // The cast that was installed before the scene, put back when it stops.
  OcclusionSegmentCast previousCast = nullptr;
  float occlusion = 1.0f;
  int32_t bellsKept = 0;
  SoundInstance* bell = nullptr;  // the bell that found the voice free
};

// Null means no scene is running; StartAudioDemo refuses to start unless it is null, and StepDemo
// and StopAudioDemo do nothing when it is.
AudioDemo* g_demo = nullptr;

void PlayBells(AudioDemo* demo);

void PlayShot() {
  SoundInstance* shot = SoundInstance::Create();
  if (shot == nullptr) return;
  shot->SetEventName(InternedString::FromCString(kShotEvent));
  shot->Play();  // unowned: the audio system keeps it until it finishes
  SoundInstance::Release(shot);
}

void StepDemo() {
  AudioDemo* demo = g_demo;
  if (demo == nullptr) return;
  // Counted before use, so the first step is frame 1.
  ++demo->frame;
  // The source moves 0.1 units along z per frame from z = 2: frame 30 puts it at z = 5 and frame
  // 180 at z = 20, the zone's far point. Nothing stops it there.
  demo->mover->SetWorldMatrix(Matrix4::Translation({0.0f, 0.0f, 2.0f + 0.1f * static_cast<float>(demo->frame)}));
  for (uint32_t f : kShotFrames) {
    // The test is for equality and the counter goes up by one per step, so each listed frame plays
    // exactly one shot.
    if (demo->frame == f) PlayShot();
  }
  if (demo->frame == kBellFrame) PlayBells(demo);
  if (OcclusionProbeTable* table = GetOcclusionProbeTable()) {
    // The probe runs from the origin to the bell and not from the listener object, which this
    // scene never makes follow anything. The result lands in demo->occlusion, which the bell
    // parameter below and the final report both read.
    table->Update(kBellHandle, Float3{}, kBellPosition, &demo->occlusion, 3.0f, false);
  }
  // The bank's bell reads its audibility through the wall as its low-pass.
  if (demo->bell != nullptr) demo->bell->SetParameter(InternedString::FromCString("occlusion"), demo->occlusion, 0.0f);
}

// Two one-shots of the one-voice event on the emitter record: the second
// finds the voice taken.
void PlayBells(AudioDemo* demo) {
  for (int i = 0; i < 2; ++i) {
    SoundInstance* bell = SoundInstance::Create();
    if (bell == nullptr) return;
    bell->SetEventName(InternedString::FromCString(kBellEvent));
    // Only an instance the emitter record accepts is played and counted; a refused one goes away
    // with the Release at the end of the loop.
    if (demo->record->AddInstance(bell)) {
      bell->Play();
      ++demo->bellsKept;
      if (demo->bell == nullptr) {
        // The scene needs its own count on the first accepted bell, because the loop's count is
        // dropped below while StepDemo goes on setting the bell's occlusion parameter.
        // StopAudioDemo gives this count back.
        bell->AddRef();
        demo->bell = bell;
      }
    }
    SoundInstance::Release(bell);
  }
}

}  // namespace

bool StartAudioDemo() {
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
  // The event system and the audio system must both be up. A second start is refused, since it
  // would overwrite the only pointer to the running scene.
  if (g_demo != nullptr || events == nullptr || GetAudioSystem() == nullptr) return false;
  platform::AudioEventDefinition loop;
  loop.name = kLoopEvent;
  loop.parameterMask = 0xF;  // distance, speed, radial speed, acceleration
  events->DefineEvent(loop);
  platform::AudioEventDefinition shot;
  shot.name = kShotEvent;
  shot.oneShot = true;
  shot.duration = 0.01f;
  shot.maxInstances = 4;
  shot.stealing = true;
  shot.parameterMask = 0x1;
  events->DefineEvent(shot);
  platform::AudioEventDefinition bell;
  bell.name = kBellEvent;
  bell.oneShot = true;
  bell.duration = 0.05f;
  // Two bells are played against this limit of one, which is what makes bellsKept in the report
  // worth reading.
  bell.maxInstances = 1;
  events->DefineEvent(bell);

  auto* demo = new AudioDemo;
  demo->mover = Entity::Create("sound source");
  demo->loop = SoundInstance::Create();
  if (demo->mover == nullptr || demo->loop == nullptr) {
    if (demo->mover != nullptr) demo->mover->Release();
    SoundInstance::Release(demo->loop);
    delete demo;
    return false;
  }
  TransformAttachment* follow = NewEntityFollowAttachment(demo->mover);
  demo->loop->SetFollowAttachment(follow);
  // The local count is no longer needed once the loop has been given the attachment.
  TransformAttachment::Release(follow);
  demo->loop->SetEventName(InternedString::FromCString(kLoopEvent));
  demo->loop->Play();

  BuildDemoWorld();
  demo->previousCast = SetOcclusionSegmentCast(&CastInDemoWorld);
  demo->listener = new AudioListener();
  demo->record = new AudioEmitterComponent();
  // The record gets its owner, and the owner its record, before activation, so both links are in
  // place when it goes live.
  demo->record->SetSoundOwner(&demo->owner);
  demo->owner.records[0] = demo->record;
  demo->record->Activate();
  demo->zone = new DemoZone();
  // Set before Init and before the zone is tracked, because TrackedPosition reports no position
  // without a mover.
  demo->zone->mover = demo->mover;
  const ZoneNamedPoint points[] = {{AudioZoneComponent::PointAName, {0.0f, 0.0f, 2.0f}},
                                   {AudioZoneComponent::PointBName, {0.0f, 0.0f, 20.0f}}};
  demo->zone->Init(DescriptorRef(), points);
  demo->zone->trackedIndex = 0;
  // Published only when the scene is complete, and before the step function is added, so StepDemo
  // never meets a half-built scene.
  g_demo = demo;
  AddPreGraphFunction(&StepDemo);
  return true;
}

bool StopAudioDemo(AudioDemoReport* report) {
  AudioDemo* demo = g_demo;
  if (demo == nullptr) return false;
  // The step is removed and the global cleared before anything is released, so no later frame can
  // touch the objects torn down below.
  RemovePreGraphFunction(&StepDemo);
  g_demo = nullptr;
  AudioDemoReport seen;
  if (platform::AudioEventSystem* events = platform::GetAudioEventSystem()) seen.playing = events->LiveInstanceCount();
  if (FinishedSoundQueue* queue = GetFinishedSoundQueue()) seen.finished = queue->TotalDrained();
  if (platform::AudioEventInstance* e = demo->loop->EventInstance()) {
    // The instance's spin lock is held while its parameter is read. If the loop has no event
    // instance, the distance stays 0.
    platform::AudioSpinGuard spin(&e->spinLock);
    seen.distance = e->IndexedValue(platform::AudioParameterDistance);
  }
  ObjectListJob* emitters = GetEmitterUpdateJob();
  seen.emitters = emitters != nullptr ? emitters->GetCount() : 0;
  seen.listeners = GetActiveAudioListener() != nullptr ? 1 : 0;
  seen.occlusion = demo->occlusion;
  seen.occlusionOn = GetOcclusionProbeTable() != nullptr;
  seen.zoneProgress = demo->zone->GetProgress();
  seen.bellsKept = demo->bellsKept;
  if (platform::AudioEventSystem* events = platform::GetAudioEventSystem()) {
    seen.sourcesPlayed = events->SourcesPlayed();
    // Frames divided by the rate: 96000 frames at a rate of 48000 give 2.0 seconds. A rate of 0
    // gives 0, which also keeps the mix line out of the printed report.
    seen.mixSeconds = events->OutputRate() > 0
                          ? static_cast<float>(static_cast<double>(events->MixFileFrames()) / events->OutputRate())
                          : 0.0f;
  }
  seen.mixFile = GetAudioSettings().mixFile.Value();
  // Filled before the releases below, since the values come from objects that are about to go. A
  // null report is allowed and the scene is stopped all the same.
  if (report != nullptr) *report = seen;
  SoundInstance::Release(demo->bell);
  demo->record->Deactivate();
  ReleaseEmitterRecord(demo->record);
  ReleaseZoneComponent(demo->zone);
  AudioListener::Release(demo->listener);
  // The earlier cast returns before the demo world is destroyed, so CastInDemoWorld is out of use
  // by the time its world goes.
  SetOcclusionSegmentCast(demo->previousCast);
  if (OcclusionProbeTable* table = GetOcclusionProbeTable()) table->Release(kBellHandle);
  DestroyDemoWorld();
  demo->loop->Stop(true);
  SoundInstance::Release(demo->loop);
  demo->mover->Release();
  // Freed last, because the releases above read their pointers from it and the emitter owner lives
  // inside it.
  delete demo;
  return true;
}

// Both hooks are tried even if the first cannot be added. The result of StartAudioDemo is ignored
// here: if the scene did not start, StopAudioDemo answers false after the frames and nothing is
// printed.
bool InstallAudioDemo(Application& app) {
  GetAudioSettings().enabled.SetValue(true);
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartAudioDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    AudioDemoReport report;
    if (!StopAudioDemo(&report)) return;
    AddRunReportF("audio", "audio: %d playing, %lld finished, distance %.2f, %lld sources played", report.playing,
                  static_cast<long long>(report.finished), static_cast<double>(report.distance),
                  static_cast<long long>(report.sourcesPlayed));
    if (report.mixSeconds > 0.0f) {
      AddRunReportF("audio", "audio: mix of %.2f s to %s", static_cast<double>(report.mixSeconds),
                    report.mixFile.CStr());
    }
    // Stays "off" when no probe table exists, so a missing table is not mistaken for an audibility
    // of 1.00.
    char occlusion[16] = "off";
    if (report.occlusionOn) std::snprintf(occlusion, sizeof(occlusion), "%.2f", static_cast<double>(report.occlusion));
    AddRunReportF("audio", "audio: %d emitters, %d listener, occlusion %s, zone progress %.2f", report.emitters,
                report.listeners, occlusion, static_cast<double>(report.zoneProgress));
  });
  return before && after;
}

}  // namespace engine
