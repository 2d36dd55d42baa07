/*
 * Uploads textures on first use and caches them by address; Get stamps an entry with the frame and
 * Trim drops those whose stamp has grown too old. The device must outlive the cache, whose
 * destructor still calls it.
 */
#include "render/scenedraw/effect_images.h"

namespace engine {

namespace gpu = platform::gpu;

gpu::Format MeshTextureFormat(uint32_t format) {
  switch (format) {
    case 1: return gpu::Format::Bc1;
    case 3: return gpu::Format::Bc3;
    case 7: return gpu::Format::Bc7;
    default: return gpu::Format::Rgba8;
  }
}

gpu::Image* UploadMeshTexture(gpu::Device* device, const MeshTexture& t) {
  if (device == nullptr || t.levels.empty() || t.width < 1 || t.height < 1) return nullptr;
  gpu::Image* image = device->CreateImage(MeshTextureFormat(t.format), t.width, t.height,
                                          static_cast<int32_t>(t.levels.size()), gpu::Sampled);
  bool ok = image != nullptr;
  // Stops at the first level that fails, and the whole image is then given up.
  for (size_t level = 0; ok && level < t.levels.size(); ++level) {
    ok = device->UploadImage(image, static_cast<int32_t>(level), t.levels[level].data(), t.levels[level].size());
  }
  if (!ok) {
    device->DestroyImage(image);
    return nullptr;
  }
  return image;
}

EffectImages::~EffectImages() {
  for (auto& entry : images_) device_->DestroyImage(entry.second.image);
}

gpu::Image* EffectImages::Get(const std::shared_ptr<const MeshTexture>& texture, uint64_t frame) {
  if (texture == nullptr) return nullptr;
  auto found = images_.find(texture.get());
  if (found == images_.end()) {
    // A full cache still serves what it holds. The new texture is not recorded, so a later call
    // can upload it once Trim has made room.
    if (images_.size() >= MaxImages) return nullptr;
    // A refused image is kept as none: not tried again every frame.
    found = images_.emplace(texture.get(), Entry{texture, UploadMeshTexture(device_, *texture), frame}).first;
  }
  found->second.lastFrame = frame;
  return found->second.image;
}

void EffectImages::Trim(uint64_t frame) {
  for (auto it = images_.begin(); it != images_.end();) {
    // Last used in frame 10, an image stays through frame 130 and goes at 131. The subtraction is
    // unsigned, so a frame earlier than the stamp would wrap and drop the entry.
    if (frame - it->second.lastFrame > UnusedFrames) {
      device_->DestroyImage(it->second.image);
      it = images_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace engine
