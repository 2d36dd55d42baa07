#pragma once
// The 128-bit message digest (MD5) behind crash signatures and report
// digests. No allocation and no locks, so the crash path may use it.
#include <cstddef>
#include <cstdint>

namespace engine {

class Digest128 {
 public:
  static constexpr size_t Size = 16;
  // 32 lowercase hex digits and a terminating zero.
  static constexpr size_t TextSize = 33;

  Digest128() { Init(); }
  void Init();
  void Update(const void* bytes, size_t size);
  // Writes the 16 digest bytes; the state must be initialised again before
  // it is reused.
  void Final(uint8_t out[Size]);
  static void ToText(const uint8_t digest[Size], char out[TextSize]);

 private:
  void Block(const uint8_t* block);

  uint32_t state_[4];
  uint64_t length_;  // bytes fed so far
  uint8_t buffer_[64];
};

}  // namespace engine
