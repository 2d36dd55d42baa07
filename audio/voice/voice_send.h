#pragma once
// VoiceSendPipeline: the local player's PCM cut into 20 ms frames, each
// encoded into one numbered voice packet in the packet queue that the
// network link empties. Runs under the owning chat's send lock. No
// allocation per frame.
#include <cstdint>

#include "audio/voice/voice_codec.h"
#include "audio/voice/voice_packet.h"
#include "audio/voice/voice_ring.h"
#include "engine/array.h"

namespace engine {

class VoiceSendPipeline : public VoiceCounted {
 public:
  VoiceSendPipeline(int32_t sampleRate, int32_t channels);
  ~VoiceSendPipeline() override;

  // All bytes or none (false).
  bool PushPcm(const uint8_t* pcm, int32_t bytes);
  // Encodes queued frames while the packet queue has room for a largest
  // packet.
  void EncodePending();
  // Empties both queues; the numbering goes on.
  void Reset();

  VoiceRing64K& Packets() { return packets_; }
  VoiceRing128K& Pcm() { return pcm_; }
  uint32_t NextSequence() const { return nextSequence_; }
  void SetNextSequence(uint32_t sequence) { nextSequence_ = sequence; }
  int32_t FrameBytes() const { return frameBuffer_.count; }
  VoiceFrameEncoder* Encoder() const { return encoder_; }

 private:
  VoiceFrameEncoder* encoder_;
  uint32_t nextSequence_ = 0;
  VoiceRing64K packets_;
  VoiceRing128K pcm_;
  EngineArray frameBuffer_;  // bytes of one frame
  uint8_t packet_[VoicePacketMaxBytes];
};

}  // namespace engine
