#pragma once
// One plane of the UI's video fill (luma, the two colour differences,
// alpha): one byte a pixel in CPU memory of its own, which the video player
// decodes into and the drawn UI hands the drawing device by version, as it
// does an image texture's pixels. A plane of no size holds nothing.
#include <cstdint>
#include <vector>

#include "media/video/video_player.h"

namespace engine {

class UiDrawTarget;

class UiVideoPlane : public VideoPlaneTexture {
 public:
  UiVideoPlane(int32_t width, int32_t height);

  int32_t Width() const override { return width_; }
  int32_t Height() const override { return height_; }
  // The rows, `Width()` bytes apart; null for a plane of no size.
  uint8_t* Lock(void* device, int32_t* rowPitch) override;
  // The written pixels take a new version, so they are sent again.
  void Unlock(void* device) override;

  const uint8_t* Pixels() const { return pixels_.empty() ? nullptr : pixels_.data(); }
  uint64_t Version() const { return version_; }

 private:
  int32_t width_, height_;
  std::vector<uint8_t> pixels_;
  uint64_t version_;
};

// The plane as an image of the target's frame (its index; -1 for a plane
// of no size).
int32_t UiImageOfPlane(UiDrawTarget& target, const UiVideoPlane* plane);

}  // namespace engine
