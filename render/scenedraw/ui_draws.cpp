/*
 * Publishes the UI's draw target through one atomic pointer and describes a device texture's
 * pixels to a target, which answers with an image index.
 */
#include "render/scenedraw/ui_draws.h"

#include <atomic>

#include "platform/render/render_device.h"

namespace engine {

namespace {
std::atomic<UiDrawTarget*> g_target{nullptr};
}  // namespace

// Pairs with the acquire load in GetUiDrawTarget: a thread that sees the pointer also sees what
// was written to the target before this store.
void SetUiDrawTarget(UiDrawTarget* target) { g_target.store(target, std::memory_order_release); }

UiDrawTarget* GetUiDrawTarget() { return g_target.load(std::memory_order_acquire); }

int32_t UiImageOfTexture(UiDrawTarget& target, const platform::Texture* texture) {
  if (texture == nullptr) return -1;
  const int32_t bytes = platform::BytesPerPixel(texture->Format());
  if (bytes != 1 && bytes != 4) return -1;
  UiOverlayImage image;
  image.rows = static_cast<const uint8_t*>(texture->Pixels(&image.pitch));
  if (image.rows == nullptr) return -1;
  // The texture's address is the identity, so a repeat within a frame gets the same index.
  image.key = texture;
  image.version = texture->Version();
  image.width = texture->Width();
  image.height = texture->Height();
  image.oneChannel = bytes == 1;
  return target.Image(image);
}

UiDrawnTotals& UiDrawn() {
  static UiDrawnTotals totals;
  return totals;
}

}  // namespace engine
