// Feeds arbitrary bytes, taken as a whole model file, to the model-file
// reader; whatever it accepts must keep every chunk inside the file, every
// streamed index inside the table and the streamed chunks one run from the
// first record's offset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/scene/model_file.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::SetStandardErrorLogging(false);
    return true;
  }();
  (void)quiet;
  engine::ModelResource resource;
  std::string why;
  if (!engine::ParseModelFile(data, size, size, "fuzz.mdl", &resource, &why)) return 0;
  uint64_t next = resource.chunkTable.empty() ? 0 : resource.chunkTable[0].offset;
  for (const engine::ModelResource::Chunk& c : resource.chunkTable) {
    if (c.offset > size || c.size > size - c.offset) std::abort();
  }
  for (int32_t index : resource.streamedChunks) {
    if (index < 0 || static_cast<size_t>(index) >= resource.chunkTable.size()) std::abort();
    const engine::ModelResource::Chunk& c = resource.chunkTable[static_cast<size_t>(index)];
    if (c.offset != next) std::abort();
    next += c.size;
  }
  return 0;
}
