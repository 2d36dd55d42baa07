#include "render/frame/screen_texture_list.h"

#include "platform/render/render_device.h"

namespace engine {
namespace {

constexpr uint32_t EntryWord = ElementWordOf<ScreenTextureEntry>();
constexpr uint32_t ListTextureUsage = 0xB0;
constexpr uint64_t BlitState = 0x400400001ull;
constexpr uint32_t CapturePipeline = 35;
constexpr uint32_t TemporaryUsage = 4;
constexpr uint32_t TemporaryId = 81;

}  // namespace

platform::Texture* SetObjectSurfaceTexture(ScreenSurfaceObject* object, platform::Texture* texture) {
  if (object == nullptr || !object->hasRenderData) return nullptr;
  platform::Texture* previous = object->surfaceTexture;
  object->surfaceTexture = texture;
  return previous;
}

ScreenTextureList::ScreenTextureList(platform::RenderDevice* device, int32_t width, int32_t height)
    : device_(device) {
  entries_.Reserve(8, EntryWord);
  if (device_ == nullptr) return;
  platform::Texture* texture = device_->Textures()->CreateTexture("screen texture", ListTextureUsage, 1, nullptr);
  if (texture != nullptr && !texture->SetStorage(1, width, height, 1)) {
    device_->Textures()->DestroyTexture(texture);
    texture = nullptr;
  }
  texture_ = texture;
}

ScreenTextureList::~ScreenTextureList() {
  if (texture_ != nullptr && device_ != nullptr) device_->Textures()->DestroyTexture(texture_);
  entries_.Free();
}

const ScreenTextureEntry* ScreenTextureList::At(int32_t index) const {
  return index >= 0 && index < entries_.count ? &ArrayAt<ScreenTextureEntry>(entries_, index) : nullptr;
}

bool ScreenTextureList::Add(ScreenSurfaceObject* object) {
  if (object == nullptr) return false;
  MutexLock lock(lock_);
  for (int32_t i = 0; i < entries_.count; ++i) {
    if (ArrayAt<ScreenTextureEntry>(entries_, i).object == object) return true;
  }
  if (!object->hasRenderData || object->surfaceTexture == nullptr) return false;
  const ScreenTextureEntry entry{object, nullptr, 0};
  if (entries_.Grow(EntryWord, &entry) == nullptr) return false;
  object->flags |= ScreenTextureObjectBit;
  return true;
}

void ScreenTextureList::Remove(ScreenSurfaceObject* object) {
  if (object == nullptr) return;
  MutexLock lock(lock_);
  object->flags &= ~ScreenTextureObjectBit;
  for (int32_t i = 0; i < entries_.count; ++i) {
    if (ArrayAt<ScreenTextureEntry>(entries_, i).object == object) {
      entries_.RemoveAt(i, 1, EntryWord);
      return;
    }
  }
}

int32_t ScreenTextureList::MarkVisible(ScreenSurfaceObject* object, uint32_t views) {
  MutexLock lock(lock_);
  for (int32_t i = 0; i < entries_.count; ++i) {
    ScreenTextureEntry& entry = ArrayAt<ScreenTextureEntry>(entries_, i);
    if (entry.object != object) continue;
    entry.visible = 1;
    if ((views & 1u) != 0) wantView_[0] = 1;
    if ((views & 2u) != 0) wantView_[1] = 1;
    return i;
  }
  return -1;
}

void ScreenTextureList::Apply() {
  MutexLock lock(lock_);
  if (texture_ == nullptr) return;
  for (int32_t i = 0; i < entries_.count; ++i) {
    ScreenTextureEntry& entry = ArrayAt<ScreenTextureEntry>(entries_, i);
    if (entry.visible == 0) continue;
    platform::Texture* previous = SetObjectSurfaceTexture(entry.object, texture_);
    // Applied twice in a frame, the list's own texture is not taken for the
    // object's.
    if (entry.savedTexture == nullptr) entry.savedTexture = previous;
  }
}

void ScreenTextureList::Restore() {
  MutexLock lock(lock_);
  for (int32_t i = 0; i < entries_.count; ++i) {
    ScreenTextureEntry& entry = ArrayAt<ScreenTextureEntry>(entries_, i);
    if (entry.savedTexture != nullptr) {
      SetObjectSurfaceTexture(entry.object, entry.savedTexture);
      entry.savedTexture = nullptr;
    }
    entry.visible = 0;
  }
}

bool ScreenTextureList::Blit(int32_t view, platform::Texture* source) {
  {
    MutexLock lock(lock_);
    if (texture_ == nullptr || view < 0 || view >= 2 || wantView_[view] == 0) return false;
    wantView_[view] = 0;
  }
  platform::CommandContext* context = device_->Context();
  context->SetRenderTargets(texture_, nullptr);
  platform::PipelineOptions options;
  options.state = BlitState;
  options.textures[0] = source;
  context->SetPipeline(0, options);
  context->DrawFullscreen();
  return true;
}

bool ScreenTextureList::CaptureView(int32_t view, platform::Texture* source) {
  {
    MutexLock lock(lock_);
    if (texture_ == nullptr || view < 0 || view >= 2 || wantView_[view] == 0) return false;
    wantView_[view] = 0;
  }
  if (source == nullptr || source->Width() <= 0 || source->Height() <= 0) return false;
  platform::RenderTargetPool* pool = device_->Pool();
  platform::Texture* temporary = pool->Acquire(TemporaryUsage, TemporaryId, true);
  if (temporary == nullptr) return false;
  platform::CommandContext* context = device_->Context();
  // The picture keeps the source's aspect in the list texture's shape:
  // height = width x (list height / list width), each scaled by its factor,
  // both within the temporary.
  const float sourceWidth = static_cast<float>(source->Width());
  const float listAspect = static_cast<float>(texture_->Height()) / static_cast<float>(texture_->Width());
  float width = sourceWidth * widthFactor;
  float height = sourceWidth * listAspect * heightFactor;
  const float limitWidth = static_cast<float>(temporary->Width());
  const float limitHeight = static_cast<float>(temporary->Height());
  if (!(width <= limitWidth)) width = limitWidth;
  if (!(height <= limitHeight)) height = limitHeight;
  if (width < 1.0f) width = 1.0f;
  if (height < 1.0f) height = 1.0f;

  platform::PipelineOptions first;
  first.option = 1;
  first.state = BlitState;
  first.textures[0] = source;
  for (int32_t i = 0; i < 3; ++i) first.colourFactors[i] = colourRows[i][i] * colourScale;
  context->SetRenderTargets(temporary, nullptr);
  context->SetPipeline(CapturePipeline, first);
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  context->DrawRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), whole);

  platform::PipelineOptions second;
  second.option = 2;
  second.state = BlitState;
  second.textures[0] = temporary;
  context->SetRenderTargets(texture_, nullptr);
  context->SetPipeline(CapturePipeline, second);
  const float used[4] = {0.0f, 0.0f, width / limitWidth, height / limitHeight};
  context->DrawRect(0, 0, texture_->Width(), texture_->Height(), used);
  pool->Release(temporary);
  return true;
}

}  // namespace engine
