#pragma once
// The animation runtime stand-in: the calls the animation module makes of
// the outside animation runtime, written from what the module expects.
//
// Memory. The runtime has no allocator of its own: the module hands it a
// table of seven plain memory functions first (SetMemoryFunctions) and takes
// it back last (ReleaseMemoryFunctions); in between every runtime block goes
// through Allocate, AllocateAligned, Free and Copy. Without a table the
// allocation calls return null and Free ignores its block.
//
// Allocators. The module implements the runtime's allocator interface
// (RuntimeAllocator); the runtime builds and destroys the base part of each
// (InitAllocatorBase, DestroyAllocatorBase) and builds a linear allocator of
// its own inside a block the caller provides (CreateLinearAllocator).
//
// Records. An asset image is a stream of records in a format of our own,
// little-endian:
//   image header (16 bytes): magic 0x474d4941 ("AIMG"), u32 version 1,
//                            u32 record count, u32 reserved (0)
//   each record (32 bytes):  u32 type, u32 id, 16-byte key, u32 payload
//                            size, u32 payload alignment (0 keeps the
//                            caller's preset), then the payload, padded
//                            with zero bytes to a multiple of 4
// The iterator reads every header and payload against the image's end; an
// image that ends early, a payload running past the end, an alignment that
// is not a power of two or above MaxRecordAlignment stop the walk and mark
// the iterator failed. Bytes after the last record (padding) are ignored.
//
// The record registry holds one handler per record type and the typed
// objects registered under their ids, each with a holder count.
//
// Everything here is single-threaded except the memory calls, which are as
// thread-safe as the table they forward to.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

using RuntimeAllocateFunction = void* (*)(uint32_t size);
using RuntimeAllocateAlignedFunction = void* (*)(uint32_t size, uint32_t alignment);
using RuntimeAllocateZeroedFunction = void* (*)(uint32_t size);
using RuntimeFreeFunction = void (*)(void* block);
using RuntimeCopyFunction = void (*)(void* destination, const void* source, uint32_t size);
using RuntimeLastFunction = int32_t (*)();

// The seven memory functions, in the order the runtime takes them.
struct RuntimeMemoryFunctions {
  RuntimeAllocateFunction allocate = nullptr;                // 16-aligned
  RuntimeAllocateAlignedFunction allocateAligned = nullptr;  // at the given alignment
  RuntimeAllocateZeroedFunction allocateZeroed = nullptr;
  RuntimeFreeFunction free = nullptr;
  RuntimeCopyFunction copy = nullptr;
  RuntimeCopyFunction copySecond = nullptr;
  RuntimeLastFunction last = nullptr;
};

// The runtime's allocator interface. The runtime part of every allocator
// (the base) is built by AnimationRuntime::InitAllocatorBase and destroyed
// by AnimationRuntime::DestroyAllocatorBase; Destroy ends the object in
// place (its storage is the owner's).
class RuntimeAllocator {
 public:
  virtual void* Allocate(uint32_t size, uint32_t alignment) = 0;
  virtual void Free(void* block) = 0;
  virtual void Destroy() = 0;
  // Once per frame (the thread arenas); bytes that were in use.
  virtual uint32_t FrameReset() { return 0; }
  // Drops everything handed out; bytes that were in use.
  virtual uint32_t Reset() { return 0; }
  virtual uint32_t GetUsedBytes() const { return 0; }
  virtual void SetMainArenaSize(uint32_t bytes) { (void)bytes; }

  bool HasRuntimeBase() const { return baseWord_ == BaseWord; }

 protected:
  RuntimeAllocator() = default;
  ~RuntimeAllocator() = default;

 private:
  friend struct AnimationRuntime;
  static constexpr uint32_t BaseWord = 0x41524c43u;
  uint32_t baseWord_ = 0;
};

// One step of the record walk.
struct RecordIterator {
  const uint8_t* image = nullptr;
  uint64_t size = 0;
  uint64_t offset = 0;       // of the next record header
  uint32_t recordsLeft = 0;
  bool failed = false;
};

// Handler of one record type: takes the type, the payload's copy and its
// size; false refuses the record.
using RecordHandler = bool (*)(int32_t type, void* payload, uint32_t size);

struct RecordRegistry;

// One external resource an asset's root block names: its key, kind text
// and name (a path without extension).
struct AnimResourceDesc {
  uint32_t key;
  std::string kind;
  std::string name;
};

// The resource table of a root block, in a form of our own, little-endian:
//   u32 magic 0x53455241 ("ARES"), u32 count, then per resource
//   u32 key, 16 bytes kind text, 64 bytes name, each zero-terminated.
// Longer texts are cut.
std::vector<uint8_t> SerializeResourceTable(const std::vector<AnimResourceDesc>& resources);

// How the runtime handles one resource kind; `prepare` readies a loaded
// resource's data.
struct AnimResourceKind {
  uint8_t code;
  const char* name;
  void* reserved;
  void (*prepare)(void* data);
};

// The module's resource callbacks: the data of a resource (null when none)
// and its release.
using ResourceLoadCallback = void* (*)(uint32_t key, const char* assetName);
using ResourceUnloadCallback = void (*)(uint32_t key, void* unused, const char* assetName);

struct AnimationRuntime {
  static constexpr uint32_t ImageMagic = 0x474d4941u;
  static constexpr uint32_t ImageVersion = 1;
  static constexpr uint32_t ImageHeaderBytes = 16;
  static constexpr uint32_t RecordHeaderBytes = 32;
  static constexpr uint32_t MaxRecordAlignment = 4096;
  static constexpr int32_t MaxRecordType = 255;

  // --- Memory ---------------------------------------------------------------
  // False (nothing installed) when an entry is missing.
  static bool SetMemoryFunctions(const RuntimeMemoryFunctions& functions);
  static void ReleaseMemoryFunctions();
  static bool HasMemoryFunctions();
  static void* Allocate(uint32_t size);
  static void* AllocateAligned(uint32_t size, uint32_t alignment);
  static void* AllocateZeroed(uint32_t size);
  static void Free(void* block);
  static void Copy(void* destination, const void* source, uint32_t size);
  // Blocks handed out through the table and not yet freed.
  static int64_t LiveBlocks();

  // --- Allocators -----------------------------------------------------------
  static void InitAllocatorBase(RuntimeAllocator* allocator);
  static void DestroyAllocatorBase(RuntimeAllocator* allocator);
  // Allocator bases built and not yet destroyed.
  static int32_t LiveAllocatorBases();
  // A linear allocator of `capacity` bytes at `alignment` built at the start
  // of `block`, which must hold capacity + LinearAllocatorOverhead bytes and
  // be 16-aligned. Allocations past the capacity return null. Destroy it
  // with its Destroy, then free the block.
  static constexpr uint32_t LinearAllocatorOverhead = 64;
  static RuntimeAllocator* CreateLinearAllocator(void* block, uint32_t capacity, uint32_t alignment);

  // --- Records --------------------------------------------------------------
  static void InitRecordIterator(RecordIterator* iterator, const void* image, uint64_t size);
  // The next record; false at the end or when the image is malformed (then
  // iterator->failed is set). `size` receives the payload size; `alignment`
  // keeps its preset unless the record names one.
  static bool NextRecord(RecordIterator* iterator, int32_t* type, uint32_t* id, const uint8_t** key,
                         const uint8_t** payload, uint32_t* size, uint32_t* alignment);

  // The registry of the runtime (one per process), created by
  // InitRecordRegistry and emptied by ShutdownRecordRegistry.
  static RecordRegistry* InitRecordRegistry();
  static RecordRegistry* GetRecordRegistry();
  // Forgets handlers and records (the objects are the registrants').
  static void ShutdownRecordRegistry();
  // The runtime's own reader of the records it defines (accepts them).
  static bool ReadOwnRecord(int32_t type, void* payload, uint32_t size);
  static bool SetRecordHandler(RecordRegistry* registry, int32_t type, RecordHandler handler);
  static RecordHandler FindRecordHandler(RecordRegistry* registry, int32_t type);
  static void* FindRecord(RecordRegistry* registry, uint32_t id);
  // False when the id is taken or memory runs out. The holder count starts
  // at 0.
  static bool RegisterRecord(RecordRegistry* registry, void* object, int32_t type, uint32_t id);
  // Forgets the id; a record of the definition type (DefinitionRecordType)
  // has the definition built from it destroyed first.
  static bool UnregisterRecord(RecordRegistry* registry, uint32_t id);
  // The holder count after the change; -1 for an unknown id. Release stops
  // at 0.
  static int32_t AddRecordReference(RecordRegistry* registry, uint32_t id);
  static int32_t ReleaseRecordReference(RecordRegistry* registry, uint32_t id);
  static int32_t RecordCount(RecordRegistry* registry);
  // Readies an asset's root block for use; counted so callers can check.
  static void PrepareRootBlock(void* root);
  static int64_t PreparedRootCount();

  // --- Resources ------------------------------------------------------------
  // Queries of a root block's resource table; every read stays within
  // rootSize. Counts 0 and null texts for a block without a table.
  static constexpr uint32_t ResourceTableMagic = 0x53455241u;
  static constexpr uint32_t ResourceEntryBytes = 84;
  static uint32_t GetResourceCount(const void* root, uint32_t rootSize);
  static uint32_t GetResourceKey(const void* root, uint32_t rootSize, uint32_t index);
  static const char* GetResourceKind(const void* root, uint32_t rootSize, uint32_t key);
  static const char* GetResourceName(const void* root, uint32_t rootSize, uint32_t key);
  // The runtime handles kinds 0 and 2; null for the others.
  static const AnimResourceKind* FindResourceKind(uint8_t code);
  static void ReleaseResourceData(void* data);
  static int64_t PreparedResources();
  static int64_t ReleasedResources();
  static void SetResourceCallbacks(ResourceLoadCallback load, ResourceUnloadCallback unload);
  static ResourceLoadCallback GetResourceLoadCallback();
  // What the runtime does when it needs a resource and when it is done
  // with it: the callbacks, when set.
  static void* RequestResource(uint32_t key, const char* assetName);
  static void ReleaseResource(uint32_t key, const char* assetName);

  // --- Files ----------------------------------------------------------------
  // Reads a whole file into a block from AllocateAligned(size, alignment)
  // and returns the size. An empty file gives 0 and no block; a file that
  // cannot be read, is larger than MaxFileBytes or finds no memory gives a
  // negative value and no block.
  static constexpr int64_t MaxFileBytes = int64_t{1} << 30;
  static int64_t ReadFile(const char* path, void** data, int64_t* size, uint32_t alignment);
};

}  // namespace engine
