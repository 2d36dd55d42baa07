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

  void OnAttach(EffectOwner* attachedOwner, SceneNode*) override { owner = attachedOwner; }
  const DistanceFadeSettings* Settings() const;

  // Dirty only when the entry carries a value.
  void MarkDirty();
  void ResetViews(const ViewSet& views, ViewOverrideList& list) const;
  void UpdateViews(const ViewSet& views, ViewOverrideList& list);

  EffectOwner* owner = nullptr;
};

}  // namespace engine
