#pragma once
// The base of every ribbon effect: a ring of strips, the ribbon settings, a
// renderer slot, a world box, and the add-point operation that turns a world
// position into a point at the end of a strip. Derived effects decide when
// points are added; the base decides how a point is made, lit, displaced and
// how far along the ribbon it lies.
#include <atomic>
#include <cstdint>

#include "effects/ribbons/ribbon_renderer.h"
#include "effects/ribbons/ribbon_rings.h"
#include "effects/ribbons/ribbon_settings.h"
#include "effects/runtime/effect_instance.h"
#include "engine/random.h"
#include "platform/render/device_services.h"

namespace engine {

// Where nobody looks from: far enough that every fade is at its end.
inline constexpr Float3 RibbonFarAway{1.0e9f, 1.0e9f, 1.0e9f};

class RibbonEffect : public EffectInstance {
 public:
  RibbonEffect();
  ~RibbonEffect() override;

  // Counted: the renderer holds one reference from OnAdded on.
  void AddRef() { refCount.fetch_add(1, std::memory_order_relaxed); }
  static void Release(RibbonEffect* effect);

  virtual bool IsActive() const { return IsPlaying(); }
  virtual bool IsVisibleInView(uint32_t) const { return true; }
  using EffectInstance::Tick;
  // Skipped while frozen (paused); else the frame time is scaled and the
  // ribbon updated. True: the renderer refreshes the nearest viewer.
  virtual bool Tick(const RibbonFrame& frame, float dt);
  virtual void UpdateRibbon(float dt) { UpdateSegments(dt); }
  virtual void Draw(const RibbonDrawContext& context, const RibbonView& view, RibbonRenderRecord& record);
  virtual bool HasBounds() const { return false; }
  virtual void ResetPoints() {}
  // A point at `position` at the end of segment `segment` (counted from the
  // oldest); nothing without a live segment there.
  virtual void AddPoint(int32_t segment, const Float3& position);

  void OnAdded(EffectOwner* ownerEntity);
  // An effect made for an owner (an effect list, a group) joins the
  // renderer as it attaches; let go, it is marked for removal and the
  // renderer drops its reference at its next tick (never freed under it).
  // The attachment holds a reference of its own beside the renderer's, so
  // a renderer that lets all its effects go with the scene frees none that
  // an attachment still points at: the detach then lets the last one go.
  void OnAttach(EffectOwner* ownerEntity, SceneNode* node) override;
  void OnDetach() override;
  void UpdateSegments(float dt);
  void ReapplySettings();
  virtual void SetSettings(CatalogueDescriptorRef settingsRef);
  // A new descriptor from the effect list or group is a new settings record.
  void Reset(CatalogueDescriptorRef settingsRef) override {
    SetSettings(static_cast<CatalogueDescriptorRef&&>(settingsRef));
  }
  void UpdateNearestViewer(const Float3& viewPosition);
  void SetNearestViewer(const Float3& position) { nearestViewerPosition = position; }
  void SetTimeScale(float value) { timeScale = value > 0.0f ? value : 0.0f; }
  void SetIntensity(float value) { intensity = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value); }
  void RequestRemove() { removeRequested = 1; }
  virtual void RequestRestart();
  bool IsHidden() const;

  const RibbonSettings* Settings() const { return descriptor.As<RibbonSettings>(); }
  // The settings' flag byte (0 without settings).
  uint8_t GetSettingsFlag() const;
  int32_t GetRenderMode() const;
  float GetPointSpacing(float fade) const;
  float GetBendCosine(float fade) const;
  bool TestSettingsModeFlag() const;
  float GetDistanceFade() const;
  float GetDistanceFadeAt(float distance) const;
  float GetDistanceFadeForPoint(const Float3& point) const;
  Float3 GetPointSidePosition(int32_t segment, int32_t point) const;
  Float2 GetTextureScroll(float scale);
  Float3 OwnerPosition() const { return GetAttachPosition(owner); }
  // Script handles reach the effect through this block (weakly).
  WeakRefBlock** WeakBlockSlot() { return &weakBlock_; }

  std::atomic<int32_t> refCount{1};
  uint8_t removeRequested = 0;
  uint8_t restartRequested = 0;
  EffectOwner* owner = nullptr;
  RibbonSegmentRing segments;
  int32_t rendererSlot = -1;
  RibbonRenderer* renderer = nullptr;  // the one holding the slot
  uint8_t hideWithOwner = 0;
  uint8_t hidden = 0;
  RandomGenerator random;
  Float3 nearestViewerPosition = RibbonFarAway;
  platform::VisibilityHandle visibility;
  float timeScale = 1.0f;
  float intensity = 1.0f;
  Float3 boundsMin{2.0e6f, 2.0e6f, 2.0e6f};
  Float3 boundsMax{-2.0e6f, -2.0e6f, -2.0e6f};

 private:
  WeakRefBlock* weakBlock_ = nullptr;
  bool attachHeld_ = false;  // the attachment holds one reference
};

}  // namespace engine
