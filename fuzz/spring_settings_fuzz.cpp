// Feeds arbitrary bytes to the spring bone settings' binary reader; what was
// read is written again and must read back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "gameobjects/bones/spring_settings.h"

namespace {

using namespace engine;

std::string Written(const SpringBoneSettings& settings) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  settings.WriteBinary(writer);
  return std::string(reinterpret_cast<const char*>(stream.Data()), stream.ByteSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SpringBoneSettings settings;
  MemoryStream input(data, size);
  TaggedBinaryReader reader(input);
  if (!settings.ReadBinary(reader)) return 0;
  const std::string first = Written(settings);
  SpringBoneSettings again;
  MemoryStream view(first.data(), first.size());
  TaggedBinaryReader second(view);
  if (!again.ReadBinary(second) || Written(again) != first) std::abort();
  return 0;
}
