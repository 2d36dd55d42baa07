#pragma once
// Builds asset images in the runtime's record format (see
// platform/animation/animation_runtime.h), for tools, samples and tests.
#include <cstdint>
#include <vector>

namespace engine {

class AssetImageWriter {
 public:
  // A record; `key` may be null (zero key). Alignment 0 keeps the reader's
  // preset.
  AssetImageWriter& Add(int32_t type, uint32_t id, const void* payload, uint32_t size, uint32_t alignment = 0,
                        const uint8_t* key = nullptr);
  // The image: header, then the records in order.
  std::vector<uint8_t> Finish() const;
  uint32_t RecordCount() const { return count_; }

 private:
  std::vector<uint8_t> records_;
  uint32_t count_ = 0;
};

}  // namespace engine
