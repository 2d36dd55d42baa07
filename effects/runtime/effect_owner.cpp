#include "effects/runtime/effect_owner.h"

#include "core/components/effect_list.h"
#include "core/entity/entity.h"
#include "core/objects/models/object_creation.h"
#include "core/objects/object_attachments.h"
#include "core/objects/object_part.h"
#include "core/objects/transform_holder.h"
#include "effects/runtime/effect_component.h"
#include "engine/hook_directory.h"
#include "engine/weak_ref.h"

namespace engine {

namespace {
EffectOwnerHooks g_hooks;
EffectOwnerHooks g_replaced;
bool g_objectHooksInstalled = false;

CompositeObject* AsObject(EffectOwner* owner) { return reinterpret_cast<CompositeObject*>(owner); }
EffectOwner* AsOwner(CompositeObject* object) { return reinterpret_cast<EffectOwner*>(object); }

ModelInstance* ObjectModel(EffectOwner* owner) { return AsObject(owner)->GetModelInstance(); }

// Without a model an effect stands where the object's entity is: its world
// position now and in the frame before.
bool ObjectTransformSource(EffectOwner* owner, const void** a, const void** b) {
  const TransformHolder* holder = ObjectTransformHolder(AsObject(owner));
  const Entity* entity = holder != nullptr ? holder->GetEntity() : nullptr;
  if (entity == nullptr) return false;
  *a = &entity->WorldMatrix().m[3][0];
  *b = &entity->PreviousWorldMatrix().m[3][0];
  return true;
}

EngineString ObjectTypeName(EffectOwner* owner) { return GetObjectTypeName(AsObject(owner)); }
EngineString ObjectName(EffectOwner* owner) { return AsObject(owner)->GetName(); }

// Composite objects are not the frame scheduler's activatable objects, so
// the object model activates them at once (the scheduler's own path outside
// deferred activation).
void ActivateObject(EffectOwner* owner) { ActivateReadyObject(AsObject(owner)); }

// The pools' template path is no type of the object model: objects are
// made from the type the pool asks for by name.
EffectOwner* CreateObjectOfType(std::string_view, std::string_view name) {
  ObjectSource source;
  source.typeName = name;
  source.name = name;
  return AsOwner(CreateObjectFromSourceAs(name, &source));
}

// An object keeps its effects in its effect list; the component is the
// list's view, kept beside it.
EffectComponent* ObjectEffectComponent(EffectOwner* owner) {
  return EffectComponent::OfList(FindEffectList(AsObject(owner)));
}

WeakRefBlock** ObjectWeakSlot(EffectOwner* owner) { return AsObject(owner)->WeakBlockSlot(); }
ScriptObject* ObjectScriptObject(EffectOwner* owner) { return AsObject(owner)->scriptObject.Get(); }
// Torn down: the object's end handlers ran, as they do when it is removed.
bool ObjectRemoved(EffectOwner* owner) { return (AsObject(owner)->activationState & CompositeObject::EndedFlag) != 0; }

}  // namespace

ENGINE_HOOK_SLOT(EffectOwnerHooks, "effect types module", g_hooks.modelOf != nullptr);

EffectOwnerHooks ObjectOwnerHooks() {
  EffectOwnerHooks hooks;
  hooks.modelOf = &ObjectModel;
  hooks.transformSourceOf = &ObjectTransformSource;
  hooks.effectComponentOf = &ObjectEffectComponent;
  hooks.typeNameOf = &ObjectTypeName;
  hooks.nameOf = &ObjectName;
  hooks.queueActivation = &ActivateObject;
  hooks.createFromTemplate = &CreateObjectOfType;
  hooks.weakSlotOf = &ObjectWeakSlot;
  hooks.scriptObjectOf = &ObjectScriptObject;
  hooks.removedOf = &ObjectRemoved;
  return hooks;
}

void InstallObjectOwnerHooks() {
  if (g_objectHooksInstalled) return;
  g_replaced = SetEffectOwnerHooks(ObjectOwnerHooks());
  g_objectHooksInstalled = true;
}

void RemoveObjectOwnerHooks() {
  if (!g_objectHooksInstalled) return;
  SetEffectOwnerHooks(g_replaced);
  g_replaced = EffectOwnerHooks();
  g_objectHooksInstalled = false;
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

bool OwnerRemoved(EffectOwner* owner) {
  return owner != nullptr && g_hooks.removedOf != nullptr && g_hooks.removedOf(owner);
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

}  // namespace engine
