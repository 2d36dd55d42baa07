// Feeds arbitrary bytes to the stored-entry decoder (entry files are outside
// input): it must never produce more than the largest blob, and what it
// decodes must encode and decode back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "services/documents/entry_blob.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  engine::EngineArray decoded;
  const char* name = size != 0 && (data[0] & 1) != 0 ? "profile" : "ab";
  if (engine::DecodeEntryBlob(name, data, size, &decoded)) {
    if (decoded.count > engine::MaxDecodedEntryBytes) std::abort();
    engine::EngineArray encoded;
    engine::EngineArray again;
    const auto* bytes = static_cast<const uint8_t*>(decoded.items);
    if (!engine::EncodeEntryBlob(name, bytes, static_cast<size_t>(decoded.count), &encoded)) std::abort();
    if (!engine::DecodeEntryBlob(name, static_cast<const uint8_t*>(encoded.items),
                                 static_cast<size_t>(encoded.count), &again)) {
      std::abort();
    }
    if (again.count != decoded.count ||
        (decoded.count != 0 && std::memcmp(again.items, decoded.items, static_cast<size_t>(decoded.count)) != 0)) {
      std::abort();
    }
    again.Free();
    encoded.Free();
  } else if (decoded.count != 0) {
    std::abort();
  }
  decoded.Free();
  return 0;
}
