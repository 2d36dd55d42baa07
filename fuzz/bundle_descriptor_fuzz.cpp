// Feeds arbitrary bytes to the script bundle descriptor's tagged binary
// reader (its components are the typed records of the element registry,
// lists of records included), then writes what was read and reads it back,
// stopping the process when the second reading fails or differs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/objects/typed_records.h"
#include "engine/document/tagged_binary.h"
#include "engine/stream.h"
#include "script/utility/bundle_descriptor.h"

namespace {

using namespace engine;

std::vector<uint8_t> Written(const script::ScriptBundleDescriptor& bundle) {
  MemoryStream stream;
  TaggedBinaryWriter writer(stream);
  bundle.WriteBinary(writer);
  return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.ByteSize());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool declared = (DeclareTypedRecordTypes(), true);
  (void)declared;
  script::ScriptBundleDescriptor first;
  MemoryStream in(data, size);
  TaggedBinaryReader reader(in);
  if (!first.ReadBinary(reader) || reader.Failed()) return 0;
  const std::vector<uint8_t> again = Written(first);
  script::ScriptBundleDescriptor second;
  MemoryStream back(again.data(), again.size());
  TaggedBinaryReader rereader(back);
  if (!second.ReadBinary(rereader) || rereader.Failed() || Written(second) != again) std::abort();
  return 0;
}
