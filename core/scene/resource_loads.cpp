/*
 * Loads the streamed data of named model resources on demand and drops it once nobody has listened
 * for some ticks. The registry keeps entries sorted by name, and each entry moves between
 * unloaded, loading and loaded. Tick starts a read for an entry with listeners; the read's
 * completion stores the outcome and sets done_, and a later tick or a blocking wait turns that
 * into Complete or Fail. Both settle the listeners' futures, while dependents are told of
 * activation and deactivation. LoadNow takes the same path without waiting for a tick.
 */
#include "core/scene/resource_loads.h"

#include <algorithm>
#include <string>

#include "core/scene/file_service.h"
#include "core/scene/model_instance.h"
#include "engine/log.h"

namespace engine {

namespace {

constexpr const char* kCategory = "resource loads";
constexpr int32_t kLoadFailed = 1;

ResourceLoadRegistry* g_registry = nullptr;

}  // namespace

// Leaves out the reason for a failure; callers that want to report it use the checked form.
bool ReadFileRange(std::string_view path, uint64_t offset, uint64_t size, std::vector<uint8_t>* out) {
  EngineString why;
  return ReadFileRangeChecked(path, offset, size, out, &why);
}

void ResourceListener::Detach() {
  // The shared reference keeps this listener alive during the call, since the entry gives up its
  // own reference there.
  if (entry != nullptr) entry->RemoveListener(ListenerRef::Share(this));
}

// Listeners can outlive the entry through other references; with the pointer cleared, a later
// Detach does nothing.
ResourceLoadEntry::~ResourceLoadEntry() {
  for (ListenerRef& l : listeners_) l->entry = nullptr;
}

ListenerRef ResourceLoadEntry::AddListener() {
  LogDirect(0, 2, kCategory, "AddListener", "%s: listener added to %d", name_.CStr(), ListenerCount());
  ListenerRef listener = ListenerRef::Adopt(new ResourceListener());
  listener->entry = this;
  listeners_.push_back(listener);
  failed_ = false;  // a new listener asks again after a failed read
  // On a loaded entry Complete will not run again for this listener, so its future is resolved
  // here.
  if (state_ == ResourceLoadState::Loaded) listener->future->Resolve(resource_);
  return listener;
}

void ResourceLoadEntry::RemoveListener(ListenerRef listener) {
  LogDirect(0, 2, kCategory, "RemoveListener", "%s: listener removed from %d", name_.CStr(), ListenerCount());
  auto it = std::find_if(listeners_.begin(), listeners_.end(),
                         [&](const ListenerRef& l) { return l.Get() == listener.Get(); });
  if (it == listeners_.end()) return;
  (*it)->entry = nullptr;
  *it = listeners_.back();
  // The last listener has taken the freed place, so removal does not keep the list's order.
  listeners_.pop_back();
}

void ResourceLoadEntry::RemoveAllListeners() {
  // Each one leaves as RemoveListener lets it (and is logged so), in the
  // order the list had when the call began.
  const std::vector<ListenerRef> listed = listeners_;
  for (const ListenerRef& l : listed) RemoveListener(l);
  for (ListenerRef& l : listeners_) l->entry = nullptr;
  listeners_.clear();
}

// On a loaded entry the dependent is activated at once; otherwise Complete does it when the data
// arrives.
void ResourceLoadEntry::AddDependent(const ResourceDependent& dependent) {
  if (state_ == ResourceLoadState::Loaded && dependent.activate != nullptr) dependent.activate(dependent.object);
  dependents_.push_back(dependent);
}

// Drops the first record with this object without calling its deactivate, so a caller that needs
// that step must do it itself.
void ResourceLoadEntry::RemoveDependent(void* object) {
  auto it = std::find_if(dependents_.begin(), dependents_.end(),
                         [&](const ResourceDependent& d) { return d.object == object; });
  if (it == dependents_.end()) return;
  *it = dependents_.back();
  dependents_.pop_back();
}

// Describes one read for all the streamed chunks: it starts at the offset of the table's first
// chunk and is as long as their sizes together. With a first offset of 4096 and streamed sizes of
// 100 and 50, it asks for 150 bytes from 4096. On failure, why is set and out is untouched.
bool ResourceLoadEntry::PlanRead(ReadRequest* out, EngineString* why) const {
  const ModelResource* r = resource_;
  if (r->streamedChunks.empty() || r->chunkTable.empty()) {
    *why = "no chunk table";
    return false;
  }
  uint64_t size = 0;
  for (int32_t index : r->streamedChunks) {
    if (index < 0 || static_cast<size_t>(index) >= r->chunkTable.size()) {
      *why = "chunk index outside the table";
      return false;
    }
    size += r->chunkTable[static_cast<size_t>(index)].size;
    // Tested after each chunk, so the loop stops at the first one that passes the limit; a total
    // of exactly UINT32_MAX is still accepted.
    if (size > UINT32_MAX) {
      *why = "streamed size over 32 bits";
      return false;
    }
  }
  out->path = r->filePath;
  out->offset = r->chunkTable[0].offset;
  out->size = size;
  return true;
}

// True means the request is filled in and the caller must read it. False means the load is already
// settled, by Fail or, for a resource without streamed data, by Complete, so the caller just
// returns.
bool ResourceLoadEntry::BeginLoad(ReadRequest* request) {
  // Looked up anew for each load, because Fail and Unload both drop the pointer.
  resource_ = registry_->Lookup() != nullptr ? registry_->Lookup()(name_.View()) : nullptr;
  if (resource_ == nullptr) {
    Fail("unknown resource");
    return false;
  }
  if (resource_->streamedData == 0) {
    Complete();
    return false;
  }
  EngineString why;
  if (!PlanRead(request, &why)) {
    Fail(why.View());
    return false;
  }
  return true;
}

void ResourceLoadEntry::StartAsyncLoad() {
  LogDirect(0, 2, kCategory, "StartAsyncLoad", "%s: %d listeners", name_.CStr(), ListenerCount());
  ReadRequest request;
  if (!BeginLoad(&request)) return;
  if (registry_->Reader() == nullptr) return Fail("no file reader");
  // Reset before the read is issued. A 1 left from an earlier read would make the next tick finish
  // this one too early, and a reset after Then could wipe out a completion that had already run.
  done_.store(0, std::memory_order_seq_cst);
  readFailed_.store(false);
  state_ = ResourceLoadState::Loading;
  read_ = registry_->Reader()->Read(request);
  // The completion may run on the reader's thread: it keeps the entry alive,
  // stores the outcome, then publishes `done`.
  SharedRef<ResourceLoadEntry> self = SharedRef<ResourceLoadEntry>::Share(this);
  struct Completion final : FutureContinuation<ReadResult> {
    explicit Completion(SharedRef<ResourceLoadEntry> e) : entry(std::move(e)) {}
    void OnValue(const ReadResult& value) override {
      // The listener list belongs to the main thread: the record names the
      // resource and the bytes read, not the listener count.
      LogDirect(0, 2, kCategory, "OnDataLoaded", "%s: %u bytes read", entry->name_.CStr(),
                value ? static_cast<unsigned>(value->bytes.size()) : 0u);
      // The result is stored before done_ is set. The main thread reads pending_ after it has seen
      // done_ as 1, so it finds the buffer complete; the reverse order would let it look too soon.
      entry->pending_ = value;
      entry->done_.store(1, std::memory_order_seq_cst);
      entry->done_.notify_all();
    }
    void OnError(const FutureError& error) override {
      entry->readError_ = error.message;
      // Like the value above, the error text and this flag must be in place before done_ is
      // published.
      entry->readFailed_.store(true);
      entry->done_.store(1, std::memory_order_seq_cst);
      entry->done_.notify_all();
    }
    SharedRef<ResourceLoadEntry> entry;
  };
  read_->Then(SharedRef<FutureContinuation<ReadResult>>::Adopt(new Completion(self)));
}

void ResourceLoadEntry::LoadSynchronously() {
  LogDirect(0, 2, kCategory, "LoadSynchronously", "%s: %d listeners", name_.CStr(), ListenerCount());
  ReadRequest request;
  if (!BeginLoad(&request)) return;
  auto buffer = ReadResult::Adopt(new ReadBuffer());
  EngineString why;
  if (!ReadFileRangeChecked(request.path.View(), request.offset, request.size, &buffer->bytes, &why)) {
    return Fail(why.View(), 4);
  }
  // Handing the buffer over through pending_ lets Complete serve both kinds of load.
  pending_ = buffer;
  Complete();
}

// Blocks until the completion has run but leaves the state at Loading; FinishRead has to follow to
// use the outcome.
void ResourceLoadEntry::WaitForRead() {
  if (state_ != ResourceLoadState::Loading) return;
  while (done_.load(std::memory_order_seq_cst) == 0) done_.wait(0, std::memory_order_seq_cst);
}

// Settles a read in flight, blocking if it is not done. From Tick it does not block, as done_ is
// already set there; LoadNow, WaitForLoads and Forget may have to wait.
void ResourceLoadEntry::FinishRead() {
  if (state_ != ResourceLoadState::Loading) return;
  // The read settles on the reader's side (failures settle it too); the
  // thread sleeps until the completion wakes it.
  WaitForRead();
  if (readFailed_.load()) {
    const EngineString why = readError_;
    return Fail(why.View());
  }
  Complete();
}

void ResourceLoadEntry::Complete() {
  LogDirect(0, 2, kCategory, "Complete", "%s: %d listeners", name_.CStr(), ListenerCount());
  if (resource_->streamedData != 0) {
    // The buffer is this entry's alone once the read has settled: its bytes
    // move rather than being copied.
    if (pending_) {
      resource_->residentBytes = std::move(pending_->bytes);
    } else {
      // A read that succeeded with a null buffer still ends as loaded, with no bytes.
      resource_->residentBytes.clear();
    }
    resource_->dataResident = true;
  }
  pending_.Reset();
  read_.Reset();
  // Set before the calls below, so a listener added from within one of them is resolved by
  // AddListener although it is not in the copied list.
  state_ = ResourceLoadState::Loaded;
  // Dependents come before listeners, so whoever reacts to a future finds them already activated.
  // Both loops run over copies, because a callback that adds or removes a record would otherwise
  // invalidate the iteration.
  for (const ResourceDependent& d : std::vector<ResourceDependent>(dependents_)) {
    if (d.activate != nullptr) d.activate(d.object);
  }
  for (const ListenerRef& l : std::vector<ListenerRef>(listeners_)) l->future->Resolve(resource_);
}

void ResourceLoadEntry::Fail(std::string_view why, uint32_t level) {
  LogDirect(0, level, kCategory, "Fail", "%s: the streamed data could not be loaded (%.*s)", name_.CStr(),
            static_cast<int>(why.size()), why.data());
  pending_.Reset();
  read_.Reset();
  state_ = ResourceLoadState::Unloaded;
  resource_ = nullptr;
  // Keeps Tick from repeating the failed read every frame; AddListener and LoadNow clear it. It is
  // set before the futures fail, so a listener added in response clears it again and the next tick
  // retries.
  failed_ = true;
  std::string message = "resource '" + std::string(name_.View()) + "': " + std::string(why);
  for (const ListenerRef& l : std::vector<ListenerRef>(listeners_)) l->future->Fail(kLoadFailed, message);
}

void ResourceLoadEntry::CountIdleFrame() {
  if (listeners_.empty()) {
    ++idleFrames_;
  } else {
    idleFrames_ = 0;
  }
}

void ResourceLoadEntry::Tick(bool mayUnload) {
  switch (state_) {
    case ResourceLoadState::Unloaded:
      // Listeners are what ask for data: an entry that has only dependents is not loaded by
      // ticking.
      if (!listeners_.empty() && !failed_) StartAsyncLoad();
      break;
    case ResourceLoadState::Loading:
      if (done_.load(std::memory_order_seq_cst) != 0) FinishRead();
      break;
    case ResourceLoadState::Loaded:
      break;
  }
  // The count from before this tick decides. After a tick with a listener it is 0, so the next
  // listener-free ticks see 0, 1, 2 and 3, and the fourth one unloads. A listener that returns in
  // between sets it back to 0.
  const int32_t old = idleFrames_;
  CountIdleFrame();
  if (mayUnload && listeners_.empty() && state_ == ResourceLoadState::Loaded && old >= 3) Unload();
}

void ResourceLoadEntry::LoadNow() {
  if (listeners_.empty()) LogDirect(0, 4, kCategory, "LoadNow", "a load without listeners");
  // An explicit request may try again even after a failed read.
  failed_ = false;
  if (state_ == ResourceLoadState::Loaded) return;
  if (state_ == ResourceLoadState::Loading) {
    LogDirect(0, 5, kCategory, "LoadNow", "%s: waiting for a read in flight", name_.CStr());
    FinishRead();
    // The wait stands for a tick of this entry: its idle count moves on.
    CountIdleFrame();
    return;
  }
  LoadSynchronously();
}

// Dependents are deactivated while the bytes are still there, so they can let go of the data
// before it is freed. Listeners stay on the list, and with any left the next tick loads the
// resource again.
void ResourceLoadEntry::Unload() {
  LogDirect(0, 2, kCategory, "Unload", "%s: %d listeners", name_.CStr(), ListenerCount());
  for (const ResourceDependent& d : std::vector<ResourceDependent>(dependents_)) {
    if (d.deactivate != nullptr) d.deactivate(d.object);
  }
  if (resource_ != nullptr && resource_->dataResident) {
    resource_->residentBytes.clear();
    // Clearing alone would keep the vector's capacity; this asks for the memory back.
    resource_->residentBytes.shrink_to_fit();
    resource_->dataResident = false;
  }
  state_ = ResourceLoadState::Unloaded;
  // Dropped so that no pointer to the resource is kept while nothing is loaded; BeginLoad looks it
  // up again.
  resource_ = nullptr;
}

// The binary search needs entries_ sorted by name, which FindOrCreate maintains. Null when the
// name has no entry.
ResourceLoadEntry* ResourceLoadRegistry::Find(std::string_view name) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const SharedRef<ResourceLoadEntry>& e, std::string_view n) { return e->Name().View() < n; });
  return it != entries_.end() && (*it)->Name().View() == name ? it->Get() : nullptr;
}

ResourceLoadEntry* ResourceLoadRegistry::FindOrCreate(std::string_view name) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                             [](const SharedRef<ResourceLoadEntry>& e, std::string_view n) { return e->Name().View() < n; });
  if (it != entries_.end() && (*it)->Name().View() == name) return it->Get();
  // Inserted at the found position to keep the order: with "a" and "c" present, "b" goes in before
  // "c". The returned pointer stays valid when later insertions move the vector's elements, since
  // those are references to the entry.
  it = entries_.insert(it, SharedRef<ResourceLoadEntry>::Adopt(new ResourceLoadEntry(name, this)));
  return it->Get();
}

void ResourceLoadRegistry::Tick() {
  for (size_t i = 0; i < entries_.size(); ++i) entries_[i]->Tick(true);
}

// Blocks on each read in flight in turn. The idle count moves on as it would in a tick, matching
// LoadNow.
void ResourceLoadRegistry::WaitForLoads() {
  for (auto& e : entries_) {
    if (e->State() != ResourceLoadState::Loading) continue;
    e->FinishRead();
    e->CountIdleFrame();
  }
}

void ResourceLoadRegistry::Flush() {
  // Reads are settled first, so data that arrives during the flush is unloaded with the rest.
  // Entries and their listeners remain.
  WaitForLoads();
  for (auto& e : entries_) {
    if (e->State() == ResourceLoadState::Loaded) e->Unload();
  }
}

// Lets go of a resource that is about to disappear. The entry stays under its name, so a later
// load can look the name up again.
void ResourceLoadRegistry::Forget(const ModelResource* resource) {
  if (resource == nullptr) return;
  for (auto& e : entries_) {
    if (e->resource_ != resource) continue;
    // A read in flight completes into this entry; it settles before the
    // entry lets go, so no stale completion meets the next read.
    e->FinishRead();
    // A read that failed has already left the entry unloaded, with its pointer dropped.
    if (e->State() == ResourceLoadState::Loaded) e->Unload();
  }
}

void ResourceLoadRegistry::Clear() {
  // A read in flight holds its entry through its completion; dropping the
  // entry's hold on the read lets both go when the reader lets go.
  for (auto& e : entries_) {
    e->registry_ = nullptr;
    e->read_.Reset();
  }
  entries_.clear();
}

// Stores the pointer without touching reference counts; releasing the previous registry is up to
// the caller.
void SetResourceLoadRegistry(ResourceLoadRegistry* registry) { g_registry = registry; }
ResourceLoadRegistry* GetResourceLoadRegistry() { return g_registry; }

void TickResourceLoads() {
  if (g_registry != nullptr) g_registry->Tick();
}

void FlushResourceLoads() {
  if (g_registry != nullptr) g_registry->Flush();
}

}  // namespace engine
