#include "audio/voice/voice_demo.h"

#include <cmath>
#include <cstdio>

#include "audio/voice/voice_blocks.h"
#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_relay.h"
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

// A relay with two linked chats, each talker hearing the other. The
// session's per-connection calls (HasData, Write, Read) are made here in
// the order a session makes them, the blocks passing through memory.
struct RelayDemo {
  VoiceRelay relay;
  VoiceLink links[2];
  VoiceChat* chats[2] = {};
  // The server's connection of each client, and each client's connection
  // to the server.
  ConnectionHandle onServer[2] = {MakeConnectionHandle(1, 4), MakeConnectionHandle(1, 5)};
  ConnectionHandle toServer = MakeConnectionHandle(1, 0);
  uint32_t frame = 0;
  int64_t started = 0;
  int64_t stopped = 0;
  uint8_t bytes[2 * VoicePacketMaxBytes];
};

RelayDemo* g_relayDemo = nullptr;

BitWriter DemoWriter(uint8_t* bytes, int32_t size) {
  BitWriter writer;
  writer.Init(1);
  BitBufferView view{bytes, size};
  writer.AttachBuffer(&view, 0, 0);
  return writer;
}

BitReader DemoReader(const uint8_t* bytes, int32_t size) {
  BitReader reader;
  reader.Init(1);
  ConstBitBufferView view{bytes, size};
  reader.AttachBuffer(&view, 0, 0);
  return reader;
}

void StepRelayDemo() {
  RelayDemo* demo = g_relayDemo;
  if (demo == nullptr) return;
  ++demo->frame;
  const uint32_t now = 20 * demo->frame;
  const int32_t size = static_cast<int32_t>(sizeof(demo->bytes));
  for (int32_t i = 0; i < 2; ++i) {
    demo->chats[i]->CapturePump();
    if (!demo->links[i].HasData(demo->toServer)) continue;
    BitWriter up = DemoWriter(demo->bytes, size);
    if (!demo->links[i].Write(demo->toServer, &up)) continue;
    BitReader in = DemoReader(demo->bytes, size);
    demo->relay.Read(demo->onServer[i], &in);
  }
  for (int32_t i = 0; i < 2; ++i) {
    if (!demo->relay.HasData(demo->onServer[i])) continue;
    BitWriter down = DemoWriter(demo->bytes, size);
    if (!demo->relay.Write(demo->onServer[i], &down)) continue;
    BitReader in = DemoReader(demo->bytes, size);
    demo->links[i].Read(demo->toServer, &in);
  }
  for (VoiceChat* chat : demo->chats) chat->UpdateStreams(now);
  ClearReaderErrorText();
  ClearWriterErrorText();
}

void StartRelayDemo() {
  if (g_relayDemo != nullptr) return;
  auto* demo = new RelayDemo;
  for (int32_t i = 0; i < 2; ++i) {
    VoiceChat* chat = new VoiceChat(48000, 1);
    chat->SetCaptureSource(NewVoiceLikeSource());
    chat->GetEvents().talkerStarted = [demo](const TalkerRef&) { ++demo->started; };
    chat->GetEvents().talkerStopped = [demo](const TalkerRef&) { ++demo->stopped; };
    chat->Start();
    chat->BeginTransmit();
    demo->links[i].Bind(nullptr, chat);
    VoiceChat::Release(chat);  // the link holds it
    demo->chats[i] = chat;
    demo->links[i].OnConnect(demo->toServer);
    demo->relay.AddConnection(demo->onServer[i]);
  }
  demo->relay.AddListener(demo->onServer[0], demo->onServer[1]);
  demo->relay.AddListener(demo->onServer[1], demo->onServer[0]);
  g_relayDemo = demo;
  AddPreGraphFunction(&StepRelayDemo);
}

void StopRelayDemo() {
  RelayDemo* demo = g_relayDemo;
  if (demo == nullptr) return;
  RemovePreGraphFunction(&StepRelayDemo);
  g_relayDemo = nullptr;
  int32_t listeners = 0;
  for (int32_t i = 0; i < demo->relay.RecordCount(); ++i) listeners += demo->relay.RecordAt(i).listeners.count;
  std::printf("voice relay: %d talkers, %d listeners, %lld packets relayed, started %lld, stopped %lld\n",
              demo->relay.RecordCount(), listeners, static_cast<long long>(demo->relay.RelayedPackets()),
              static_cast<long long>(demo->started), static_cast<long long>(demo->stopped));
  for (VoiceChat* chat : demo->chats) chat->EndTransmit();
  delete demo;
}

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
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) {
    // The relay's chats first: the demo's talker, built last, stays the
    // current chat.
    StartRelayDemo();
    StartVoiceDemo();
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    StopRelayDemo();
    VoiceDemoReport report;
    if (!StopVoiceDemo(&report)) return;
    std::printf("voice: %lld sent, %lld decoded, audible from frame %d\n", static_cast<long long>(report.sent),
                static_cast<long long>(report.decoded), report.audibleFrame);
  });
  return before && after;
}

}  // namespace engine
