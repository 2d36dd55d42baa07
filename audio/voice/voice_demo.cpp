#include "audio/voice/voice_demo.h"

#include <cmath>
#include <cstdio>

#include "audio/voice/voice_blocks.h"
#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_settings.h"
#include "core/jobs/frame_scheduler.h"
#include "engine/application.h"
#include "platform/audio/audio_event_system.h"

namespace engine {

namespace {

class VoiceLikeSource final : public VoiceCaptureSource {
 public:
  explicit VoiceLikeSource(int32_t frames) : frames_(frames) {}
  int32_t Read(uint8_t* buffer, int32_t size) override {
    const int32_t samples = size / 2 < frames_ * 960 ? size / 2 : frames_ * 960;
    auto* pcm = reinterpret_cast<int16_t*>(buffer);
    for (int32_t i = 0; i < samples; ++i, ++t_) {
      const double time = static_cast<double>(t_) / 48000.0;
      const double envelope = 0.55 + 0.45 * std::sin(2.0 * 3.14159265358979 * 4.0 * time);
      double v = 0.0;
      for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * 3.14159265358979 * 140.0 * h * time) / h;
      pcm[i] = static_cast<int16_t>(6000.0 * envelope * v);
    }
    return samples * 2;
  }
  void Flush() override {}

 private:
  int32_t frames_;
  int64_t t_ = 0;
};

struct VoiceDemo {
  VoiceChat* talker = nullptr;
  VoiceChat* listener = nullptr;
  uint32_t frame = 0;
  int64_t sent = 0;
  int32_t audibleFrame = -1;
  uint8_t buffer[16384];
};

VoiceDemo* g_demo = nullptr;

void StepDemo() {
  VoiceDemo* demo = g_demo;
  if (demo == nullptr) return;
  ++demo->frame;
  const uint32_t now = 20 * demo->frame;  // one voice frame per program frame
  demo->talker->CapturePump();
  const int32_t bytes = demo->talker->TakePackets(demo->buffer, static_cast<int32_t>(sizeof(demo->buffer)));
  TalkerRef refs[VoiceBlockMaxPackets];
  const int32_t count = WalkVoicePackets(demo->buffer, bytes, [&](const uint8_t*, int32_t, int32_t i) {
    if (i < VoiceBlockMaxPackets) refs[i] = TalkerRef{1, 3};
  });
  demo->sent += count;
  demo->listener->ReceivePackets(demo->buffer, bytes, refs, count);
  demo->listener->Update(now);
  // The listener hears 20 ms per step too, on the scene's clock.
  if (platform::AudioEventSystem* events = platform::GetAudioEventSystem()) events->AdvanceVoice(0.02f);
}

}  // namespace

VoiceCaptureSource* NewVoiceLikeSource(int32_t frames) { return new VoiceLikeSource(frames); }

bool StartVoiceDemo() {
  if (g_demo != nullptr) return false;
  auto* demo = new VoiceDemo;
  // The listener runs on the scene's own clock (a frame per program frame);
  // the talker, built last, is the current chat, left inactive so that the
  // module's frame tick does not pump it a second time.
  demo->listener = new VoiceChat(48000, 1);
  demo->talker = new VoiceChat(48000, 1);
  demo->talker->SetCaptureSource(NewVoiceLikeSource());
  demo->listener->GetEvents().talkerStarted = [demo](const TalkerRef&) {
    if (demo->audibleFrame < 0) demo->audibleFrame = static_cast<int32_t>(demo->frame);
  };
  demo->listener->Start();
  demo->talker->BeginTransmit();
  g_demo = demo;
  AddPreGraphFunction(&StepDemo);
  return true;
}

bool StopVoiceDemo(VoiceDemoReport* report) {
  VoiceDemo* demo = g_demo;
  if (demo == nullptr) return false;
  RemovePreGraphFunction(&StepDemo);
  g_demo = nullptr;
  VoiceDemoReport seen;
  seen.sent = demo->sent;
  seen.audibleFrame = demo->audibleFrame;
  for (int32_t i = 0; i < VoiceChat::MaxStreams; ++i) {
    if (VoiceReceiveStream* stream = demo->listener->StreamAt(i)) seen.decoded += stream->FramesDecoded();
  }
  if (report != nullptr) *report = seen;
  demo->talker->EndTransmit();
  VoiceChat::Release(demo->listener);
  VoiceChat::Release(demo->talker);
  delete demo;
  return true;
}

bool InstallVoiceDemo(Application& app) {
  ApplyVoiceRunDefaults();
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) { StartVoiceDemo(); });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    VoiceDemoReport report;
    if (!StopVoiceDemo(&report)) return;
    std::printf("voice: %lld sent, %lld decoded, audible from frame %d\n", static_cast<long long>(report.sent),
                static_cast<long long>(report.decoded), report.audibleFrame);
  });
  return before && after;
}

}  // namespace engine
