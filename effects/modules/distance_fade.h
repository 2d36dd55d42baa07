#pragma once
// The distance fade module: for every view near enough to the effect's
// owner it places one entry of kind 1 in the renderer's per-view override
// list; the distance grows when the owner lies off screen or behind the
// camera, and the settings' curve maps it to the entry's strength. Entries
// are recomputed only after the module was marked dirty.
#include <cstdint>

#include "effects/runtime/effect_instance.h"
#include "engine/math.h"

namespace engine {
class ViewSet;
}

namespace engine {

class DistanceFadeSettings;

struct ViewOverrideEntry {
  int32_t kind = 0;
  Float3 position;
  float entryValue = 0.0f;
  float paramA = 0.0f;
  float paramB = 0.0f;
  float strength = 1.0f;
  Vector4 colour;
  float valueB = 0.0f;
  float weight = 1.0f;
};

// The renderer's per-view override list: one entry per kind and view.
class ViewOverrideList {
 public:
  static constexpr int32_t MaxViews = 16;
  static constexpr int32_t MaxKinds = 4;
  void Submit(int32_t view, const ViewOverrideEntry& entry);
  void Clear(int32_t view, int32_t kind);
  // Null when the view has no entry of the kind.
  const ViewOverrideEntry* Find(int32_t view, int32_t kind) const;
  int32_t SubmitCount() const { return submits_; }

 private:
  ViewOverrideEntry entries_[MaxViews][MaxKinds];
  bool present_[MaxViews][MaxKinds] = {};
  int32_t submits_ = 0;
};
ViewOverrideList& GetViewOverrideList();

class DistanceFadeModule : public EffectInstance {
 public:
  static constexpr uint8_t DirtyBit = 0x80;
  static constexpr int32_t EntryKind = 1;

  // The instance's notifications: a play or show marks the entries for
  // recomputation, and so does every update (the owner and the cameras move
  // between frames), which then recomputes them; a stop or hide clears
  // them. The views are the engine's (CountViews, GetView), the list the
  // renderer's (GetViewOverrideList).
  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override { owner = attachedOwner; }
  void OnPlay() override { MarkDirty(); }
  void OnShow(int32_t, uint8_t) override { MarkDirty(); }
  void Update(EffectOwner*, float) override;
  void OnStop() override { ResetViews(GetViewOverrideList()); }
  void OnHide(int32_t, uint8_t) override { ResetViews(GetViewOverrideList()); }
  const DistanceFadeSettings* Settings() const;

  // Dirty only when the entry carries a value.
  void MarkDirty();
  // Over the engine's views.
  void ResetViews(ViewOverrideList& list) const;
  void UpdateViews(ViewOverrideList& list);
  // Over the views of a view set.
  void ResetViews(const ViewSet& views, ViewOverrideList& list) const;
  void UpdateViews(const ViewSet& views, ViewOverrideList& list);

  EffectOwner* owner = nullptr;

 private:
  // The views the entries are computed for: their count (asked again after
  // each view) and each one's camera position and view-projection.
  struct ViewSource {
    const void* context = nullptr;
    int32_t (*count)(const void* context) = nullptr;
    bool (*camera)(const void* context, int32_t index, Float3* position, Matrix4* viewProjection) = nullptr;
  };
  void ResetViews(const ViewSource& views, ViewOverrideList& list) const;
  void UpdateViews(const ViewSource& views, ViewOverrideList& list);
};

}  // namespace engine
