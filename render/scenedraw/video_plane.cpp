/*
 * Keeps a video plane's bytes in CPU memory and describes them to a UI target as a one-channel
 * image, with a version that changes at each Unlock.
 */
#include "render/scenedraw/video_plane.h"

#include "platform/render/render_device.h"
#include "render/scenedraw/ui_draws.h"

namespace engine {

// The members depend on their declaration order: height_ reads the checked width_, and pixels_
// reads both. One bad side empties the plane, so 20000 x 100 becomes 0 x 0.
VideoPlane::VideoPlane(int32_t width, int32_t height)
    : width_(width > 0 && width <= MaxSide && height > 0 && height <= MaxSide ? width : 0),
      height_(width_ > 0 ? height : 0),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_)),
      version_(platform::NextContentVersion()) {}

uint8_t* VideoPlane::Lock(void*, int32_t* rowPitch) {
  if (rowPitch != nullptr) *rowPitch = width_;
  return pixels_.empty() ? nullptr : pixels_.data();
}

void VideoPlane::Unlock(void*) { version_ = platform::NextContentVersion(); }

int32_t UiImageOfPlane(UiDrawTarget& target, const VideoPlane* plane) {
  if (plane == nullptr || plane->Pixels() == nullptr) return -1;
  UiOverlayImage image;
  image.key = plane;
  image.version = plane->Version();
  image.width = plane->Width();
  image.height = plane->Height();
  image.oneChannel = true;
  image.rows = plane->Pixels();
  image.pitch = plane->Width();
  return target.Image(image);
}

}  // namespace engine
