#pragma once
// Opus behind the voice code: a counted base for the voice objects, the
// frame encoder (VoIP application, 20 ms frames, the settings' bitrate), the
// frame decoder with loss concealment, and the voiced flag of a coded frame.
#include <cstdint>

struct OpusEncoder;
struct OpusDecoder;

namespace engine {

// {virtual table; count from 1}; the release that leaves the count at 0 or
// below deletes the object.
class VoiceCounted {
 public:
  VoiceCounted() = default;
  VoiceCounted(const VoiceCounted&) = delete;
  VoiceCounted& operator=(const VoiceCounted&) = delete;
  virtual ~VoiceCounted() = default;

  void AddRef();
  static void Release(VoiceCounted* object);
  int32_t RefCount() const;

 private:
  int32_t count_ = 1;
};

inline constexpr int32_t VoiceFrameMs = 20;
inline constexpr int32_t OpusApplicationVoip = 2048;

// The voiced flag of a coded frame: true when a mono one-frame SILK-only
// packet of 10 or 20 ms codes an active frame of the voiced type (an
// unvoiced one, such as noise, is not speech to the activity gate). False
// for anything else.
bool IsVoicedSilkFrame(const uint8_t* packet, int32_t bytes);

class VoiceFrameEncoder : public VoiceCounted {
 public:
  ~VoiceFrameEncoder() override;
  // Creates and configures the encoder (bitrate from the settings; when
  // `forceSilk`, the SILK-only mode and a fixed bitrate of 8,000 for the
  // activity gate). False, with no encoder, on an Opus error (logged).
  virtual bool Init(int32_t sampleRate, int32_t channels, bool forceSilk = false);
  virtual void ReleaseEncoder();
  virtual int32_t FrameMs() const { return VoiceFrameMs; }
  // One frame from `pcm`: -1 when fewer than a frame's bytes are given; -2
  // on an Opus error (logged); else `room` is reduced by the coded bytes and
  // the result is the PCM bytes left after the frame.
  virtual int32_t Encode(const uint8_t* pcm, int32_t bytes, uint8_t* out, int32_t* room);

  int32_t FrameBytes() const { return channels_ * frameSamples_ * 2; }
  bool HasEncoder() const { return encoder_ != nullptr; }
  OpusEncoder* Raw() const { return encoder_; }

 private:
  OpusEncoder* encoder_ = nullptr;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  int32_t frameSamples_ = 0;
};

class VoiceFrameDecoder : public VoiceCounted {
 public:
  ~VoiceFrameDecoder() override;
  virtual bool Init(int32_t sampleRate, int32_t channels);
  virtual void ReleaseDecoder();
  virtual int32_t FrameMs() const { return VoiceFrameMs; }
  // Decodes `data` (null: conceals a missing frame) into `pcm`: -1 when
  // `pcmBytes` is below one frame, -2 on an Opus error (logged), else the
  // bytes of `pcm` left unfilled (0 for a full frame).
  virtual int32_t Decode(const uint8_t* data, int32_t bytes, uint8_t* pcm, int32_t pcmBytes);

  bool HasDecoder() const { return decoder_ != nullptr; }

 private:
  OpusDecoder* decoder_ = nullptr;
  int32_t sampleRate_ = 0;
  int32_t channels_ = 0;
  int32_t frameSamples_ = 0;
};

}  // namespace engine
