#pragma once
// The engine's image encoder: 8-bit RGBA rows into PNG bytes in memory.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace engine {

// False (out empty) when the size is not positive, the pitch is shorter
// than a row, the rows reach past `size` bytes or the encoder fails.
bool EncodePngRgba(const uint8_t* pixels, size_t size, int32_t width, int32_t height, int32_t rowPitch,
                   std::vector<uint8_t>* out);

}  // namespace engine
