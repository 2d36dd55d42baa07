#include "script/bitstream/value_serializers.h"

#include "engine/hash_map.h"

namespace engine {

namespace {
HashMap<uint32_t, ValueSerializer, U32KeyHash>& Registry() {
  static HashMap<uint32_t, ValueSerializer, U32KeyHash> registry;
  return registry;
}
}  // namespace

const ValueSerializer* RegisterValueSerializer(uint32_t typeHash, ValueWriteCallback write, ValueReadCallback read,
                                               uint32_t userValue) {
  auto it = Registry().FindOrInsert(typeHash);
  if (it.node == nullptr) return nullptr;
  it.node->value = ValueSerializer{write, read, userValue};
  return &it.node->value;
}

void UnregisterValueSerializer(uint32_t typeHash) { Registry().EraseKey(typeHash); }

const ValueSerializer* FindValueSerializer(uint32_t typeHash) { return Registry().FindValue(typeHash); }

}  // namespace engine
