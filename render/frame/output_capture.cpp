/*
 * Moves rendered pixels from device textures to callbacks along two paths, and runs script
 * screenshots over the first. A capture callback is stored as pending, goes live at ArmCapture,
 * and is then handed an image that CaptureTexture builds, fills and destroys around the call. The
 * stream keeps its textures and reduced size between frames; FollowStreamSize decides whether they
 * are started, kept or partly remade before pixels go out. A screenshot is a pending callback
 * whose completion saves the image, empties the pending slot and records the result under a mutex.
 */
#include "render/frame/output_capture.h"

#include "render/frame/capture_files.h"

#include <cstring>
#include <limits>
#include <new>

#include "engine/memory.h"
#include "engine/script/script_environment.h"
#include "engine/sync.h"
#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "platform/scriptvm/script_vm.h"
#include "render/frame/renderer.h"
#include "render/scene/scene_module.h"
#include "render/scene/scene_settings.h"
#include "script/binding/signature.h"
#include "script/binding/thunk.h"

namespace engine {

namespace {

// Texture usages of the device layer.
constexpr uint32_t CopyUsage = 0x10;
constexpr uint32_t ScaledUsage = 0xB0;
constexpr uint32_t StagingUsage = 0x10210;
// The scaled capture's format.
constexpr int32_t ScaledCaptureFormat = 38;
// The blit pipeline and its fixed state.
constexpr uint32_t BlitPipeline = 11;
constexpr uint32_t BlitSamplerMode = 258;
constexpr uint64_t BlitPackedState = 0x400400001ull;
constexpr uint32_t BlitStencil = 255;
constexpr uint32_t BlitTargetFlags = 12;

// SetSize is the fallback when SetStorage reports false. A non-null result says that the texture
// exists, not that it can be mapped, so the read-backs still test Map for null.
platform::Texture* NewTexture(const char* name, uint32_t usage, int32_t width, int32_t height, int32_t format) {
  platform::Texture* texture = platform::GetTextureRegister()->CreateTexture(name, usage, 1, nullptr);
  if (texture == nullptr) return nullptr;
  if (!texture->SetStorage(format, width, height, 1)) texture->SetSize(width, height, 1, format);
  return texture;
}

// Takes the pointer by reference and clears it, so a repeated release does nothing and the owner
// can test the member for null to decide on a remake.
void DestroyTexture(platform::Texture*& texture) {
  if (texture == nullptr) return;
  platform::GetTextureRegister()->DestroyTexture(texture);
  texture = nullptr;
}

// The extent is the source's and nothing is scaled, so callers pass a destination of the same
// size.
void CopyWhole(platform::CommandContext* context, platform::Texture* source, platform::Texture* destination) {
  platform::CopyRecord copy;
  copy.source = source;
  copy.destination = destination;
  copy.width = source->Width();
  copy.height = source->Height();
  context->CopyTexture(&copy);
}

// Guards g_completed, so a reader never gets the width of one capture with the height of another.
Mutex g_completedMutex;
CompletedCapture g_completed;

}  // namespace

namespace {

// The pitch and byte count of a desc; false for one no image can have.
bool ImageSize(const ImageDesc& desc, uint64_t* pitch, uint64_t* bytes) {
  const int32_t bytesPerPixel = platform::BytesPerPixel(desc.format);
  if (desc.width <= 0 || desc.height <= 0 || bytesPerPixel <= 0) return false;
  *pitch = static_cast<uint64_t>(desc.width) * static_cast<uint64_t>(bytesPerPixel);
  *bytes = *pitch * static_cast<uint64_t>(desc.height);
  // The pitch test has to come first: once the pitch fits 31 bits, the product with a 31-bit
  // height cannot have wrapped, so the byte count can be compared. A 1920 x 1080 desc at 4 bytes
  // gives a pitch of 7680 and 8294400 bytes; the upper limit is 16 GiB.
  return *pitch <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) && *bytes <= (uint64_t{1} << 34);
}

// Owns the pixels only on success. On null they stay with the caller, which is why
// CreateImageFromDesc frees its buffer and AdoptImagePixels leaves its argument alone. The
// narrowing of the pitch relies on ImageSize having accepted the desc.
CapturedImage* NewImage(const ImageDesc& desc, uint64_t pitch, uint64_t bytes, uint8_t* pixels) {
  auto* image = new (std::nothrow) CapturedImage();
  if (image == nullptr) return nullptr;
  image->pixels = pixels;
  image->desc = desc;
  image->rowPitch = static_cast<int32_t>(pitch);
  image->bytes = static_cast<size_t>(bytes);
  return image;
}

}  // namespace

CapturedImage* CreateImageFromDesc(const ImageDesc& desc) {
  uint64_t pitch = 0, bytes = 0;
  if (!ImageSize(desc, &pitch, &bytes)) return nullptr;
  auto* pixels = static_cast<uint8_t*>(EngineAlloc(static_cast<size_t>(bytes), 16));
  if (pixels == nullptr) return nullptr;
  // Zeroed because CaptureTexture delivers the image even when the texture gives no pixels;
  // without this the callback would read leftover heap bytes.
  std::memset(pixels, 0, static_cast<size_t>(bytes));
  CapturedImage* image = NewImage(desc, pitch, bytes, pixels);
  if (image == nullptr) EngineFree(pixels);
  return image;
}

// The buffer's length cannot be checked here, and DestroyImage will pass the pointer to
// EngineFree, so both its size and its allocator are the caller's duty.
CapturedImage* AdoptImagePixels(const ImageDesc& desc, uint8_t* pixels) {
  uint64_t pitch = 0, bytes = 0;
  if (pixels == nullptr || !ImageSize(desc, &pitch, &bytes)) return nullptr;
  return NewImage(desc, pitch, bytes, pixels);
}

// The two parts come from different allocators: the pixels from EngineAlloc, the record from new.
void DestroyImage(CapturedImage* image) {
  if (image == nullptr) return;
  EngineFree(image->pixels);
  delete image;
}

void FillAlpha(CapturedImage* image, uint8_t alpha) {
  if (image == nullptr || platform::BytesPerPixel(image->desc.format) != 4) return;
  // Alpha is the last byte of each pixel, so two pixels (8 bytes) are touched at offsets 3 and 7.
  for (size_t i = 3; i < image->bytes; i += 4) image->pixels[i] = alpha;
}

// ---------------------------------------------------------------------------
// Capture

void Renderer::SetCaptureCallback(CaptureCallback callback, bool atFrameEnd, bool formatTwo) {
  pendingCapture_ = std::move(callback);
  // Emptying the slot leaves the capture flags as they were; they change only along with a real
  // callback.
  if (!pendingCapture_) return;
  // At most one of the two bits is set afterwards, and formatTwo wins: with both arguments true
  // only bit 4 (value 16) is set, not bit 3 (value 8).
  captureFlags &= ~((1u << 3) | (1u << 4));
  if (formatTwo) {
    captureFlags |= 1u << 4;
  } else if (atFrameEnd) {
    captureFlags |= 1u << 3;
  }
}

// Copies rather than moves, so the pending callback is armed again at each call until it is
// replaced or emptied. Arming an empty slot is what ends capturing.
void Renderer::ArmCapture() { captureCallback_ = pendingCapture_; }

void Renderer::CaptureTexture(Texture* texture) {
  if (!captureCallback_ || texture == nullptr || captureFromDrawingDevice) return;
  ImageDesc desc;
  desc.width = texture->Width();
  desc.height = texture->Height();
  desc.format = texture->Format();
  CapturedImage* image = CreateImageFromDesc(desc);
  if (image == nullptr) return;
  // The read-back: the texture's pixels where it has storage.
  int32_t pitch = 0;
  // If Map returns null the copy is skipped and the zeroed image is still delivered, with alpha
  // 255 for a four-byte format.
  if (const uint8_t* source = static_cast<const uint8_t*>(texture->Map(0, &pitch))) {
    // Copied row by row because the mapped pitch may include padding: 100 pixels of 4 bytes pack
    // to 400 in the image, while the device may step 512 bytes per row.
    for (int32_t y = 0; y < desc.height; ++y)
      std::memcpy(image->pixels + static_cast<size_t>(y) * image->rowPitch, source + static_cast<size_t>(y) * pitch,
                  static_cast<size_t>(image->rowPitch));
    texture->Unmap();
  }
  FillAlpha(image, 255);
  // The image lives only for this call, so a callback that needs the pixels later must copy them.
  DeliverCapture(image);
  DestroyImage(image);
}

void Renderer::CaptureScaled(Texture* source) {
  if (source == nullptr) return;
  if (captureFromDrawingDevice) {
    // Only the pointer is kept; no copy is made and no ownership is taken, so the source has to
    // stay alive while it is remembered.
    scaledCaptureSource_ = source;
    return;
  }
  // Remade at the source's size: a texture of another shape, even of as
  // many pixels, would take only the overlap of the copy.
  if (scaledCapture_ != nullptr &&
      (scaledCapture_->Width() != source->Width() || scaledCapture_->Height() != source->Height())) {
    DestroyTexture(scaledCapture_);
  }
  // Reached on first use, after a change of size and after an earlier failed creation, which is
  // thus tried again.
  if (scaledCapture_ == nullptr) {
    scaledCapture_ = NewTexture("scaled capture", ScaledUsage, source->Width(), source->Height(), ScaledCaptureFormat);
    if (scaledCapture_ == nullptr) return;
  }
  CopyWhole(context_, source, scaledCapture_);
  CaptureTexture(scaledCapture_);
}

void Renderer::ReleaseScaledCapture() {
  DestroyTexture(scaledCapture_);
  // The source was only borrowed, so it is forgotten and not destroyed.
  scaledCaptureSource_ = nullptr;
}

void Renderer::DeliverCapture(CapturedImage* image) {
  if (!captureCallback_ || image == nullptr) return;
  // A copy runs, so a callable that ends the capture may empty the slot.
  const CaptureCallback callback = captureCallback_;
  callback(image);
}

// ---------------------------------------------------------------------------
// Stream

void Renderer::SetStreamCallbacks(StreamCallback stream, StreamScaleCallback scale) {
  streamCallback_ = std::move(stream);
  streamScaleCallback_ = std::move(scale);
}

void Renderer::ReleaseStreamTextures() {
  DestroyTexture(streamStaging_);
  DestroyTexture(streamCopy_);
  DestroyTexture(streamScaled_);
  // A zero reduced width marks the stream as not started, so the next FollowStreamSize asks for
  // the factor again and returns Started.
  streamReducedWidth_ = streamReducedHeight_ = 0;
}

// Tells the caller which textures to remake. For example, a first frame of 1920 x 1080 with factor
// 2 returns Started and fixes the reduced size at 960 x 540; a later frame of 1280 x 720 returns
// Resized and still goes out as 960 x 540.
Renderer::StreamChange Renderer::FollowStreamSize(int32_t width, int32_t height) {
  // 2. Kept per renderer: a second renderer starts from its own size.
  if (streamWidth_ == 0 && streamHeight_ == 0) {
    streamWidth_ = width;
    streamHeight_ = height;
  }
  if (streamReducedWidth_ > 0) {
    // 3. A new size keeps the reduced size; every later frame reduces.
    if (width == streamWidth_ && height == streamHeight_) return StreamChange::None;
    streamWidth_ = width;
    streamHeight_ = height;
    // Zero is never a factor the callback can set, and it differs from 1. A stream begun at factor
    // 1 therefore leaves the straight copy in StreamOutput after a resize and goes through the
    // scaling blit, as its staging texture still has the old size.
    streamFactor_ = 0;
    return StreamChange::Resized;
  }
  // 4. A factor below 1 counts as 1: it would leave no reduced size.
  streamFactor_ = streamScaleCallback_();
  if (streamFactor_ < 1) streamFactor_ = 1;
  // Integer division, held to at least one pixel: 1080 / 2 gives 540, while 3 / 4 would give 0 and
  // becomes 1.
  streamReducedWidth_ = width / streamFactor_ > 0 ? width / streamFactor_ : 1;
  streamReducedHeight_ = height / streamFactor_ > 0 ? height / streamFactor_ : 1;
  return StreamChange::Started;
}

void Renderer::DeliverStreamPicture(const uint8_t* pixels, int32_t rowPitch, int32_t width, int32_t height) {
  // Pixels are taken as four bytes each; a pitch shorter than one such row would make the loop
  // read past the rows.
  if (!StreamArmed() || pixels == nullptr || width < 1 || height < 1 || rowPitch < width * 4) return;
  // The result is ignored because this path owns no textures; only the reduced size is needed.
  FollowStreamSize(width, height);
  const int32_t w = streamReducedWidth_;
  const int32_t h = streamReducedHeight_;
  streamPixels_.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  // Each reduced pixel takes the picture's pixel at its top-left corner, as
  // the recorder's point-sampled reduce draw does.
  for (int32_t y = 0; y < h; ++y) {
    // Multiplied before dividing, in 64 bits, so the spacing stays even without overflow. A height
    // of 5 reduced to 2 rows reads rows 0 and 2.
    const uint8_t* row = pixels + static_cast<size_t>(static_cast<int64_t>(y) * height / h) * rowPitch;
    uint8_t* out = streamPixels_.data() + static_cast<size_t>(y) * w * 4;
    for (int32_t x = 0; x < w; ++x) {
      std::memcpy(out + static_cast<size_t>(x) * 4, row + static_cast<size_t>(static_cast<int64_t>(x) * width / w) * 4,
                  4);
    }
  }
  // The buffer is a member that the next picture overwrites, so the callback must not keep the
  // pointer.
  streamCallback_(streamPixels_.data(), w * 4, w, h);
}

// Source and target may differ in size, because one full-screen draw covers the target. This is
// where the stream is scaled; CopyWhole cannot do it.
void Renderer::BlitToTarget(Texture* target, Texture* source, int32_t option) {
  context_->BeginScope();
  context_->SetRenderTargets(target, nullptr, BlitTargetFlags);
  platform::PipelineOptions options;
  options.mode = BlitSamplerMode;
  options.option = static_cast<uint8_t>(option);
  options.state = BlitPackedState;
  options.stencil = BlitStencil;
  options.textures[0] = source;
  context_->SetPipeline(BlitPipeline, options);
  context_->DrawFullscreen();
  context_->EndScope();
}

void Renderer::StreamOutput(Texture* backBuffer, bool always) {
  // 1.
  if (!StreamArmed()) {
    ReleaseStreamTextures();
    return;
  }
  if (backBuffer == nullptr || captureFromDrawingDevice) return;
  const int32_t width = backBuffer->Width();
  const int32_t height = backBuffer->Height();
  const int32_t format = backBuffer->Format();
  // A stream the drawing device fed has no textures here: it starts anew.
  if (streamStaging_ == nullptr) streamReducedWidth_ = streamReducedHeight_ = 0;
  const StreamChange change = FollowStreamSize(width, height);
  if (change == StreamChange::Resized) {
    // Only the full-size copy is remade; the reduced textures keep their size.
    DestroyTexture(streamCopy_);
    streamCopy_ = NewTexture("stream copy", CopyUsage, width, height, format);
  } else if (change == StreamChange::Started) {
    streamCopy_ = NewTexture("stream copy", CopyUsage, width, height, format);
    streamScaled_ =
        NewTexture("stream scaled", ScaledUsage, streamReducedWidth_, streamReducedHeight_, format);
    streamStaging_ =
        NewTexture("stream staging", StagingUsage, streamReducedWidth_, streamReducedHeight_, format);
    // All three or none: releasing a partial set also clears the reduced size, so the next frame
    // starts afresh.
    if (streamCopy_ == nullptr || streamScaled_ == nullptr || streamStaging_ == nullptr) {
      ReleaseStreamTextures();
      return;
    }
  }
  if (streamCopy_ == nullptr) return;
  // 5.
  Texture* source = backBuffer;
  // With factor 1 and no forced blit the back buffer has the staging texture's size and is copied
  // into it directly. Every other case needs the copy and the blit.
  if (streamFactor_ != 1 || always) {
    CopyWhole(context_, backBuffer, streamCopy_);
    BlitToTarget(streamScaled_, streamCopy_, always ? 1 : 0);
    source = streamScaled_;
  }
  // 6.
  CopyWhole(context_, source, streamStaging_);
  int32_t pitch = 0;
  const uint8_t* pixels = static_cast<const uint8_t*>(streamStaging_->Map(0, &pitch));
  if (pixels == nullptr) return;
  // The pointer is valid only until Unmap below, and the pitch is the device's, which may be
  // larger than the packed row.
  streamCallback_(pixels, pitch, streamStaging_->Width(), streamStaging_->Height());
  streamStaging_->Unmap();
}

// ---------------------------------------------------------------------------
// Screenshots

void CompleteCapture(Renderer* renderer, const CaptureRequest& request, CapturedImage* image) {
  // Done before the lock is taken, so a slow save does not hold up readers of the last result.
  SaveOrDeliverCapture(request.mode, request.path.View(), image, request.format);
  // This runs inside the live callback and empties only the pending slot; the live one keeps its
  // callable until the next ArmCapture.
  if (renderer != nullptr) renderer->SetCaptureCallback(CaptureCallback(), false, false);
  MutexLock lock(g_completedMutex);
  g_completed.width = image != nullptr ? image->desc.width : 0;
  g_completed.height = image != nullptr ? image->desc.height : 0;
  g_completed.mode = request.mode;
  g_completed.format = request.format;
  // Counts null images too, so a caller that polls can tell a new completion from an older one of
  // the same size.
  ++g_completed.count;
}

CompletedCapture LastCompletedCapture() {
  MutexLock lock(g_completedMutex);
  return g_completed;
}

// True means the request is pending, not that anything was captured. A second request made before
// the first is armed replaces it.
bool RequestScreenshot(Renderer* renderer, int32_t mode, std::string_view path, bool atFrameEnd, int32_t format) {
  if (renderer == nullptr) return false;
  // The request lives on the heap behind the callable: its text is not
  // trivially relocatable.
  // The settings are written on this thread; the completion runs in the
  // frame, so the directory is read here.
  SetCaptureDirectorySetting(ModuleTextSetting.First().View());
  CaptureRequest request;
  request.mode = mode;
  // The text is copied because the completion runs later, when the caller's view may be gone.
  request.path = EngineString(path);
  request.format = format;
  // The request is captured by value but the renderer as a plain pointer, so the renderer must
  // outlive the callable.
  CaptureCallback completion([renderer, request](CapturedImage* image) { CompleteCapture(renderer, request, image); });
  // Format 2 selects the bit 4 flag, and atFrameEnd then has no effect.
  renderer->SetCaptureCallback(std::move(completion), atFrameEnd, format == 2);
  return true;
}

namespace {

bool RequestScreenshotThunk(ScriptVm* vm, ScriptObject*, int32_t argc, ScriptValue* argv, ScriptValue*) {
  // The arguments are read only after this check accepts the call; otherwise argv is left alone.
  if (!BeginFunctionCall(vm, argc, 4, argv)) return true;
  const SceneFrontEnd* frontEnd = GetSceneFrontEnd();
  // Without a scene front end the renderer is null and the request is refused, but the script is
  // not told, as the result is dropped. A null string becomes an empty path.
  RequestScreenshot(frontEnd != nullptr ? frontEnd->renderer : nullptr, argv[0].AsInt(),
                    argv[1].AsString() != nullptr ? argv[1].AsString()->View() : std::string_view(),
                    argv[2].AsBool(), argv[3].AsInt());
  return EndCall(vm);
}

// The output mode: 0 a file, 1 the second output, 2 both.
constexpr uint32_t CaptureModeHash = 0xc2ee8594u;

// The types follow the order in which the thunk reads argv, so the two must change together.
bool CheckSignatureVoidEnumStringBoolInt(ScriptCheckContext* context) {
  return CheckSignatureOf<expect::Void, expect::Enum(CaptureModeHash), expect::String, expect::Bool, expect::Int>(
      context);
}

void BindRequestScreenshot(ScriptClass* globalClass) {
  if (globalClass == nullptr) return;
  ScriptVm::DeclareEnumerationRange(CaptureModeHash, 0, 2);
  ScriptVm::BindMethod(globalClass->Scope(), RequestScreenshotHash, &RequestScreenshotThunk,
                       &CheckSignatureVoidEnumStringBoolInt, nullptr);
}

}  // namespace

bool RegisterScreenshotHandler() {
  // Set even when there is no script environment to register with.
  SetCaptureFormatName(CaptureFormatName.View());
  if (ScriptEnvironment* environment = GetScriptEnvironment()) {
    const ScriptEnvironmentHandler binder(&BindRequestScreenshot);
    environment->RegisterHash(RequestScreenshotHash, &binder);
  }
  return true;
}

void UnregisterScreenshotHandler() {
  if (ScriptEnvironment* environment = GetScriptEnvironment()) environment->Unregister(RequestScreenshotHash);
}

}  // namespace engine
