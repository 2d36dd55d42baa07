#pragma once
// The world file: a member document of descriptor entries (the world's
// object types) and spawn records (name, type, transform, fields, parent),
//   {"types": [{"name": "Crate", ...}, ...],
//    "objects": [{"name": "crate1", "type": "Crate", "transform": [16 numbers],
//                 "fields": {...}, "parent": -1}, ...]}
// Transforms are row-vector matrices, row by row (the translation last);
// parents index the objects array, -1 for none.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/scene/scene.h"
#include "engine/document/member_document.h"
#include "engine/math.h"
#include "engine/string.h"

namespace engine {

// Files above this are refused before reading.
constexpr int64_t MaxWorldFileBytes = int64_t{256} << 20;
// Entries of either list above this fail the read.
constexpr size_t MaxWorldEntries = 200000;

using WorldTypeEntry = SceneDescriptorEntry;
using WorldObjectRecord = SpawnRecord;

struct WorldFile {
  std::vector<WorldTypeEntry> types;
  std::vector<WorldObjectRecord> objects;
  // The world's GPU particle presets by resource name ("gpuParticlePresets",
  // an object; null when the file has none).
  MemberDocument gpuParticlePresets;
  // The states the world's state volumes request ("volumeStates": an array
  // of at most MaxWorldVolumeStateTables objects, each with the volume's
  // "name" and one member per state; null when the file has none).
  MemberDocument volumeStates;
  // The nodes that receive decals ("decalReceivers": [{"kind": 0..2,
  // "triangles": n, "min": [x, y, z], "max": [x, y, z]}, ...]).
  struct DecalReceiver {
    uint8_t kind = 1;
    uint32_t triangles = 2;
    Float3 boundsMin;
    Float3 boundsMax;
  };
  std::vector<DecalReceiver> decalReceivers;
};
// Receivers above this fail the read; a receiver's triangles are at most
// MaxWorldDecalTriangles.
constexpr size_t MaxWorldDecalReceivers = 256;
constexpr size_t MaxWorldVolumeStateTables = 4096;
constexpr int64_t MaxWorldDecalTriangles = 1 << 20;

// False with *error set (and *out emptied) for text that is not such a
// document. A parent index outside the records, a record's own index or one
// that closes a cycle is dropped (the record has no parent) with a message.
bool ReadWorldFileText(std::string_view text, WorldFile* out, EngineString* error);
// The same over a file; files above MaxWorldFileBytes are refused.
bool ReadWorldFile(std::string_view path, WorldFile* out, EngineString* error);

}  // namespace engine
