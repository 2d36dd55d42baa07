/*
 * Keeps the scene objects that show a view's picture and draws those pictures into one half-size
 * texture. Within a frame, MarkVisible records which views an object wants, Apply turns the marked
 * entries into the screens that Shown returns, and Restore clears the marks. Blit and CaptureView
 * both begin with TakePicture, which uses up a wish left by MarkVisible, and they draw nothing
 * when there was none. One mutex guards the entries, wishes and screens in these calls.
 */
#include "render/frame/screen_texture_list.h"

#include <algorithm>

#include "platform/render/render_device.h"
#include "platform/render/texture_register.h"
#include "render/frame/frame_journal.h"

namespace engine {
namespace {

// The array holds its entries untyped, so Reserve, Grow and RemoveAt are each passed this word for
// the entry type.
constexpr uint32_t EntryWord = ElementWordOf<ScreenTextureEntry>();
constexpr uint32_t PictureUsage = 0xB0;
constexpr int32_t PictureFormat = 27;
constexpr uint32_t PlainPipeline = 0;
constexpr uint64_t PlainState = 0x400400001ull;
constexpr uint32_t PlainStencil = 255;
constexpr uint32_t TransformPipeline = 35;
constexpr uint32_t TemporaryUsage = 4;
constexpr uint32_t TemporaryId = 81;
// The part of the list's picture a blit covers {x0, y0, x1, y1}.
constexpr float PictureRect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
// The colour transform of a captured view: three row vectors times their
// common factor (a plain copy, a little darkened, as a screen shows it).
// A table of the program: the recorder keeps only its address.
constexpr float TransformFactor = 0.9f;
constexpr float Transform[12] = {TransformFactor, 0.0f, 0.0f, 0.0f, 0.0f, TransformFactor,
                                 0.0f, 0.0f, 0.0f, 0.0f, TransformFactor, 0.0f};

platform::PipelineOptions Sampling(platform::Texture* source, uint8_t option) {
  platform::PipelineOptions options;  // colour factors 1.0
  options.state = PlainState;
  options.stencil = PlainStencil;
  options.option = option;
  options.textures[0] = source;
  return options;
}

}  // namespace

ScreenTextureList::ScreenTextureList() { entries_.Reserve(8, EntryWord); }

ScreenTextureList::~ScreenTextureList() {
  DestroyTexture();
  entries_.Free();
}

// An output of 1920 x 1080 gives a picture of 960 x 540; an output 1 pixel wide truncates to 0 and
// is refused. The old texture goes first and the new one is stored only once it has storage, so
// after a failure the list has none.
bool ScreenTextureList::CreateTexture(int32_t outputWidth, int32_t outputHeight) {
  DestroyTexture();
  platform::TextureRegister* textures = platform::GetTextureRegister();
  const auto width = static_cast<int32_t>(static_cast<float>(outputWidth) * WidthFactor);
  const auto height = static_cast<int32_t>(static_cast<float>(outputHeight) * HeightFactor);
  if (textures == nullptr || width < 1 || height < 1) return false;
  platform::Texture* texture = textures->CreateTexture("screen picture", PictureUsage, 1, nullptr);
  if (texture == nullptr) return false;
  if (!texture->SetStorage(PictureFormat, width, height, 1)) {
    textures->DestroyTexture(texture);
    return false;
  }
  texture_ = texture;
  return true;
}

void ScreenTextureList::DestroyTexture() {
  if (texture_ == nullptr) return;
  if (platform::TextureRegister* textures = platform::GetTextureRegister()) textures->DestroyTexture(texture_);
  texture_ = nullptr;
}

// The wish is used up before the other checks. With no texture or source the result is still true
// and the picture counts as taken, though nothing was drawn.
bool ScreenTextureList::Blit(platform::CommandContext* context, int32_t view, platform::Texture* source) {
  if (!TakePicture(view)) return false;
  if (texture_ == nullptr || source == nullptr || context == nullptr) return true;
  context->SetRenderTargets(texture_, nullptr);
  context->SetPipeline(PlainPipeline, Sampling(source, 0));
  const float w = static_cast<float>(texture_->Width());
  const float h = static_cast<float>(texture_->Height());
  const float x0 = PictureRect[0] * w, y0 = PictureRect[1] * h, x1 = PictureRect[2] * w, y1 = PictureRect[3] * h;
  // Four vertices of x, y, u, v in strip order: top left, top right, bottom left, bottom right.
  const float quad[16] = {x0, y0, 0.0f, 0.0f, x1, y0, 1.0f, 0.0f, x0, y1, 0.0f, 1.0f, x1, y1, 1.0f, 1.0f};
  context->DrawStrip(quad, 4);
  return true;
}

bool ScreenTextureList::CaptureView(platform::CommandContext* context, RenderTargetPool* pool, int32_t view,
                                    platform::Texture* source) {
  if (!TakePicture(view)) return false;
  if (texture_ == nullptr || source == nullptr || context == nullptr || pool == nullptr) return true;
  if (source->Width() < 1 || source->Height() < 1) return true;
  platform::Texture* temporary = pool->Acquire(TemporaryUsage, TemporaryId, true);
  if (temporary == nullptr) return true;
  // The source's aspect kept in the list's picture, within the temporary.
  const float sw = static_cast<float>(source->Width());
  const float sh = static_cast<float>(source->Height());
  const float aspect = static_cast<float>(texture_->Height()) / static_cast<float>(texture_->Width());
  const float tw = static_cast<float>(temporary->Width());
  const float th = static_cast<float>(temporary->Height());
  const float width = std::min(sw * WidthFactor, tw);
  const float height = std::min(sh * (sw / sh) * aspect * HeightFactor, th);
  const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  context->SetRenderTargets(temporary, nullptr);
  context->BindShaderBuffer(Transform, 0);
  context->SetPipeline(TransformPipeline, Sampling(source, 1));
  context->DrawRect(0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), whole);
  // The transform is bound for the first draw only and removed before the second draw uses the
  // same pipeline.
  context->BindShaderBuffer(nullptr, 0);
  // Only the part of the temporary that was drawn is read back.
  const float used[4] = {0.0f, 0.0f, tw > 0.0f ? width / tw : 0.0f, th > 0.0f ? height / th : 0.0f};
  context->SetRenderTargets(texture_, nullptr);
  context->SetPipeline(TransformPipeline, Sampling(temporary, 2));
  // If 960 of the temporary's 1280 pixels were drawn, u ends at 0.75 and that part is stretched
  // over the whole picture.
  context->DrawRect(0, 0, texture_->Width(), texture_->Height(), used);
  pool->Release(temporary);
  return true;
}

const ScreenTextureEntry* ScreenTextureList::At(int32_t index) const {
  return index >= 0 && index < entries_.count ? &ArrayAt<ScreenTextureEntry>(entries_, index) : nullptr;
}

bool ScreenTextureList::Add(ScreenSurfaceObject* object) {
  if (object == nullptr) return false;
  MutexLock lock(lock_);
  for (int32_t i = 0; i < entries_.count; ++i) {
    // Checked before the render data, so an object already in the list counts as registered even
    // if it has lost its data since.
    if (ArrayAt<ScreenTextureEntry>(entries_, i).object == object) return true;
  }
  if (!object->hasRenderData || object->sceneObject == 0) return false;
  const ScreenTextureEntry entry{object, 0, 0};
  if (entries_.Grow(EntryWord, &entry) == nullptr) return false;
  object->flags |= ScreenTextureObjectBit;
  return true;
}

// The bit is cleared even for an object not in the list. Screens already taken by Apply stay until
// the next Apply; they hold the scene object's key and not this pointer.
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
    // Other bits are dropped, so 6 counts as 2, view 1 alone. Several marks in one frame add up.
    entry.views |= views & 3u;
    if ((views & 1u) != 0) wantView_[0] = 1;
    if ((views & 2u) != 0) wantView_[1] = 1;
    return i;
  }
  return -1;
}

void ScreenTextureList::Apply() {
  MutexLock lock(lock_);
  shown_.clear();
  taken_[0] = taken_[1] = 0;
  for (int32_t i = 0; i < entries_.count && static_cast<int32_t>(shown_.size()) < MaxShown; ++i) {
    const ScreenTextureEntry& entry = ArrayAt<ScreenTextureEntry>(entries_, i);
    if (entry.visible == 0 || entry.views == 0) continue;
    // Applied twice in a frame, a screen is taken once.
    const uint64_t key = entry.object->sceneObject;
    bool known = false;
    for (const ScreenShown& s : shown_) known = known || s.sceneObject == key;
    // An entry that wants both views (3) shows view 1. Of two entries with the same scene object,
    // the earlier one decides the view.
    if (!known) shown_.push_back(ScreenShown{key, (entry.views & 2u) != 0 ? 1 : 0});
  }
}

// Leaves the wishes alone: one that no TakePicture has used up carries over into the next frame.
void ScreenTextureList::Restore() {
  MutexLock lock(lock_);
  for (int32_t i = 0; i < entries_.count; ++i) {
    ScreenTextureEntry& entry = ArrayAt<ScreenTextureEntry>(entries_, i);
    entry.visible = 0;
    entry.views = 0;
  }
}

// A second call for the same view returns false until MarkVisible asks again, so one wish yields
// one picture.
bool ScreenTextureList::TakePicture(int32_t view) {
  MutexLock lock(lock_);
  if (view < 0 || view >= 2 || wantView_[view] == 0) return false;
  wantView_[view] = 0;
  taken_[view] = 1;
  return true;
}

std::vector<ScreenShown> ScreenTextureList::Shown() const {
  MutexLock lock(lock_);
  // Returns a copy made under the lock, which the caller can walk while Apply refills the list.
  return shown_;
}

bool ScreenTextureList::PictureTaken(int32_t view) const {
  MutexLock lock(lock_);
  return view >= 0 && view < 2 && taken_[view] != 0;
}

}  // namespace engine
