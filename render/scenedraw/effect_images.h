#pragma once
// The images the effects' draws sample (a decal atlas's, a flare sprite's)
// on the device: each MeshTexture uploaded the first time a draw names it
// and kept while draws keep naming it, so an image shared by many decals
// or sprites goes up once.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/scene/mesh_streams.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

// The device format of a MeshTexture's block format.
platform::gpu::Format MeshTextureFormat(uint32_t format);

// A sampled image holding every level of `texture`; null when the device
// refuses it (nothing is left behind then).
platform::gpu::Image* UploadMeshTexture(platform::gpu::Device* device, const MeshTexture& texture);

class EffectImages {
 public:
  // An image not named for this many frames goes.
  static constexpr uint64_t UnusedFrames = 120;
  // Images held at most; past it an image not held yet is not uploaded.
  static constexpr size_t MaxImages = 256;

  explicit EffectImages(platform::gpu::Device* device) : device_(device) {}
  ~EffectImages();
  EffectImages(const EffectImages&) = delete;
  EffectImages& operator=(const EffectImages&) = delete;

  // The device's image of `texture` (uploaded now when new; before the
  // frame opens); null for none, or one the device refuses (tried once).
  platform::gpu::Image* Get(const std::shared_ptr<const MeshTexture>& texture, uint64_t frame);
  // Drops the images unused for UnusedFrames before `frame`.
  void Trim(uint64_t frame);
  size_t Count() const { return images_.size(); }

 private:
  struct Entry {
    std::shared_ptr<const MeshTexture> texture;  // keeps the key's address its own
    platform::gpu::Image* image = nullptr;
    uint64_t lastFrame = 0;
  };
  platform::gpu::Device* device_;
  std::unordered_map<const MeshTexture*, Entry> images_;
};

}  // namespace engine
