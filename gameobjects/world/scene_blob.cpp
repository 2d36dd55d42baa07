/*
 * Loads, stores and opens scene blobs, whose bytes live either in a caller's memory pool or in an
 * engine allocation. LoadFromStream tries the pools first and falls back to the allocator; poolId
 * records which it was, and ReleaseBuffer goes by it to hand the buffer back. A pool keeps its
 * bookkeeping inside its own memory, as a free and a used ring of block headers, beside a list of
 * the blobs that point into it. RemoveBlobPool uses that list to move those blobs out before the
 * pool goes. Opening a blob's file needs a current scene, whose id is put in front when writing.
 */
#include "gameobjects/world/scene_blob.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/paths.h"
#include "gameobjects/world/world_folders.h"

namespace engine {

namespace {

// Written inside the pool memory in front of every block; the rings are
// circular and doubly linked (a lone block links to itself).
struct BlockHeader {
  BlockHeader* next;
  BlockHeader* prev;
  // Usable bytes behind the header, without the header itself. It can exceed the blob's size,
  // which is why the blob keeps its own.
  int32_t payload;
  int32_t unused;
};
// A multiple of 8, so a header that follows an aligned header and a payload rounded to 8 is
// aligned as well.
static_assert(sizeof(BlockHeader) == 24);
constexpr int32_t HeaderBytes = static_cast<int32_t>(sizeof(BlockHeader));

// Longest blob file path; a longer one is refused rather than cut.
constexpr size_t MaxBlobPath = 4096;

struct BlobPool {
  // Not an index: removing a pool shifts the later ones and growth of the vector moves them all,
  // so a blob keeps this number rather than a position or a pointer.
  int32_t id = 0;
  uint8_t* block = nullptr;
  int32_t size = 0;
  BlockHeader* used = nullptr;
  BlockHeader* free = nullptr;
  std::vector<SceneBlob*> blobs;  // blobs holding a buffer of this pool
};

std::vector<BlobPool>& Pools() {
  static std::vector<BlobPool> pools;
  return pools;
}
int32_t gNextPoolId = 0;

constexpr LogSite kShortBlob(6, "world", "scene blob {} is shorter than its scene id");
constexpr LogSite kLargeBlob(6, "world", "scene blob {} is too large: {} bytes");
constexpr LogSite kShortRead(6, "world", "scene blob {} read short");
constexpr LogSite kNoMemory(6, "world", "no memory for scene blob {}");
constexpr LogSite kBadName(6, "world", "scene blob name {} is not a plain file name");
constexpr LogSite kSmallPool(6, "world", "blob pool refused: null, unaligned or smaller than a block header");

// An empty ring has a null head. Otherwise head->prev is the last block, so appending needs no
// walk. The block must not be in a ring already, as its links are overwritten.
void LinkAtEnd(BlockHeader*& head, BlockHeader* block) {
  if (head == nullptr) {
    head = block->next = block->prev = block;
    return;
  }
  block->prev = head->prev;
  block->next = head;
  head->prev->next = block;
  head->prev = block;
}

// The block must belong to this head's ring. Taking out the last block leaves the head null, which
// is how GiveBack sees that a pool has no users left.
void Unlink(BlockHeader*& head, BlockHeader* block) {
  if (block->next == block) {
    head = nullptr;
  } else {
    block->prev->next = block->next;
    block->next->prev = block->prev;
    if (head == block) head = block->next;
  }
  block->next = block->prev = nullptr;
}

// Lays one free block over the whole memory and forgets both rings, so it may run only while no
// blob holds a block of the pool. A pool of 1000 bytes starts with a free payload of 976.
void ResetPool(BlobPool& pool) {
  auto* whole = reinterpret_cast<BlockHeader*>(pool.block);
  whole->payload = pool.size - HeaderBytes;
  whole->unused = 0;
  pool.free = nullptr;
  pool.used = nullptr;
  LinkAtEnd(pool.free, whole);
}

BlobPool* FindPool(int32_t id) {
  for (BlobPool& pool : Pools()) {
    if (pool.id == id) return &pool;
  }
  return nullptr;
}

// First fit over the pools in order; the block taken keeps `need` bytes when
// the rest can hold a header and at least one byte.
uint8_t* TakeFromPools(int32_t need, SceneBlob* owner, int32_t* poolId) {
  for (BlobPool& pool : Pools()) {
    BlockHeader* block = pool.free;
    if (block == nullptr) continue;
    do {
      if (block->payload >= need) {
        Unlink(pool.free, block);
        // With 976 bytes free and 104 needed, 872 remain and become a free block of 848. With 120
        // free, the 16 left over cannot hold a header, so they stay in the block and its payload
        // remains 120.
        if (block->payload - need > HeaderBytes) {
          auto* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(block + 1) + need);
          rest->payload = block->payload - need - HeaderBytes;
          rest->unused = 0;
          LinkAtEnd(pool.free, rest);
          block->payload = need;
        }
        LinkAtEnd(pool.used, block);
        // Has to match the used ring: RemoveBlobPool finds the blobs to move through this list
        // alone, and GiveBack takes the entry out again.
        pool.blobs.push_back(owner);
        *poolId = pool.id;
        return reinterpret_cast<uint8_t*>(block + 1);
      }
      block = block->next;
    } while (block != pool.free);
  }
  return nullptr;
}

void GiveBack(BlobPool& pool, SceneBlob* owner, uint8_t* data) {
  // The header sits directly in front of the data, so the pointer must be exactly the one
  // TakeFromPools returned.
  auto* block = reinterpret_cast<BlockHeader*>(data) - 1;
  Unlink(pool.used, block);
  if (pool.used != nullptr) {
    LinkAtEnd(pool.free, block);  // neighbours are not merged
  } else {
    ResetPool(pool);  // the pool is free as a whole again
  }
  pool.blobs.erase(std::remove(pool.blobs.begin(), pool.blobs.end(), owner), pool.blobs.end());
}

}  // namespace

bool SceneBlob::LoadFromStream(ByteStream& stream) {
  ReleaseBuffer();
  if (stream.Read(&sceneId, sizeof(sceneId)) != sizeof(sceneId)) {
    sceneId = SceneId{};
    kShortBlob.Log({name.View()});
    return false;
  }
  const int64_t left = stream.Remaining();
  // The id already read counts towards the limit, so at most 268435440 bytes may follow it. This
  // also keeps the rounded size below within int32_t.
  if (left < 0 || left > MaxBlobBytes - static_cast<int64_t>(sizeof(SceneId))) {
    sceneId = SceneId{};
    kLargeBlob.Log({name.View(), std::to_string(left)});
    return false;
  }
  const auto bytes = static_cast<int32_t>(left);
  // Rounded to 8 so the header behind a split block stays aligned; always at
  // least one byte more than the payload.
  const int32_t need = (bytes & ~7) + 8;
  // 13 bytes ask for 16, 16 bytes for 24 and an empty payload still for 8. A loaded blob therefore
  // has non-null data even at size 0, and OpenForRead serves it from memory.
  uint8_t* buffer = TakeFromPools(need, this, &poolId);
  if (buffer == nullptr) {
    poolId = -1;
    buffer = static_cast<uint8_t*>(EngineAllocArray(static_cast<size_t>(bytes) + 1));
    if (buffer == nullptr) {
      sceneId = SceneId{};
      kNoMemory.Log({name.View()});
      return false;
    }
  }
  // Set before the read, so that ReleaseBuffer can give the buffer back when the stream ends
  // early.
  data = buffer;
  size = bytes;
  if (bytes > 0 && stream.Read(data, static_cast<size_t>(bytes)) != static_cast<size_t>(bytes)) {
    ReleaseBuffer();
    kShortRead.Log({name.View()});
    return false;
  }
  return true;
}

void SceneBlob::ReleaseBuffer() {
  if (poolId < 0) {
    EngineFree(data);
  } else if (BlobPool* pool = FindPool(poolId); pool != nullptr && data != nullptr) {
    GiveBack(*pool, this, data);
  }
  poolId = -1;
  data = nullptr;
  size = 0;
  sceneId = SceneId{};
}

bool SceneBlob::MatchesScene() const {
  SceneId current;
  return GetCurrentSceneId(&current) && current == sceneId;
}

EngineString SceneBlob::BuildPath() const {
  if (!IsPlainFileName(name.View())) {
    kBadName.Log({name.View()});
    return EngineString();
  }
  const std::string path = JoinPath(GetPathSettings().dataFolder, name.View());
  if (path.size() > MaxBlobPath) {
    kBadName.Log({name.View()});
    return EngineString();
  }
  return EngineString(std::string_view(path));
}

std::unique_ptr<ByteStream> SceneBlob::OpenForRead() {
  if (data != nullptr) return std::make_unique<MemoryStream>(data, static_cast<size_t>(size));
  // Asks only whether a scene is current; the id comes from the file further down.
  if (!GetCurrentSceneId(nullptr)) return nullptr;
  const EngineString path = BuildPath();
  if (path.View().empty()) return nullptr;
  auto file = std::make_unique<FileStream>();
  if (!file->OpenOnPath(path.View(), FileStream::ModeRead)) return nullptr;
  if (file->Size() > MaxBlobBytes) {
    kLargeBlob.Log({name.View(), std::to_string(file->Size())});
    return nullptr;
  }
  SceneId id;
  if (file->Read(&id, sizeof(id)) != sizeof(id)) {
    kShortBlob.Log({name.View()});
    return nullptr;
  }
  // Taken over only once it was read in full, so a failed open leaves the blob's id as it was. It
  // is not compared with the current scene here; MatchesScene does that.
  sceneId = id;
  return file;
}

std::unique_ptr<ByteStream> SceneBlob::OpenForWrite() const {
  SceneId current;
  if (!GetCurrentSceneId(&current)) return nullptr;
  const EngineString path = BuildPath();
  if (path.View().empty()) return nullptr;
  auto file = std::make_unique<FileStream>();
  if (!file->OpenOnPath(path.View(), FileStream::ModeReplace)) return nullptr;
  // The current scene's id is written, not the blob's own sceneId, and the returned stream stands
  // behind it, ready for the payload.
  if (!file->Write(&current, sizeof(current))) return nullptr;
  return file;
}

BlobList& GetBlobList() {
  static BlobList list;
  return list;
}

int32_t FindBlobIndex(const BlobList& list, std::string_view name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i]->name.View() == name) return static_cast<int32_t>(i);
  }
  return -1;
}

SceneBlob* FindOrAddBlob(BlobList& list, std::string_view name) {
  const int32_t at = FindBlobIndex(list, name);
  if (at >= 0) return list[static_cast<size_t>(at)].get();
  list.push_back(std::make_unique<SceneBlob>(name));
  return list.back().get();
}

// A failed load still leaves the blob in the list, empty. Bytes it held before are gone even then,
// since the load releases them first.
bool StoreBlob(BlobList& list, ByteStream& stream, std::string_view name) {
  return FindOrAddBlob(list, name)->LoadFromStream(stream);
}

void ClearBlobList(BlobList& list) { list.clear(); }

bool AddBlobPool(void* block, int32_t size) {
  // A block of exactly 24 bytes is accepted with a payload of 0, which no request fits, as the
  // smallest asks for 8. The memory stays the caller's; nothing here frees it.
  if (block == nullptr || size < HeaderBytes ||
      reinterpret_cast<uintptr_t>(block) % alignof(BlockHeader) != 0) {
    kSmallPool.Log();
    return false;
  }
  BlobPool pool;
  pool.id = gNextPoolId++;
  pool.block = static_cast<uint8_t*>(block);
  pool.size = size;
  ResetPool(pool);
  Pools().push_back(std::move(pool));
  return true;
}

void RemoveBlobPool(void* block) {
  auto& pools = Pools();
  auto it = std::find_if(pools.begin(), pools.end(), [&](const BlobPool& p) { return p.block == block; });
  if (it == pools.end()) return;
  // A blob left pointing into a block its owner takes back would read freed
  // memory: move each one to a buffer of its own first.
  for (SceneBlob* blob : std::vector<SceneBlob*>(it->blobs)) {
    auto* copy = static_cast<uint8_t*>(EngineAllocArray(static_cast<size_t>(blob->size) + 1));
    if (copy != nullptr) std::memcpy(copy, blob->data, static_cast<size_t>(blob->size));
    blob->data = copy;
    if (copy == nullptr) blob->size = 0;
    // With the old id, ReleaseBuffer would look for a pool that no longer exists and never free
    // the new buffer.
    blob->poolId = -1;
  }
  pools.erase(it);
}

BlobPoolCounts GetBlobPoolCounts(int32_t index) {
  BlobPoolCounts counts;
  if (index < 0 || index >= static_cast<int32_t>(Pools().size())) return counts;
  const BlobPool& pool = Pools()[static_cast<size_t>(index)];
  auto count = [](const BlockHeader* head) {
    int32_t n = 0;
    // A ring has no null end, so the walk stops where next is the head again; a null head counts
    // 0.
    for (const BlockHeader* b = head; b != nullptr; b = b->next == head ? nullptr : b->next) ++n;
    return n;
  };
  counts.freeBlocks = count(pool.free);
  counts.usedBlocks = count(pool.used);
  counts.firstFreePayload = pool.free != nullptr ? pool.free->payload : -1;
  return counts;
}

int32_t BlobPoolCount() { return static_cast<int32_t>(Pools().size()); }

}  // namespace engine
