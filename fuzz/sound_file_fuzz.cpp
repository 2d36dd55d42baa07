// Feeds arbitrary bytes, as a sound file, through libsndfile's stream
// callbacks over the engine's file streams: the streaming reader (open,
// read in pieces, rewind, read again) and the whole-file read. What opens
// keeps to the promised bounds (channels, rate, frames), a read never gives
// more frames than asked, and the whole read holds channels x frames
// samples.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/log.h"
#include "memory_file.h"
#include "platform/audio/sound_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine::platform;
  static const bool quiet = [] {
    engine::SetStandardErrorLogging(false);
    return true;
  }();
  (void)quiet;
  engine::fuzzing::MemoryFile file(data, size);
  // Bounds the frames read per input: a header may promise far more than
  // the file holds.
  constexpr int64_t kMaxFramesRead = int64_t{1} << 18;
  {
    SoundFileReader reader;
    engine::EngineString error;
    if (reader.Open(file.Path(), &error)) {
      const SoundFileInfo& info = reader.Info();
      if (info.channels < 1 || info.channels > 2 || info.sampleRate < MinSoundRate || info.sampleRate > MaxSoundRate ||
          info.frames < 0 || info.frames > MaxSoundFrames || info.missingFrames < 0) {
        std::abort();
      }
      int16_t samples[2 * 256];
      for (int pass = 0; pass < 2; ++pass) {
        int64_t total = 0;
        while (total < kMaxFramesRead) {
          const int64_t asked = 1 + (total % 256);
          const int64_t got = reader.Read(samples, asked);
          if (got < 0 || got > asked) std::abort();
          if (got == 0) break;
          total += got;
        }
        if (!reader.Rewind()) break;
      }
    } else if (error.Empty() || reader.IsOpen()) {
      std::abort();
    }
  }
  std::vector<int16_t> whole;
  SoundFileInfo info;
  engine::EngineString error;
  if (ReadWholeSound(file.Path(), kMaxFramesRead, &whole, &info, &error)) {
    if (whole.size() != static_cast<size_t>(info.channels) * static_cast<size_t>(info.frames)) std::abort();
  } else if (error.Empty()) {
    std::abort();
  }
  return 0;
}
