#include "audio/audio_demo.h"

#include <cstdio>

#include "audio/audio_settings.h"
#include "audio/audio_system.h"
#include "audio/sound_instance.h"
#include "core/entity/entity.h"
#include "core/entity/transform_attachment.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/application.h"
#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

constexpr const char* kLoopEvent = "demo/engine_loop";
constexpr const char* kShotEvent = "demo/impact";
// Frames (not seconds): headless frames are short.
constexpr uint32_t kShotFrames[2] = {20, 40};

struct AudioDemo {
  Entity* mover = nullptr;
  SoundInstance* loop = nullptr;
  uint32_t frame = 0;
};

AudioDemo* g_demo = nullptr;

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
  ++demo->frame;
  demo->mover->SetWorldMatrix(Matrix4::Translation({0.0f, 0.0f, 2.0f + 0.1f * static_cast<float>(demo->frame)}));
  for (uint32_t f : kShotFrames) {
    if (demo->frame == f) PlayShot();
  }
}

}  // namespace

bool StartAudioDemo() {
  platform::AudioEventSystem* events = platform::GetAudioEventSystem();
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
  TransformAttachment::Release(follow);
  demo->loop->SetEventName(InternedString::FromCString(kLoopEvent));
  demo->loop->Play();
  g_demo = demo;
  AddPreGraphFunction(&StepDemo);
  return true;
}

bool StopAudioDemo(AudioDemoReport* report) {
  AudioDemo* demo = g_demo;
  if (demo == nullptr) return false;
  RemovePreGraphFunction(&StepDemo);
  g_demo = nullptr;
  AudioDemoReport seen;
  if (platform::AudioEventSystem* events = platform::GetAudioEventSystem()) seen.playing = events->LiveInstanceCount();
  if (FinishedSoundQueue* queue = GetFinishedSoundQueue()) seen.finished = queue->TotalDrained();
  if (platform::AudioEventInstance* e = demo->loop->EventInstance()) {
    platform::AudioSpinGuard spin(&e->spinLock);
    seen.distance = e->IndexedValue(platform::AudioParameterDistance);
  }
  if (report != nullptr) *report = seen;
  demo->loop->Stop(true);
  SoundInstance::Release(demo->loop);
  demo->mover->Release();
  delete demo;
  return true;
}

bool InstallAudioDemo(Application& app) {
  GetAudioSettings().enabled.SetValue(true);
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartAudioDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    AudioDemoReport report;
    if (!StopAudioDemo(&report)) return;
    std::printf("audio: %d playing, %lld finished, distance %.2f\n", report.playing,
                static_cast<long long>(report.finished), static_cast<double>(report.distance));
  });
  return before && after;
}

}  // namespace engine
