#pragma once
// Helpers shared by the codec tests.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <vector>

#include "codecs/texture/texture_compress.h"

namespace engine {

// The instruction-set variants this processor runs, SSE2 first.
inline std::vector<TextureVariant> RunnableTextureVariants() {
  std::vector<TextureVariant> out;
  for (TextureVariant v : {TextureVariant::Sse2, TextureVariant::Sse41, TextureVariant::Avx,
                           TextureVariant::Avx2}) {
    if (CanRunTextureVariant(v)) out.push_back(v);
  }
  return out;
}

// A surface whose pixel rows past `readableRows` sit on a page that faults:
// a kernel that reads them crashes the test.
class GuardedSurface {
 public:
  GuardedSurface(int width, int height, int readableRows) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    readable_ = ((rowBytes * readableRows + page_ - 1) / page_) * page_;
    const size_t guard = ((rowBytes * (height - readableRows) + page_) / page_) * page_;
    total_ = readable_ + guard;
    base_ = static_cast<uint8_t*>(
        mmap(nullptr, total_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    pixels_ = base_ + readable_ - rowBytes * readableRows;
    std::mt19937 rng(7);
    for (size_t i = 0; i < rowBytes * readableRows; ++i) pixels_[i] = static_cast<uint8_t>(rng());
    mprotect(base_ + readable_, total_ - readable_, PROT_NONE);
  }
  ~GuardedSurface() { munmap(base_, total_); }
  const uint8_t* pixels() const { return pixels_; }

 private:
  size_t page_ = 0, readable_ = 0, total_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* pixels_ = nullptr;
};

}  // namespace engine
