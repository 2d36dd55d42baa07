// The decoder's own sound output: a playback stream of the audio event
// system (its voice streams take any 48,000 Hz mono PCM), in a "video"
// group of its own. Without a running event system, no output opens and
// the PCM waits in the decoder for ReadSound.
#include <algorithm>

#include "platform/audio/audio_event_system.h"
#include "platform/video/video_decoder.h"

namespace engine::platform {

namespace {

struct StreamSink {
  VideoSoundSink sink;
  AudioEventSystem* system;
  int32_t stream;
};

// The group every video stream joins, and the event system it belongs to.
AudioEventSystem* g_groupSystem = nullptr;
int32_t g_group = -1;

// What the stream has no room for is dropped: the decoder runs at most a
// little ahead of the sound, and the stream holds a second.
void WriteToStream(void* user, const int16_t* frames, uint32_t count) {
  auto* s = static_cast<StreamSink*>(user);
  const int64_t room = s->system->GetStreamFreeBytes(s->stream) / 2 * 2;
  const int64_t bytes = std::min<int64_t>(int64_t{count} * 2, room);
  if (bytes > 0) s->system->WriteStream(s->stream, frames, static_cast<int32_t>(bytes));
}

void CloseStream(void* user) {
  auto* s = static_cast<StreamSink*>(user);
  s->system->CloseVoiceStream(s->stream);
  delete s;
}

}  // namespace

VideoSoundSink* VideoDecoder::SoundOutputOpener(void*, uint32_t, uint32_t) {
  AudioEventSystem* system = GetAudioEventSystem();
  if (system == nullptr || !system->IsRunning()) return nullptr;
  int32_t stream = g_groupSystem == system ? system->OpenVoiceStream(g_group) : -1;
  if (stream < 0) {
    // A new event system, or its group was closed: a group of our own again.
    g_groupSystem = system;
    g_group = system->OpenVoiceGroup("video");
    stream = system->OpenVoiceStream(g_group);
  }
  if (stream < 0) return nullptr;
  auto* s = new StreamSink{{nullptr, &WriteToStream, &CloseStream, 1, AudioEventSystem::VoiceSampleRate}, system, stream};
  s->sink.user = s;
  return &s->sink;
}

}  // namespace engine::platform
