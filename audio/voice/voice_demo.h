#pragma once
// Two voice chats in the program's headless run: one captures a generated
// voice-like signal with push-to-talk held, and each frame its packets are
// handed to the other, which plays them. One program frame stands for one
// 20 ms voice frame (capture, packets and play-out alike). After the last frame the run prints "voice: N sent, M
// decoded, audible from frame F".
//
// Beside them a voice relay with two linked chats, each talker hearing the
// other over a session on loopback; it prints "voice relay: 2 talkers, 2
// listeners, P packets relayed, started S, stopped E".
#include <cstdint>
#include <memory>

namespace engine {

class Application;
class VoiceCaptureSource;

// Sets the voice settings' run values and adds the scene's hooks.
bool InstallVoiceDemo(Application& app);

// A capture source of a voiced signal (a 140 Hz tone with harmonics under a
// syllable envelope), `frames` of 20 ms at 48,000 Hz mono per Read.
VoiceCaptureSource* NewVoiceLikeSource(int32_t frames = 1);

struct VoiceDemoReport {
  int64_t sent = 0;
  int64_t decoded = 0;
  int32_t audibleFrame = -1;
};
bool StartVoiceDemo();
bool StopVoiceDemo(VoiceDemoReport* report);

struct VoiceRelayReport {
  int32_t talkers = 0;
  int32_t listeners = 0;
  int64_t relayed = 0;
  int64_t started = 0;
  int64_t stopped = 0;
  int64_t decoded[2] = {};  // frames each client's chat decoded
};

// A relay on a host and a link on each of two clients, over three
// transports on 127.0.0.1: the host's incoming connections go to the
// relay, each client's connection to the host to its link, and once both
// clients are on the relay each hears the other. One Step is one 20 ms
// voice frame (capture, the three sessions' updates, play-out).
class VoiceRelayLoopback {
 public:
  VoiceRelayLoopback();
  ~VoiceRelayLoopback();
  VoiceRelayLoopback(const VoiceRelayLoopback&) = delete;
  VoiceRelayLoopback& operator=(const VoiceRelayLoopback&) = delete;

  // False when a transport or a socket could not be had.
  bool Start();
  void Step();
  VoiceRelayReport Report() const;
  // Disconnects, stops and shuts down; also done when the object goes.
  void Stop();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace engine
