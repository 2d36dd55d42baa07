// Feeds arbitrary bytes to the stored navigation build result's reader
// (byte arrays, visibility records, the digest with its keyed lists, raw
// records and links, every count and element size from the stream). A
// result that reads is written and read again; the second reading must
// match the first.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/stream.h"
#include "world/navbuild/nav_build_result.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  NavBuildResult result;
  ReadNavBuildResult(&result, reader);
  if (result.state != 2) return 0;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  WriteNavBuildResult(result, writer);
  MemoryStream again(out.Data(), static_cast<size_t>(out.Position()));
  TaggedBinaryReader second(again);
  NavBuildResult back;
  ReadNavBuildResult(&back, second);
  if (back.state != 2 || back.meshData != result.meshData || back.visibility.size() != result.visibility.size() ||
      back.digest.entries.size() != result.digest.entries.size() || back.digest.links.size() != result.digest.links.size())
    std::abort();
  return 0;
}
