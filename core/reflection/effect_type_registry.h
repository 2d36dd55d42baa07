#pragma once
// The registry of effect descriptors by name: what a name received from a
// peer or read from a saved value resolves to. The registry is made on
// first use and lives for the process; the units that own descriptors add
// and remove their entries (the pointers are not owned).
#include <string_view>
#include <unordered_map>

#include "engine/hash_map.h"
#include "engine/string.h"

namespace engine {

class EffectDescriptorBase;

class EffectTypeRegistry {
 public:
  static EffectTypeRegistry& Get();

  // Replaces an entry of the same name; false for an empty name or when
  // memory runs out.
  bool Register(std::string_view name, const EffectDescriptorBase* descriptor);
  // Removes the entry when it holds this descriptor.
  void Unregister(std::string_view name, const EffectDescriptorBase* descriptor);
  // The entry of the name, or null.
  const EffectDescriptorBase* Lookup(std::string_view name) const;
  // The name a descriptor is registered under (empty for none); the view
  // stays valid while the entry does.
  std::string_view NameOf(const EffectDescriptorBase* descriptor) const;

 private:
  EngineStringMapOf<const EffectDescriptorBase*> byName_;
  std::unordered_map<const EffectDescriptorBase*, EngineString> names_;
};

// Null for an empty name; null and a warning (level 5) naming the text when
// the registry has no entry of that name.
const EffectDescriptorBase* FindEffectDescriptorByName(const EffectTypeRegistry& registry, const EngineString& name);

}  // namespace engine
