/*
 * Keeps a texture's pixels in one CPU block, the mips packed one after another from the largest
 * down. SetStorage makes the block, Map hands out the address of one mip until Unmap, and Pixels
 * gives mip 0 for reading. SetStorage and Map must compute mip sizes alike, or Map would point
 * into the wrong level. Both take a new number from one process-wide counter when they succeed, so
 * a reader compares versions instead of pixels.
 */
#include "platform/render/texture.h"

#include <atomic>
#include <cstring>

#include "engine/memory.h"

namespace engine::platform {

// An unknown format gives 0, which SetStorage takes as its sign to refuse.
int32_t BytesPerPixel(int32_t format) {
  switch (format) {
    case 1: return 4;
    case 2: return 8;
    case 3: return 1;
    case 4: return 4;
    case 27: return 4;  // the colour format of render textures
    case 38: return 4;  // the colour format of captures
    case 42: return 4;  // a half value over two bytes (strand cells)
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Texture

Texture::Texture(uint32_t serial, const char* name, uint32_t usage) : serial_(serial), usage_(usage) {
  if (name != nullptr) {
    const size_t length = std::strlen(name);
    // At most 47 characters are kept; the zeroed array supplies the terminator.
    const size_t kept = length < sizeof(name_) - 1 ? length : sizeof(name_) - 1;
    std::memcpy(name_, name, kept);
  }
}

Texture::~Texture() { EngineFree(storage_); }

int32_t Texture::MipWidth(int32_t level) const {
  // The cap at 30 keeps the shift below the width of an int. A level count of 0 still answers for
  // level 0.
  if (level < 0 || level >= (levels_ > 0 ? levels_ : 1) || level > 30) return 0;
  const int32_t w = width_ >> level;
  return w > 0 ? w : 1;
}

int32_t Texture::MipHeight(int32_t level) const {
  if (level < 0 || level >= (levels_ > 0 ? levels_ : 1) || level > 30) return 0;
  const int32_t h = height_ >> level;
  return h > 0 ? h : 1;
}

void Texture::SetSize(int32_t width, int32_t height, int32_t levels, int32_t format) {
  width_ = width;
  height_ = height;
  levels_ = levels;
  format_ = format;
}

bool Texture::SetStorage(int32_t format, int32_t width, int32_t height, int32_t levels, const void* pixels) {
  const int32_t bytesPerPixel = BytesPerPixel(format);
  // Refused while mapped, because the block freed below is the one the caller of Map is still
  // writing to.
  if (bytesPerPixel == 0 || width < 1 || height < 1 || levels < 1 || levels > 16 || mapped_) return false;
  if (width > 16384 || height > 16384) return false;
  size_t total = 0;
  // A 4 x 2 texture of format 1 with three levels takes 32 + 8 + 4 = 44 bytes; a side stops at 1.
  for (int32_t level = 0; level < levels; ++level) {
    const size_t w = static_cast<size_t>(width >> level > 0 ? width >> level : 1);
    const size_t h = static_cast<size_t>(height >> level > 0 ? height >> level : 1);
    total += w * h * static_cast<size_t>(bytesPerPixel);
  }
  uint8_t* memory = static_cast<uint8_t*>(EngineAlloc(total, 16));
  if (memory == nullptr) return false;
  std::memset(memory, 0, total);
  if (pixels != nullptr) {
    std::memcpy(memory, pixels, static_cast<size_t>(width) * static_cast<size_t>(height) *
                                    static_cast<size_t>(bytesPerPixel));
  }
  // The old block goes only once the new one is filled, so a failed allocation leaves the texture
  // unchanged.
  EngineFree(storage_);
  storage_ = memory;
  storageBytes_ = total;
  SetSize(width, height, levels, format);
  version_ = NextContentVersion();
  return true;
}

uint64_t NextContentVersion() {
  // Starts at 1, so version 0 is left to textures that have had no pixels yet.
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

const void* Texture::Pixels(int32_t* rowPitch) const {
  if (storage_ == nullptr || levels_ < 1) return nullptr;
  if (rowPitch != nullptr) *rowPitch = MipWidth(0) * BytesPerPixel(format_);
  return storage_;
}

void* Texture::Map(int32_t level, int32_t* rowPitch) {
  if (storage_ == nullptr || mapped_ || level < 0 || level >= levels_) return nullptr;
  const int32_t bytesPerPixel = BytesPerPixel(format_);
  size_t offset = 0;
  // Skips the larger mips: level 2 of an 8 x 4 texture of format 1 starts at 128 + 32 = 160.
  for (int32_t i = 0; i < level; ++i) {
    offset += static_cast<size_t>(MipWidth(i)) * static_cast<size_t>(MipHeight(i)) *
              static_cast<size_t>(bytesPerPixel);
  }
  if (rowPitch != nullptr) *rowPitch = MipWidth(level) * bytesPerPixel;
  mapped_ = true;
  // Mapped to be written, as far as a reader knows.
  version_ = NextContentVersion();
  return storage_ + offset;
}

bool Texture::Unmap() {
  if (!mapped_) return false;
  mapped_ = false;
  return true;
}

}  // namespace engine::platform
