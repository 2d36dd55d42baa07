/*
 * Drives two synthetic voice scenes through a run and turns them into run report lines. One hook
 * starts the scenes, each kept behind a file-level pointer and advanced by its own function in the
 * pre-graph list; another hook stops them after the last frame. Play-out time in both is 20 ms
 * times a frame counter rather than a wall clock. Stopping has a fixed order: the step function
 * leaves the list, the counts are read, then the chats are released, because the teardown drops
 * the objects that hold the counts.
 */
#include "audio/voice/voice_demo.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "audio/voice/voice_blocks.h"
#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_relay.h"
#include "audio/voice/voice_settings.h"
#include "net/session/reason_names.h"
#include "net/session/transport_bridge.h"
#include "net/transport/loopback_check.h"
#include "net/transport/transport.h"
#include "core/jobs/frame_scheduler.h"
#include "core/startup/dedicated_host_run.h"
#include "engine/application.h"
#include "platform/audio/audio_event_system.h"
#include "engine/run_report.h"

namespace engine {

namespace {

class VoiceLikeSource final : public VoiceCaptureSource {
 public:
  explicit VoiceLikeSource(int32_t frames) : frames_(frames) {}
  int32_t Read(uint8_t* buffer, int32_t size) override {
    // The smaller of the caller's room and the configured length: with frames_ 1 and a 16384-byte
    // buffer that is min(8192, 960) = 960 samples, so 1920 bytes are returned.
    const int32_t samples = size / 2 < frames_ * 960 ? size / 2 : frames_ * 960;
    auto* pcm = reinterpret_cast<int16_t*>(buffer);
    // t_ runs on across calls, so the wave has no jump between one Read and the next.
    for (int32_t i = 0; i < samples; ++i, ++t_) {
      const double time = static_cast<double>(t_) / 48000.0;
      const double envelope = 0.55 + 0.45 * std::sin(2.0 * 3.14159265358979 * 4.0 * time);
      double v = 0.0;
      for (int h = 1; h <= 6; ++h) v += std::sin(2.0 * 3.14159265358979 * 140.0 * h * time) / h;
      // The harmonic sum cannot pass 1 + 1/2 + ... + 1/6 = 2.45, so the peak stays under 6000 *
      // 1.0 * 2.45 = 14,700 and the cast to 16 bits cannot overflow.
      pcm[i] = static_cast<int16_t>(6000.0 * envelope * v);
    }
    return samples * 2;
  }
  void Flush() override {}

 private:
  int32_t frames_;
  int64_t t_ = 0;
};

// Holds one reference to each chat, given up in StopVoiceDemo. audibleFrame stays -1 until the
// listener first reports a talker.
struct VoiceDemo {
  VoiceChat* talker = nullptr;
  VoiceChat* listener = nullptr;
  uint32_t frame = 0;
  int64_t sent = 0;
  int32_t audibleFrame = -1;
  uint8_t buffer[16384];
};

VoiceDemo* g_demo = nullptr;

VoiceRelayLoopback* g_relayDemo = nullptr;

void StepRelayDemo() {
  if (g_relayDemo != nullptr) g_relayDemo->Step();
}

void StartRelayDemo() {
  if (g_relayDemo != nullptr) return;
  g_relayDemo = new VoiceRelayLoopback;
  g_relayDemo->Start();
  AddPreGraphFunction(&StepRelayDemo);
}

void StopRelayDemo() {
  VoiceRelayLoopback* demo = g_relayDemo;
  if (demo == nullptr) return;
  RemovePreGraphFunction(&StepRelayDemo);
  g_relayDemo = nullptr;
  // Read before the delete: the destructor runs Stop, which detaches the relay and lets go of the
  // chats. Talkers that fall silent during Stop are therefore not in the stopped count.
  const VoiceRelayReport report = demo->Report();
  AddRunReportF("voice", "voice relay: %d talkers, %d listeners, %lld packets relayed, started %lld, stopped %lld",
              report.talkers, report.listeners, static_cast<long long>(report.relayed),
              static_cast<long long>(report.started), static_cast<long long>(report.stopped));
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

// Members are destroyed from last to first, which is the order needed here: the links and the
// relay go before the managers, the managers before the bridges they were given, and the bridges
// before their transports.
struct VoiceRelayLoopback::State {
  // Working loopback values while the transports run, when the settings
  // leave the transport inert.
  LoopbackTransportSettings settings;
  Transport transports[3];  // 0 the host, 1 and 2 the clients
  std::unique_ptr<TransportBridge> bridges[3];
  std::unique_ptr<ConnectionManager> managers[3];
  bool up[3] = {};
  bool heldPeers = false;
  bool running = false;
  VoiceRelay relay;
  VoiceLink links[2];
  // Borrowed: the references that keep these chats alive belong to links.
  VoiceChat* chats[2] = {};
  bool listening = false;
  uint32_t frame = 0;
  int64_t started = 0;
  int64_t stopped = 0;
};

VoiceRelayLoopback::VoiceRelayLoopback() : state_(std::make_unique<State>()) {
  for (int32_t i = 0; i < 3; ++i) {
    state_->bridges[i] = std::make_unique<TransportBridge>(&state_->transports[i]);
    state_->managers[i] = std::make_unique<ConnectionManager>(state_->bridges[i].get());
  }
}

VoiceRelayLoopback::~VoiceRelayLoopback() { Stop(); }

// True means that the host listens and both connection attempts were issued, not that the clients
// have joined; Step watches for that. After a failed attempt running stays set, so Stop is still
// needed to undo what did start.
bool VoiceRelayLoopback::Start() {
  State& s = *state_;
  if (s.running) return false;
  s.running = true;
  // The transports' peer switch is process-wide: a session elsewhere that
  // holds its peers must not stop these.
  s.heldPeers = s.transports[0].GetGlobalPeerFlag();
  s.transports[0].SetGlobalPeerFlag(false);
  for (int32_t i = 0; i < 3; ++i) {
    s.up[i] = s.transports[i].Startup(s.bridges[i].get());
    if (s.up[i]) s.managers[i]->Start();
  }
  ConnectionManager& host = *s.managers[0];
  // Port 0 lets the system pick a free port; GetSocketAddress then gives the real address for the
  // clients to connect to.
  const NetEndpoint any = NetEndpoint::FromText("udp://127.0.0.1:0");
  NetEndpoint to;
  const bool hosting = s.up[0] && host.OpenSocket(any) == 0 && host.GetSocketAddress(&to, 0);
  if (hosting) {
    s.transports[0].SetServing(true);
    s.relay.AttachSession(&host);
    SmallList8 defaults;
    s.relay.AddTo(&defaults);
    host.SetDefaultHandlers(&defaults);
  }
  bool connecting = hosting;
  for (int32_t i = 0; i < 2; ++i) {
    // Both chats are built even when the host failed, since Step calls into them without a null
    // test.
    VoiceChat* chat = new VoiceChat(48000, 1);
    chat->SetCaptureSource(NewVoiceLikeSource());
    State* state = &s;
    chat->GetEvents().talkerStarted = [state](const TalkerRef&) { ++state->started; };
    chat->GetEvents().talkerStopped = [state](const TalkerRef&) { ++state->stopped; };
    chat->Start();
    chat->BeginTransmit();
    s.chats[i] = chat;
    ConnectionManager& client = *s.managers[i + 1];
    s.links[i].Bind(s.up[i + 1] ? &client : nullptr, chat);
    VoiceChat::Release(chat);  // the link holds it
    if (!hosting || !s.up[i + 1] || client.OpenSocket(any) != 0) {
      connecting = false;
      continue;
    }
    SmallList8 outgoing;
    s.links[i].AddTo(&outgoing);
    // Connect stands first in the condition so that the second client still connects after the
    // first one failed; the flag after it keeps the earlier failure.
    connecting = client.Connect(0, to, outgoing, {}) != kInvalidConnectionHandle && connecting;
  }
  return connecting;
}

void VoiceRelayLoopback::Step() {
  State& s = *state_;
  if (!s.running) return;
  ++s.frame;
  const uint32_t now = 20 * s.frame;
  // Capture comes before the session updates and play-out after them: packets made in this step
  // can be sent in it, and those that arrive are received before the streams advance.
  for (VoiceChat* chat : s.chats) chat->CapturePump();
  for (int32_t i = 2; i >= 0; --i) {
    if (s.up[i]) s.managers[i]->Update();
  }
  // Joining may take several steps, so the two are subscribed to each other once both have a
  // record. With ids 3 and 5, 5 becomes a listener of 3 and 3 a listener of 5.
  if (!s.listening && s.relay.RecordCount() == 2) {
    const ConnectionHandle a = s.relay.RecordAt(0).connectionId;
    const ConnectionHandle b = s.relay.RecordAt(1).connectionId;
    s.relay.AddListener(a, b);
    s.relay.AddListener(b, a);
    s.listening = true;
  }
  for (VoiceChat* chat : s.chats) chat->UpdateStreams(now);
  ClearReaderErrorText();
  ClearWriterErrorText();
}

// The chats are reached through the links, which have none after Stop, so decoded stays 0 then.
// Empty stream slots are skipped.
VoiceRelayReport VoiceRelayLoopback::Report() const {
  const State& s = *state_;
  VoiceRelayReport report;
  report.talkers = s.relay.RecordCount();
  for (int32_t i = 0; i < s.relay.RecordCount(); ++i) report.listeners += s.relay.RecordAt(i).listeners.count;
  report.relayed = s.relay.RelayedPackets();
  report.started = s.started;
  report.stopped = s.stopped;
  for (int32_t c = 0; c < 2; ++c) {
    VoiceChat* chat = s.links[c].Chat();
    for (int32_t i = 0; chat != nullptr && i < VoiceChat::MaxStreams; ++i) {
      if (VoiceReceiveStream* stream = chat->StreamAt(i)) report.decoded[c] += stream->FramesDecoded();
    }
  }
  return report;
}

void VoiceRelayLoopback::Stop() {
  State& s = *state_;
  if (!s.running) return;
  s.running = false;
  for (VoiceChat* chat : s.chats) {
    if (chat != nullptr) chat->EndTransmit();
  }
  for (int32_t i = 2; i >= 0; --i) {
    if (s.up[i]) s.managers[i]->DisconnectAll(reason_names::Stop);
  }
  for (int32_t i = 2; i >= 0; --i) {
    if (s.up[i]) s.managers[i]->Stop();
  }
  // The channels leave their sessions before the sessions go.
  s.relay.AttachSession(nullptr);
  // Unbinding drops the links' references, after which the raw pointers in chats may dangle; they
  // are cleared next.
  for (VoiceLink& link : s.links) link.Bind(nullptr, nullptr);
  for (VoiceChat*& chat : s.chats) chat = nullptr;
  s.transports[0].SetGlobalPeerFlag(s.heldPeers);
  for (int32_t i = 2; i >= 0; --i) {
    if (s.up[i]) s.transports[i].Shutdown();
    s.up[i] = false;
  }
}

bool StartVoiceDemo() {
  if (g_demo != nullptr) return false;
  auto* demo = new VoiceDemo;
  // The listener runs on the scene's own clock (a frame per program frame);
  // the talker, built last, is the current chat, left inactive so that the
  // module's frame tick does not pump it a second time.
  demo->listener = new VoiceChat(48000, 1);
  demo->talker = new VoiceChat(48000, 1);
  demo->talker->SetCaptureSource(NewVoiceLikeSource());
  // The handler uses demo, so StopVoiceDemo deletes demo after releasing the listener. Only the
  // first start is kept: a talker heard at frame 9 and again at 40 leaves audibleFrame at 9.
  demo->listener->GetEvents().talkerStarted = [demo](const TalkerRef&) {
    if (demo->audibleFrame < 0) demo->audibleFrame = static_cast<int32_t>(demo->frame);
  };
  demo->listener->Start();
  demo->talker->BeginTransmit();
  g_demo = demo;
  AddPreGraphFunction(&StepDemo);
  return true;
}

// False when no demo runs, with the report left untouched. report may be null; the demo is torn
// down all the same.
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

// The settings are applied right away and the scenes are built later in the hook, so their chats
// are created after the run values are set. The result is true only when both hooks were accepted.
bool InstallVoiceDemo(Application& app) {
  ApplyVoiceRunDefaults();
  const bool before = app.AddHook(HookPhase::BeforeFrames, [](ServiceRegistry*) {
    // A dedicated host has no talker and nobody listening: the two scenes,
    // which synthesise, encode, relay and decode a voice every frame, are
    // not started there.
    if (IsDedicatedHostRun()) return;
    // The relay's chats first: the demo's talker, built last, stays the
    // current chat.
    StartRelayDemo();
    StartVoiceDemo();
  });
  const bool after = app.AddHook(HookPhase::AfterFrames, [](ServiceRegistry*) {
    if (IsDedicatedHostRun()) {
      AddRunReport("voice", "voice: not run on a dedicated host (nobody talks or listens there)");
      return;
    }
    StopRelayDemo();
    VoiceDemoReport report;
    if (!StopVoiceDemo(&report)) return;
    AddRunReportF("voice", "voice: %lld sent, %lld decoded, audible from frame %d", static_cast<long long>(report.sent),
                static_cast<long long>(report.decoded), report.audibleFrame);
  });
  return before && after;
}

}  // namespace engine
