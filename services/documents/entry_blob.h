#pragma once
// The encoding of stored entries: a zlib stream (level 1) of the bytes whose
// first four bytes (fewer when the stream is shorter) are XORed with a
// 32-bit mask in little-endian order. The mask is a fixed factor times one
// signed character of the entry name: its fourth when it has four or more,
// else its first, a fixed value for an empty name. XOR undoes itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/array.h"

namespace engine {

// The largest blob that decodes; a longer one fails whole.
inline constexpr int32_t MaxDecodedEntryBytes = 0x40000;
// The largest encoded blob read or written (the limit of an entry file).
inline constexpr int64_t MaxEntryFileBytes = 4 * 1024 * 1024;

uint32_t EntryBlobMask(std::string_view name);
void MaskEntryBlob(std::string_view name, uint8_t* data, size_t size);
// Compression and mask into `out` (emptied first); false on failure.
bool EncodeEntryBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out);
// Unmask and decompression into `out`; false (level-5 record, `out` empty)
// for a damaged stream or one that stands for more than MaxDecodedEntryBytes.
// The input is left unchanged.
bool DecodeEntryBlob(std::string_view name, const uint8_t* data, size_t size, EngineArray* out);

}  // namespace engine
