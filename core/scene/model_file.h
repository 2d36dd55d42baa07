#pragma once
// Model files with streamed data: a header, a chunk table {byte offset, byte
// size} and the indices of the streamed chunks, then the chunks. The
// streamed chunks lie one after the other from the first table record's
// offset, so that their data is one contiguous read.
//
//   u32 magic "MDLS", u32 version 1, u32 chunk count, u32 streamed count,
//   chunk count x {u64 offset, u64 size}, streamed count x i32 index,
//   the chunk bytes.
//
// All little-endian. Opening a model reads the header and table only; the
// streamed bytes are read by the resource loads when somebody needs them.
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
inline constexpr uint32_t MaxModelChunks = 4096;
inline constexpr std::string_view ModelFileExtension = ".mdl";

// Writes a model file whose chunks are `chunks` in order, the streamed ones
// (listed by index, which must name a contiguous run in table order) among
// them. False when the file cannot be written or the indices do not.
bool WriteModelFile(std::string_view path, const std::vector<std::vector<uint8_t>>& chunks,
                    const std::vector<int32_t>& streamed);

// Reads the header and chunk table of a model file into the resource (its
// file path, chunk table and streamed chunks; streamed data when any chunk
// is streamed). False, the resource unchanged, for a missing file, a wrong
// magic or version, counts above MaxModelChunks, a table past the file's
// end, chunks outside the file, streamed indices outside the table or
// streamed chunks that are not one run from the first record's offset.
bool ReadModelFile(std::string_view path, ModelResource* out, std::string* why);

// The same over the file's first `available` bytes (the header and table
// at least) and its size: what the reader checks, without the file.
bool ParseModelFile(const uint8_t* bytes, size_t available, uint64_t fileSize, std::string_view path,
                    ModelResource* out, std::string* why);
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
  // the file does not open.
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
