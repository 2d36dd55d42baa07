/*
 * Keeps lists of weak references to ready-made effect objects, keyed by type name. Fill creates
 * the lists and sends new objects through Return, the same path used objects take back; Take hands
 * them out from the end of a list. Objects the pool cannot keep, and those still alive when it is
 * cleared, go to the owner hooks' activation queue. The hooks must be set before Fill, or no
 * object can be made.
 */
#include "effects/runtime/effect_object_pool.h"

#include "effects/runtime/effect_component.h"
#include "engine/log.h"
#include "engine/script/values/script_object.h"

namespace engine {

namespace {

constinit LogSite g_notMade(5, "effects", "pool could not make an object of type '{}'");
constinit LogSite g_noList(5, "effects", "pool has no objects of type '{}'");
constinit LogSite g_exhausted(4, "effects", "pool ran out of objects of type '{}'");

void Activate(EffectOwner* object) {
  const EffectOwnerHooks& hooks = GetEffectOwnerHooks();
  if (object != nullptr && hooks.queueActivation != nullptr) hooks.queueActivation(object);
}

}  // namespace

EffectObjectPool::~EffectObjectPool() {
  // The live objects are queued first; then the pool's weak block is detached, so references to
  // the pool stop resolving to it.
  Clear();
  WeakRefBlock::DetachTarget(&selfRef_);
}

void EffectObjectPool::Fill(std::string_view poolName, const std::vector<EngineString>* typeNames, int32_t count) {
  name_ = poolName;
  if (typeNames == nullptr) return;
  const EffectOwnerHooks& hooks = GetEffectOwnerHooks();
  for (const EngineString& typeName : *typeNames) {
    // The list must exist before the first Return below, which would otherwise send the new object
    // to activation instead of keeping it.
    lists_.FindOrInsert(typeName);
    for (int32_t i = 0; i < count; ++i) {
      const EngineString templateText = EngineString::Format(PooledTemplateFormat, typeName.CStr());
      EffectOwner* object =
          hooks.createFromTemplate != nullptr ? hooks.createFromTemplate(templateText.View(), typeName.View()) : nullptr;
      if (object == nullptr) {
        g_notMade.Log({typeName.View()});
        // Ends this name only; the objects already made stay pooled and the next name is still
        // tried.
        break;
      }
      if (EffectComponent* component = OwnerEffectComponent(object)) {
        component->SetPool(this);
        component->ReplayPlaying();
      }
      Return(object);
    }
    if (std::vector<WeakRef>* list = lists_.FindValue(typeName.View())) list->shrink_to_fit();
  }
}

bool EffectObjectPool::Has(std::string_view typeName) { return lists_.Find(typeName) != nullptr; }

EffectOwner* EffectObjectPool::Take(std::string_view typeName) {
  std::vector<WeakRef>* list = lists_.FindValue(typeName);
  if (list == nullptr) {
    g_noList.Log({typeName});
    return nullptr;
  }
  while (!list->empty() && !list->back().IsAlive()) list->pop_back();
  if (list->empty()) {
    g_exhausted.Log({typeName});
    return nullptr;
  }
  // The loop above has dropped dead references from the end, so the last one is alive. Dead ones
  // deeper in the list stay, and are counted by ListCount, until they reach the end.
  EffectOwner* object = list->back().GetAs<EffectOwner>();
  list->pop_back();
  return object;
}

void EffectObjectPool::TakeScriptObject(ScriptRef* out, std::string_view typeName) {
  EffectOwner* taken = Take(typeName);
  // An exhausted or unknown type gives an empty reference, which still overwrites what `out` held.
  ScriptRef object(taken != nullptr ? OwnerScriptObject(taken) : nullptr);
  if (out != nullptr) *out = static_cast<ScriptRef&&>(object);
}

void EffectObjectPool::Return(EffectOwner* object) {
  if (object == nullptr) return;
  // The list is chosen by the type name the object itself reports, not by the name it was
  // requested under.
  const EngineString typeName = OwnerTypeName(object);
  std::vector<WeakRef>* list = lists_.FindValue(typeName.View());
  const EffectOwnerHooks& hooks = GetEffectOwnerHooks();
  if (list == nullptr || hooks.weakSlotOf == nullptr) {
    Activate(object);
    return;
  }
  WeakRef ref;
  ref.Assign(object, hooks.weakSlotOf(object));
  if (ref.IsNull()) {
    Activate(object);  // no weak block: the object is not lost to the pool
    return;
  }
  list->push_back(static_cast<WeakRef&&>(ref));
}

void EffectObjectPool::Clear() {
  for (auto it = lists_.Begin(); it != lists_.End(); it = lists_.Next(it)) {
    for (WeakRef& ref : it.node->value) {
      // Dead references are skipped; the live ones are queued before their list is emptied, since
      // the pool has no other record of them.
      if (ref.IsAlive()) Activate(ref.GetAs<EffectOwner>());
    }
    it.node->value.clear();
  }
  // The nodes stay on the map's free list for the next fill.
  lists_.ClearKeepBuckets();
}

int32_t EffectObjectPool::ListCount(std::string_view typeName) {
  std::vector<WeakRef>* list = lists_.FindValue(typeName);
  return list != nullptr ? static_cast<int32_t>(list->size()) : 0;
}

}  // namespace engine
