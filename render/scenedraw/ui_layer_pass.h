#pragma once
// Draws the UI's list (UiOverlayDraws) over a finished frame: one pipeline
// per blend, the list's images kept on the device by key (filled again only
// when a frame hands in other pixels for the key, dropped when a frame no
// longer draws them), its
// vertices in one buffer, every draw in the list's order with its clip
// rectangle. The pixels drawn are counted by a samples query, answered a
// frame later.
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/render/vulkan/vulkan_device.h"
#include "render/scenedraw/ui_draws.h"

namespace engine {

class UiLayerPass {
 public:
  explicit UiLayerPass(platform::gpu::Device* device);
  ~UiLayerPass();
  UiLayerPass(const UiLayerPass&) = delete;
  UiLayerPass& operator=(const UiLayerPass&) = delete;
  bool Ready() const { return ready_; }

  // Outside a frame: the list's images and vertices to the device; false
  // when there is nothing to draw or the device refuses.
  bool Prepare(const UiOverlayDraws& list);
  // Inside a frame, after BeginFrame: takes the samples of an earlier
  // frame's query once answered.
  void Collect();
  // Inside a frame, outside a pass, after Prepare said true: the draws
  // over `target` (RGBA8), in a pass of their own.
  void Draw(platform::gpu::Image* target, const UiOverlayDraws& list);

  // The device image of a frame image (UiOverlayImage::frame) this frame:
  // a picture drawn on the device, sampled where it lies; null (or no
  // source) skips the draws that show it.
  void SetFrameImages(std::function<platform::gpu::Image*(std::string_view name)> source) {
    frameSource_ = std::move(source);
  }

  int32_t LastDraws() const { return lastDraws_; }
  int32_t LastDraws(UiOverlayKind kind) const { return lastByKind_[static_cast<int32_t>(kind)]; }
  int64_t PixelsDrawn() const { return pixels_; }

 private:
  struct Held {
    platform::gpu::Image* image = nullptr;
    bool used = false;
    // What the image holds: most of the UI's images (the glyphs, still
    // pictures) are handed in unchanged frame after frame.
    std::vector<uint8_t> uploaded;
  };
  platform::gpu::Device* device_;
  bool ready_ = false;
  platform::gpu::Pipeline* pipelines_[UiOverlayBlendCount] = {};
  platform::gpu::Image* white_ = nullptr;
  platform::gpu::Buffer* vertices_ = nullptr;
  size_t capacity_ = 0;  // vertices
  std::unordered_map<const void*, Held> images_;
  std::vector<platform::gpu::Image*> frameImages_;  // by the list's image index
  std::function<platform::gpu::Image*(std::string_view)> frameSource_;
  platform::gpu::Query* query_ = nullptr;
  bool queryPending_ = false;
  int32_t lastDraws_ = 0;
  int32_t lastByKind_[UiOverlayKindCount] = {};
  int64_t pixels_ = 0;
};

}  // namespace engine
