#pragma once
// Resource loading by name: one load entry per resource name decides, frame
// by frame, when a model's streamed data is read (one contiguous read from
// the first chunk record over the streamed chunks' sizes), when the objects
// and listeners waiting for it are told, and when it is dropped again (in the
// fourth consecutive tick without listeners).
//
// A read that fails (read error, file not opened, unknown resource, a chunk
// index outside the table, a size over 32 bits) fails every listener's
// future with an error naming the resource, activates no dependent and
// leaves the entry Unloaded; it is read again only after a new listener or
// LoadNow, so no wait is endless.
//
// Everything runs on the main thread except the read completion, which may
// run where the reader settles its future; it hands over through `done`
// (release/acquire).
#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/future.h"
#include "engine/string.h"

namespace engine {

struct ModelResource;

// The bytes of one read.
struct ReadBuffer : RefCountedBase {
  std::vector<uint8_t> bytes;
};
using ReadResult = SharedRef<ReadBuffer>;

struct ReadRequest {
  EngineString path;
  uint64_t offset = 0;
  uint64_t size = 0;
};

// Reads a byte range of a file; the future settles with the bytes or an
// error (a short read is an error).
class AsyncFileReader {
 public:
  virtual ~AsyncFileReader() = default;
  virtual FutureRef<ReadResult> Read(const ReadRequest& request) = 0;
};

// Reads a byte range now with pread (the synchronous loads, and the reader
// of last resort).
bool ReadFileRange(std::string_view path, uint64_t offset, uint64_t size, std::vector<uint8_t>* out);

// The resource of a name, or null when none exists.
using ResourceLookup = ModelResource* (*)(std::string_view name);

enum class ResourceLoadState : int32_t { Unloaded = 0, Loading = 1, Loaded = 2 };

class ResourceLoadEntry;

class ResourceListener : public RefCountedBase {
 public:
  FutureRef<ModelResource*> future = Future<ModelResource*>::Create();
  ResourceLoadEntry* entry = nullptr;  // uncounted
  // Leaves its entry's list.
  void Detach();
};
using ListenerRef = SharedRef<ResourceListener>;

// An object waiting for the data: activated when it is resident,
// deactivated when it is dropped.
struct ResourceDependent {
  void* object = nullptr;
  void (*activate)(void* object) = nullptr;
  void (*deactivate)(void* object) = nullptr;
};

class ResourceLoadRegistry;

class ResourceLoadEntry : public RefCountedBase {
 public:
  ResourceLoadEntry(std::string_view name, ResourceLoadRegistry* registry) : name_(name), registry_(registry) {}
  ~ResourceLoadEntry() override;

  ListenerRef AddListener();
  void RemoveListener(ListenerRef listener);
  void RemoveAllListeners();
  void AddDependent(const ResourceDependent& dependent);
  void RemoveDependent(void* object);
  // Loaded when it returns, or Unloaded after a failed read.
  void LoadNow();
  // One tick: start or finish a read, count idle ticks, unload in the fourth.
  void Tick(bool mayUnload);
  void Unload();
  // Waits until a read in flight has settled, without completing the entry
  // (the next tick does that).
  void WaitForRead();

  const EngineString& Name() const { return name_; }
  ResourceLoadState State() const { return state_; }
  int32_t ListenerCount() const { return static_cast<int32_t>(listeners_.size()); }
  int32_t DependentCount() const { return static_cast<int32_t>(dependents_.size()); }
  int32_t IdleFrames() const { return idleFrames_; }
  ModelResource* Resource() const { return resource_; }
  bool CanUnload() const { return listeners_.empty() && state_ == ResourceLoadState::Loaded && idleFrames_ > 3; }
  bool IsIdle() const { return idleFrames_ > 3; }

 private:
  friend class ResourceLoadRegistry;
  void StartAsyncLoad();
  void LoadSynchronously();
  // Waits until a read in flight has settled (it settles on the reader's
  // side; the wait never outlives it).
  void FinishRead();
  void Complete();
  // A file the synchronous load cannot read is a warning (4); the other
  // failures are errors (5).
  void Fail(std::string_view why, uint32_t level = 5);
  void CountIdleFrame();
  // Finds the resource and plans its read; false when the load ended here
  // (completed without streamed data, or failed).
  bool BeginLoad(ReadRequest* request);
  // Validates the resource's chunk table: the read's offset and size.
  bool PlanRead(ReadRequest* out, EngineString* why) const;

  EngineString name_;
  ResourceLoadRegistry* registry_;
  ModelResource* resource_ = nullptr;
  std::vector<ListenerRef> listeners_;
  std::vector<ResourceDependent> dependents_;
  int32_t idleFrames_ = 0;
  ResourceLoadState state_ = ResourceLoadState::Unloaded;
  bool failed_ = false;  // the last read failed: no retry until asked
  // Written by the read completion, read by the main thread.
  std::atomic<int32_t> done_{0};
  std::atomic<bool> readFailed_{false};
  ReadResult pending_;  // the bytes read, taken by Complete
  EngineString readError_;
  FutureRef<ReadResult> read_;
};

class ResourceLoadRegistry : public RefCountedBase {
 public:
  ResourceLoadRegistry(ResourceLookup lookup, AsyncFileReader* reader) : lookup_(lookup), reader_(reader) {}
  ~ResourceLoadRegistry() override { Clear(); }

  // The entry of a name (kept sorted by name; found by binary search).
  ResourceLoadEntry* FindOrCreate(std::string_view name);
  ResourceLoadEntry* Find(std::string_view name) const;
  ListenerRef AddListener(std::string_view name) { return FindOrCreate(name)->AddListener(); }
  void LoadNow(std::string_view name) { FindOrCreate(name)->LoadNow(); }
  void AddDependent(std::string_view name, const ResourceDependent& d) { FindOrCreate(name)->AddDependent(d); }
  void RemoveDependent(std::string_view name, void* object) { FindOrCreate(name)->RemoveDependent(object); }
  void RemoveAllListeners(std::string_view name) { FindOrCreate(name)->RemoveAllListeners(); }

  void Tick();
  // Finishes every read in flight, then drops every resident entry.
  void Flush();
  void WaitForLoads();
  void Clear();
  // The resource is about to be freed (replaced under its name): entries
  // that hold it finish their read and drop it, so that the next load finds
  // the resource that replaced it.
  void Forget(const ModelResource* resource);
  int32_t EntryCount() const { return static_cast<int32_t>(entries_.size()); }

  ResourceLookup Lookup() const { return lookup_; }
  AsyncFileReader* Reader() const { return reader_; }

 private:
  ResourceLookup lookup_;
  AsyncFileReader* reader_;
  std::vector<SharedRef<ResourceLoadEntry>> entries_;
};

// The process-wide registry the frame and teardown callbacks act on (null:
// they do nothing). Main thread.
void SetResourceLoadRegistry(ResourceLoadRegistry* registry);
ResourceLoadRegistry* GetResourceLoadRegistry();
void TickResourceLoads();
void FlushResourceLoads();

}  // namespace engine
