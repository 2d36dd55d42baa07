/*
 * Submits an override entry to a shared list for each view whose camera is near enough to the
 * module's attach position. Update marks the module dirty and runs one pass over the views; the
 * pass stretches the camera distance for positions off screen, compares it with the limit and
 * derives the entry's strength from it. The public overloads wrap either the engine's views or a
 * given ViewSet in a ViewSource, so both share one loop. ResetViews clears this module's kind of
 * entry for those views.
 */
#include "effects/modules/distance_fade.h"

#include <algorithm>
#include <cmath>

#include "effects/modules/module_settings.h"
#include "render/frame/view_set.h"
#include "views/view_registry.h"

namespace engine {

namespace {

constexpr float Epsilon = 1e-4f;
constexpr float OffScreenPenalty = 4.0f;
constexpr float MinVisibility = 0.1f;
constexpr float MinParam = 0.001f;
constexpr float MaxParam = 256.0f;

float ClampParam(float value) {
  // Written as a negated comparison so that NaN also ends up at the minimum.
  if (!(value > MinParam)) return MinParam;
  return value >= MaxParam ? MaxParam : value;
}

// Clamped linear remap of x from [e0, e1] to [0, 1]; the first edge is the
// lower one when it is not above the second.
float Remap(float x, float e0, float e1) {
  // With edges 10 and 30, x = 15 gives 5 / 20 = 0.25. Reversed edges run from 1 down to 0, and
  // edges closer than the epsilon give the lower edge's value instead of dividing by almost
  // nothing.
  const bool ascending = e0 <= e1;
  const float lo = ascending ? e0 : e1;
  const float hi = ascending ? e1 : e0;
  const float atLo = ascending ? 0.0f : 1.0f;
  const float atHi = ascending ? 1.0f : 0.0f;
  if (hi - lo < Epsilon || x <= lo) return atLo;
  if (x >= hi) return atHi;
  return atLo + (atHi - atLo) * (x - lo) / (hi - lo);
}

int32_t ViewSetCount(const void* context) { return static_cast<int32_t>(static_cast<const ViewSet*>(context)->viewCount); }

// On false the outputs are left unset, so the caller has to skip that view.
bool ViewSetCamera(const void* context, int32_t index, Float3* position, Matrix4* viewProjection) {
  const ViewRecord* view = static_cast<const ViewSet*>(context)->View(index);
  if (view == nullptr) return false;
  *position = view->camera.position;
  *viewProjection = view->camera.viewProjection;
  return true;
}

int32_t EngineViewCount(const void*) { return CountViews(); }

bool EngineViewCamera(const void*, int32_t index, Float3* position, Matrix4* viewProjection) {
  const View* view = GetView(index);
  if (view == nullptr) return false;
  *position = view->Position();
  *viewProjection = view->viewProjection;
  return true;
}

}  // namespace

void ViewOverrideList::Submit(int32_t view, const ViewOverrideEntry& entry) {
  // Out-of-range views and kinds are dropped without being counted. There is one slot per view and
  // kind, so a later submit replaces the earlier entry, and it stays present until Clear.
  if (view < 0 || view >= MaxViews || entry.kind < 0 || entry.kind >= MaxKinds) return;
  entries_[view][entry.kind] = entry;
  present_[view][entry.kind] = true;
  ++submits_;
}

void ViewOverrideList::Clear(int32_t view, int32_t kind) {
  if (view < 0 || view >= MaxViews || kind < 0 || kind >= MaxKinds) return;
  present_[view][kind] = false;
}

const ViewOverrideEntry* ViewOverrideList::Find(int32_t view, int32_t kind) const {
  if (view < 0 || view >= MaxViews || kind < 0 || kind >= MaxKinds || !present_[view][kind]) return nullptr;
  return &entries_[view][kind];
}

ViewOverrideList& GetViewOverrideList() {
  static ViewOverrideList list;
  return list;
}

const DistanceFadeSettings* DistanceFadeModule::Settings() const {
  return dynamic_cast<const DistanceFadeSettings*>(descriptor.Get());
}

void DistanceFadeModule::MarkDirty() {
  const DistanceFadeSettings* settings = Settings();
  // An entry value near zero leaves the bit alone, so no pass is requested; fabs lets negative
  // values count.
  if (settings != nullptr && std::fabs(settings->entryValue) >= Epsilon) state |= DirtyBit;
}

void DistanceFadeModule::Update(EffectOwner*, float) {
  if (TestModeFlags(-1)) return;
  MarkDirty();
  UpdateViews(GetViewOverrideList());
}

void DistanceFadeModule::ResetViews(ViewOverrideList& list) const {
  ResetViews(ViewSource{nullptr, &EngineViewCount, &EngineViewCamera}, list);
}

void DistanceFadeModule::UpdateViews(ViewOverrideList& list) {
  UpdateViews(ViewSource{nullptr, &EngineViewCount, &EngineViewCamera}, list);
}

void DistanceFadeModule::ResetViews(const ViewSet& views, ViewOverrideList& list) const {
  ResetViews(ViewSource{&views, &ViewSetCount, &ViewSetCamera}, list);
}

void DistanceFadeModule::UpdateViews(const ViewSet& views, ViewOverrideList& list) {
  UpdateViews(ViewSource{&views, &ViewSetCount, &ViewSetCamera}, list);
}

void DistanceFadeModule::ResetViews(const ViewSource& views, ViewOverrideList& list) const {
  for (int32_t i = 0; i < views.count(views.context); ++i) list.Clear(i, EntryKind);
}

void DistanceFadeModule::UpdateViews(const ViewSource& views, ViewOverrideList& list) {
  // The bit is consumed before the owner and settings are checked, so one MarkDirty allows one
  // pass at most. A direct caller has to mark the module dirty first.
  if ((state & DirtyBit) == 0) return;
  state &= static_cast<uint8_t>(~DirtyBit);
  const DistanceFadeSettings* settings = Settings();
  if (owner == nullptr || settings == nullptr) return;
  const Float3 p = GetAttachPosition(owner);
  for (int32_t i = 0; i < views.count(views.context); ++i) {
    Float3 cameraPosition;
    Matrix4 viewProjection;
    if (!views.camera(views.context, i, &cameraPosition, &viewProjection)) continue;
    float distance = Length(p - cameraPosition);
    // With the camera practically at the point there is no useful projection, and the distance
    // stays as it is.
    if (distance > Epsilon) {
      const Matrix4& m = viewProjection;
      // The point is multiplied as a row vector, so w comes from the matrix's fourth column and
      // the translation sits in its fourth row.
      const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
      // A point in the camera plane away from the camera projects beyond
      // every edge of the screen, the limit of the penalty below: it counts
      // as far as the least visibility makes it (the division itself would
      // give no number for it).
      if (!(std::fabs(w) > Epsilon)) {
        distance /= MinVisibility;
      } else {
        const float x = (p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0]) / w;
        const float y = (p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1]) / w;
        const float k = OffScreenPenalty;
        // Visibility is 1 on screen and loses 4 per unit beyond each edge at -1 or 1, or per unit
        // of negative w behind the camera. At x = 1.1 and y = 0 it is 1 - 0.4 = 0.6, so a distance
        // of 12 counts as 20. The floor of 0.1 limits the stretch to ten times.
        const float visibility = std::min(w * k, 0.0f) + 1.0f - std::max((-1.0f - x) * k, 0.0f) -
                                 std::max((-1.0f - y) * k, 0.0f) - std::max((x - 1.0f) * k, 0.0f) -
                                 std::max((y - 1.0f) * k, 0.0f);
        distance /= std::max(visibility, MinVisibility);
      }
    }
    // The negated test also skips a NaN distance. Skipping submits nothing, and it does not clear
    // an entry submitted earlier.
    if (!(distance < settings->maxDistance)) continue;
    ViewOverrideEntry entry;
    entry.kind = EntryKind;
    entry.position = p;
    entry.entryValue = settings->entryValue;
    entry.paramA = ClampParam(settings->clampedParamA);
    entry.paramB = ClampParam(settings->clampedParamB);
    entry.colour = settings->entryColour;
    entry.valueB = settings->entryValueB;
    // The curve is read at 0 up to the fade start and approaches 1 at the maximum distance. Since
    // the distance is already stretched, leaving the screen moves along the curve just as moving
    // away does. Without a curve the strength keeps the entry's default.
    if (const KeyframeCurve* curve = settings->fadeCurve.Get()) {
      entry.strength = curve->Evaluate(Remap(distance, settings->fadeStartDistance, settings->maxDistance));
    }
    list.Submit(i, entry);
  }
}

}  // namespace engine
