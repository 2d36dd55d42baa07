// Feeds arbitrary bytes to the navigation build document's tagged binary
// reader (nested records, enumerations and the eight keyed lists with their
// counts from the stream), then writes what was read and reads it back,
// stopping the process when the second reading differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/stream.h"
#include "world/navbuild/nav_build_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace engine;
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  NavBuildSettings document;
  if (!document.ReadBinaryTagged(reader)) return 0;
  MemoryStream out;
  TaggedBinaryWriter writer(out);
  document.WriteBinary(writer);
  MemoryStream again(out.Data(), static_cast<size_t>(out.Position()));
  TaggedBinaryReader second(again);
  NavBuildSettings back;
  if (!back.ReadBinaryTagged(second) || !NavDocumentsEqual(back, document)) std::abort();
  return 0;
}
