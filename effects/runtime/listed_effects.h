#pragma once
// The effect system's side of the effect list components: it makes their
// instances (effect instances of the module catalogue behind a ListedEffect
// face), their descriptors by type name from a document table, and names
// the types of its descriptors for the lists' reconciliation.
namespace engine {
class ListedEffect;
}

namespace engine {

class EffectInstance;

// The effect instance behind a list entry this system made, else null.
EffectInstance* InstanceOfListed(ListedEffect* listed);

// Installs the factory and the type names; the uninstall puts back what
// was there before.
void InstallListedEffects();
void UninstallListedEffects();

}  // namespace engine
