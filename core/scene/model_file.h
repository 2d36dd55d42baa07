#pragma once
// Model files with streamed data: a header, a chunk table {byte offset, byte
// size} and the indices of the streamed chunks, then the chunks. The
// streamed chunks lie one after the other from the first table record's
// offset, so that their data is one contiguous read.
//
//   u32 magic "MDLS", u32 version (1, 2 or 3), u32 chunk count, u32
//   streamed count, chunk count x {u64 offset, u64 size}, streamed count x
//   i32 index, the chunk bytes; for version 3 then a u32 CRC-32 (the zlib
//   polynomial) of every byte before it.
//
// All little-endian. Opening a model reads the header and table; the
// streamed bytes are read by the resource loads when somebody needs them.
//
// Version 2 and 3 files carry the model itself in their chunks, read whole
// when the model opens (a version 1 file carries none); version 3 adds the
// checksum, so that a changed byte anywhere is refused, where in a
// version 2 file one inside a value that still reads goes unseen (version
// 2 files are still read, with a note saying so; so are version 1 files,
// whose table nothing checks either). Each such chunk starts with a u32
// tag; the node chunk is the first chunk that is not streamed (chunk 0 in
// a file without streamed data; the streamed run, which the one streamed
// read takes from the first record's offset, comes before it otherwise):
//   "NODE": u32 node count (1..MaxModelNodes), then per node: u16 name
//     length (1..MaxModelNameLength), the name, i32 parent (-1, else an
//     earlier node), u32 role flags (SceneNode::RoleBone, RoleSkinned),
//     16 f32 rest matrix (row vectors, relative to the parent), i32 mesh
//     chunk (-1: none).
//   "MESH": u32 vertex count (1..MaxMeshVertices), u32 index count (a
//     multiple of 3, up to MaxMeshIndices), 4 f32 base colour, f32
//     roughness, i32 texture chunk (-1: none), u32 bone count (up to
//     MaxMeshBones) and per bone {i16 node, u16 0, 16 f32 inverse bind
//     matrix}, then the vertices (the 40-byte MeshVertex of
//     mesh_streams.h) and the u32 indices (each below the vertex count).
//   "TEXR": u32 format (0 RGBA8, 1 BC1, 3 BC3, 7 BC7), i32 width, i32
//     height (1..MaxModelTextureSize), u32 level count (1 up to the full
//     chain), then the levels from 0, each exactly the bytes of its size
//     (4x4 blocks, a partial block padded).
// Positions are in the node's space (a skinned mesh's in the space its
// inverse bind matrices start from); the shipped models' triangles wind
// clockwise seen from their front in the scene's left-handed frame (x
// right, y up, z forward), and their figures face +z.
// A skinned vertex's weights sum to 255 and name bones of its mesh; an
// unskinned mesh's are all zero. Every chunk holds exactly what its counts
// say; no model chunk is streamed.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

class PackageFileSystem;
struct ModelResource;

inline constexpr uint32_t ModelFileMagic = 0x534c444du;  // "MDLS"
inline constexpr uint32_t ModelFileVersion = 1;
inline constexpr uint32_t ModelFileGeometryVersion = 2;  // read, no longer written
inline constexpr uint32_t ModelFileCheckedVersion = 3;   // what the writers write
inline constexpr uint32_t MaxModelChunks = 4096;
inline constexpr uint32_t MaxModelNodes = 256;
inline constexpr uint32_t MaxModelNameLength = 64;
inline constexpr uint32_t MaxMeshVertices = 1u << 20;
inline constexpr uint32_t MaxMeshIndices = 3u << 20;
inline constexpr uint32_t MaxMeshBones = 256;  // a vertex's bone index is one byte
inline constexpr int32_t MaxModelTextureSize = 4096;
// A version 2 file is read whole: larger ones are refused before a read.
inline constexpr uint64_t MaxModelFileBytes = 64ull << 20;
inline constexpr std::string_view ModelFileExtension = ".mdl";

// Writes a model file whose chunks are `chunks` in order, the streamed ones
// (listed by index, which must name a contiguous run in table order) among
// them. False when the file cannot be written or the indices do not.
bool WriteModelFile(std::string_view path, const std::vector<std::vector<uint8_t>>& chunks,
                    const std::vector<int32_t>& streamed);

// Writes a version 3 file of the resource's nodes (name, parent, rest
// matrix, role flags) and the mesh streams they carry; a texture shared by
// several meshes is written once. False when the resource breaks a bound
// above (or a bone names a node outside it) or the file cannot be written.
bool WriteModelGeometryFile(std::string_view path, const ModelResource& resource, std::string* why);
// The chunks of such a file, for writers that add streamed chunks of their
// own after them.
bool EncodeModelGeometry(const ModelResource& resource, std::vector<std::vector<uint8_t>>* chunks, std::string* why);

// Reads the header and chunk table of a model file into the resource (its
// file path, chunk table and streamed chunks; streamed data when any chunk
// is streamed) and, for version 2, its nodes and mesh streams (the rest
// box from the meshes' vertices). False, the resource unchanged and `why`
// naming the file and the fault, for a missing file, a wrong magic or
// version, counts above MaxModelChunks, a table past the file's end, chunks
// outside the file, streamed indices outside the table, streamed chunks
// that are not one run from the first record's offset, or a version 2
// chunk that breaks the layout above.
// `note` (may be null) is set, for a file read that should be written
// again (a version 1 or 2 file, without a checksum), to a line saying so.
bool ReadModelFile(std::string_view path, ModelResource* out, std::string* why, std::string* note = nullptr);

// The same over the file's first `available` bytes (the header and table
// at least; the whole file for version 2) and its size: what the reader
// checks, without the file.
bool ParseModelFile(const uint8_t* bytes, size_t available, uint64_t fileSize, std::string_view path,
                    ModelResource* out, std::string* why, std::string* note = nullptr);
// The offset at which a table of these counts ends and the chunks begin.
constexpr uint64_t ModelFileTableEnd(uint32_t chunkCount, uint32_t streamedCount) {
  return 16 + 16ull * chunkCount + 4ull * streamedCount;
}

// Model resources opened by name from a package ("<name>.mdl"), each once;
// a name that fails to open is asked again next time.
class ModelFileStore {
 public:
  explicit ModelFileStore(const PackageFileSystem* package) : package_(package) {}
  ~ModelFileStore();
  ModelFileStore(const ModelFileStore&) = delete;
  ModelFileStore& operator=(const ModelFileStore&) = delete;

  // Null (logged) when the name is not a plain file name of the package or
  // the file does not open. A file read without a checksum (version 1 or
  // 2) is named in the run's report as unchecked.
  ModelResource* Find(std::string_view name);
  int32_t Count() const { return static_cast<int32_t>(resources_.size()); }

 private:
  const PackageFileSystem* package_;
  std::map<std::string, ModelResource*, std::less<>> resources_;  // owned
};

// The store the resource loads look names up in (null: none).
void SetModelFileStore(ModelFileStore* store);
ModelFileStore* GetModelFileStore();
// A ResourceLookup over the current store.
ModelResource* FindModelFileResource(std::string_view name);

}  // namespace engine
