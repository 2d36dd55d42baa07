/*
 * Turns images and names asked for by the movie runtime into engine textures, and tells hooks and
 * listeners as they come and go. An image from a source is converted to a CPU copy by PrepareImage
 * and queued on the render host. Its engine texture is found or made only when the host's flush
 * calls Upload with a command context. A name is resolved at once by ResolveName against the
 * engine's texture register, without the queue. Images with update usage keep their CPU copy,
 * which UpdateRects writes into and queues again. Destruction undoes this in order: queue, CPU
 * image, notices, engine texture.
 */
#include "ui/host/ui_texture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "engine/log.h"
#include "engine/thread.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "platform/render/ui_draw_services.h"
#include "render/frame/ui_pass.h"
#include "script/shared/log_emitters.h"
#include "ui/host/ui_host_helpers.h"
#include "ui/host/ui_render_host.h"
#include "ui/ui_runtime_hooks.h"

namespace engine {

namespace {

constexpr const char* LogCategory = "ui";
const TypedLogSite<const char*> g_textureFound(3, LogCategory, "ui texture {} found");
const TypedLogSite<const char*> g_textureMissing(4, LogCategory, "ui texture {} not found, the fallback is used");
// The two upload sites log their failures apart, each a text and two
// 32-bit numbers (the texture's name and the image's size).
RegisteredLogSite g_keptUploadFailed{5, LogCategory, "UiTexture::Upload", "ui texture {} ({} x {}) update upload failed"};
RegisteredLogSite g_imageUploadFailed{5, LogCategory, "UiTexture::Upload", "ui texture {} ({} x {}) upload failed"};

// Without the logger the level is filtered here and the text is filled in on the spot. With it the
// message is registered for its id, and the record is emitted only if that id is enabled.
void LogUploadFailed(RegisteredLogSite& site, const char* name, uint32_t width, uint32_t height) {
  if (!IsLoggingEnabled()) {
    if (site.level < GetLogLevelLimit()) return;
    // The views below are taken from this array, so it has to live until the call that uses them
    // returns.
    const log_emit::ArgumentText texts[] = {log_emit::ArgumentText(name), log_emit::ArgumentText(width),
                                            log_emit::ArgumentText(height)};
    const std::string_view views[] = {texts[0].view, texts[1].view, texts[2].view};
    log_emit::LogDirectFilled(site.level, site.category, site.message, views, 3);
    return;
  }
  Logger* logger = GetLogger();
  const int32_t id = site.Id(&RegisterLogMessageStrU32U32);
  if (IsLogMessageEnabled(logger, id)) EmitLogRecordStrU32U32(logger, id, name, width, height);
}

// Shared by PrepareImage and CreateTexture, so both draw their generated names from one sequence.
// The value used is the one after the increment: the first image gets 1.
std::atomic<uint32_t> g_imageCounter{0};

// The listener lists (module globals: constant-initialised, emptied at exit).
struct ListenerLists {
  // Guards both vectors. It is held to read or change them, not while a listener runs.
  Mutex lock;
  std::vector<UiTextureCreatedListener> created;
  std::vector<UiTextureDestroyedListener> destroyed;
  ~ListenerLists() { ClearTextureListeners(); }
};
// Built on first use, so a listener can be added from another file's static initialiser whatever
// the initialisation order.
ListenerLists& Listeners() {
  static ListenerLists lists;
  return lists;
}

// The UI layer's image hooks hear each texture as it comes and goes.
void RunImageHooks(const EngineArray& hooks, UiTexture* texture) {
  for (int32_t i = 0; i < hooks.count; ++i) {
    if (ImageHookFunction hook = ArrayAt<ImageHookFunction>(hooks, i)) hook(texture);
  }
}

// Hooks run first, then the listeners in the order they were added. Each listener is copied under
// the lock and called after it is released, so it may itself add or clear listeners. The size is
// read again at each step: one added during the walk is still called, and clearing the list ends
// the walk.
void NotifyCreated(const EngineString& name, UiTexture* texture) {
  RunImageHooks(GetUiRuntimeHooks().imageCreatedHooks, texture);
  ListenerLists& lists = Listeners();
  for (size_t i = 0;; ++i) {
    UiTextureCreatedListener listener;
    {
      MutexLock hold(lists.lock);
      if (i >= lists.created.size()) break;
      listener = lists.created[i];
    }
    if (listener) listener(name, texture);
  }
}

// Same walk as NotifyCreated, but run from the destructor. Listeners therefore get the name and
// render target id instead of the texture; only the hooks see the pointer, and by then its CPU
// image is gone.
void NotifyDestroyed(UiTexture* texture, const EngineString& name, int32_t renderTargetId) {
  RunImageHooks(GetUiRuntimeHooks().imageReleasedHooks, texture);
  ListenerLists& lists = Listeners();
  for (size_t i = 0;; ++i) {
    UiTextureDestroyedListener listener;
    {
      MutexLock hold(lists.lock);
      if (i >= lists.destroyed.size()) break;
      listener = lists.destroyed[i];
    }
    if (listener) listener(name, renderTargetId);
  }
}

// Four-byte pixels with the first and third bytes exchanged: 10 20 30 40 becomes 30 20 10 40. A
// tail of fewer than four bytes is left out. The two buffers must not overlap, since the first
// byte is written before the source's first byte is read.
void SwapFirstAndThird(uint8_t* destination, const uint8_t* source, uint64_t bytes) {
  for (uint64_t i = 0; i + 4 <= bytes; i += 4) {
    destination[i] = source[i + 2];
    destination[i + 1] = source[i + 1];
    destination[i + 2] = source[i];
    destination[i + 3] = source[i + 3];
  }
}
// Rounds down to whole pixels, so 10 bytes copy 8, the same rule as the other converters.
void CopyFour(uint8_t* destination, const uint8_t* source, uint64_t bytes) {
  std::memcpy(destination, source, static_cast<size_t>(bytes & ~uint64_t{3}));
}
// The byte count is that of the source, and the output is larger: 7 bytes hold 2 whole pixels and
// write 8. The destination needs 4 bytes for each 3 read. The added fourth byte is 255, fully
// opaque.
void WidenThree(uint8_t* destination, const uint8_t* source, uint64_t bytes) {
  const uint64_t pixels = bytes / 3;
  for (uint64_t p = 0; p < pixels; ++p) {
    destination[4 * p] = source[3 * p + 2];
    destination[4 * p + 1] = source[3 * p + 1];
    destination[4 * p + 2] = source[3 * p];
    destination[4 * p + 3] = 255;
  }
}

// Asked for anew at each use rather than kept, because the installed register can change or be
// absent; callers test for null.
platform::TextureRegister* EngineTextures() { return platform::GetTextureRegister(); }

}  // namespace

// Null for a format without a converter; PrepareImage then skips the copy and leaves the new image
// as it was created.
UiRowConverter UiRowConverterFor(int32_t sourceFormat) {
  switch (sourceFormat) {
    case UiPixelBgra:
      return &SwapFirstAndThird;
    case UiPixelRgba:
      return &CopyFour;
    case UiPixelRgb:
      return &WidenThree;
    default:
      return nullptr;
  }
}

void AddTextureCreatedListener(const UiTextureCreatedListener& listener) {
  MutexLock hold(Listeners().lock);
  Listeners().created.push_back(listener);
}
void AddTextureDestroyedListener(const UiTextureDestroyedListener& listener) {
  MutexLock hold(Listeners().lock);
  Listeners().destroyed.push_back(listener);
}
int32_t TextureCreatedListenerCount() {
  MutexLock hold(Listeners().lock);
  return static_cast<int32_t>(Listeners().created.size());
}
int32_t TextureDestroyedListenerCount() {
  MutexLock hold(Listeners().lock);
  return static_cast<int32_t>(Listeners().destroyed.size());
}
// The lists are swapped out under the lock and destroyed after it is released, so whatever a
// listener's own destruction runs does not find the lock held.
void ClearTextureListeners() {
  ListenerLists& lists = Listeners();
  std::vector<UiTextureCreatedListener> created;
  std::vector<UiTextureDestroyedListener> destroyed;
  {
    MutexLock hold(lists.lock);
    created.swap(lists.created);
    destroyed.swap(lists.destroyed);
  }
}

// ---------------------------------------------------------------------------
// Textures

UiTexture::UiTexture(UiTextureManager* manager, const int32_t size[2], uint8_t formatCode, uint8_t usageBits,
                     UiImage* sourceImage)
    : UiTextureBase(manager != nullptr ? manager->Shared() : nullptr, size, formatCode, usageBits, sourceImage),
      host(manager != nullptr ? manager->Host() : nullptr) {
  // A null size is accepted and leaves width and height at their defaults.
  if (size != nullptr) {
    width = size[0];
    height = size[1];
  }
}

UiTexture::~UiTexture() {
  // Out of the queue first, so the queue never holds a destroyed texture.
  if (host != nullptr && queued != 0) host->CancelUpload(this);
  platform::DestroyImage(image);
  image = nullptr;
  NotifyDestroyed(this, name, renderTargetId);
  // Only a texture of the register installed now is touched: one of a
  // register gone since was freed with it.
  platform::TextureRegister* textures = EngineTextures();
  if (texture != nullptr && textures != nullptr && textures->Holds(texture)) {
    // Makes the texture eligible for UiTextureMatch again, so a later image can refill it. This
    // comes before the release, after which the texture may no longer exist.
    texture->inUse = 0;
    textures->ReleaseTexture(texture);
  }
  texture = nullptr;
}

// Marks the texture as taken, which keeps Matches from offering it to a second image. No reference
// is added here; Upload adds one itself when it takes over an existing texture.
void UiTexture::TakeTexture(platform::Texture* engineTexture) {
  texture = engineTexture;
  if (texture == nullptr) return;
  texture->inUse = 1;
}

// Accepts only a texture not in use, with the image's exact size and format and a name that starts
// with the prefix. The prefix keeps other engine textures of the same shape from being
// overwritten.
bool UiTextureMatch::Matches(const platform::Texture& candidate) const {
  if (image == nullptr || candidate.inUse != 0) return false;
  if (candidate.Width() != image->width || candidate.Height() != image->height) return false;
  if (candidate.Format() != platform::TextureFormatOfImage(image->format)) return false;
  const std::string_view wanted = prefix.View();
  const char* candidateName = candidate.Name();
  return std::strlen(candidateName) >= wanted.size() && std::strncmp(candidateName, wanted.data(), wanted.size()) == 0;
}

// The texture must not be null; both calls in Upload test it first. A texture flagged for context
// upload goes through the given context, any other is uploaded without it.
bool UiTexture::UploadInto(platform::CommandContext* context) {
  if ((texture->flags & platform::TextureFlagContextUpload) != 0) {
    return platform::UploadImageWithContext(texture, context, image);
  }
  return platform::UploadImage(texture, image);
}

// The result is true on every path: a failed upload is logged, not returned. Kept images and
// one-time images take separate branches.
bool UiTexture::Upload(platform::CommandContext* context) {
  uploaded = 1;
  platform::TextureRegister* textures = EngineTextures();
  // A kept image stays in memory after its upload because later partial updates write into it. Its
  // texture is made on the first call and then reused.
  if (keepImage != 0) {
    if (texture == nullptr && textures != nullptr) {
      TakeTexture(textures->CreateTexture(name.CStr(), ImageTextureUsage, 1, nullptr));
    }
    if (pendingUpload != 0) {
      if (texture == nullptr || !UploadInto(context)) {
        LogUploadFailed(g_keptUploadFailed, name.CStr(), image != nullptr ? static_cast<uint32_t>(image->width) : 0u,
                        image != nullptr ? static_cast<uint32_t>(image->height) : 0u);
      }
      // Cleared after a failure too, so the next attempt comes with the next UpdateRects.
      pendingUpload = 0;
    }
    return true;
  }
  // Nothing waits: the image was already uploaded and dropped, or there never was one. This makes
  // a repeated call harmless.
  if (image == nullptr) return true;
  if (texture == nullptr && textures != nullptr) {
    // A free texture of the image's size and format is filled again
    // rather than a new one made; the texture then goes by its name.
    const UiTextureMatch match(ImageNamePrefix, image);
    if (platform::Texture* free = textures->FindMatchingTexture(match)) {
      name = EngineString(free->Name());
      // Counts this object as a user of the found texture; the destructor's release gives it back.
      ++free->references;
      TakeTexture(free);
    } else {
      TakeTexture(textures->CreateTexture(name.CStr(), ImageTextureUsage, 1, nullptr));
    }
  }
  if (texture == nullptr || !UploadInto(context)) {
    LogUploadFailed(g_imageUploadFailed, name.CStr(), static_cast<uint32_t>(image->width),
                    static_cast<uint32_t>(image->height));
  }
  // The CPU copy goes whether or not the upload worked, so a one-time image is tried once.
  platform::DestroyImage(image);
  image = nullptr;
  version = platform::NextContentVersion();
  return true;
}

// Tries the cases in order: video prefix, frame prefix, shared prefix, then any other register
// name. It returns true in each of them, so a missing name shows only in the log and in the 1 x 1
// size.
bool UiTexture::ResolveName(const char* requested) {
  char buffer[NameCapacity];
  // A null name becomes the empty string, and one too long for the buffer is cut to fit with its
  // terminator.
  std::snprintf(buffer, sizeof(buffer), "%s", requested != nullptr ? requested : "");
  for (char* c = buffer; *c != '\0'; ++c) {
    // One spelling of the path for the lookup and for the name that listeners receive.
    if (*c == '\\') *c = '/';
  }
  name = EngineString(buffer);
  format = 1;
  auto setSize = [this](int32_t w, int32_t h) {
    width = runtimeWidth = w;
    height = runtimeHeight = h;
  };
  // Video and frame names get only a flag and a nominal 1 x 1 size. They return before the
  // register is asked, so no texture is attached.
  if (std::strncmp(buffer, VideoPrefix, 6) == 0) {
    flags |= VideoImage;
    setSize(1, 1);
    return true;
  }
  if (std::strncmp(buffer, FramePrefix, 9) == 0) {
    flags |= FrameImage;
    setSize(1, 1);
    return true;
  }
  // A missing name draws as a transparent 1 x 1 image of the texture's
  // own (what the fallback texture holds).
  auto placeholder = [this, &setSize]() {
    setSize(1, 1);
    image = platform::CreateImage(platform::ImageFormatRgba, 1, 1, 1);
    version = platform::NextContentVersion();
    return true;
  };
  platform::TextureRegister* textures = EngineTextures();
  platform::Texture* found = textures != nullptr ? textures->FindTexture(buffer) : nullptr;
  if (std::strncmp(buffer, SharedPrefix, 10) == 0) {
    if (found != nullptr) {
      // The texture belongs to the register; this reference keeps it for as long as this object
      // lives.
      ++found->references;
      texture = found;
      setSize(found->Width(), found->Height());
      return true;
    }
    // Shared with the engine: made under its name, so what else draws or
    // fills it finds the same texture; transparent until then.
    setSize(1, 1);
    platform::Texture* made =
        textures != nullptr ? textures->CreateTexture(buffer, SharedTextureUsage, 1, nullptr) : nullptr;
    // Without a register, or when creation fails, the texture stays null and the size 1 x 1.
    if (made != nullptr) {
      const uint8_t clear[4] = {0, 0, 0, 0};
      made->SetStorage(1, 1, 1, 1, clear);
      texture = made;
    }
    return true;
  }
  // Any other name is a texture of the engine's register.
  if (found == nullptr) {
    g_textureMissing.Log(buffer);
    return placeholder();
  }
  ++found->references;
  g_textureFound.Log(buffer);
  texture = found;
  setSize(found->Width(), found->Height());
  return true;
}

// Called by CreateTexture under the manager's lock. It prepares only CPU data, and Upload gets the
// engine texture later on the drawing thread.
void UiTexture::PrepareImage() {
  UiImage* src = source.Get();
  if (src == nullptr) return;
  // Video has no pixels to copy: the object takes the source's size and flag and is neither named
  // nor queued.
  if (src->Format() == UiPixelVideo) {
    flags |= VideoImage;
    width = runtimeWidth = src->Width();
    height = runtimeHeight = src->Height();
    texture = nullptr;
    return;
  }
  width = runtimeWidth = src->Width();
  height = runtimeHeight = src->Height();
  format = src->Format();
  // The same usage bits that CreateTexture tests when there is no source. They select a
  // single-channel image that stays in memory, and the source's pixels are not copied into it.
  keepImage = (usage & 0x30) != 0 ? 1 : 0;
  char generated[32];
  std::snprintf(generated, sizeof(generated), ImageNameFormat, g_imageCounter.fetch_add(1) + 1);
  name = EngineString(generated);
  image = platform::CreateImage(keepImage ? platform::ImageFormatSingle : platform::ImageFormatRgba, width, height, 1);
  if (image != nullptr && !keepImage) {
    UiImagePlane plane;
    plane.width = width;
    plane.height = height;
    // Widened before multiplying so large images do not overflow 32 bits. For 100 x 50 the row
    // pitch is 400 and the size 20000 bytes.
    plane.rowPitch = static_cast<uint64_t>(width) * 4;
    plane.size = plane.rowPitch * static_cast<uint64_t>(height);
    // The plane points straight into the image, so the converter writes the final pixels without a
    // buffer in between.
    plane.pixels = image->pixels;
    plane.format = src->Format() == UiPixelBgra ? 2 : 1;
    if (UiRowConverter convert = UiRowConverterFor(src->Format())) src->CopyTo(plane, convert);
  }
  version = platform::NextContentVersion();
  // Cleared before queueing: once queued, a flush on the drawing thread may run Upload, which sets
  // it to 1.
  uploaded = 0;
  if (host != nullptr) host->QueueUpload(this);
}

// Copies rectangles into the kept image and queues one upload of the whole image. Several calls
// before a flush cost one upload, since a texture is queued only once. Offsets count one byte per
// pixel, and right and bottom are exclusive.
bool UiTexture::UpdateRects(const UiTextureUpdate* updates, uint32_t count) {
  if (image != nullptr && updates != nullptr) {
    for (uint32_t u = 0; u < count; ++u) {
      const UiTextureUpdate& r = updates[u];
      // Clipped to the image: a rectangle past its edges writes only inside.
      const int32_t left = std::max(r.left, 0), top = std::max(r.top, 0);
      const int32_t right = std::min(r.right, image->width), bottom = std::min(r.bottom, image->height);
      // A rectangle without pixels, or with nothing left after clipping, is skipped and the rest
      // still apply.
      if (r.pixels == nullptr || right <= left || bottom <= top) continue;
      for (int32_t y = top; y < bottom; ++y) {
        // The source starts at the unclipped corner, so the clipped part is stepped over. With
        // left -2, top 1, right 5, row pitch 8 and an image 4 wide, row 1 reads 4 bytes from
        // offset 2 and row 2 from offset 10.
        const uint8_t* from = r.pixels + static_cast<uint64_t>(y - r.top) * r.rowPitch + (left - r.left);
        std::memcpy(image->pixels + static_cast<size_t>(y) * image->rowPitch + left, from,
                    static_cast<size_t>(right - left));
      }
    }
  }
  version = platform::NextContentVersion();
  // Set before queueing, because Upload sends a kept image only when this flag is set.
  pendingUpload = 1;
  uploaded = 0;
  if (host != nullptr) host->QueueUpload(this);
  return true;
}

// An id of -1 means no render target, and the object's own texture is used. Otherwise the target
// is looked up at each call and not held.
platform::Texture* UiTexture::GetDeviceTexture() const {
  if (renderTargetId == -1) return texture;
  return GetFrameRenderTarget(renderTargetId);
}

// ---------------------------------------------------------------------------
// Manager

UiTextureManager::UiTextureManager(UiRenderHost* host) : host_(host) { lock_.Init(); }

UiTextureManager::~UiTextureManager() { lock_.Destroy(); }

UiTextureBase* UiTextureManager::CreateTexture(uint8_t formatCode, const int32_t size[2], uint8_t usageBits,
                                               UiImage* sourceImage) {
  // Held to the end, so the created hooks and listeners called below run with the manager's lock
  // taken.
  MutexLock hold(lock_);
  UiTexture* texture = NewUiObject<UiTexture>(this, size, formatCode, usageBits, sourceImage);
  if (texture == nullptr) return nullptr;
  if (sourceImage != nullptr) {
    texture->PrepareImage();
    NotifyCreated(texture->name, texture);
  } else if ((usageBits & 0x30) != 0 && size != nullptr && size[0] > 0 && size[1] > 0) {
    // An updatable texture without a source keeps an empty CPU image that
    // the runtime's partial updates write into.
    texture->keepImage = 1;
    texture->format = UiPixelAlpha;
    // Nothing is queued yet; the first UpdateRects does that.
    texture->image = platform::CreateImage(platform::ImageFormatSingle, size[0], size[1], 1);
    texture->version = platform::NextContentVersion();
    char generated[32];
    std::snprintf(generated, sizeof(generated), UiTexture::ImageNameFormat, g_imageCounter.fetch_add(1) + 1);
    texture->name = EngineString(generated);
  }
  return texture;
}

UiTextureBase* UiTextureManager::CreateTextureByName(const char* textureName) {
  const int32_t none[2] = {0, 0};
  UiTexture* texture = NewUiObject<UiTexture>(this, none, 0, 0, nullptr);
  if (texture == nullptr) return nullptr;
  // Resolved before the notice, so listeners hear the normalised name and find the size already
  // set.
  texture->ResolveName(textureName);
  NotifyCreated(texture->name, texture);
  return texture;
}

UiObject* UiTextureManager::CreateSurfaceForTexture(UiTextureBase* texture) {
  if (texture == nullptr) return nullptr;
  const int32_t size[2] = {texture->runtimeWidth, texture->runtimeHeight};
  return CreateSurface(size);
}

UiObject* UiTextureManager::CreateSurface(const int32_t size[2]) {
  if (size == nullptr) return nullptr;
  return NewUiObject<UiSurface>(this, platform::GetRenderDevice(), size[0], size[1]);
}

UiObject* UiTextureManager::CreateUpdateObject(uint32_t /*hint*/) { return NewUiObject<UiImageUpdate>(); }

// An owner id of 0 means none is set, and every thread then counts as the owner.
bool UiTextureManager::IsOwnerThread() const { return ownerThread_ == 0 || ownerThread_ == Thread::GetCurrentId(); }

}  // namespace engine
