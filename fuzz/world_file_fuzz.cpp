// Feeds arbitrary bytes to the world-file reader and to the world-archive
// reader; whatever either accepts must have every parent index inside the
// records and no parent cycle.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/log.h"
#include "engine/stream.h"
#include "gameobjects/world/world_archive.h"
#include "gameobjects/world/world_file.h"

namespace {

void CheckParents(const engine::WorldFile& file) {
  const auto count = static_cast<int32_t>(file.objects.size());
  for (int32_t i = 0; i < count; ++i) {
    int32_t at = i;
    for (int32_t steps = 0; at != -1; ++steps) {
      const int32_t parent = file.objects[static_cast<size_t>(at)].parent;
      if (parent < -1 || parent >= count || steps > count) std::abort();
      at = parent;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    engine::SetStandardErrorLogging(false);
    return true;
  }();
  (void)quiet;
  engine::WorldFile file;
  if (engine::ReadWorldFileText(std::string_view(reinterpret_cast<const char*>(data), size), &file, nullptr)) {
    CheckParents(file);
  }
  // Archives name their worlds; "a" is one any input can hold.
  engine::MemoryStream stream(data, size);
  engine::WorldFile archived;
  if (engine::ReadWorldFromArchiveStream(stream, "a", &archived, nullptr) == engine::ArchiveLoad::Loaded) {
    CheckParents(archived);
  }
  return 0;
}
