#pragma once
// A video's planes as the player decodes into them and the drawing device
// samples them: the UI's video fill and the front end's full-screen video
// alike. One byte a pixel in CPU memory of the plane's own; the drawn frame
// hands the pixels to the drawing device by version, as it does an image
// texture's, so no texture of the recorder is made for them. A plane of no
// size holds nothing.
#include <cstdint>
#include <vector>

namespace engine {

class UiDrawTarget;

// What the player's upload writes a plane into.
class VideoPlaneTexture {
 public:
  virtual ~VideoPlaneTexture() = default;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual uint8_t* Lock(void* device, int32_t* rowPitch) = 0;
  virtual void Unlock(void* device) = 0;
};

class VideoPlane : public VideoPlaneTexture {
 public:
  // The longest side a plane holds; its sizes come from settings, and a
  // plane asked for larger (or of a negative size) is one of no size.
  static constexpr int32_t MaxSide = 16384;

  VideoPlane(int32_t width, int32_t height);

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
int32_t UiImageOfPlane(UiDrawTarget& target, const VideoPlane* plane);

}  // namespace engine
