#pragma once
// Scene blobs: named blocks of bytes tied to one scene, held in memory or in
// a file named after the blob under the data folder. Every blob file starts
// with the 16-byte id of the scene that wrote it. Buffers come first-fit from
// the memory pools handed over at start-up, else from the engine allocator.
// Main thread only.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/scene_id.h"
#include "engine/stream.h"
#include "engine/string.h"

namespace engine {

// Blob streams and files above this are refused.
constexpr int64_t MaxBlobBytes = int64_t{256} << 20;

class SceneBlob {
 public:
  SceneBlob() = default;
  explicit SceneBlob(std::string_view blobName) : name(blobName) {}
  SceneBlob(const SceneBlob&) = delete;
  SceneBlob& operator=(const SceneBlob&) = delete;
  ~SceneBlob() { ReleaseBuffer(); }

  // Releases the old buffer, reads the 16-byte scene id and then the rest of
  // the stream. A stream shorter than the id, above MaxBlobBytes or read
  // short leaves the blob empty (logged) and gives false.
  bool LoadFromStream(ByteStream& stream);
  void ReleaseBuffer();
  // True when a scene is current and its id is the blob's.
  bool MatchesScene() const;
  // The blob's file path under the data folder; empty (logged) when the name
  // is not a plain file name or the path is too long.
  EngineString BuildPath() const;
  // Over the held bytes when there are any; else, with a scene current, the
  // blob's file positioned after its scene id (which is read into the blob).
  std::unique_ptr<ByteStream> OpenForRead();
  // The blob's file with the current scene's id written first; null without
  // a current scene or when the file does not open.
  std::unique_ptr<ByteStream> OpenForWrite() const;

  SceneId sceneId;
  uint8_t* data = nullptr;
  int32_t size = 0;
  int32_t poolId = -1;  // -1: the buffer (if any) is the engine allocator's
  EngineString name;
};

// Blobs keep their addresses for their life in the list.
using BlobList = std::vector<std::unique_ptr<SceneBlob>>;

BlobList& GetBlobList();
int32_t FindBlobIndex(const BlobList& list, std::string_view name);
SceneBlob* FindOrAddBlob(BlobList& list, std::string_view name);
// FindOrAddBlob, then LoadFromStream; the result is the load's.
bool StoreBlob(BlobList& list, ByteStream& stream, std::string_view name);
// Releases every buffer and drops the blobs.
void ClearBlobList(BlobList& list);

// Hands a block of memory to the blob buffers; false (nothing added) for a
// null block or one smaller than a block header.
bool AddBlobPool(void* block, int32_t size);
// Takes the pool of that block out, keeping the order of the others; blobs
// still in it move to buffers of the engine allocator first, so the block
// can be reused at once.
void RemoveBlobPool(void* block);

// Pool accounting, for checks: blocks in the free and used rings of the pool
// at `index` in pool order (-1 each when there is no such pool).
struct BlobPoolCounts {
  int32_t freeBlocks = -1;
  int32_t usedBlocks = -1;
  int32_t firstFreePayload = -1;
};
BlobPoolCounts GetBlobPoolCounts(int32_t index);
int32_t BlobPoolCount();

}  // namespace engine
