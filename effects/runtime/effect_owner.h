#pragma once
// What the effects need of the objects that own them. An owner is an object
// of the object model (a CompositeObject, opaque to the effect code); the
// hooks answer over it. With no hooks installed an owner has no model, no
// context slot and no effect component.
#include <cstdint>
#include <string_view>

#include "engine/string.h"

namespace engine {
class ModelInstance;
class ScriptObject;
class WeakRef;
struct WeakRefBlock;
}

namespace engine {

struct EffectOwner;  // an object of the object model
class EffectComponent;

struct EffectOwnerHooks {
  // The owner's model in the context current on the calling thread.
  ModelInstance* (*modelOf)(EffectOwner* owner) = nullptr;
  // The two transform members of the owner's current-context slot; false
  // when the owner has no slot there.
  bool (*transformSourceOf)(EffectOwner* owner, const void** a, const void** b) = nullptr;
  // The owner's effect component (null when it has none).
  EffectComponent* (*effectComponentOf)(EffectOwner* owner) = nullptr;
  // The owner's type name and name (for labels and messages).
  EngineString (*typeNameOf)(EffectOwner* owner) = nullptr;
  EngineString (*nameOf)(EffectOwner* owner) = nullptr;
  // Hands an object to the activation queue.
  void (*queueActivation)(EffectOwner* owner) = nullptr;
  // Creates an object from a template text under a name; null when it
  // cannot. Its weak block lives in the slot that weakSlotOf gives.
  EffectOwner* (*createFromTemplate)(std::string_view templateText, std::string_view name) = nullptr;
  WeakRefBlock** (*weakSlotOf)(EffectOwner* owner) = nullptr;
  // The owner's own script object (not counted for the caller), or null.
  ScriptObject* (*scriptObjectOf)(EffectOwner* owner) = nullptr;
  // True once the owner is being removed (the object model tore it down),
  // though it may not be destroyed yet.
  bool (*removedOf)(EffectOwner* owner) = nullptr;
};

// Installs the hooks (copied); returns the previous ones.
EffectOwnerHooks SetEffectOwnerHooks(const EffectOwnerHooks& hooks);
const EffectOwnerHooks& GetEffectOwnerHooks();

// The hooks over the object model's composite objects (every owner is one).
// An object's effect component is the view of its effect list (null
// without one).
EffectOwnerHooks ObjectOwnerHooks();
// The effect types module's start-up installs them, keeping the hooks it
// replaces; its shutdown puts those back. Each only once in a row.
void InstallObjectOwnerHooks();
void RemoveObjectOwnerHooks();

// The hooks, with their answers when a hook is missing.
ModelInstance* OwnerModel(EffectOwner* owner);
bool OwnerTransformSource(EffectOwner* owner, const void** a, const void** b);
EffectComponent* OwnerEffectComponent(EffectOwner* owner);
EngineString OwnerTypeName(EffectOwner* owner);
EngineString OwnerName(EffectOwner* owner);
ScriptObject* OwnerScriptObject(EffectOwner* owner);
bool OwnerRemoved(EffectOwner* owner);
// Points `ref` at the owner through the object model's weak slot; without an
// owner or a slot hook `ref` is released and false is returned.
bool WatchOwner(WeakRef& ref, EffectOwner* owner);

}  // namespace engine
