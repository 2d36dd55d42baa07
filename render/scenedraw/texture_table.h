#pragma once
// The device images of every texture the scene's passes sample, in one
// table: the meshes' textures, the effects' decal atlases and flare
// sprites, the UI's images and a video's planes. An entry is a texture's
// identity (its owner's address and an id under it) with the version of
// its pixels the device holds; another version's pixels go up into the
// same image (a new one when the size or format changes). An entry goes
// when its texture goes (an owner handed as a weak reference has expired)
// or when nothing has asked for it for UnusedFrames frames; the images it
// hands out hold until the frame's end (EndFrame).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/scene/mesh_streams.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

// The device format of a MeshTexture's block format.
platform::gpu::Format MeshTextureFormat(uint32_t format);

class TextureTable {
 public:
  // Frames an entry stays unasked for before it goes.
  static constexpr uint64_t UnusedFrames = 120;
  // Entries held at most; past it a texture not held yet gets no image.
  static constexpr size_t MaxImages = 1024;

  struct Identity {
    const void* key = nullptr;
    uint64_t id = 0;
    bool operator==(const Identity& other) const { return key == other.key && id == other.id; }
  };
  // One version's pixels: levels of one format from level 0, each tightly
  // packed (rows, or 4x4 blocks).
  struct Level {
    const void* bytes = nullptr;
    size_t size = 0;
  };
  struct Pixels {
    platform::gpu::Format format = platform::gpu::Format::Rgba8;
    int32_t width = 0, height = 0;
    std::vector<Level> levels;
  };

  explicit TextureTable(platform::gpu::Device* device) : device_(device) {}
  ~TextureTable();
  TextureTable(const TextureTable&) = delete;
  TextureTable& operator=(const TextureTable&) = delete;

  // Whether the table has that version of the identity's pixels (sent, or
  // refused by the device: not tried again); version 0 is never had.
  bool Has(const Identity& identity, uint64_t version) const;
  // The image of that version, its pixels sent from `pixels` when the table
  // has another (outside a pass); null for pixels the device refuses, for
  // an identity of no entry past MaxImages, or for none. `owner`, when
  // given, is what the entry lives no longer than.
  platform::gpu::Image* Get(const Identity& identity, uint64_t version, const Pixels& pixels,
                            std::weak_ptr<const void> owner = {});
  // What the table holds of the identity (any version; null for none),
  // counted as asked for.
  platform::gpu::Image* Find(const Identity& identity);
  // A mesh texture's image: the texture itself is the identity and the
  // owner (its levels never change).
  platform::gpu::Image* Get(const std::shared_ptr<const MeshTexture>& texture);
  // Drops the identity's image now.
  void Release(const Identity& identity);
  // The frame's end: the entries whose owners have gone or that nothing
  // asked for in UnusedFrames frames go.
  void EndFrame();

  int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
  // Pixel bytes sent to the device over the table's life.
  int64_t BytesSent() const { return bytesSent_; }

 private:
  struct Entry {
    platform::gpu::Image* image = nullptr;
    uint64_t version = 0;
    bool refused = false;
    bool owned = false;  // `owner` was given
    std::weak_ptr<const void> owner;
    uint64_t lastFrame = 0;
  };
  static bool Gone(const Entry& entry) { return entry.owned && entry.owner.expired(); }
  struct IdentityHash {
    size_t operator()(const Identity& identity) const;
  };

  platform::gpu::Device* device_;
  std::unordered_map<Identity, Entry, IdentityHash> entries_;
  uint64_t frame_ = 0;
  int64_t bytesSent_ = 0;
};

}  // namespace engine
