#include "render/scenedraw/ui_draws.h"

#include <cstring>
#include <utility>

namespace engine {

int32_t UiOverlayDraws::AddImage(const void* key, int32_t width, int32_t height, bool oneChannel, const uint8_t* rows,
                                 int32_t pitch) {
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].key == key) return static_cast<int32_t>(i);
  }
  const int32_t bytes = oneChannel ? 1 : 4;
  if (width < 1 || height < 1 || rows == nullptr || pitch < width * bytes) return -1;
  UiOverlayImage image;
  image.key = key;
  image.width = width;
  image.height = height;
  image.oneChannel = oneChannel;
  const size_t row = static_cast<size_t>(width) * static_cast<size_t>(bytes);
  image.pixels.resize(row * static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    std::memcpy(image.pixels.data() + row * static_cast<size_t>(y), rows + static_cast<size_t>(pitch) * y, row);
  }
  images.push_back(std::move(image));
  return static_cast<int32_t>(images.size() - 1);
}

int32_t UiOverlayDraws::AddFrameImage(const void* key, std::string_view name) {
  if (name.empty() || name.size() > MaxFrameName) return -1;
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].key == key) return images[i].frame == name ? static_cast<int32_t>(i) : -1;
  }
  UiOverlayImage image;
  image.key = key;
  image.frame = std::string(name);
  images.push_back(std::move(image));
  return static_cast<int32_t>(images.size() - 1);
}

UiOverlayDraws& FrameUiDraws() {
  static UiOverlayDraws draws;
  return draws;
}

}  // namespace engine
