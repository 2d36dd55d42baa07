#pragma once
// Two voice chats in the program's headless run: one captures a generated
// voice-like signal with push-to-talk held, and each frame its packets are
// handed to the other, which plays them. One program frame stands for one
// 20 ms voice frame (capture, packets and play-out alike). After the last frame the run prints "voice: N sent, M
// decoded, audible from frame F".
//
// Beside them a voice relay with two linked chats, each talker hearing the
// other; it prints "voice relay: 2 talkers, 2 listeners, P packets
// relayed, started S, stopped E".
#include <cstdint>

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

}  // namespace engine
