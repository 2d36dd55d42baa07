#pragma once
// The images the effects draw with, on the device: each uploaded once, the
// first frame it is drawn, and kept while frames draw it (dropped after a
// while unused). The cache holds the image it was given, so an address is
// never taken for another image while its upload is kept.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "core/scene/mesh_streams.h"
#include "platform/render/vulkan/vulkan_device.h"

namespace engine {

// A mesh texture's levels on the device; null when the device refuses it or
// the texture has no level.
platform::gpu::Image* UploadMeshTexture(platform::gpu::Device* device, const MeshTexture& texture);

class EffectImageCache {
 public:
  static constexpr uint64_t UnusedFrames = 120;

  explicit EffectImageCache(platform::gpu::Device* device) : device_(device) {}
  ~EffectImageCache();
  EffectImageCache(const EffectImageCache&) = delete;
  EffectImageCache& operator=(const EffectImageCache&) = delete;

  // The device's copy of `image` (null for none, or one the device refuses:
  // drawn by its colour alone, and not tried again while it is kept).
  platform::gpu::Image* Get(const std::shared_ptr<const MeshTexture>& image, uint64_t frame);
  // Drops the images no frame has drawn for UnusedFrames.
  void Sweep(uint64_t frame);
  int32_t Count() const { return static_cast<int32_t>(images_.size()); }

 private:
  struct Held {
    std::shared_ptr<const MeshTexture> source;
    platform::gpu::Image* image = nullptr;
    uint64_t lastFrame = 0;
  };
  platform::gpu::Device* device_;
  std::unordered_map<const MeshTexture*, Held> images_;
};

}  // namespace engine
