// Feeds arbitrary bytes to the RecordingReader as a recording file: the
// header, then frames until the end marker, the stream's end, a refused
// length or a frame that does not parse.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/log.h"
#include "net/session/recording_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  SetStandardErrorLogging(false);
  // One reader for every input: its 1 MiB buffer is made once.
  static RecordingReader& reader = *new RecordingReader();
  if (!reader.Open(std::make_shared<MemoryStream>(data, size))) return 0;
  int32_t frames = 0;
  while (const RecordedFrame* frame = reader.ReadFrame()) {
    for (const RecordedCommand& command : frame->commands()) {
      // What playback takes from each command.
      if (command.has_objectstate()) (void)BitCountOf(command.objectstate().payload());
      if (command.has_objectcreated()) (void)BitCountOf(command.objectcreated().payload());
    }
    if (++frames > 1000) break;
  }
  return 0;
}
