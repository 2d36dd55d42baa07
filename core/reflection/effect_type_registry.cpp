/*
 * Keeps two maps in step, one from name to descriptor and one from descriptor back to name, so
 * that both directions can be looked up directly. Register and Unregister change both maps
 * together; FindEffectDescriptorByName adds a logged warning on top of Lookup.
 */
#include "core/reflection/effect_type_registry.h"

#include "engine/log.h"

namespace engine {

namespace {

constexpr LogSite kUnknownEffect(5, "effects", "no effect descriptor named {}");

}  // namespace

EffectTypeRegistry& EffectTypeRegistry::Get() {
  // Never destroyed: values may resolve names during static tear-down.
  static EffectTypeRegistry* registry = new EffectTypeRegistry();
  return *registry;
}

bool EffectTypeRegistry::Register(std::string_view name, const EffectDescriptorBase* descriptor) {
  if (name.empty()) return false;
  const EngineString key(name);
  // A descriptor about to be replaced loses its reverse entry first, or NameOf would still report
  // a name that now resolves to another descriptor.
  if (const EffectDescriptorBase* const* old = byName_.FindValue(key)) names_.erase(*old);
  if (byName_.InsertOrAssign(key, descriptor).it.node == nullptr) return false;
  names_[descriptor] = key;
  return true;
}

void EffectTypeRegistry::Unregister(std::string_view name, const EffectDescriptorBase* descriptor) {
  const EngineString key(name);
  const EffectDescriptorBase* const* found = byName_.FindValue(key);
  // A late removal must not hit a successor: if B has replaced A under a name, unregistering A
  // with that name leaves B in place.
  if (found == nullptr || *found != descriptor) return;
  byName_.EraseKey(key);
  names_.erase(descriptor);
}

std::string_view EffectTypeRegistry::NameOf(const EffectDescriptorBase* descriptor) const {
  const auto it = names_.find(descriptor);
  return it != names_.end() ? it->second.View() : std::string_view();
}

const EffectDescriptorBase* EffectTypeRegistry::Lookup(std::string_view name) const {
  const EffectDescriptorBase* const* found = byName_.FindValue(EngineString(name));
  return found != nullptr ? *found : nullptr;
}

const EffectDescriptorBase* FindEffectDescriptorByName(const EffectTypeRegistry& registry, const EngineString& name) {
  if (name.Empty()) return nullptr;
  const EffectDescriptorBase* found = registry.Lookup(name.View());
  if (found == nullptr) kUnknownEffect.Log({name.View()});
  return found;
}

}  // namespace engine
