#pragma once
// ByteBufferHandle: a counted entry of the VM's handle table whose target is
// a separately allocated byte array, so the same bytes reach scripts
// without a copy. The table's counts are plain integers: handles are made,
// copied and released on the script (main) thread only.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/scriptvm/vm_handle.h"

namespace engine {

class ByteBufferHandle {
 public:
  ByteBufferHandle() = default;
  // A new entry holding a copy of the bytes; an empty handle when memory
  // runs out.
  static ByteBufferHandle Create(const uint8_t* data, size_t size);

  bool IsNull() const { return handle_.IsNull(); }
  const uint8_t* Data() const;
  size_t Size() const;
  std::string_view View() const;
  int32_t Count() const { return handle_.Count(); }
  void Release() { handle_.Reset(); }

 private:
  VmHandle handle_;
};

}  // namespace engine
