#pragma once
// The chunks of a version 2 model file (layout in model_file.h): encoded
// from a resource's nodes and mesh streams, and parsed back, every count
// and size checked against the bytes that hold it.
#include <cstdint>
#include <string>
#include <vector>

#include "core/scene/model_instance.h"

namespace engine {

inline constexpr uint32_t ModelNodeChunkTag = 0x45444f4eu;  // "NODE"
inline constexpr uint32_t ModelMeshChunkTag = 0x4853454du;  // "MESH"
inline constexpr uint32_t ModelTextureChunkTag = 0x52584554u;  // "TEXR"

// The bytes of level `level` of a texture of that format and size; 0 for a
// format the files do not hold.
uint64_t ModelTextureLevelBytes(uint32_t format, int32_t width, int32_t height, uint32_t level);

// One texture chunk ("TEXR", format, width, height, level count, the
// levels' blocks): as a model file's, and as a texture file of its own.
// False with the fault in `why` (`out` then partly filled).
bool ParseTextureChunk(const uint8_t* bytes, uint64_t size, MeshTexture* out, std::string* why);

bool EncodeModelChunks(const ModelResource& resource, std::vector<std::vector<uint8_t>>* chunks, std::string* why);

// Fills `out->nodes` and the rest box from the chunks of a whole file
// (`bytes`, `table` checked to lie inside it; `streamed` are not model
// chunks). False with the fault in `why`, `out` unchanged.
bool ParseModelChunks(const uint8_t* bytes, const std::vector<ModelResource::Chunk>& table,
                      const std::vector<int32_t>& streamed, ModelResource* out, std::string* why);

}  // namespace engine
