#pragma once
// The base of every running effect. An instance shows one effect descriptor
// on one owner. Its non-virtual operations are the life cycle the effect
// components drive (attach, play, stop, restart, pause, resume, hide and
// show per reason, the per-frame update gate); each changes one bit of the
// state byte and then calls the matching hook, so derived kinds implement
// hooks only. TimedEffectInstance adds a time budget from its descriptor.
//
// Hide reasons: -1 all, 0 and 1 their own bits; other reasons change no bit
// but still reach the hooks.
#include <cstdint>

#include "effects/runtime/effect_owner.h"
#include "effects/types/effect_descriptors.h"
#include "effects/types/type_catalogue.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {
struct SceneNode;
}

namespace engine {

// A value a component draws between the bounds of a named entry.
struct NamedValueRef {
  const void* handle = nullptr;
  int32_t index = 0;
};

enum EffectStateBits : uint8_t {
  EffectPlaying = 1u << 0,
  EffectPaused = 1u << 1,
  EffectHiddenAll = 1u << 2,
  EffectHiddenReason0 = 1u << 3,
  EffectHiddenReason1 = 1u << 4,
  EffectStopping = 1u << 6,  // the owner is letting its emitters run out
};

// Below this the effect timers count as run down.
inline constexpr float EffectTimeEpsilon = 1e-4f;
// Where an instance without an owner sits.
inline constexpr Float3 EffectDefaultPosition{0.0f, 0.0f, 0.0f};

class EffectInstance : public TypedInstance {
 public:
  EffectInstance() noexcept = default;
  ~EffectInstance() override = default;

  // ----- hooks -------------------------------------------------------------
  // Stores the descriptor.
  void AssignDescriptor(CatalogueDescriptorRef descriptor) override;
  // Takes a new descriptor; overrides call SetDescriptor first.
  virtual void Reset(CatalogueDescriptorRef descriptor) {
    SetDescriptor(static_cast<CatalogueDescriptorRef&&>(descriptor));
  }
  virtual void SetPlacement(const void*) {}
  // Nothing left to show: a pool may reuse the instance.
  virtual bool IsFinished() { return (state & EffectPlaying) == 0; }
  virtual void ApplyPointerA(void*) {}
  virtual void SetTransformSource(const void*, const void*) {}
  virtual void SetSpawnValue(float) {}
  virtual void ApplyPointerB(void*) {}
  virtual bool NeedsListing() { return false; }
  virtual bool IsIdle() { return false; }
  virtual bool Accepts() { return false; }
  virtual void Replay() {}
  virtual void OnAttach(EffectOwner*, SceneNode*) {}
  virtual void SetNamedValue(const NamedValueRef*, float, uint8_t) {}
  // The component lets the instance go: it ends its own life here.
  virtual void OnDetach() { delete this; }
  virtual void Tick() {}
  virtual void Update(EffectOwner*, float) {}
  virtual void Apply(void*, EffectOwner*, float) {}
  virtual void OnPlay() {}
  virtual void OnStop() {}
  virtual void OnPause() {}
  virtual void OnResume() {}
  virtual void OnHide(int32_t, uint8_t) {}
  virtual void OnShow(int32_t, uint8_t) {}
  virtual void OnOwnerUpdate(EffectOwner*) {}
  // The drawable test of the owner's entity, asked from the workers while
  // they prepare the instance's emitters for drawing; true without one.
  virtual bool IsDrawable() const { return true; }
  // The render object of the owner's entity (null without an entity or
  // one).
  virtual const ModelInstance* OwnerRenderObject() const { return nullptr; }

  // ----- life cycle --------------------------------------------------------
  void SetDescriptor(CatalogueDescriptorRef descriptor);
  // The node OnAttach receives (see the source for the rules).
  SceneNode* ResolveAttachNode(EffectOwner* owner, SceneNode* node);
  // Resolves the node, attaches, and plays when the descriptor asks for it
  // and the draw falls within its chance.
  void Attach(EffectOwner* owner);
  void Detach() { OnDetach(); }
  void Play();
  void OnExpired();
  void Restart();
  void Pause();
  void Resume();
  void HideAll();
  void ShowAll();
  void Hide(int32_t reason);
  void Show(int32_t reason);
  bool TestModeFlags(int32_t reason) const;
  void UpdateIfActive(EffectOwner* owner, float frameTime);
  void NotifyIfAccepted(void* value, EffectOwner* owner, float frameTime);
  SceneNode* GetOwnerRef() const { return attachNode; }
  Float3 GetAttachPosition(EffectOwner* owner) const;

  const EffectDescriptorBase* Descriptor() const { return descriptor.As<EffectDescriptorBase>(); }
  bool IsPlaying() const { return (state & EffectPlaying) != 0; }

  CatalogueDescriptorRef descriptor;
  EngineString name;
  SceneNode* attachNode = nullptr;
  uint8_t state = 0;

 protected:
  // Draws against the descriptor's chance when it plays on attach.
  static bool DrawPlayOnAttach(const EffectDescriptorBase* descriptor);
};

class TimedEffectInstance : public EffectInstance {
 public:
  void Reset(CatalogueDescriptorRef descriptor) override;
  // A play and a replay both start the budget over: an instance played
  // again after its time ran out (a reused pool object, a restarted
  // component) would otherwise count as expired on its first frame.
  void OnPlay() override { RestartTimer(); }
  void Replay() override { RestartTimer(); }
  void Update(EffectOwner* owner, float frameTime) override { Advance(owner, frameTime); }
  void OnOwnerUpdate(EffectOwner* owner) override { MarkOwnerComponent(owner); }

  void RestartTimer();
  void Advance(EffectOwner* owner, float frameTime);
  void MarkOwnerComponent(EffectOwner* owner);

  const EffectModuleDescriptor* ModuleDescriptor() const { return descriptor.As<EffectModuleDescriptor>(); }

  float timeLeft = 0.0f;
};

// Runs a timer down by the frame time; true when it has run out.
bool CountDownTimer(float* timer, float frameTime);

}  // namespace engine
