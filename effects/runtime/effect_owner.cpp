#include "effects/runtime/effect_owner.h"

#include "engine/weak_ref.h"

namespace engine::effects {

namespace {
EffectOwnerHooks g_hooks;
}

EffectOwnerHooks SetEffectOwnerHooks(const EffectOwnerHooks& hooks) {
  const EffectOwnerHooks previous = g_hooks;
  g_hooks = hooks;
  return previous;
}

const EffectOwnerHooks& GetEffectOwnerHooks() { return g_hooks; }

ModelInstance* OwnerModel(EffectOwner* owner) {
  return owner != nullptr && g_hooks.modelOf != nullptr ? g_hooks.modelOf(owner) : nullptr;
}

bool OwnerTransformSource(EffectOwner* owner, const void** a, const void** b) {
  return owner != nullptr && g_hooks.transformSourceOf != nullptr && g_hooks.transformSourceOf(owner, a, b);
}

EffectComponent* OwnerEffectComponent(EffectOwner* owner) {
  return owner != nullptr && g_hooks.effectComponentOf != nullptr ? g_hooks.effectComponentOf(owner) : nullptr;
}

EngineString OwnerTypeName(EffectOwner* owner) {
  return owner != nullptr && g_hooks.typeNameOf != nullptr ? g_hooks.typeNameOf(owner) : EngineString();
}

EngineString OwnerName(EffectOwner* owner) {
  return owner != nullptr && g_hooks.nameOf != nullptr ? g_hooks.nameOf(owner) : EngineString();
}

ScriptObject* OwnerScriptObject(EffectOwner* owner) {
  return owner != nullptr && g_hooks.scriptObjectOf != nullptr ? g_hooks.scriptObjectOf(owner) : nullptr;
}

bool WatchOwner(WeakRef& ref, EffectOwner* owner) {
  const EffectOwnerHooks& hooks = GetEffectOwnerHooks();
  if (owner == nullptr || hooks.weakSlotOf == nullptr) {
    ref.Release();
    return false;
  }
  ref.Assign(owner, hooks.weakSlotOf(owner));
  return true;
}

}  // namespace engine::effects
