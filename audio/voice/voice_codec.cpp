/*
 * Wraps the Opus encoder and decoder for 16-bit PCM in 20 ms frames, and reads the voiced flag
 * straight from a coded frame. Both wrappers follow the same course: Init drops a former codec and
 * makes a new one, and each call then reports failure by a negative number or returns the PCM
 * bytes left over. IsVoicedSilkFrame needs no decoder: it checks the packet's first byte and
 * range-decodes the few symbols behind it. It relies on the encoder's settings, above all on
 * forward error correction being off.
 */
#include "audio/voice/voice_codec.h"

#include <opus/opus.h>

#include "audio/voice/voice_settings.h"
#include "script/shared/log_emitters.h"
#include "engine/atomics.h"

namespace engine {

namespace {

constexpr TypedLogSite<int32_t, const char*> kEncoderCreate(5, "voice",
                                                            "encoder could not be created: {} {}");
constexpr TypedLogSite<int32_t, const char*> kEncodeFailed(5, "voice",
                                                           "frame could not be encoded: {} {}");
constexpr TypedLogSite<int32_t, const char*> kDecoderCreate(5, "voice",
                                                            "decoder could not be created: {} {}");
constexpr TypedLogSite<int32_t, const char*> kDecodeFailed(5, "voice",
                                                           "frame could not be decoded: {} {}");
constexpr TypedLogSite<int32_t, int32_t> kShortFrame(5, "voice",
                                                     "decoded bytes differ from the frame: {} {}");

// Requests of the Opus library (their public numbers).
constexpr int kSetBitrate = 4002;
constexpr int kSetBandwidth = 4008;
constexpr int kSetVbr = 4006;
constexpr int kSetVbrConstraint = 4020;
constexpr int kSetComplexity = 4010;
constexpr int kSetInbandFec = 4012;
constexpr int kSetDtx = 4016;
constexpr int kSetPacketLoss = 4014;
constexpr int kSetForceMode = 11002;
constexpr int kModeSilkOnly = 1000;
constexpr int kSetLsbDepth = 4036;
constexpr int kSetFrameDuration = 4040;
constexpr int kFrameSizeArg = 5000;
constexpr int kGetLastPacketDuration = 4039;

}  // namespace

void VoiceCounted::AddRef() { AtomicIncrement(&count_); }

// Deletes through the virtual destructor, so a base pointer is enough for any voice object.
void VoiceCounted::Release(VoiceCounted* object) {
  if (object != nullptr && AtomicDecrement(&object->count_) <= 0) delete object;
}

int32_t VoiceCounted::RefCount() const { return AtomicLoad(&count_); }

namespace {

// The range decoder of the coded frames (RFC 6716, section 4.1), as far as
// the first symbols of a SILK frame need it. Bytes past the end read as 0.
class RangeDecoder {
 public:
  // The first byte supplies seven bits; Normalize then raises the range from 128 to 2^31 in three
  // rounds, reading three more bytes.
  RangeDecoder(const uint8_t* data, int32_t size) : data_(data), size_(size) {
    rem_ = Next();
    val_ = rng_ - 1 - (rem_ >> 1);
    Normalize();
  }
  // One symbol of probability 1/2^logp for 1.
  bool Bit(uint32_t logp) {
    const uint32_t s = rng_ >> logp;
    const bool one = val_ < s;
    if (!one) val_ -= s;
    rng_ = one ? s : rng_ - s;
    Normalize();
    return one;
  }
  // One symbol of an inverse cumulative table over 2^ftb.
  int32_t Icdf(const uint8_t* icdf, uint32_t ftb) {
    const uint32_t r = rng_ >> ftb;
    uint32_t s = rng_;
    uint32_t t = s;
    int32_t symbol = -1;
    do {
      t = s;
      s = r * icdf[++symbol];
    } while (val_ < s);
    val_ -= s;
    rng_ = t - s;
    Normalize();
    return symbol;
  }

 private:
  uint32_t Next() { return pos_ < size_ ? data_[pos_++] : 0u; }
  // Keeps the range above 2^23, so the shifts in Bit and Icdf retain enough precision. As the
  // first byte gave only seven bits, each new byte is joined to the last bit of the one before.
  void Normalize() {
    while (rng_ <= (1u << 23)) {
      rng_ <<= 8;
      const uint32_t last = rem_;
      rem_ = Next();
      const uint32_t sym = ((last << 8) | rem_) >> 1;
      val_ = ((val_ << 8) + (255u & ~sym)) & 0x7fffffffu;
    }
  }

  const uint8_t* data_;
  int32_t size_;
  int32_t pos_ = 0;
  uint32_t rng_ = 128;
  uint32_t val_ = 0;
  uint32_t rem_ = 0;
};

// The frame types of an active SILK frame: unvoiced (low and high
// quantisation offset), then voiced (the same two).
constexpr uint8_t kActiveFrameTypeIcdf[4] = {232, 158, 10, 0};

}  // namespace

bool IsVoicedSilkFrame(const uint8_t* packet, int32_t bytes) {
  // One byte holds the header, and at least one more is needed for the coded symbols.
  if (packet == nullptr || bytes < 2) return false;
  const uint8_t toc = packet[0];
  const int config = toc >> 3;
  const bool stereo = (toc & 0x4) != 0;
  const int frames = toc & 0x3;
  // SILK-only, mono, one frame of 10 or 20 ms: one SILK frame to read.
  if (config > 11 || config % 4 > 1 || stereo || frames != 0) return false;
  RangeDecoder decoder(packet + 1, bytes - 1);
  // The two flags come first in the frame and must be read in this order, before the frame type.
  const bool active = decoder.Bit(1);
  const bool redundancy = decoder.Bit(1);
  if (!active) return false;
  // A redundant copy of the last frame would come first; its encoder does
  // not make one (forward error correction off). Then only the activity
  // is known.
  if (redundancy) return true;
  // Symbols 2 and 3 are the voiced types; by the table they cover 158 of 256 parts.
  return decoder.Icdf(kActiveFrameTypeIcdf, 8) >= 2;
}

// --- Encoder -------------------------------------------------------------------

VoiceFrameEncoder::~VoiceFrameEncoder() { ReleaseEncoder(); }

bool VoiceFrameEncoder::Init(int32_t sampleRate, int32_t channels, bool forceSilk) {
  ReleaseEncoder();
  sampleRate_ = sampleRate;
  channels_ = channels;
  // Samples per channel in 20 ms: 48,000 Hz gives 960, so a mono frame is 1,920 bytes.
  frameSamples_ = sampleRate / 50;
  int error = OPUS_OK;
  encoder_ = opus_encoder_create(sampleRate, channels, OpusApplicationVoip, &error);
  if (error != OPUS_OK || encoder_ == nullptr) {
    kEncoderCreate.Log(error, opus_strerror(error));
    if (encoder_ != nullptr) opus_encoder_destroy(encoder_);
    encoder_ = nullptr;
    return false;
  }
  opus_encoder_ctl(encoder_, kSetBitrate, forceSilk ? 8000 : GetVoiceSettings().bitrate.Value());
  opus_encoder_ctl(encoder_, kSetBandwidth, OPUS_AUTO);
  opus_encoder_ctl(encoder_, kSetVbr, 1);
  opus_encoder_ctl(encoder_, kSetVbrConstraint, 0);
  opus_encoder_ctl(encoder_, kSetComplexity, 1);
  // IsVoicedSilkFrame expects the frame type right after the two flags; a redundant frame would
  // stand between them.
  opus_encoder_ctl(encoder_, kSetInbandFec, 0);
  opus_encoder_ctl(encoder_, kSetDtx, 0);
  opus_encoder_ctl(encoder_, kSetPacketLoss, 20);
  // IsVoicedSilkFrame returns false for packets of the other modes, so the gate's encoder must
  // stay in this one.
  if (forceSilk) opus_encoder_ctl(encoder_, kSetForceMode, kModeSilkOnly);
  opus_encoder_ctl(encoder_, kSetLsbDepth, 16);
  // The frame length is taken from the sample count passed to each encode call.
  opus_encoder_ctl(encoder_, kSetFrameDuration, kFrameSizeArg);
  return true;
}

void VoiceFrameEncoder::ReleaseEncoder() {
  if (encoder_ != nullptr) opus_encoder_destroy(encoder_);
  encoder_ = nullptr;
}

int32_t VoiceFrameEncoder::Encode(const uint8_t* pcm, int32_t bytes, uint8_t* out, int32_t* room) {
  // The second test catches an encoder never initialised, whose frame size is 0.
  if (bytes < FrameBytes() || FrameBytes() == 0) return -1;
  const int32_t n = encoder_ != nullptr
                        ? opus_encode(encoder_, reinterpret_cast<const opus_int16*>(pcm), frameSamples_, out, *room)
                        : OPUS_INVALID_STATE;
  if (n < 0) {
    kEncodeFailed.Log(n, opus_strerror(n));
    return -2;
  }
  *room -= n;
  // Given 5,000 bytes and a frame of 1,920, returns 3,080, from which the caller can tell where
  // the next frame starts. The error returns above leave `room` untouched.
  return bytes - FrameBytes();
}

// --- Decoder -------------------------------------------------------------------

VoiceFrameDecoder::~VoiceFrameDecoder() { ReleaseDecoder(); }

bool VoiceFrameDecoder::Init(int32_t sampleRate, int32_t channels) {
  ReleaseDecoder();
  sampleRate_ = sampleRate;
  channels_ = channels;
  frameSamples_ = sampleRate / 50;
  int error = OPUS_OK;
  decoder_ = opus_decoder_create(sampleRate, channels, &error);
  if (error != OPUS_OK || decoder_ == nullptr) {
    kDecoderCreate.Log(error, opus_strerror(error));
    if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
    decoder_ = nullptr;
    return false;
  }
  return true;
}

void VoiceFrameDecoder::ReleaseDecoder() {
  if (decoder_ != nullptr) opus_decoder_destroy(decoder_);
  decoder_ = nullptr;
}

int32_t VoiceFrameDecoder::Decode(const uint8_t* data, int32_t bytes, uint8_t* pcm, int32_t pcmBytes) {
  int32_t duration = 0;
  if (data == nullptr) {
    opus_int32 last = 0;
    if (decoder_ != nullptr) opus_decoder_ctl(decoder_, kGetLastPacketDuration, &last);
    // Concealment lasts as long as the last decoded packet, or one normal frame if there was none.
    duration = last > 0 ? last : frameSamples_;
    bytes = 0;
  }
  const int32_t frameBytes = channels_ * frameSamples_ * 2;
  // Also stops a decoder never initialised, whose channel count of 0 would otherwise be a divisor
  // below.
  if (frameBytes <= 0 || pcmBytes < frameBytes) return -1;
  int32_t frameSize = pcmBytes / (channels_ * 2);
  // Opus conceals as many samples as it is asked for, so a larger buffer must not stretch the gap.
  // At 48,000 Hz mono, 3,840 bytes have room for 1,920 samples; after a 20 ms packet only 960 are
  // requested, and 1,920 bytes are returned as unfilled.
  if (data == nullptr && duration < frameSize) frameSize = duration;
  const int32_t n = decoder_ != nullptr
                        ? opus_decode(decoder_, data, bytes, reinterpret_cast<opus_int16*>(pcm), frameSize, 0)
                        : OPUS_INVALID_STATE;
  if (n < 0) {
    kDecodeFailed.Log(n, opus_strerror(n));
    return -2;
  }
  const int32_t decoded = n * channels_ * 2;
  // A partly filled buffer is logged but still counts as success; the result tells the caller how
  // much is missing.
  if (decoded != pcmBytes) kShortFrame.Log(decoded, pcmBytes);
  return pcmBytes - decoded;
}

}  // namespace engine
