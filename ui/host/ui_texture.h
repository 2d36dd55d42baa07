#pragma once
// UI textures: the movie runtime's images, glyph textures and named
// textures (an engine texture, a video, the frame being rendered). An
// image's pixels are converted to the device layout into a CPU image as it
// is made, and the texture is queued on its host; the host's flush at the
// start of a display (or the first fill that finds it not yet uploaded)
// fills an engine texture of the register with them, reusing a free one of
// the same size and format, and frees the CPU copy. A glyph texture keeps
// its CPU image, which partial updates write into and which is uploaded
// again after each. A named texture is an engine texture of the register:
// a shared one (`ui_shared:`) is made under its name when nothing has made
// it yet, so the engine finds it; a missing one is a 1 x 1 transparent CPU
// image of its own. Other modules watch textures come and go through two
// listener lists.
#include <cstdint>

#include "engine/callable.h"
#include "engine/string.h"
#include "engine/sync.h"
#include "platform/render/texture_register.h"
#include "platform/uimovie/ui_movie_renderer.h"

namespace engine {

namespace platform {
class CommandContext;
class RenderDevice;
class Texture;
struct Image;
}  // namespace platform

class UiRenderHost;
class UiTextureManager;

class UiTexture : public UiTextureBase {
 public:
  // Name prefixes: a video (6 characters), the frame being rendered (9) and
  // a texture shared with the engine (10).
  static constexpr const char* VideoPrefix = "video:";
  static constexpr const char* FramePrefix = "ui_frame:";
  static constexpr const char* SharedPrefix = "ui_shared:";
  static constexpr size_t NameCapacity = 256;
  // Generated names of image textures and the search for a free texture of
  // an image's size.
  static constexpr const char* ImageNameFormat = "ui_image_%u";
  static constexpr const char* ImageNamePrefix = "ui_image_";
  // Engine textures the UI makes: a shared texture's placeholder, and the
  // textures its images are uploaded into.
  static constexpr uint32_t SharedTextureUsage = 0x10410;
  static constexpr uint32_t ImageTextureUsage = 0x10010;

  enum Flags : uint8_t { VideoImage = 1, FrameImage = 2 };

  UiTexture(UiTextureManager* manager, const int32_t size[2], uint8_t format, uint8_t usage, UiImage* source);
  ~UiTexture() override;

  // Textures made by name: prefixes, then the engine's textures (the
  // fallback texture when there is none). Always true.
  bool ResolveName(const char* name);
  // Textures made from an image: the CPU copy in the device layout, queued
  // on the host for upload.
  void PrepareImage();
  bool UpdateRects(const UiTextureUpdate* updates, uint32_t count) override;
  // Sends the CPU pixels into the engine texture (made, or a free one
  // reused, when there is none yet) and frees them unless the texture
  // keeps its image. A failed upload is logged and leaves the engine
  // texture as it was. Always true.
  bool Upload(platform::CommandContext* context);
  // The engine texture (a named one, or the one an image was uploaded
  // into), or the HUD view target it was handed; null for an image texture
  // not uploaded yet, whose pixels are `image`.
  platform::Texture* GetDeviceTexture() const;

  UiRenderHost* host = nullptr;
  int32_t width = 0, height = 0;
  int32_t format = 0;
  platform::Texture* texture = nullptr;
  platform::Image* image = nullptr;
  // Taken anew (platform::NextContentVersion) whenever the CPU image's
  // pixels change, so a copy of them on a device is sent again only then.
  uint64_t version = 0;
  uint8_t keepImage = 0;
  uint8_t pendingUpload = 0;  // a partial update waits to be sent
  uint8_t uploaded = 1;       // 0 while prepared pixels wait
  uint8_t queued = 0;         // in the host's upload queue (the host's lock)
  EngineString name;
  int32_t renderTargetId = -1;
  uint8_t flags = 0;

 private:
  // Holds a counted reference to an engine texture (marked in use).
  void TakeTexture(platform::Texture* engineTexture);
  bool UploadInto(platform::CommandContext* context);
};

// The search for a free engine texture an image can be uploaded into: not
// in use, of the image's size and format, its name starting with the
// prefix.
class UiTextureMatch : public platform::TextureMatch {
 public:
  UiTextureMatch(const char* prefix, const platform::Image* image) : prefix(prefix), image(image) {}
  bool Matches(const platform::Texture& texture) const override;

  EngineString prefix;
  const platform::Image* image;
};

// A surface the runtime renders into: its size (kept twice), the device it
// lives on, an object of the runtime's that goes with it, and the manager
// that made it.
class UiSurface : public UiObject {
 public:
  UiSurface(UiTextureManager* owner, platform::RenderDevice* device, int32_t width, int32_t height)
      : device(device), width(width), height(height), widthAgain(width), heightAgain(height), owner(owner) {}

  const int32_t kind = 0;
  platform::RenderDevice* const device;
  UiRef<UiObject> owned;  // released with the surface
  const int32_t width, height;
  uint64_t reserved = 0;
  int32_t widthAgain, heightAgain;
  UiTextureManager* const owner;
};

// The runtime's image-update scratch: it starts on its own inline buffer
// and takes a counted buffer when it needs more.
class UiImageUpdate : public UiObject {
 public:
  static constexpr uint32_t InitialValue = 0x10000;
  static constexpr size_t InlineBytes = 160;
  UiImageUpdate() = default;

  uint32_t value = InitialValue;
  uint8_t* data = inlineData;
  uint8_t inlineData[InlineBytes] = {};
  UiRef<UiObject> buffer;
};

class UiTextureManager : public UiTextureManagerBase {
 public:
  explicit UiTextureManager(UiRenderHost* host);
  ~UiTextureManager() override;

  UiTextureBase* CreateTexture(uint8_t format, const int32_t size[2], uint8_t usage, UiImage* source) override;
  UiTextureBase* CreateTextureByName(const char* name) override;
  // Null for a null texture or size, or without memory.
  UiObject* CreateSurfaceForTexture(UiTextureBase* texture) override;
  UiObject* CreateSurface(const int32_t size[2]) override;
  // A new empty update object (the hint is the runtime's allocation
  // option, which this heap does not use); null without memory.
  UiObject* CreateUpdateObject(uint32_t hint) override;
  const UiImageUpdate& UpdateObject() const { return updateObject_; }
  // True without an owner thread or on it.
  bool IsOwnerThread() const;
  void SetOwnerThread(uint64_t thread) { ownerThread_ = thread; }
  UiRenderHost* Host() const { return host_; }

 private:
  UiRenderHost* host_;
  UiImageUpdate updateObject_;  // the manager's own, built empty
  Mutex lock_;
  uint64_t ownerThread_ = 0;
};

// Listener lists: created (name, texture), destroyed (name, render-target
// id). Read afresh after every call, so a listener may add entries.
using UiTextureCreatedListener = Callable<void(const EngineString& name, UiTexture* texture)>;
using UiTextureDestroyedListener = Callable<void(const EngineString& name, int32_t renderTargetId)>;
void AddTextureCreatedListener(const UiTextureCreatedListener& listener);
void AddTextureDestroyedListener(const UiTextureDestroyedListener& listener);
int32_t TextureCreatedListenerCount();
int32_t TextureDestroyedListenerCount();
// Destroys every listener (also run at process exit).
void ClearTextureListeners();

// Row converters of image preparation, by source format: 1 swaps the first
// and third byte, 2 copies, 3 widens to four bytes (third, second, first,
// 255).
UiRowConverter UiRowConverterFor(int32_t sourceFormat);

}  // namespace engine
