/*
 * Forwards memory calls to an installed function table while counting live blocks, walks record
 * images, keeps the process-wide record registry and answers lookups in resource tables. The
 * memory table comes first: without it allocations give null, so ReadFile fails for a non-empty
 * file. A walk starts with InitRecordIterator and goes on through NextRecord, whose type can then
 * be given to FindRecordHandler; the iterator itself never touches the registry. State sits in
 * file-level variables, so all users in the process share one table, one registry and one pair of
 * resource callbacks.
 */
#include "platform/animation/animation_runtime.h"

#include "platform/animation/animation_graph.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <unordered_map>
#include "engine/hook_directory.h"

namespace engine {

// Handlers are indexed directly by record type, 0 to MaxRecordType, and start out null. A record
// holds a bare object pointer, so erasing it or deleting the registry does not delete the object.
struct RecordRegistry {
  struct Record {
    void* object;
    int32_t type;
    int32_t holders;
  };
  RecordHandler handlers[AnimationRuntime::MaxRecordType + 1] = {};
  std::unordered_map<uint32_t, Record> records;
};

namespace {

RuntimeMemoryFunctions g_memory;
bool g_hasMemory = false;
// The counters are relaxed atomics because they only count: no other data is published through
// them, so a reader gets a number and no ordering.
std::atomic<int64_t> g_liveBlocks{0};
std::atomic<int32_t> g_liveBases{0};
std::atomic<int64_t> g_preparedRoots{0};
RecordRegistry* g_registry = nullptr;

// Assembles the value byte by byte, so the pointer needs no alignment and the host's byte order
// does not matter. Bytes 10 02 00 00 give 0x210.
uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

// Subtracting 1 flips the lowest set bit and those below it: 16 & 15 is 0, but 12 & 11 is 8. Zero
// is refused, so callers that accept 0 as a default handle it first.
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

// The runtime's own linear allocator, placed at the start of its block.
class LinearBlockAllocator final : public RuntimeAllocator {
 public:
  LinearBlockAllocator(uint8_t* base, uint32_t capacity) : base_(base), capacity_(capacity) {}

  // Rounds the absolute address, not the offset, so the result is aligned even if base_ is not.
  // With base_ 0x1040, used_ 5 and alignment 16, the sum 0x1054 is cut to 0x1050, offset 16; a
  // size of 8 then leaves used_ at 24.
  void* Allocate(uint32_t size, uint32_t alignment) override {
    if (alignment == 0) alignment = 1;
    if (!IsPowerOfTwo(alignment)) return nullptr;
    const uint64_t base = reinterpret_cast<uintptr_t>(base_);
    const uint64_t aligned = ((base + used_ + alignment - 1) & ~static_cast<uint64_t>(alignment - 1)) - base;
    // The sum is 64-bit, so a huge size cannot wrap and pass. A refusal leaves used_ alone, and a
    // smaller request may still fit.
    if (aligned + size > capacity_) return nullptr;
    used_ = static_cast<uint32_t>(aligned + size);
    return base_ + aligned;
  }
  // Single blocks are not reclaimed. Space returns only through Reset, after which new allocations
  // overlay the old ones.
  void Free(void*) override {}
  void Destroy() override {
    // The base word lives inside this object, so it must be cleared before the destructor ends the
    // object's lifetime.
    AnimationRuntime::DestroyAllocatorBase(this);
    this->~LinearBlockAllocator();
  }
  uint32_t Reset() override {
    const uint32_t used = used_;
    used_ = 0;
    return used;
  }
  uint32_t GetUsedBytes() const override { return used_; }

 private:
  uint8_t* base_;
  uint32_t capacity_;
  uint32_t used_ = 0;
};
// Usable bytes start LinearAllocatorOverhead (64) into the block, right behind this object; a
// class grown past that would be overwritten by its own allocations.
static_assert(sizeof(LinearBlockAllocator) <= 48, "the linear allocator fits its block's overhead");

}  // namespace

// --- Memory -----------------------------------------------------------------

bool AnimationRuntime::SetMemoryFunctions(const RuntimeMemoryFunctions& functions) {
  // A refused table leaves the one already installed in place. copySecond and last must be set
  // too, although no function here calls them.
  if (functions.allocate == nullptr || functions.allocateAligned == nullptr || functions.allocateZeroed == nullptr ||
      functions.free == nullptr || functions.copy == nullptr || functions.copySecond == nullptr ||
      functions.last == nullptr) {
    return false;
  }
  g_memory = functions;
  g_hasMemory = true;
  return true;
}

// Free blocks before this call: afterwards Free returns early, so they stay allocated and stay in
// the live count.
void AnimationRuntime::ReleaseMemoryFunctions() {
  g_memory = RuntimeMemoryFunctions{};
  g_hasMemory = false;
}

bool AnimationRuntime::HasMemoryFunctions() { return g_hasMemory; }

void* AnimationRuntime::Allocate(uint32_t size) {
  void* block = g_hasMemory ? g_memory.allocate(size) : nullptr;
  if (block != nullptr) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* AnimationRuntime::AllocateAligned(uint32_t size, uint32_t alignment) {
  void* block = g_hasMemory ? g_memory.allocateAligned(size, alignment) : nullptr;
  if (block != nullptr) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void* AnimationRuntime::AllocateZeroed(uint32_t size) {
  void* block = g_hasMemory ? g_memory.allocateZeroed(size) : nullptr;
  if (block != nullptr) g_liveBlocks.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void AnimationRuntime::Free(void* block) {
  if (block == nullptr || !g_hasMemory) return;
  // Blocks from all three allocation calls come back through here, which is why they share one
  // counter.
  g_liveBlocks.fetch_sub(1, std::memory_order_relaxed);
  g_memory.free(block);
}

void AnimationRuntime::Copy(void* destination, const void* source, uint32_t size) {
  // Leaving early keeps null pointers with a zero size away from both copy paths.
  if (size == 0) return;
  if (g_hasMemory) {
    g_memory.copy(destination, source, size);
  } else {
    std::memcpy(destination, source, size);
  }
}

int64_t AnimationRuntime::LiveBlocks() { return g_liveBlocks.load(std::memory_order_relaxed); }

// --- Allocators ---------------------------------------------------------------

void AnimationRuntime::InitAllocatorBase(RuntimeAllocator* allocator) {
  // The word doubles as a marker, so a repeated call is not counted twice. It is read first, so
  // the allocator must already be constructed.
  if (allocator == nullptr || allocator->baseWord_ == RuntimeAllocator::BaseWord) return;
  allocator->baseWord_ = RuntimeAllocator::BaseWord;
  g_liveBases.fetch_add(1, std::memory_order_relaxed);
}

void AnimationRuntime::DestroyAllocatorBase(RuntimeAllocator* allocator) {
  if (allocator == nullptr || allocator->baseWord_ != RuntimeAllocator::BaseWord) return;
  allocator->baseWord_ = 0;
  g_liveBases.fetch_sub(1, std::memory_order_relaxed);
}

int32_t AnimationRuntime::LiveAllocatorBases() { return g_liveBases.load(std::memory_order_relaxed); }

RuntimeAllocator* AnimationRuntime::CreateLinearAllocator(void* block, uint32_t capacity, uint32_t alignment) {
  if (block == nullptr || (reinterpret_cast<uintptr_t>(block) & 15) != 0) return nullptr;
  if (alignment == 0) alignment = 16;
  // The alignment is only checked, not stored, since each Allocate names its own. The base is
  // block + 64 and thus only known to be 16-aligned, so more cannot be promised.
  if (!IsPowerOfTwo(alignment) || alignment > 16) return nullptr;
  auto* base = static_cast<uint8_t*>(block) + LinearAllocatorOverhead;
  auto* allocator = ::new (block) LinearBlockAllocator(base, capacity);
  InitAllocatorBase(allocator);
  return allocator;
}

// --- Records ------------------------------------------------------------------

void AnimationRuntime::InitRecordIterator(RecordIterator* iterator, const void* image, uint64_t size) {
  *iterator = RecordIterator{};
  iterator->image = static_cast<const uint8_t*>(image);
  // A null image counts as empty, so the length test below fails before anything is read through
  // the pointer.
  iterator->size = image != nullptr ? size : 0;
  if (iterator->size < ImageHeaderBytes || ReadU32(iterator->image) != ImageMagic ||
      ReadU32(iterator->image + 4) != ImageVersion) {
    iterator->failed = true;
    return;
  }
  iterator->recordsLeft = ReadU32(iterator->image + 8);
  iterator->offset = ImageHeaderBytes;
}

// Outputs are written only once the whole record has passed its checks, so a false return leaves
// the caller's variables untouched. A failed iterator stays failed.
bool AnimationRuntime::NextRecord(RecordIterator* iterator, int32_t* type, uint32_t* id, const uint8_t** key,
                                  const uint8_t** payload, uint32_t* size, uint32_t* alignment) {
  if (iterator->failed || iterator->recordsLeft == 0) return false;
  // Cannot wrap: offset starts at 16 in an image of at least 16 bytes and grows only by amounts
  // checked against what is left.
  const uint64_t left = iterator->size - iterator->offset;
  if (left < RecordHeaderBytes) {
    iterator->failed = true;
    return false;
  }
  const uint8_t* header = iterator->image + iterator->offset;
  const uint32_t payloadSize = ReadU32(header + 24);
  const uint32_t payloadAlignment = ReadU32(header + 28);
  // Rounds up to a multiple of 4, so 5 becomes 8. Widening first matters: in 32 bits a size of
  // 0xFFFFFFFF would wrap to a tiny value and pass the bounds check.
  const uint64_t padded = (static_cast<uint64_t>(payloadSize) + 3) & ~uint64_t{3};
  if (padded > left - RecordHeaderBytes ||
      (payloadAlignment != 0 && (!IsPowerOfTwo(payloadAlignment) || payloadAlignment > MaxRecordAlignment))) {
    iterator->failed = true;
    return false;
  }
  *type = static_cast<int32_t>(ReadU32(header));
  *id = ReadU32(header + 4);
  *key = header + 8;
  *payload = header + RecordHeaderBytes;
  *size = payloadSize;
  if (payloadAlignment != 0) *alignment = payloadAlignment;
  iterator->offset += RecordHeaderBytes + padded;
  --iterator->recordsLeft;
  return true;
}

RecordRegistry* AnimationRuntime::InitRecordRegistry() {
  // A second call returns the existing registry with its handlers and records intact. The result
  // is null when memory runs out.
  if (g_registry == nullptr) g_registry = new (std::nothrow) RecordRegistry();
  return g_registry;
}

RecordRegistry* AnimationRuntime::GetRecordRegistry() { return g_registry; }

// Pointers saved from GetRecordRegistry dangle after this. Definitions are not released here, so
// unregister their records first.
void AnimationRuntime::ShutdownRecordRegistry() {
  delete g_registry;
  g_registry = nullptr;
}

bool AnimationRuntime::ReadOwnRecord(int32_t, void* payload, uint32_t) { return payload != nullptr; }

bool AnimationRuntime::SetRecordHandler(RecordRegistry* registry, int32_t type, RecordHandler handler) {
  if (registry == nullptr || type < 0 || type > MaxRecordType) return false;
  registry->handlers[type] = handler;
  return true;
}

RecordHandler AnimationRuntime::FindRecordHandler(RecordRegistry* registry, int32_t type) {
  if (registry == nullptr || type < 0 || type > MaxRecordType) return nullptr;
  return registry->handlers[type];
}

void* AnimationRuntime::FindRecord(RecordRegistry* registry, uint32_t id) {
  if (registry == nullptr) return nullptr;
  auto found = registry->records.find(id);
  return found != registry->records.end() ? found->second.object : nullptr;
}

bool AnimationRuntime::RegisterRecord(RecordRegistry* registry, void* object, int32_t type, uint32_t id) {
  if (registry == nullptr || object == nullptr) return false;
  try {
    // emplace leaves an existing entry as it is, so a taken id keeps its first object and yields
    // false.
    return registry->records.emplace(id, RecordRegistry::Record{object, type, 0}).second;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool AnimationRuntime::UnregisterRecord(RecordRegistry* registry, uint32_t id) {
  if (registry == nullptr) return false;
  auto found = registry->records.find(id);
  if (found == registry->records.end()) return false;
  // The object is released as a definition only while ReadDefinitionRecord is the installed
  // handler; replacing that handler before unregistering skips the release.
  if (found->second.type == DefinitionRecordType &&
      registry->handlers[DefinitionRecordType] == &AnimationGraphRuntime::ReadDefinitionRecord) {
    AnimationGraphRuntime::ReleaseDefinitionRecord(found->second.object);
  }
  registry->records.erase(found);
  return true;
}

int32_t AnimationRuntime::AddRecordReference(RecordRegistry* registry, uint32_t id) {
  if (registry == nullptr) return -1;
  auto found = registry->records.find(id);
  if (found == registry->records.end()) return -1;
  return ++found->second.holders;
}

int32_t AnimationRuntime::ReleaseRecordReference(RecordRegistry* registry, uint32_t id) {
  if (registry == nullptr) return -1;
  auto found = registry->records.find(id);
  if (found == registry->records.end()) return -1;
  // Reaching 0 does not remove the record; that takes UnregisterRecord.
  if (found->second.holders > 0) --found->second.holders;
  return found->second.holders;
}

int32_t AnimationRuntime::RecordCount(RecordRegistry* registry) {
  return registry != nullptr ? static_cast<int32_t>(registry->records.size()) : 0;
}

void AnimationRuntime::PrepareRootBlock(void* root) {
  if (root != nullptr) g_preparedRoots.fetch_add(1, std::memory_order_relaxed);
}

int64_t AnimationRuntime::PreparedRootCount() { return g_preparedRoots.load(std::memory_order_relaxed); }

// --- Resources ------------------------------------------------------------------

namespace {
// With the 4-byte key these widths make up ResourceEntryBytes: 4 + 16 + 64 = 84. Change them
// together.
constexpr uint32_t KindBytes = 16;
constexpr uint32_t NameBytes = 64;
std::atomic<int64_t> g_preparedResources{0};
std::atomic<int64_t> g_releasedResources{0};
std::atomic<ResourceLoadCallback> g_loadCallback{nullptr};
std::atomic<ResourceUnloadCallback> g_unloadCallback{nullptr};

void PrepareResource(void* data) {
  if (data != nullptr) g_preparedResources.fetch_add(1, std::memory_order_relaxed);
}

constexpr AnimResourceKind HandledKinds[] = {{0, "clip", nullptr, &PrepareResource},
                                             {2, "pose", nullptr, &PrepareResource}};

// Entries follow the 8-byte table header, so index 2 lies at 8 + 2 * 84 = 176. The index is
// checked against the clamped count, which keeps the entry inside the block.
const uint8_t* ResourceEntry(const void* root, uint32_t rootSize, uint32_t index) {
  if (index >= AnimationRuntime::GetResourceCount(root, rootSize)) return nullptr;
  return static_cast<const uint8_t*>(root) + 8 + static_cast<size_t>(index) * AnimationRuntime::ResourceEntryBytes;
}

// Linear search; with duplicate keys the first entry wins.
const uint8_t* ResourceByKey(const void* root, uint32_t rootSize, uint32_t key) {
  const uint32_t count = AnimationRuntime::GetResourceCount(root, rootSize);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* entry = ResourceEntry(root, rootSize, i);
    uint32_t k;
    std::memcpy(&k, entry, 4);
    if (k == key) return entry;
  }
  return nullptr;
}

// Writes exactly `bytes` bytes and always at least one zero. In a 16-byte field, 4 characters get
// 12 zeros, while 20 are cut to 15 plus one.
void PutText(std::vector<uint8_t>& out, const std::string& text, uint32_t bytes) {
  const size_t n = text.size() < bytes - 1 ? text.size() : bytes - 1;
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
  out.insert(out.end(), bytes - n, 0);
}
}  // namespace

std::vector<uint8_t> SerializeResourceTable(const std::vector<AnimResourceDesc>& resources) {
  std::vector<uint8_t> out;
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(AnimationRuntime::ResourceTableMagic);
  put32(static_cast<uint32_t>(resources.size()));
  for (const AnimResourceDesc& r : resources) {
    put32(r.key);
    PutText(out, r.kind, KindBytes);
    PutText(out, r.name, NameBytes);
  }
  return out;
}

uint32_t AnimationRuntime::GetResourceCount(const void* root, uint32_t rootSize) {
  if (root == nullptr || rootSize < 8) return 0;
  uint32_t magic, count;
  std::memcpy(&magic, root, 4);
  std::memcpy(&count, static_cast<const uint8_t*>(root) + 4, 4);
  if (magic != ResourceTableMagic) return 0;
  // The stored count is limited to the whole entries that fit: a rootSize of 100 has room for (100
  // - 8) / 84 = 1, even if the table claims 3.
  const uint32_t room = (rootSize - 8) / ResourceEntryBytes;
  return count < room ? count : room;
}

// An index out of range gives 0, which looks the same as a stored key of 0; loop up to
// GetResourceCount instead of testing the result.
uint32_t AnimationRuntime::GetResourceKey(const void* root, uint32_t rootSize, uint32_t index) {
  const uint8_t* entry = ResourceEntry(root, rootSize, index);
  uint32_t key = 0;
  if (entry != nullptr) std::memcpy(&key, entry, 4);
  return key;
}

const char* AnimationRuntime::GetResourceKind(const void* root, uint32_t rootSize, uint32_t key) {
  const uint8_t* entry = ResourceByKey(root, rootSize, key);
  // The fixed fields end in a zero (the writer cuts); a table from
  // elsewhere is read as far as its field's last byte.
  if (entry == nullptr || entry[4 + KindBytes - 1] != 0) return nullptr;
  // Points into the root block, so the text lives only as long as that block.
  return reinterpret_cast<const char*>(entry + 4);
}

const char* AnimationRuntime::GetResourceName(const void* root, uint32_t rootSize, uint32_t key) {
  const uint8_t* entry = ResourceByKey(root, rootSize, key);
  // An empty name also gives null, so callers never receive an empty string.
  if (entry == nullptr || entry[4 + KindBytes + NameBytes - 1] != 0 || entry[4 + KindBytes] == 0) return nullptr;
  return reinterpret_cast<const char*>(entry + 4 + KindBytes);
}

const AnimResourceKind* AnimationRuntime::FindResourceKind(uint8_t code) {
  for (const AnimResourceKind& kind : HandledKinds) {
    if (kind.code == code) return &kind;
  }
  return nullptr;
}

// Only counts; the memory behind data is not freed here.
void AnimationRuntime::ReleaseResourceData(void* data) {
  if (data != nullptr) g_releasedResources.fetch_add(1, std::memory_order_relaxed);
}

int64_t AnimationRuntime::PreparedResources() { return g_preparedResources.load(std::memory_order_relaxed); }
int64_t AnimationRuntime::ReleasedResources() { return g_releasedResources.load(std::memory_order_relaxed); }

ENGINE_HOOK_SLOT(AnimationResourceCallbacks, "animation", g_loadCallback.load() != nullptr);

void AnimationRuntime::SetResourceCallbacks(ResourceLoadCallback load, ResourceUnloadCallback unload) {
  g_loadCallback.store(load);
  g_unloadCallback.store(unload);
}

ResourceLoadCallback AnimationRuntime::GetResourceLoadCallback() { return g_loadCallback.load(); }

void* AnimationRuntime::RequestResource(uint32_t key, const char* assetName) {
  // One load into a local, so the pointer tested is the pointer called even if the callbacks are
  // replaced in between.
  const ResourceLoadCallback load = g_loadCallback.load();
  return load != nullptr ? load(key, assetName) : nullptr;
}

void AnimationRuntime::ReleaseResource(uint32_t key, const char* assetName) {
  if (const ResourceUnloadCallback unload = g_unloadCallback.load()) unload(key, nullptr, assetName);
}

// --- Files --------------------------------------------------------------------

int64_t AnimationRuntime::ReadFile(const char* path, void** data, int64_t* size, uint32_t alignment) {
  *data = nullptr;
  *size = 0;
  if (path == nullptr) return -1;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  int64_t length = -1;
  // The length comes from seeking to the end, so the path must name a seekable file. MaxFileBytes
  // is 2^30, which keeps the later cast to uint32_t exact.
  if (std::fseek(file, 0, SEEK_END) == 0) length = std::ftell(file);
  if (length < 0 || length > MaxFileBytes || std::fseek(file, 0, SEEK_SET) != 0) {
    std::fclose(file);
    return -1;
  }
  // Returning 0 with no block lets callers tell an empty file from a failure, which is -1.
  if (length == 0) {
    std::fclose(file);
    return 0;
  }
  void* block = AllocateAligned(static_cast<uint32_t>(length), alignment);
  if (block == nullptr) {
    std::fclose(file);
    return -1;
  }
  const size_t read = std::fread(block, 1, static_cast<size_t>(length), file);
  std::fclose(file);
  // A short read counts as failure and the block goes back, so the caller never owns a partly
  // filled one. On success the caller releases it with Free.
  if (read != static_cast<size_t>(length)) {
    Free(block);
    return -1;
  }
  *data = block;
  *size = length;
  return length;
}

}  // namespace engine
