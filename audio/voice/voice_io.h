#pragma once
// Where voice audio leaves and enters the program: a playback stream of one
// remote talker in the voice group, and the microphone's captured PCM, both
// through the audio event system; and file-backed kinds of both (a sink that
// writes the PCM to a file, a source that reads PCM from one).
#include <cstdint>

#include "audio/voice/voice_codec.h"
#include "engine/array.h"
#include "engine/stream.h"

namespace engine {

class VoicePlaybackOutput : public VoiceCounted {
 public:
  // `prefillBytes` zero bytes of silence; opens a stream in the group.
  VoicePlaybackOutput(int32_t prefillBytes, int32_t voiceGroup);
  ~VoicePlaybackOutput() override;

  virtual int32_t FreeBytes() const;
  virtual bool Write(const uint8_t* pcm, int32_t bytes);
  // Writes the pre-fill when the stream is not playing.
  virtual void Start();
  void Open(int32_t voiceGroup);
  void Close();
  bool IsIdle() const;
  bool IsPlaying() const { return !IsIdle(); }
  void SetPaused(bool paused);
  int32_t Handle() const { return handle_; }
  int32_t PrefillBytes() const { return prefill_.count; }
  void SetHandle(int32_t handle) { handle_ = handle; }

 protected:
  VoicePlaybackOutput() = default;  // file-backed kinds open no stream

 private:
  int32_t handle_ = -1;
  EngineArray prefill_;  // bytes
};

class VoiceCaptureSource : public VoiceCounted {
 public:
  ~VoiceCaptureSource() override { scratch_.Free(); }
  // Copies up to `size` bytes of what was captured since the last call; the
  // rest of it is dropped. Returns the bytes copied.
  virtual int32_t Read(uint8_t* buffer, int32_t size);
  // Drops everything captured so far.
  virtual void Flush();

 private:
  EngineArray scratch_;  // bytes; kept between reads
};

class VoiceFileSink final : public VoicePlaybackOutput {
 public:
  explicit VoiceFileSink(const char* path);
  int32_t FreeBytes() const override { return 1048576; }
  bool Write(const uint8_t* pcm, int32_t bytes) override;
  void Start() override {}
  bool IsOpen() const { return file_.IsOpen(); }

 private:
  FileStream file_;
};

class VoiceFileSource final : public VoiceCaptureSource {
 public:
  explicit VoiceFileSource(const char* path);
  int32_t Read(uint8_t* buffer, int32_t size) override;
  void Flush() override {}
  bool IsOpen() const { return file_.IsOpen(); }

 private:
  FileStream file_;
};

}  // namespace engine
