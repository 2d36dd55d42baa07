#pragma once
// A small sound scene for the program's headless run: a looping sound that
// follows an entity moving away from the listener, and two one-shots; an
// emitter record that plays a one-voice event twice behind a wall, with a
// listener and a zone the moving entity walks along. After the last frame
// the run prints what played ("audio: N playing, M finished, distance D, S
// sources played"), the mix file when the loopback output writes one
// ("audio: mix of T s to PATH") and the scene ("audio: E emitters, 1
// listener, occlusion A, zone progress P"). With the sample bank loaded the
// events have sounds: the loop hums, the one-shots are noise bursts and the
// bell rings once the start-up pause is over, low-passed by the wall.
#include <cstdint>

#include "engine/string.h"

namespace engine {

class Application;

// Adds the scene's hooks to the run and turns audio output on (the program
// loads no settings document yet). False when a hook could not be added.
bool InstallAudioDemo(Application& app);

// The same steps by hand (the audio module must be up for Start).
bool StartAudioDemo();
// Stops the scene; fills the report of what it saw. False without a scene.
struct AudioDemoReport {
  int32_t playing = 0;
  int64_t finished = 0;
  float distance = 0.0f;
  int32_t emitters = 0;     // records the emitter job runs
  int32_t listeners = 0;
  bool occlusionOn = false;
  float occlusion = 1.0f;   // the bell's audibility through the wall
  float zoneProgress = 0.0f;
  int32_t bellsKept = 0;    // of the two one-shots of the one-voice event
  int64_t sourcesPlayed = 0;  // sources the output started
  float mixSeconds = 0.0f;    // of the mix file so far
  EngineString mixFile;
};
bool StopAudioDemo(AudioDemoReport* report);

}  // namespace engine
