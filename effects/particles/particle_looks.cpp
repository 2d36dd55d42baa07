/*
 * Works out which image and grid of frames an emitter's particles are drawn with, and keeps the
 * results in one shared store under a single lock. LookOf resolves the sheet named in the settings
 * and joins its layout to the image registered under the sheet's texture name. Looks are stored by
 * settings and slots are bound to settings, so finding a look takes two steps, from slot to
 * settings to look. Images have to be registered before a look is built, since a later
 * registration does not change it.
 */
#include "effects/particles/particle_looks.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "effects/particles/emitter_settings.h"
#include "effects/runtime/particle_module.h"
#include "engine/sync.h"

namespace engine {

namespace {

// Settings pointers serve only as keys here; they are neither owned nor dereferenced. Entries stay
// until they are overwritten or cleared.
struct Looks {
  Mutex lock;
  std::unordered_map<std::string, std::shared_ptr<const MeshTexture>> images;
  std::unordered_map<const EmitterSettings*, ParticleLook> bySettings;
  std::unordered_map<uint32_t, const EmitterSettings*> bySlot;
};

Looks& GetLooks() {
  static Looks looks;
  return looks;
}

// A sheet's rows from its layout's 1 / rows, bounded like its columns.
int32_t RowsOf(float inverseRows) {
  // Written as a negated comparison so that NaN is caught together with zero and negatives.
  // Rounding matters for inexact inputs: 0.333 gives 3.003 and so 3 rows.
  if (!(inverseRows > 0.0f) || !std::isfinite(inverseRows)) return 1;
  return std::clamp(static_cast<int32_t>(std::lround(1.0f / inverseRows)), 1, 256);
}

}  // namespace

// Gives left, top, right and bottom as fractions of the sheet. With 4 columns, 2 rows and 8
// frames, frame 5.7 is cell 5, column 1 of row 1: 0.25, 0.5, 0.5, 1. Frames past the end hold the
// last cell.
void ParticleLook::FrameRectangle(float frame, float out[4]) const {
  const int32_t c = std::max(columns, 1);
  const int32_t r = std::max(rows, 1);
  const int32_t last = std::clamp(frames, 1, c * r) - 1;
  const int32_t index = std::isfinite(frame) ? std::clamp(static_cast<int32_t>(std::floor(frame)), 0, last) : 0;
  const int32_t column = index % c;
  const int32_t row = index / c;
  out[0] = static_cast<float>(column) / static_cast<float>(c);
  out[1] = static_cast<float>(row) / static_cast<float>(r);
  out[2] = static_cast<float>(column + 1) / static_cast<float>(c);
  out[3] = static_cast<float>(row + 1) / static_cast<float>(r);
}

void RegisterEffectImage(std::string_view name, std::shared_ptr<const MeshTexture> image) {
  Looks& looks = GetLooks();
  MutexLock hold(looks.lock);
  if (image == nullptr) {
    looks.images.erase(std::string(name));
  } else {
    looks.images[std::string(name)] = std::move(image);
  }
}

void ClearEffectImages() {
  Looks& looks = GetLooks();
  MutexLock hold(looks.lock);
  looks.images.clear();
}

// The returned pointer shares ownership, so the image outlives a later ClearEffectImages for as
// long as the caller holds it.
std::shared_ptr<const MeshTexture> FindEffectImage(std::string_view name) {
  Looks& looks = GetLooks();
  MutexLock hold(looks.lock);
  auto found = looks.images.find(std::string(name));
  return found != looks.images.end() ? found->second : nullptr;
}

namespace {

// The sheet's image and grid of frames into `look`.
void SheetGrid(const TextureSheet& sheet, int32_t index, ParticleLook* look) {
  const SheetLayout layout = TextureSheets::LayoutOf(index);
  look->columns = std::clamp(layout.columns, 1, 256);
  look->rows = RowsOf(layout.inverseRows);
  const float frames = std::isfinite(sheet.frameCount) ? sheet.frameCount : 1.0f;
  look->frames = std::clamp(static_cast<int32_t>(frames), 1, look->columns * look->rows);
  // Takes the store's lock itself, so SheetGrid must not be called with that lock held.
  look->image = FindEffectImage(sheet.texture.View());
}

}  // namespace

// The first sheet with the name wins, and `out` is left untouched when none matches.
bool SheetLookNamed(std::string_view name, ParticleLook* out) {
  if (name.empty()) return false;
  for (int32_t i = 0; i < TextureSheets::Count(); ++i) {
    const TextureSheet* sheet = TextureSheets::At(i);
    if (sheet == nullptr || sheet->name.View() != name) continue;
    SheetGrid(*sheet, i, out);
    return true;
  }
  return false;
}

ParticleLook LookOf(EmitterSettings& s) {
  ParticleLook look;
  look.softDepth = s.sprite.softDepth;
  look.alignReference = s.alignReference;
  const ParticleVisual& visual = s.appearance;
  NamedPlanarSettingPair* setting = visual.mode == 0   ? &s.appearance.flat.appearance.setting
                                    : visual.mode == 1 ? &s.appearance.compactFlat.appearance.setting
                                                       : nullptr;
  NamedIndex* sheet = setting != nullptr ? &setting->sheet : nullptr;
  if (sheet == nullptr || sheet->name.name.View().empty()) return look;
  const int32_t kind = visual.mode == 0 && visual.flat.kindFlag ? 1 : 0;
  // Resolve has to run before SheetGrid, which reads the index from the same sheet reference.
  const TextureSheet* found = TextureSheets::At(TextureSheets::Resolve(*sheet, kind, false));
  if (found == nullptr) return look;
  TextureSheets::CopySheetFrameCount(*setting);
  SheetGrid(*found, sheet->index, &look);
  // The resolved sheet's count replaces the one its timing record holds.
  if (s.layers[0].sheetTiming) s.layers[0].animation.frameCount = static_cast<float>(look.frames);
  return look;
}

namespace ParticleLooks {

void Set(const EmitterSettings* settings, ParticleLook look) {
  if (settings == nullptr) return;
  Looks& looks = GetLooks();
  MutexLock hold(looks.lock);
  looks.bySettings[settings] = std::move(look);
}

// Only the low 16 bits count, so 0x10005 and 5 are the same slot. Binding may come before Set;
// Find fails until both are done.
void BindSlot(uint32_t slot, const EmitterSettings* settings) {
  Looks& looks = GetLooks();
  MutexLock hold(looks.lock);
  looks.bySlot[slot & 0xffffu] = settings;
}

bool Find(uint32_t slot, ParticleLook* out) {
  Looks& looks = GetLooks();
  MutexLock hold(looks.lock);
  auto settings = looks.bySlot.find(slot & 0xffffu);
  if (settings == looks.bySlot.end()) return false;
  auto look = looks.bySettings.find(settings->second);
  if (look == looks.bySettings.end()) return false;
  // Copied while the lock is held, so the caller's look is unaffected by later changes. A null
  // `out` only asks whether there is one.
  if (out != nullptr) *out = look->second;
  return true;
}

// Registered images stay; ClearEffectImages drops those.
void Clear() {
  Looks& looks = GetLooks();
  MutexLock hold(looks.lock);
  looks.bySettings.clear();
  looks.bySlot.clear();
}

}  // namespace ParticleLooks

}  // namespace engine
