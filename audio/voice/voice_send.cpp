/*
 * PCM pushed in waits in one ring until EncodePending finds a whole frame there. Each frame is
 * encoded into the packet buffer just behind the space kept for the header, then the header is
 * filled in and the packet goes to the second ring. The sequence number advances only for packets
 * that were made.
 */
#include "audio/voice/voice_send.h"

#include "script/shared/log_emitters.h"

namespace engine {

namespace {

constexpr uint32_t ByteWord = ElementWordOf<uint8_t>();
constexpr TypedLogSite<uint32_t> kFrameLost(5, "voice",
                                            "frame not encoded, packet {} not made");
constexpr TypedLogSite<uint32_t, int32_t, int32_t> kEncodeState(
    1, "voice", "encode: next packet {}, {} bytes free for packets, {} bytes free for samples");

}  // namespace

VoiceSendPipeline::VoiceSendPipeline(int32_t sampleRate, int32_t channels) : encoder_(new VoiceFrameEncoder) {
  encoder_->Init(sampleRate, channels);
  // At 16,000 Hz mono, a 20 ms frame takes 20 * 16 * 1 * 2 = 640 bytes.
  frameBuffer_.Resize(encoder_->FrameMs() * (sampleRate / 1000) * channels * 2, ByteWord);
}

VoiceSendPipeline::~VoiceSendPipeline() {
  encoder_->ReleaseEncoder();
  VoiceCounted::Release(encoder_);
  frameBuffer_.Free();
  Reset();
}

bool VoiceSendPipeline::PushPcm(const uint8_t* pcm, int32_t bytes) { return pcm_.Write(pcm, bytes); }

void VoiceSendPipeline::EncodePending() {
  kEncodeState.Log(nextSequence_, packets_.FreeSpace(), pcm_.FreeSpace());
  const int32_t frameBytes = frameBuffer_.count;
  // Room for a largest packet is checked before any PCM is taken out. The test for a zero frame
  // size matters because such a frame would never run out of input.
  while (frameBytes > 0 && packets_.FreeSpace() >= VoicePacketMaxBytes) {
    if (pcm_.UsedSpace() < frameBytes) break;
    auto* frame = static_cast<uint8_t*>(frameBuffer_.items);
    pcm_.Read(frame, frameBytes);
    int32_t room = VoicePayloadMaxBytes;
    // `room` goes in as the payload limit and comes back as the part left unused, from which the
    // length below is computed. On failure the PCM is already consumed and the number is not;
    // later frames wait for the next call.
    if (encoder_->Encode(frame, frameBytes, packet_ + VoicePacketHeaderBytes, &room) < 0) {
      kFrameLost.Log(nextSequence_);
      return;
    }
    VoicePacketHeader header;
    header.length = static_cast<uint16_t>(VoicePayloadMaxBytes - room + VoicePacketHeaderBytes);
    header.sequence = nextSequence_++;
    header.Write(packet_);
    packets_.WritePacket(packet_);
  }
  kEncodeState.Log(nextSequence_, packets_.FreeSpace(), pcm_.FreeSpace());
}

void VoiceSendPipeline::Reset() {
  packets_.Reset();
  pcm_.Reset();
}

}  // namespace engine
