#pragma once
// Scene objects that show a view's picture on a surface (a screen in the
// world). An object marked visible in a frame (MarkVisible) is taken into
// that frame's screens by the apply step (Shown): the drawing device draws
// the meshes of its scene object with the picture of the view it wants
// instead of their own texture. The end of a view's output takes the wish
// for that view's picture (TakePicture): the main view's is then kept by
// the drawing device as composed, for the next frames' screens; view 1's
// is its own output, which view 1 is drawn for. The restore step ends the
// objects' visibility; the frame's screens stay what the drawing device
// reads until the next apply. On the recorder the list keeps a picture
// of its own (its texture, made at start-up): the end of a view's output
// draws the wanted view's picture into it (Blit), or a colour-transformed
// copy that keeps the source's aspect (CaptureView).
//
// Every operation takes the list's lock: the render worker marks, applies
// and restores while the main thread adds and removes.
#include <cstdint>
#include <vector>

#include "engine/array.h"
#include "engine/sync.h"

namespace engine {

namespace platform {
class CommandContext;
class Texture;
}  // namespace platform
class RenderTargetPool;

// The part of a scene object the list works on: its flags word, whether it
// has render data, and the scene object whose meshes are its surface
// (SceneObjectKey of render/scenedraw/effect_draws.h; 0: none).
struct ScreenSurfaceObject {
  uint32_t flags = 0;
  bool hasRenderData = false;
  uint64_t sceneObject = 0;
};
// Bit 31 of the flags word marks a registered object.
constexpr uint32_t ScreenTextureObjectBit = 1u << 31;

struct ScreenTextureEntry {
  ScreenSurfaceObject* object = nullptr;
  uint32_t views = 0;  // the views whose pictures it wants this frame (bit 0: view 0, bit 1: view 1)
  uint8_t visible = 0;
};

// A screen of the frame: its scene object and the view whose picture it
// shows (view 1 when it wants that one, else view 0).
struct ScreenShown {
  uint64_t sceneObject = 0;
  int32_t view = 0;
};

class ScreenTextureList {
 public:
  ScreenTextureList();
  virtual ~ScreenTextureList();
  ScreenTextureList(const ScreenTextureList&) = delete;
  ScreenTextureList& operator=(const ScreenTextureList&) = delete;

  // Screens a frame takes at most (the rest show their own textures).
  static constexpr int32_t MaxShown = 64;

  // True when registered (already or now); false for an object without
  // render data or a scene object.
  bool Add(ScreenSurfaceObject* object);
  void Remove(ScreenSurfaceObject* object);
  // Marks the object visible in this frame; bit 0 and 1 of `views` want
  // the picture of view 0 and 1. The entry's index, -1 when not registered.
  int32_t MarkVisible(ScreenSurfaceObject* object, uint32_t views);
  // The visible objects become the frame's screens (the last frame's go),
  // and no view's picture is taken yet.
  void Apply();
  void Restore();
  // The view's picture is wanted: the wish is consumed and the picture
  // taken for this frame (PictureTaken). True when it was wanted.
  bool TakePicture(int32_t view);

  // What the drawing device reads of the frame, between its apply and the
  // next: its screens, and whether the view's picture was taken.
  std::vector<ScreenShown> Shown() const;
  bool PictureTaken(int32_t view) const;

  // The list's picture (usage 0xB0, one mip) at the output size times the
  // list's factors; false when it cannot be made (the list then has none).
  static constexpr float WidthFactor = 0.5f;
  static constexpr float HeightFactor = 0.5f;
  bool CreateTexture(int32_t outputWidth, int32_t outputHeight);
  void DestroyTexture();
  platform::Texture* Texture() const { return texture_; }
  // The view's picture is taken (TakePicture) and, when the list has its
  // texture, the source drawn into it over the list's rectangle with the
  // plain pipeline. True when the view's picture was wanted.
  bool Blit(platform::CommandContext* context, int32_t view, platform::Texture* source);
  // The same wish, the source drawn through a temporary of the pool with
  // the list's colour transform, keeping its aspect ratio in the list's
  // picture.
  bool CaptureView(platform::CommandContext* context, RenderTargetPool* pool, int32_t view,
                   platform::Texture* source);

  int32_t Count() const { return entries_.count; }
  const ScreenTextureEntry* At(int32_t index) const;

 private:
  EngineArray entries_;  // ScreenTextureEntry
  mutable Mutex lock_;
  uint8_t wantView_[2] = {};
  uint8_t taken_[2] = {};
  std::vector<ScreenShown> shown_;
  platform::Texture* texture_ = nullptr;
};

}  // namespace engine
