#pragma once
// Per object type, 64 ordered hook lists through which component descriptor
// classes take part in the life of every object of the type. Hook kinds and
// provider bits are process-wide indices drawn once from NewTypeIndex; both
// must stay below 64.
#include <cstdint>

#include "engine/array.h"

namespace engine {

class GameObject;

using ObjectHookFunction = bool (*)(GameObject* object, void* argument, void* reserved0, void* reserved1);

struct HookEntry {
  uint32_t order = 0;
  ObjectHookFunction function = nullptr;
};

// Ascending by order; a new entry goes before the first greater order, or
// where binary search lands among equal orders.
struct HookList {
  static constexpr uint32_t ElementWord = ElementWordOf<HookEntry>();
  EngineArray entries;  // HookEntry

  int32_t Count() const { return entries.count; }
  const HookEntry& At(int32_t index) const { return ArrayAt<HookEntry>(entries, index); }
  bool Insert(uint32_t order, ObjectHookFunction function);
  // Runs every entry from the first; false at the first that returns false.
  bool RunUntilFalse(GameObject* object, void* argument) const;
  // Runs every entry whatever they return.
  void RunAll(GameObject* object, void* argument) const;
};

struct HookTable {
  static constexpr int32_t KindCount = 64;

  uint64_t registeredProviders = 0;
  HookList lists[KindCount];
  int32_t listCount = KindCount;

  HookTable() = default;
  HookTable(const HookTable&) = delete;
  HookTable& operator=(const HookTable&) = delete;
  ~HookTable() { Clear(); }

  // Sets a provider's bit; false when it was set already, or (with a fatal
  // log) when the bit is 64 or more.
  bool MarkProvider(int32_t bit);
  // Inserts into a kind's list; a kind outside 0..63 is refused with a
  // fatal log.
  bool Insert(int32_t kind, uint32_t order, ObjectHookFunction function);
  // The kind's list; null for a kind outside 0..63.
  const HookList* List(int32_t kind) const;
  bool CopyFrom(const HookTable& other);
  void Clear();
};

// A kind or provider index drawn once into `*slot` (a function static of
// the caller, -1 until drawn) from NewTypeIndex.
int32_t DrawHookIndex(int32_t* state, int32_t* slot);

}  // namespace engine
