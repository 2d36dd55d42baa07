#include "services/documents/reply_data.h"

#include <cstring>
#include <new>

#include "engine/memory.h"

namespace engine {

namespace {

constexpr uint32_t kByteWord = MakeElementWord(1, 8);

void FreeBytes(void* object) {
  auto* bytes = static_cast<EngineArray*>(object);
  bytes->count = 0;
  bytes->Free(kByteWord);
  bytes->~EngineArray();
  EngineFree(bytes);
}

}  // namespace

ByteArrayRef MakeByteArrayRef(const uint8_t* data, size_t size) {
  if (size > ReplyDataMaxBytes || (data == nullptr && size != 0)) return ByteArrayRef();
  void* memory = EngineAlloc(sizeof(EngineArray), alignof(EngineArray));
  if (memory == nullptr) return ByteArrayRef();
  auto* bytes = ::new (memory) EngineArray();
  if (size != 0) {
    if (!bytes->Reserve(static_cast<int32_t>(size), kByteWord)) {
      FreeBytes(bytes);
      return ByteArrayRef();
    }
    std::memcpy(bytes->items, data, size);
    bytes->count = static_cast<int32_t>(size);
  }
  VmHandleTable* table = GetVmHandleTable();
  const int32_t index = table->Acquire(bytes, &FreeBytes);
  if (index < 0) {
    FreeBytes(bytes);
    return ByteArrayRef();
  }
  return ByteArrayRef::Adopt(table, index);
}

const EngineArray* ByteArrayOf(const ByteArrayRef& ref) {
  if (ref.IsNull() || !ref.table->IsInUse(ref.index)) return nullptr;
  // Only targets made here are byte arrays.
  const auto* target = static_cast<const platform::VmHandleTarget*>(ref.table->targets.items) + ref.index;
  return target->release == &FreeBytes ? static_cast<const EngineArray*>(target->object) : nullptr;
}

}  // namespace engine
