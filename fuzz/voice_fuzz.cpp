// Feeds arbitrary bytes to the voice block readers and to a voice chat's
// ReceivePackets and its receive streams' Process: the first byte picks the
// road (upstream block, downstream block, raw packets), the rest is the
// input. Every road must stay inside its buffers whatever the bytes say.
#include <cstddef>
#include <cstdint>

#include "audio/voice/voice_blocks.h"
#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_settings.h"
#include "platform/audio/audio_event_system.h"

namespace {

using namespace engine;

struct World {
  platform::AudioEventSystem events;
  VoiceChat* chat = nullptr;
  World() {
    ApplyVoiceRunDefaults();
    events.SetRecording(false);
    events.Start();
    platform::SetAudioEventSystem(&events);
    chat = new VoiceChat(48000, 1);
    chat->Start();
  }
};

void Sink(void* context, const uint8_t* packet, int32_t length) {
  auto* queue = static_cast<VoiceListenerQueue*>(context);
  if (length >= VoicePacketHeaderBytes) queue->Deliver(packet, TalkerRef{1, 2}, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  if (size < 1) return 0;
  const uint8_t road = data[0] % 3;
  const uint8_t* input = data + 1;
  const int32_t length = static_cast<int32_t>(size - 1 > 70000 ? 70000 : size - 1);
  static uint32_t now = 20;
  if (road == 2) {
    TalkerRef talkers[8];
    for (int32_t i = 0; i < 8; ++i) talkers[i] = TalkerRef{static_cast<uint8_t>(i & 1), static_cast<uint32_t>(i * 37)};
    world->chat->ReceivePackets(input, length, talkers, 8);
  } else {
    BitReader reader;
    reader.Init(static_cast<uint8_t>(data[0] >> 2));
    ConstBitBufferView view{input, length};
    reader.AttachBuffer(&view, 0, 0);
    if (road == 0) {
      VoiceListenerQueue queue;
      ReadUpstreamVoiceBlock(&reader, &Sink, &queue);
    } else {
      ReadDownstreamVoiceBlock(&reader, world->chat);
    }
    ClearReaderErrorText();
  }
  for (int i = 0; i < 3; ++i) {
    now += 20;
    world->chat->Update(now);
  }
  world->events.AdvanceFrame(0.06f);
  return 0;
}
