/*
 * Copies bytes into a separately allocated engine array and enters it in the VM handle table
 * together with the callback that frees it. The readers look the array up through the handle on
 * each call, so a pointer they return is valid only while a handle keeps the entry alive.
 */
#include "script/values/byte_buffer_handle.h"

#include <cstring>
#include <new>

#include "engine/array.h"
#include "engine/memory.h"

namespace engine {

namespace {

void ReleaseBytes(void* target) {
  auto* bytes = static_cast<EngineArray*>(target);
  bytes->Free();
  EngineFree(bytes);
}

const EngineArray* BytesOf(const VmHandle& handle) {
  return handle.IsNull() ? nullptr : static_cast<const EngineArray*>(handle.table->TargetOf(handle.index));
}

}  // namespace

ByteBufferHandle ByteBufferHandle::Create(const uint8_t* data, size_t size) {
  ByteBufferHandle made;
  // The array is given its size as an int32_t, so 2147483647 bytes is the largest size accepted.
  if (size > 0x7fffffffu) return made;
  void* block = EngineAlloc(sizeof(EngineArray));
  if (block == nullptr) return made;
  auto* bytes = ::new (block) EngineArray();
  // Size 0 skips the copy, so data may then be null, and the handle can still be non-null; IsNull,
  // not Size, tells an empty buffer from a failure.
  if (size != 0 && !bytes->ConstructFrom(static_cast<int32_t>(size), ElementWordOf<uint8_t>(), data)) {
    EngineFree(block);
    return made;
  }
  VmHandleTable* table = GetVmHandleTable();
  const int32_t index = table->Acquire(bytes, &ReleaseBytes);
  if (index < 0) {
    ReleaseBytes(bytes);
    return made;
  }
  made.handle_ = VmHandle::Adopt(table, index);
  return made;
}

const uint8_t* ByteBufferHandle::Data() const {
  const EngineArray* bytes = BytesOf(handle_);
  return bytes != nullptr ? static_cast<const uint8_t*>(bytes->items) : nullptr;
}

size_t ByteBufferHandle::Size() const {
  const EngineArray* bytes = BytesOf(handle_);
  return bytes != nullptr ? static_cast<size_t>(bytes->count) : 0;
}

std::string_view ByteBufferHandle::View() const {
  const uint8_t* data = Data();
  return data != nullptr ? std::string_view(reinterpret_cast<const char*>(data), Size()) : std::string_view();
}

}  // namespace engine
