#pragma once
// A pool of ready-made effect objects, kept by type name. Scripts fill it
// for a list of template names with a number of copies each and take
// objects out by name; the objects come back by themselves through the weak
// reference their effect component keeps to the pool. The pool holds its
// objects only weakly: one destroyed elsewhere leaves its list at the next
// Take.
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/weak_ref.h"
#include "effects/runtime/effect_owner.h"
#include "engine/string.h"
#include "engine/hash_map.h"

namespace engine {
class ScriptRef;

// The template an object of a pooled type is made from ("%s": the name).
inline constexpr const char* PooledTemplateFormat = "effects/pooled/%s";
// The most objects a pool is filled with of one type.
inline constexpr int32_t EffectPoolMaxCopies = 4096;

class EffectObjectPool {
 public:
  EffectObjectPool() = default;
  ~EffectObjectPool();
  EffectObjectPool(const EffectObjectPool&) = delete;
  EffectObjectPool& operator=(const EffectObjectPool&) = delete;

  // For each name (a null list stands for a destroyed script array): a list,
  // and `count` objects made from the name's template, each pointed back at
  // this pool, its playing effects replayed, and returned to the pool. An
  // object that cannot be made is logged and ends that name's filling.
  void Fill(std::string_view poolName, const std::vector<EngineString>* typeNames, int32_t count);
  bool Has(std::string_view typeName);
  // The last live object of the name's list; null (logged) for a name never
  // filled or an exhausted list.
  EffectOwner* Take(std::string_view typeName);
  // Take, answered as the taken object's script object (a count of the
  // reference's own), or null.
  void TakeScriptObject(ScriptRef* out, std::string_view typeName);
  // Back to its type's list, or to the activation queue when the pool keeps
  // no list for its type.
  void Return(EffectOwner* object);
  // Every pooled object still alive goes to the activation queue; the lists
  // are dropped (the map keeps its nodes for reuse).
  void Clear();

  const EngineString& Name() const { return name_; }
  // Live and dead references in a name's list (0 for no list).
  int32_t ListCount(std::string_view typeName);
  WeakRefBlock** WeakBlockSlot() { return &selfRef_; }

 private:
  WeakRefBlock* selfRef_ = nullptr;
  EngineString name_;
  EngineStringMapOf<std::vector<WeakRef>> lists_;
};

}  // namespace engine
