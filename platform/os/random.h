#pragma once
// Random bytes from the kernel's cryptographic generator.
#include <cstddef>

namespace engine::platform {

// Fills the whole buffer; false (and the buffer zeroed) when the kernel
// cannot deliver.
bool GetRandomBytes(void* buffer, size_t size);

}  // namespace engine::platform
