#pragma once
// An effect group runs one child instance per listed effect and behaves as
// one instance: every hook acts on all children, in list order. Children
// exist from OnAttach to OnDetach, which also ends the group. Slots of
// children whose type makes no instance stay empty and are skipped.
#include <vector>

#include "effects/runtime/effect_instance.h"

namespace engine {

class EffectGroupInstance : public EffectInstance {
 public:
  ~EffectGroupInstance() override;

  void Reset(CatalogueDescriptorRef descriptor) override;
  bool IsFinished() override;
  void ApplyPointerA(void* pointer) override;
  void SetTransformSource(const void* a, const void* b) override;
  void SetSpawnValue(float value) override;
  void ApplyPointerB(void* pointer) override;
  bool NeedsListing() override;
  bool IsIdle() override;
  bool Accepts() override;
  void OnAttach(EffectOwner* owner, SceneNode* node) override;
  void SetNamedValue(const NamedValueRef* entry, float value, uint8_t flags) override;
  void OnDetach() override;
  void Tick() override;
  void Update(EffectOwner* owner, float frameTime) override;
  void Apply(void* value, EffectOwner* owner, float frameTime) override;
  void OnPlay() override;
  void OnStop() override;
  void OnPause() override;
  void OnResume() override;
  void OnHide(int32_t reason, uint8_t state) override;
  void OnShow(int32_t reason, uint8_t state) override;

  bool HasChild(const EffectInstance* instance) const;
  const EffectGroupDescriptor* GroupDescriptor() const { return descriptor.As<EffectGroupDescriptor>(); }

  std::vector<EffectInstance*> children;

 private:
  template <class F>
  void ForEachChild(F&& f) {
    for (size_t i = 0; i < children.size(); ++i) {
      if (children[i] != nullptr) f(children[i]);
    }
  }
  template <class F>
  bool AnyChild(F&& f) {
    for (EffectInstance* child : children) {
      if (child != nullptr && f(child)) return true;
    }
    return false;
  }
  void DetachChildren();
};

}  // namespace engine
