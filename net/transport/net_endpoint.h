#pragma once
// An address value: the scheme that made it and up to 32 bytes of the
// concrete address. Two endpoints are equal when scheme and bytes agree.
#include <cstdint>
#include <cstring>

namespace engine {

struct NetEndpoint {
  static constexpr int32_t kStorageBytes = 32;
  uint32_t scheme = 0;  // 0: empty
  uint8_t size = 0;
  uint8_t storage[kStorageBytes] = {};

  bool Empty() const { return scheme == 0; }
  bool operator==(const NetEndpoint& o) const {
    return scheme == o.scheme && size == o.size && std::memcmp(storage, o.storage, size) == 0;
  }
  bool operator!=(const NetEndpoint& o) const { return !(*this == o); }
  void Clear() { *this = NetEndpoint{}; }
};

}  // namespace engine
