#include "render/frame/screen_texture_list.h"

namespace engine {
namespace {

constexpr uint32_t EntryWord = ElementWordOf<ScreenTextureEntry>();

}  // namespace

ScreenTextureList::ScreenTextureList() { entries_.Reserve(8, EntryWord); }

ScreenTextureList::~ScreenTextureList() { entries_.Free(); }

const ScreenTextureEntry* ScreenTextureList::At(int32_t index) const {
  return index >= 0 && index < entries_.count ? &ArrayAt<ScreenTextureEntry>(entries_, index) : nullptr;
}

bool ScreenTextureList::Add(ScreenSurfaceObject* object) {
  if (object == nullptr) return false;
  MutexLock lock(lock_);
  for (int32_t i = 0; i < entries_.count; ++i) {
    if (ArrayAt<ScreenTextureEntry>(entries_, i).object == object) return true;
  }
  if (!object->hasRenderData || object->sceneObject == 0) return false;
  const ScreenTextureEntry entry{object, 0, 0};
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
    if (!known) shown_.push_back(ScreenShown{key, (entry.views & 2u) != 0 ? 1 : 0});
  }
}

void ScreenTextureList::Restore() {
  MutexLock lock(lock_);
  for (int32_t i = 0; i < entries_.count; ++i) {
    ScreenTextureEntry& entry = ArrayAt<ScreenTextureEntry>(entries_, i);
    entry.visible = 0;
    entry.views = 0;
  }
}

bool ScreenTextureList::TakePicture(int32_t view) {
  MutexLock lock(lock_);
  if (view < 0 || view >= 2 || wantView_[view] == 0) return false;
  wantView_[view] = 0;
  taken_[view] = 1;
  return true;
}

std::vector<ScreenShown> ScreenTextureList::Shown() const {
  MutexLock lock(lock_);
  return shown_;
}

bool ScreenTextureList::PictureTaken(int32_t view) const {
  MutexLock lock(lock_);
  return view >= 0 && view < 2 && taken_[view] != 0;
}

}  // namespace engine
