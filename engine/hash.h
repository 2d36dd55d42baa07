#pragma once
// Name hashes: method, property, field and type names are known to native
// code only by these values.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace engine {

// Jenkins one-at-a-time over the name's bytes taken as signed chars (bytes of
// 0x80 and above add a negative value), including the terminating zero byte.
// The empty name hashes to 0: its single zero byte leaves the zero state
// unchanged, and the finalisation maps 0 to 0.
constexpr uint32_t HashStep(uint32_t hash, signed char c) {
  hash += static_cast<uint32_t>(static_cast<int32_t>(c));
  hash += hash << 10;
  hash ^= hash >> 6;
  return hash;
}

constexpr uint32_t HashFinish(uint32_t hash) {
  hash += hash << 3;
  hash ^= hash >> 11;
  hash += hash << 15;
  return hash;
}

// Continues a running one-at-a-time hash over raw bytes (no finalisation).
constexpr uint32_t HashBytes(uint32_t hash, const char* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) hash = HashStep(hash, static_cast<signed char>(bytes[i]));
  return hash;
}

constexpr uint32_t NameHash(std::string_view name) {
  uint32_t hash = HashBytes(0, name.data(), name.size());
  hash = HashStep(hash, 0);  // the terminating zero byte
  return HashFinish(hash);
}

constexpr uint32_t NameHash(const char* name) {
  return NameHash(std::string_view(name ? name : ""));
}

// The same hash without the terminating zero: the key a name gets when it is
// hashed at run time (member and argument names, disconnect reasons).
constexpr uint32_t NameKeyHash(std::string_view name) { return HashFinish(HashBytes(0, name.data(), name.size())); }

// Continues a 32-bit hash over a block of data: the previous hash is the
// starting state, the result is finalised.
inline uint32_t HashData(uint32_t previous, const void* bytes, size_t length) {
  const auto* p = static_cast<const unsigned char*>(bytes);
  uint32_t hash = previous;
  for (size_t i = 0; i < length; ++i) hash = HashStep(hash, static_cast<signed char>(p[i]));
  return HashFinish(hash);
}

namespace literals {
constexpr uint32_t operator""_nh(const char* text, size_t length) {
  return NameHash(std::string_view(text, length));
}
}  // namespace literals

}  // namespace engine
