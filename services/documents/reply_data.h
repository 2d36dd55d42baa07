#pragma once
// Reply data handles: counted handles of the VM handle table whose target is
// a byte array; the table entry's count is the number of handles sharing the
// bytes, and the last release frees them once. Handles are made, copied and
// released on the main thread only (the counts are plain integers).
#include <cstddef>
#include <cstdint>

#include "engine/array.h"
#include "platform/scriptvm/vm_handle.h"

namespace engine {

using ByteArrayRef = VmHandle;

// Largest reply a handle holds.
inline constexpr size_t ReplyDataMaxBytes = 64u << 20;

// A handle to a copy of `size` bytes; a null handle when memory runs out or
// the reply is larger than ReplyDataMaxBytes.
ByteArrayRef MakeByteArrayRef(const uint8_t* data, size_t size);
// The bytes behind a handle made by MakeByteArrayRef; null for a null handle
// or one of another kind.
const EngineArray* ByteArrayOf(const ByteArrayRef& ref);

}  // namespace engine
