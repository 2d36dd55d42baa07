#pragma once
// Sound files: WAV, FLAC and Ogg Vorbis read through libsndfile from the
// engine's file streams (whole, or a piece at a time for streaming), and
// 16-bit PCM wave files written through them (the run's mix, tests' sounds).
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/string.h"

namespace engine::platform {

struct SoundFileInfo {
  int32_t channels = 0;
  int32_t sampleRate = 0;
  int64_t frames = 0;
  // Frames a wave file's header states beyond what the file holds (it was
  // cut inside its data); `frames` counts what it holds.
  int64_t missingFrames = 0;
};

// Why `path` cannot be opened for reading: "no such file", "a folder, not a
// file", "cannot be read (Permission denied)"; empty when it can be.
EngineString UnreadableReason(std::string_view path);

// What a sound file may hold before it is refused: one or two channels, a
// rate a mixer resamples from, and a length that a 32-bit frame count holds.
constexpr int32_t MinSoundRate = 8000;
constexpr int32_t MaxSoundRate = 192000;
constexpr int64_t MaxSoundFrames = int64_t{1} << 30;

class SoundFileReader {
 public:
  SoundFileReader();
  ~SoundFileReader();
  SoundFileReader(const SoundFileReader&) = delete;
  SoundFileReader& operator=(const SoundFileReader&) = delete;

  // Opens the file (a file-system path). False, with `error` saying why,
  // when it is missing, is not a sound file libsndfile reads, or is out of
  // the bounds above; the reader is closed then.
  bool Open(std::string_view path, EngineString* error);
  void Close();
  bool IsOpen() const { return state_ != nullptr; }
  const SoundFileInfo& Info() const { return info_; }
  // Up to `frames` frames of interleaved 16-bit samples; the frames read,
  // 0 at the end or on a failure.
  int64_t Read(int16_t* out, int64_t frames);
  // Back to the first frame; false when the file cannot seek.
  bool Rewind();

 private:
  struct State;
  std::unique_ptr<State> state_;
  SoundFileInfo info_;
};

// The whole file as interleaved 16-bit samples; false (with `error`) when
// it cannot be opened or holds more than `maxFrames` frames.
bool ReadWholeSound(std::string_view path, int64_t maxFrames, std::vector<int16_t>* samples, SoundFileInfo* info,
                    EngineString* error);

// A 16-bit PCM wave file written as samples come, through the engine's
// file stream. The samples go to a temporary file beside the path whose
// header states the sizes written so far after every write (readable
// whole while it grows); Close renames it over the path, so that a writer
// killed midway leaves the old file as it was (and the next writer of the
// path removes the temporary file it left).
class WaveFileWriter {
 public:
  WaveFileWriter();
  ~WaveFileWriter();
  WaveFileWriter(const WaveFileWriter&) = delete;
  WaveFileWriter& operator=(const WaveFileWriter&) = delete;

  // Starts the file (its folder must exist); the path's old file stays
  // until Close.
  bool Open(std::string_view path, int32_t channels, int32_t sampleRate);
  // Interleaved samples in [-1, 1] (clipped); false once MaxDataBytes
  // would be passed (what fits is written) or the stream failed.
  bool WriteFloat(const float* samples, int64_t frames);
  bool WriteShort(const int16_t* samples, int64_t frames);
  // Puts the file in place of the path's old one; false when any write
  // failed (the old file stays then).
  bool Close();
  bool IsOpen() const;
  int64_t FramesWritten() const { return frames_; }
  // A wave file's data size is a 32-bit field: the writer stops short of it.
  static constexpr int64_t MaxDataBytes = int64_t{0x7FFF0000};

 private:
  void WriteSizes();

  struct State;
  std::unique_ptr<State> state_;
  int32_t channels_ = 0;
  int64_t frames_ = 0;
};

// Writes a whole mono or stereo wave file of float samples.
bool WriteWaveFile(std::string_view path, const float* samples, int64_t frames, int32_t channels, int32_t sampleRate);

}  // namespace engine::platform
