#pragma once
// A texture record: a name, a size and format, CPU pixels when its maker
// gives it some, and a version that changes with them. The engine's
// register of named textures (texture_register.h) holds them, and the
// recorder's target pool hands them out as its targets' names and sizes.
// A record is CPU memory only: a drawing device that shows one sends its
// pixels, by version, into an image of its own.
#include <cstddef>
#include <cstdint>

namespace engine::platform {

// Pixel formats known to the stand-in (bytes per pixel in brackets):
// 1 colour (4), 2 wide colour (8), 3 single channel (1), 4 depth (4),
// 27 and 38 colour (4), 42 a half value over two bytes (4).
int32_t BytesPerPixel(int32_t format);

// A process-wide counter (from 1) for the versions of pixels held on the
// CPU: whoever changes pixels takes a new value, so a reader that kept a
// copy on a device knows whether to send them again.
uint64_t NextContentVersion();

class Texture {
 public:
  Texture(uint32_t serial, const char* name, uint32_t usage);
  ~Texture();
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  uint32_t Serial() const { return serial_; }
  const char* Name() const { return name_; }
  uint32_t Usage() const { return usage_; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }
  int32_t Levels() const { return levels_; }
  int32_t Format() const { return format_; }
  // Size of mip `level` (at least 1 by 1); 0 for a level out of range.
  int32_t MipWidth(int32_t level) const;
  int32_t MipHeight(int32_t level) const;

  // Gives the texture CPU memory for `levels` mips of `format` at the size;
  // false (storage unchanged) for a non-positive size or level count, an
  // unknown format or when memory runs out.
  // `pixels`, when given, fills mip 0 (width x height x bytes per pixel).
  bool SetStorage(int32_t format, int32_t width, int32_t height, int32_t levels, const void* pixels = nullptr);
  // Describes the size without memory (pool targets).
  void SetSize(int32_t width, int32_t height, int32_t levels, int32_t format);
  // The bytes of mip `level` and its row pitch; null for a level out of
  // range, a texture without storage or one already mapped.
  void* Map(int32_t level, int32_t* rowPitch);
  bool Unmap();
  bool IsMapped() const { return mapped_; }
  size_t StorageBytes() const { return storageBytes_; }
  // The bytes of mip 0 and their row pitch for reading (no map; they may
  // be written only through Map); null without storage. Version changes
  // (NextContentVersion) with every SetStorage and every Map.
  const void* Pixels(int32_t* rowPitch) const;
  uint64_t Version() const { return version_; }

  // What texture streaming reads: the kind (1: an ordinary texture), the
  // flag word and, for a streamed texture, its streaming flag word.
  uint16_t kind = 1;
  uint64_t flags = 0;
  bool hasStreamingInfo = false;
  uint32_t streamingFlags = 0;

  // Channel selection (red, green, blue, alpha sources); a pool target's
  // is noted in the recorder's frame (render_device.cpp).
  void Configure(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
  uint32_t Channels() const { return channels_; }

  // The register's state (texture_register.h).
  bool requested = false;
  int32_t references = 1;
  // Non-zero while a user of the texture's pixels (a UI image) holds it:
  // a search for a free texture to fill again passes over it.
  uint32_t inUse = 0;
  // Reloads asked for (after a quality change) and runs of the texture's
  // action; counted only.
  int32_t reloads = 0;
  int32_t actions = 0;
  void Reload() { ++reloads; }
  void RunAction() { ++actions; }

  // Pool state (pooled targets only).
  bool pooled = false;
  uint32_t poolFlags = 0;
  uint32_t poolId = 0;
  uint64_t poolKey = ~uint64_t{0};
  int32_t holdCount = 0;
  // Kept from one frame to the next by its owner: not reported as held at
  // the end of a frame.
  bool retained = false;
  uint32_t boundFrame = 0;  // the frame that last handed it out (+1)

 private:
  uint32_t serial_;
  char name_[48] = {};
  uint32_t usage_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t levels_ = 0;
  int32_t format_ = 0;
  uint32_t channels_ = 0x03020100;
  uint8_t* storage_ = nullptr;
  size_t storageBytes_ = 0;
  bool mapped_ = false;
  uint64_t version_ = 0;
};

}  // namespace engine::platform
