#pragma once
// Bytes as lowercase hexadecimal text, and random identifiers made of them.
#include <cstddef>
#include <string>

namespace engine {

// Two digits per byte, high nibble first, 'a' to 'f' above nine.
std::string BytesToLowerHex(const void* bytes, size_t count);
// `count` bytes from the kernel's random generator as hexadecimal (zero
// bytes when it cannot deliver).
std::string RandomHexText(size_t count);

}  // namespace engine
