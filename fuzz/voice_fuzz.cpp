// Feeds arbitrary bytes to the voice block readers, to a voice chat's
// ReceivePackets and its receive streams' Process, and to a voice relay's
// Read with several connections and listeners: the first byte picks the
// road (upstream block, downstream block, raw packets, relay), the rest is
// the input. Every road must stay inside its buffers whatever the bytes say.
#include <cstddef>
#include <cstdint>

#include "audio/voice/voice_blocks.h"
#include "audio/voice/voice_chat.h"
#include "audio/voice/voice_relay.h"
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
    // Four talkers; each hears the others, one also itself.
    for (uint32_t id : {0x21u, 0x42u, 0x63u, 0x80000004u}) relay.AddConnection(id);
    for (int32_t t = 0; t < relay.RecordCount(); ++t) {
      for (int32_t l = 0; l < relay.RecordCount(); ++l) {
        if (t != l || t == 0) relay.AddListener(relay.RecordAt(t).connectionId, relay.RecordAt(l).connectionId);
      }
    }
  }
  VoiceRelay relay;
};

// Reads one upstream block into the relay as the talker the input names,
// then drains every listener queue into downstream blocks.
void FeedRelay(World* world, uint8_t selector, const uint8_t* input, int32_t length) {
  VoiceRelay& relay = world->relay;
  // An unknown connection now and then: its block is read and dropped.
  const uint32_t talker = selector % 5 == 4 ? 0x99u : relay.RecordAt(selector % 4).connectionId;
  BitReader reader;
  reader.Init(static_cast<uint8_t>(selector >> 6));
  ConstBitBufferView view{input, length};
  reader.AttachBuffer(&view, 0, 0);
  relay.Read(talker, &reader);
  ClearReaderErrorText();
  static uint8_t out[40000];
  for (int32_t i = 0; i < relay.RecordCount(); ++i) {
    const uint32_t id = relay.RecordAt(i).connectionId;
    for (int32_t guard = 0; guard < 16 && relay.HasData(id); ++guard) {
      BitWriter writer;
      writer.Init(static_cast<uint8_t>(selector >> 6));
      BitBufferView outView{out, static_cast<int32_t>(sizeof(out))};
      writer.AttachBuffer(&outView, 0, 0);
      if (!relay.Write(id, &writer)) break;
    }
  }
  ClearWriterErrorText();
}

void Sink(void* context, const uint8_t* packet, int32_t length) {
  auto* queue = static_cast<VoiceListenerQueue*>(context);
  if (length >= VoicePacketHeaderBytes) queue->Deliver(packet, TalkerRef{1, 2}, 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World* world = new World;
  if (size < 1) return 0;
  const uint8_t road = data[0] % 4;
  const uint8_t* input = data + 1;
  const int32_t length = static_cast<int32_t>(size - 1 > 70000 ? 70000 : size - 1);
  static uint32_t now = 20;
  if (road == 3) {
    FeedRelay(world, data[0], input, length);
    return 0;
  }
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
