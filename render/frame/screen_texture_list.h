#pragma once
// Scene objects that show the rendered picture on a surface (a screen in the
// world). While such an object is visible, the frame copies a view's output
// into the list's texture and points the object's surface texture at it;
// after the frame every object gets its own texture back.
//
// Every operation takes the list's lock: the render worker marks, applies
// and restores while the main thread adds and removes.
#include <cstdint>

#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

namespace platform {
class RenderDevice;
class Texture;
}  // namespace platform

// The part of a scene object the list works on: its flags word and the
// surface texture of its render data (none: the object has no render data).
struct ScreenSurfaceObject {
  uint32_t flags = 0;
  bool hasRenderData = false;
  platform::Texture* surfaceTexture = nullptr;
};
// Bit 31 of the flags word marks a registered object.
constexpr uint32_t ScreenTextureObjectBit = 1u << 31;

// The previous surface texture of the object, after setting the new one.
platform::Texture* SetObjectSurfaceTexture(ScreenSurfaceObject* object, platform::Texture* texture);

struct ScreenTextureEntry {
  ScreenSurfaceObject* object = nullptr;
  platform::Texture* savedTexture = nullptr;  // the object's own while it shows the picture
  uint8_t visible = 0;
};

class ScreenTextureList {
 public:
  // The list's texture (usage 0xB0, one mip), or none when it cannot be made.
  ScreenTextureList(platform::RenderDevice* device, int32_t width, int32_t height);
  virtual ~ScreenTextureList();
  ScreenTextureList(const ScreenTextureList&) = delete;
  ScreenTextureList& operator=(const ScreenTextureList&) = delete;

  // True when registered (already or now); false for an object without a
  // surface texture.
  bool Add(ScreenSurfaceObject* object);
  void Remove(ScreenSurfaceObject* object);
  // Marks the object visible in this frame; bit 0 and 1 of `views` want
  // the picture of view 0 and 1. The entry's index, -1 when not registered.
  int32_t MarkVisible(ScreenSurfaceObject* object, uint32_t views);
  void Apply();
  void Restore();
  // Draws the view's output into the texture when the view's picture is
  // wanted; the wish is consumed. True when drawn.
  bool Blit(int32_t view, platform::Texture* source);
  // The same wish served through a pooled temporary: the source is drawn
  // into it with the colour transform, keeping its aspect relative to the
  // list texture, and the used part is drawn into the texture. True when
  // drawn.
  bool CaptureView(int32_t view, platform::Texture* source);

  // Scale of the picture's width and height in the list texture, and the
  // rows of the colour transform (each multiplied by colourScale).
  float widthFactor = 1.0f;
  float heightFactor = 1.0f;
  float colourRows[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};
  float colourScale = 1.0f;

  platform::Texture* Texture() const { return texture_; }
  int32_t Count() const { return entries_.count; }
  const ScreenTextureEntry* At(int32_t index) const;
  bool WantsView(int32_t view) const { return view >= 0 && view < 2 && wantView_[view] != 0; }

 private:
  platform::RenderDevice* device_;
  EngineArray entries_;  // ScreenTextureEntry
  mutable Mutex lock_;
  uint8_t wantView_[2] = {};
  platform::Texture* texture_ = nullptr;
};

}  // namespace engine
