#pragma once
// Sound banks: member documents (JSON) listing the events of the audio
// event system with the sounds they play. A bank is found by name through
// the engine's file layer ("data/sounds/sample" is the file
// data/sounds/sample.soundbank under the data folder); its sound files are
// named relative to the bank's folder.
//
//   { "events": [ {
//       "name": "demo/bell",             the name the audio module plays
//       "sounds": ["bell.wav"],          WAV, FLAC or Ogg Vorbis; one is
//                                        picked in turn per instance
//       "loop": false,                   looping events play until stopped
//       "maxInstances": 4, "stealing": true,
//       "volume": 1.0, "pitch": 1.0,
//       "positional": true,              3D: mono sounds only
//       "minDistance": 1, "maxDistance": 40,
//       "rolloff": "inverse",            inverse, linear or exponent
//       "rolloffFactor": 1.0,
//       "stream": false,                 read from disk while playing
//       "bus": "sfx",
//       "parameters": [ { "name": "occlusion", "drives": "lowpass",
//                         "from": [0, 1], "to": [0.1, 1] } ]
//   } ] }
//
// A parameter maps its value from the `from` range onto the `to` range
// (clamped) and multiplies what it drives: the volume, the pitch, or the
// high-frequency gain of the event's low-pass filter. Parameter names
// "distance", "speed", "radialSpeed", "acceleration", "blendLevel",
// "heading" and "flag" read the indexed parameters the audio module sends;
// any other name reads the parameter sent by that name.
//
// Everything read is bounded and checked before use; a bank that breaks a
// rule is refused whole, with an error naming the bank and the field.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/string.h"

namespace engine::platform {

enum class AudioRolloff : uint8_t { Inverse, Linear, Exponent };
enum class AudioParameterTarget : uint8_t { Volume, Pitch, LowPass };

struct SoundBankParameter {
  EngineString name;
  int32_t index = -1;  // an indexed parameter, or -1: read by name
  AudioParameterTarget target = AudioParameterTarget::Volume;
  float from[2] = {0.0f, 1.0f};
  float to[2] = {0.0f, 1.0f};
  // The factor the value gives: `from` mapped onto `to`, clamped.
  float Map(float value) const;
};

struct SoundBankEvent {
  EngineString name;
  uint32_t nameHash = 0;       // NameHash(name)
  std::vector<std::string> sounds;  // file paths, resolved against the bank's folder
  bool loop = false;
  int32_t maxInstances = -1;   // -1: no limit
  bool stealing = false;
  float volume = 1.0f;
  float pitch = 1.0f;
  bool positional = true;
  float minDistance = 1.0f;
  float maxDistance = 100.0f;
  AudioRolloff rolloff = AudioRolloff::Inverse;
  float rolloffFactor = 1.0f;
  bool stream = false;
  EngineString bus;
  std::vector<SoundBankParameter> parameters;
};

struct SoundBank {
  EngineString name;
  std::vector<SoundBankEvent> events;
};

// Limits of a bank's document.
constexpr int64_t MaxSoundBankBytes = int64_t{4} << 20;
constexpr int32_t MaxSoundBankEvents = 4096;
constexpr int32_t MaxEventSounds = 16;
constexpr int32_t MaxEventParameters = 16;
constexpr int32_t MaxEventInstances = 256;
constexpr size_t MaxSoundBankText = 256;  // names, paths, buses
constexpr float MaxSoundDistance = 100000.0f;
constexpr float MaxEventVolume = 4.0f;
constexpr float MinEventPitch = 0.125f;
constexpr float MaxEventPitch = 8.0f;

// Reads a bank's document. `folder` is what the sound paths are joined to
// (they must stay below it). False, with `error` ("sound bank NAME:
// events[3].minDistance: ...") and `out` emptied, for anything out of rule.
// Sound files are not opened here.
bool ParseSoundBank(std::string_view name, std::string_view folder, std::string_view text, SoundBank* out,
                    EngineString* error);

// The bank's file path from its name through the data folder; empty (with
// `error`) for a name that is empty or reaches out of the data folder.
std::string SoundBankPath(std::string_view name, EngineString* error);

// Finds, bounds and reads the bank's file, then ParseSoundBank.
bool ReadSoundBankFile(std::string_view name, SoundBank* out, EngineString* error);

// The indexed parameter a bank's name stands for; -1 for any other name.
int32_t IndexedParameterOfName(std::string_view name);

}  // namespace engine::platform
