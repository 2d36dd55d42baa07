/*
 * Ties an object's lifetime to a count node in the VM handle table: making a handle registers
 * DeleteObject with the node, while copies and releases only change the node's count. A null
 * object pointer marks the empty handle, whatever its index says.
 */
#include "anim/counted_handle.h"

#include "platform/scriptvm/vm_handle.h"

namespace engine {

namespace {
void DeleteObject(void* object) { delete static_cast<CountedObject*>(object); }
}  // namespace

CountedHandle MakeCountedHandle(CountedObject* object) {
  if (object == nullptr) return CountedHandle{};
  const int32_t index = GetVmHandleTable()->Acquire(object, &DeleteObject);
  if (index < 0) {
    delete object;
    return CountedHandle{};
  }
  return CountedHandle{object, index};
}

void CopyCountedHandle(const CountedHandle& handle) {
  if (handle.object != nullptr) GetVmHandleTable()->AddCountShared(handle.index);
}

void ReleaseCountedHandle(CountedHandle* handle) {
  if (handle->object == nullptr) return;
  // Cleared first, so a second release of the same handle stops at the null test above.
  handle->object = nullptr;
  GetVmHandleTable()->ReleaseShared(handle->index);
}

void ReleaseHandleArray(EngineArray* handles) {
  for (int32_t i = 0; i < handles->count; ++i) ReleaseCountedHandle(&ArrayAt<CountedHandle>(*handles, i));
  handles->count = 0;
}

}  // namespace engine
