/*
 * Objects and job nodes handed in from other threads pass through two fixed arrays, which
 * ProcessPending empties on the main thread: objects get activated, nodes move to the active list.
 * Bits in each object's or node's own word record how far it has come and keep it from being taken
 * twice. FinishActivations then tells the activated objects and drops them from the ready list.
 * Separately, releases that arrive while a frame graph runs are kept under a lock until the
 * outermost EndFrameGraphRetirement makes them.
 */
#include "core/jobs/frame_scheduler.h"

#include <charconv>
#include <new>
#include <string_view>
#include <utility>

#include "core/jobs/frame_tick.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"
#include "engine/sync.h"
#include "engine/thread.h"

namespace engine {

namespace {

constinit LogSite kActivationsFull(4, "jobs", "activation of an object refused: {} objects are already queued this frame");
constinit LogSite kIndexedFull(4, "jobs", "indexed job node '{}' refused: {} nodes are already waiting this frame");
constinit LogSite kIndexedTwice(5, "jobs", "indexed job node '{}' is already registered");

// The view points into the caller's buffer, which must outlive it. Sixteen characters are ample
// for the capacities passed here: 10000 takes five.
std::string_view Decimal(char (&buffer)[16], int64_t value) {
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

// Both return the word as it was before the change, so a caller can tell whether it was the one
// that set a bit.
uint32_t FetchOr(uint32_t* word, uint32_t bits) { return __atomic_fetch_or(word, bits, __ATOMIC_ACQ_REL); }
uint32_t FetchAnd(uint32_t* word, uint32_t bits) { return __atomic_fetch_and(word, bits, __ATOMIC_ACQ_REL); }
uint32_t Load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

bool gFinishing = false;

// The releases kept for the end of the running graph, and how many frame
// runners are between their start and their last barrier; both under the
// lock, so that a release either sees the graph running and is kept
// before the runner's end takes the list, or sees it over.
struct RetiredEntry {
  void* object;
  RetiredRelease release;
};
constexpr uint32_t kRetiredWord = ElementWordOf<RetiredEntry>();
constinit Mutex gRetiredLock;
constinit EngineArray gRetired;  // RetiredEntry, in the order they came
int32_t gGraphDepth = 0;
constinit LogSite kRetiredLost(5, "jobs", "a release kept for the frame graph's end was dropped: out of memory");

// The two incoming arrays take entries from any thread while the main
// thread may be draining them (a hand-off that overlaps the next tick, a
// loader thread, a callback of the drain itself). `writers` counts the
// threads between claiming a slot and storing into it: the drain reads the
// count first and then waits for the writers, so every slot below that
// count is filled when it is read. The count goes back to 0 only if nobody
// claimed a slot meanwhile; otherwise the new slots are taken in the same
// drain. So an entry is taken exactly once, by this drain or the next.
template <class T>
int32_t StoreIncoming(T** slots, int32_t* count, int32_t* writers, int32_t capacity, T* item) {
  // The writer must be counted before it claims a slot. The other way round, a drain could see the
  // claim with no writer pending and read the slot before it is filled.
  __atomic_fetch_add(writers, 1, __ATOMIC_SEQ_CST);
  const int32_t slot = __atomic_fetch_add(count, 1, __ATOMIC_SEQ_CST);
  if (slot < capacity) __atomic_store_n(&slots[slot], item, __ATOMIC_RELAXED);
  __atomic_fetch_sub(writers, 1, __ATOMIC_SEQ_CST);
  // A refused claim still raises the count, which may therefore exceed the capacity. Further items
  // are refused too until a drain sets it back to 0.
  return slot < capacity ? slot : -1;
}

template <class T, class Take>
void DrainIncoming(T** slots, int32_t* count, int32_t* writers, int32_t capacity, Take&& take) {
  int32_t done = 0;
  for (;;) {
    // The count has to be read before the wait for the writers: a slot claimed after this read is
    // not covered by that wait and is left to another pass.
    const int32_t claimed = __atomic_load_n(count, __ATOMIC_SEQ_CST);
    for (int32_t spins = 0; __atomic_load_n(writers, __ATOMIC_SEQ_CST) != 0; ++spins) {
      if (spins < 64) {
        SpinPause();
      } else {
        YieldThread();  // a writer was preempted between its claim and its store
      }
    }
    // Only the loop bound is clamped. The exchange below must compare with the raw count, or a
    // count of 10002 over 10000 slots could never be reset.
    const int32_t filled = claimed < capacity ? claimed : capacity;
    for (int32_t i = done; i < filled; ++i) {
      // Leaves the slot null for its next use. A null found here is an item that ClearIncoming
      // took out.
      T* item = __atomic_exchange_n(&slots[i], nullptr, __ATOMIC_RELAXED);
      if (item != nullptr) take(item);
    }
    done = filled;
    int32_t expected = claimed;
    // If `take` or another thread adds a fourth item while three are being taken, the count is 4
    // instead of 3, the exchange fails, and the next pass starts at slot 3.
    if (__atomic_compare_exchange_n(count, &expected, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) return;
  }
}

// Empties every filled slot that holds `item`, so the next drain skips it.
template <class T>
void ClearIncoming(T** slots, int32_t* count, int32_t capacity, T* item) {
  int32_t filled = __atomic_load_n(count, __ATOMIC_SEQ_CST);
  if (filled > capacity) filled = capacity;
  for (int32_t i = 0; i < filled; ++i) {
    // Set again for each slot, because a failed exchange overwrites it with what the slot held.
    // The count stays as it is, so an emptied slot remains claimed until the drain passes over it.
    T* expected = item;
    __atomic_compare_exchange_n(&slots[i], &expected, nullptr, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
  }
}

// The frame-number record: registered once, with an unsigned argument.
int32_t FrameLogId() {
  // The initializer runs once, so a failed registration is kept as well: InvalidLogMessageId is
  // then returned on every later call and LogFrameNumber writes no record.
  static int32_t id = [] {
    Logger* logger = GetLogger();
    LogMessageDesc* desc = DefineLogMessage(logger, 2, "jobs", "AdvanceFrame", "frame {}");
    if (desc == nullptr) return InvalidLogMessageId;
    AddLogArgumentKind(desc, LogArgumentKind::UInt64);
    return RegisterLogMessage(logger, desc);
  }();
  return id;
}

void LogFrameNumber(uint32_t frame) {
  if (!IsLoggingEnabled()) {
    LogDirect(0, 2, "jobs", "AdvanceFrame", "frame %u", frame);
    return;
  }
  const int32_t id = FrameLogId();
  Logger* logger = GetLogger();
  if (id == InvalidLogMessageId || !IsLogMessageEnabled(logger, id)) return;
  LogRecord record;
  BeginLogRecord(logger, &record, id);
  WriteLogArgumentUInt64(&record, frame);
  CommitLogRecord(logger, &record);
}

}  // namespace

// ---------------------------------------------------------------------------
// FrameCallableList

namespace {
constexpr uint32_t kEntryWord = ElementWordOf<void*>();
}  // namespace

// Entries are built by placement new in EngineAlloc memory, so each needs an explicit destructor
// call before EngineFree. The same pair appears wherever an entry goes away.
FrameCallableList::~FrameCallableList() {
  for (int32_t i = 0; i < entries_.count; ++i) {
    Entry* entry = ArrayAt<Entry*>(entries_, i);
    entry->~Entry();
    EngineFree(entry);
  }
  entries_.Free();
}

int32_t FrameCallableList::Add(Function function) {
  const int32_t key = AddWithKey(nextKey_, static_cast<Function&&>(function));
  // A key is used up only when the entry was stored. After 0x7fffffff the keys start again at 0
  // and never turn negative.
  if (key != NoCallbackKey) nextKey_ = nextKey_ == 0x7fffffff ? 0 : nextKey_ + 1;
  return key;
}

// The key is not compared with those in use, so two entries can share one; Remove then takes the
// first live entry and leaves the other.
int32_t FrameCallableList::AddWithKey(int32_t key, Function function) {
  if (function.IsEmpty() || key == NoCallbackKey) return NoCallbackKey;
  void* memory = EngineAlloc(sizeof(Entry), alignof(Entry));
  if (memory == nullptr) return NoCallbackKey;
  Entry* entry = ::new (memory) Entry();
  entry->function = static_cast<Function&&>(function);
  entry->key = key;
  if (entries_.Grow(kEntryWord, &entry) == nullptr) {
    entry->~Entry();
    EngineFree(entry);
    return NoCallbackKey;
  }
  return key;
}

bool FrameCallableList::Remove(int32_t key) {
  for (int32_t i = 0; i < entries_.count; ++i) {
    Entry* entry = ArrayAt<Entry*>(entries_, i);
    if (entry->removed || entry->key != key) continue;
    entry->removed = true;
    // During an invocation the entry stays in place, both because its function may still be on the
    // call stack and because shifting the array would make Invoke's loop skip the next entry.
    if (invoking_ > 0) {
      removedDuringInvoke_ = true;  // it may be the one running: free it afterwards
    } else {
      entry->~Entry();
      EngineFree(entry);
      entries_.RemoveAt(i, 1, kEntryWord);
    }
    return true;
  }
  return false;
}

void FrameCallableList::Invoke() {
  ++invoking_;
  for (int32_t i = 0; i < entries_.count; ++i) {
    Entry* entry = ArrayAt<Entry*>(entries_, i);
    if (!entry->removed) entry->function.Invoke();
  }
  // Invocations can nest when a callable invokes its own list. Only the outermost one compacts,
  // since the outer loops still hold indexes into the array.
  if (--invoking_ == 0 && removedDuringInvoke_) Compact();
}

int32_t FrameCallableList::Count() const {
  int32_t live = 0;
  for (int32_t i = 0; i < entries_.count; ++i) {
    if (!ArrayAt<Entry*>(entries_, i)->removed) ++live;
  }
  return live;
}

void FrameCallableList::Clear() {
  // Marking comes first so that a running Invoke skips the rest at once. An entry added after
  // this, within the same invocation, is unmarked and survives the later Compact.
  for (int32_t i = 0; i < entries_.count; ++i) ArrayAt<Entry*>(entries_, i)->removed = true;
  if (invoking_ > 0) {
    removedDuringInvoke_ = true;
  } else {
    Compact();
  }
}

// Closes the gaps in one pass and keeps the order: A, removed B, C becomes A, C with a count of 2.
// Must not run while an Invoke loop is active.
void FrameCallableList::Compact() {
  int32_t kept = 0;
  for (int32_t i = 0; i < entries_.count; ++i) {
    Entry* entry = ArrayAt<Entry*>(entries_, i);
    if (entry->removed) {
      entry->~Entry();
      EngineFree(entry);
    } else {
      ArrayAt<Entry*>(entries_, kept++) = entry;
    }
  }
  entries_.count = kept;
  removedDuringInvoke_ = false;
}

// ---------------------------------------------------------------------------
// IndexedJobNode

IndexedJobNode::IndexedJobNode(const char* const* name, bool mainThread) : JobNode(name, 0, false) {
  // The constructor has just appended the node: take it out again, looking
  // from the end.
  EngineArray& all = GetAllJobNodes();
  for (int32_t i = all.count - 1; i >= 0; --i) {
    if (JobNodeAt(all, i) == this) {
      all.RemoveAt(i, 1, JobNodePointerElementWord);
      break;
    }
  }
  // At most the main-thread bit is set at the start. Registration and removal later change only
  // their own bits, so the choice of queue lasts for the node's life.
  queueWord = mainThread ? IndexedMainThreadBit : 0u;
}

IndexedJobNode::~IndexedJobNode() {
  // A node that is not registered is in neither list and needs no search.
  if ((Load(&queueWord) & IndexedRegisteredBit) != 0) GetFrameScheduler().ForgetIndexedNode(this);
}

// ---------------------------------------------------------------------------
// FrameScheduler

FrameScheduler::FrameScheduler() {
  for (ActivatableObject*& slot : pendingActivations) slot = nullptr;
  for (JobNode*& slot : incomingIndexedNodes) slot = nullptr;
}

// The ready and active lists hold pointers to things owned elsewhere: their arrays are freed, but
// the objects and nodes are neither destroyed nor told.
FrameScheduler::~FrameScheduler() {
  activeIndexedNodes.Free();
  readyObjects.Free();
  reducedModeCallables.Clear();
  postScriptCallables.Clear();
  beforeRunnerCallables.Clear();
  afterFrameStartCallables.Clear();
  postGraphFunctions.Free();
  preGraphFunctions.Free();
}

bool FrameScheduler::AddReady(ActivatableObject* object, bool atFront) {
  if (object == nullptr) return false;
  const bool added = atFront ? readyObjects.InsertAt(0, 1, &object, ObjectPointerElementWord) != nullptr
                             : readyObjects.Grow(ObjectPointerElementWord, &object) != nullptr;
  // The bit follows the successful insertion, so an object that could not be stored is not taken
  // for ready by ActivateObject.
  if (added) FetchOr(&object->activationState, ReadyListBit);
  return added;
}

// The entry at `index` is not compared with `object`: the caller must pass a matching pair, or the
// bit is cleared on the wrong object. An index outside the list changes nothing.
void FrameScheduler::RemoveReady(ActivatableObject* object, int32_t index) {
  if (index < 0 || index >= readyObjects.count) return;
  readyObjects.RemoveAt(index, 1, ObjectPointerElementWord);
  if (object != nullptr) FetchAnd(&object->activationState, ~ReadyListBit);
}

// True means that the object is queued, was queued before or went through ActivateObject, not that
// it is now active: ActivateObject ignores an object that is not in the ready list.
bool FrameScheduler::QueueActivation(ActivatableObject* object) {
  if (object == nullptr) return false;
  if ((Load(&object->activationState) & ActivationQueuedBit) != 0) return true;
  if ((LoadFlags(&EngineRunFlags) & EngineRunDeferredActivation) == 0) {
    ActivateObject(object);
    return true;
  }
  // Two threads may queue the same object: only the one that sets the bit
  // stores it.
  if ((FetchOr(&object->activationState, ActivationQueuedBit) & ActivationQueuedBit) != 0) return true;
  const int32_t slot = StoreIncoming(pendingActivations, &pendingActivationCount, &pendingActivationWriters,
                                     PendingActivationCapacity, object);
  if (slot < 0) {
    FetchAnd(&object->activationState, ~ActivationQueuedBit);
    char count[16];
    kActivationsFull.Log({Decimal(count, PendingActivationCapacity)});
    return false;
  }
  return true;
}

void FrameScheduler::ActivateObject(ActivatableObject* object) {
  if (object == nullptr) return;
  const uint32_t state = Load(&object->activationState);
  if ((state & (ActivatedBit | ActivatingBit)) != 0 || (state & ReadyListBit) == 0) return;
  // Set before the call, so an Activate that leads back here for the same object returns at once.
  // It stays set afterwards as the mark FinishActivations looks for. A ready object goes from 0x8
  // to 0xC, then to 0xF, and to 0x7 once it has left the list.
  FetchOr(&object->activationState, ActivatingBit);
  object->Activate();
  FetchOr(&object->activationState, ActivatedBit | ActivationQueuedBit);
  activationChanged = 1;
}

void FrameScheduler::ActivateAllReady() {
  // Activation may change the list: read the count again after every call.
  for (int32_t i = 0; i < readyObjects.count; ++i) ActivateObject(ArrayAt<ActivatableObject*>(readyObjects, i));
  FinishActivations();
}

// The incoming nodes are drained before the active list is searched, so a removal requested for a
// node that has only just come in is also handled in this call.
void FrameScheduler::ProcessPending() {
  DrainIncoming(pendingActivations, &pendingActivationCount, &pendingActivationWriters, PendingActivationCapacity,
                [this](ActivatableObject* object) { ActivateObject(object); });

  DrainIncoming(incomingIndexedNodes, &incomingIndexedNodeCount, &incomingIndexedNodeWriters,
                IncomingIndexedNodeCapacity, [this](JobNode* node) {
                  // Removal was requested before the node ever became active, so it skips the
                  // active list and is told straight away.
                  if ((Load(&node->queueWord) & IndexedRemovalBit) != 0) {
                    FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
                    node->OnUnregistered();
                  } else if (activeIndexedNodes.Grow(JobNodePointerElementWord, &node) == nullptr) {
                    // Out of memory: the node cannot run; let its owner know.
                    FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
                    node->OnUnregistered();
                  }
                });

  // Going backwards, a removal shifts only entries that were already looked at.
  for (int32_t i = activeIndexedNodes.count - 1; i >= 0; --i) {
    JobNode* node = ArrayAt<JobNode*>(activeIndexedNodes, i);
    if ((Load(&node->queueWord) & IndexedRemovalBit) == 0) continue;
    activeIndexedNodes.RemoveAt(i, 1, JobNodePointerElementWord);
    FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
    // Comes last, when the entry is gone and the bits are clear: a node that registers itself
    // again from this callback is accepted and waits in the incoming array for the next
    // ProcessPending. The node is not touched after the call.
    node->OnUnregistered();
  }
}

void FrameScheduler::FinishActivations() {
  if (activationChanged == 0) return;
  gFinishing = true;
  // Runs from the end, so the objects are told in the reverse of their list order. Those not
  // activated stay in the list.
  for (int32_t i = readyObjects.count - 1; i >= 0; --i) {
    // With five entries, the object at 4 is removed and told; if its callback removes two more,
    // the count is 2, so indexes 3 and 2 are skipped and the loop goes on at 1.
    if (i >= readyObjects.count) continue;  // a callback shortened the list
    ActivatableObject* object = ArrayAt<ActivatableObject*>(readyObjects, i);
    if ((Load(&object->activationState) & ActivatingBit) == 0) continue;
    readyObjects.RemoveAt(i, 1, ObjectPointerElementWord);
    FetchAnd(&object->activationState, ~ReadyListBit);
    object->OnActivationDone(true);
  }
  gFinishing = false;
  activationChanged = 0;
}

bool FrameScheduler::AddIndexedNode(JobNode* node) {
  if (node == nullptr) return false;
  // A node that is registered already would be submitted twice a frame.
  if ((FetchOr(&node->queueWord, IndexedRegisteredBit) & IndexedRegisteredBit) != 0) {
    kIndexedTwice.Log({node->GetName()});
    return false;
  }
  const int32_t slot = StoreIncoming(incomingIndexedNodes, &incomingIndexedNodeCount, &incomingIndexedNodeWriters,
                                     IncomingIndexedNodeCapacity, node);
  if (slot < 0) {
    FetchAnd(&node->queueWord, ~IndexedRegisteredBit);
    char count[16];
    kIndexedFull.Log({node->GetName(), Decimal(count, IncomingIndexedNodeCapacity)});
    return false;
  }
  // Runs on the calling thread. The slot is the position in the incoming array, not an index into
  // the active list.
  node->OnRegistered(slot);
  return true;
}

void FrameScheduler::ForgetIndexedNode(JobNode* node) {
  ClearIncoming(incomingIndexedNodes, &incomingIndexedNodeCount, IncomingIndexedNodeCapacity, node);
  for (int32_t i = activeIndexedNodes.count - 1; i >= 0; --i) {
    if (ArrayAt<JobNode*>(activeIndexedNodes, i) == node) activeIndexedNodes.RemoveAt(i, 1, JobNodePointerElementWord);
  }
  // Leaves the main-thread bit alone, so the node can be added again and keeps its queue.
  FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
}

void FrameScheduler::ForgetObject(ActivatableObject* object) {
  if (object == nullptr) return;
  ClearIncoming(pendingActivations, &pendingActivationCount, PendingActivationCapacity, object);
  for (int32_t i = readyObjects.count - 1; i >= 0; --i) {
    if (ArrayAt<ActivatableObject*>(readyObjects, i) == object) RemoveReady(object, i);
  }
}

void FrameScheduler::AdvanceFrame() {
  ++frameCounter;
  LogFrameNumber(frameCounter);
}

FrameScheduler& GetFrameScheduler() {
  // A function-local static is built once even when several threads arrive together. The two slot
  // arrays alone take 160000 bytes with 8-byte pointers, too much to put on a stack lightly.
  static FrameScheduler scheduler;
  return scheduler;
}

uint32_t GetFrameCounter() { return GetFrameScheduler().frameCounter; }

void ActivateAllReady() { GetFrameScheduler().ActivateAllReady(); }

bool QueueObjectActivation(ActivatableObject* object) { return GetFrameScheduler().QueueActivation(object); }

bool IsFinishingActivations() { return gFinishing; }

namespace {

// Takes out one entry only: a function added twice is still called once per graph afterwards. An
// unknown function changes nothing.
void RemoveFirst(EngineArray& functions, FrameScheduler::PlainFunction function) {
  for (int32_t i = 0; i < functions.count; ++i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(functions, i) == function) {
      functions.RemoveAt(i, 1, PlainFunctionElementWord);
      return;
    }
  }
}

}  // namespace

void ReleaseAfterFrameGraph(void* object, RetiredRelease release) {
  if (object == nullptr || release == nullptr) return;
  {
    MutexLock hold(gRetiredLock);
    // The depth is tested and the entry stored under one lock, so the graph cannot end in between
    // and leave the entry behind.
    if (gGraphDepth > 0) {
      const RetiredEntry entry{object, release};
      if (gRetired.Grow(kRetiredWord, &entry) == nullptr) kRetiredLost.Log();
      return;
    }
  }
  // Made outside the lock and on the calling thread, so the release may itself call
  // ReleaseAfterFrameGraph.
  release(object);
}

// The answer holds only for the moment of the lock: a graph may start or end before the caller
// acts on it.
bool IsFrameGraphRunning() {
  MutexLock hold(gRetiredLock);
  return gGraphDepth > 0;
}

void MakeRetiredReleases() {
  for (;;) {
    EngineArray taken;
    {
      MutexLock hold(gRetiredLock);
      if (gRetired.count == 0) return;
      // The whole list is taken and an empty one put in its place, so releases arriving meanwhile
      // go to the new list and are made by the next round of the outer loop.
      taken = gRetired;
      gRetired = EngineArray{};
    }
    // Outside the lock: a release may hand in another (made at once now).
    for (int32_t i = 0; i < taken.count; ++i) {
      const RetiredEntry entry = ArrayAt<RetiredEntry>(taken, i);
      entry.release(entry.object);
    }
    // The storage goes back for the next graph when nothing came meanwhile.
    taken.count = 0;
    {
      MutexLock hold(gRetiredLock);
      // The larger storage is kept to spare later allocations. After a swap, `taken` holds the
      // smaller one, which is freed below.
      if (gRetired.count == 0 && gRetired.capacity < taken.capacity) std::swap(gRetired, taken);
    }
    taken.Free();
  }
}

int32_t RetiredReleaseCount() {
  MutexLock hold(gRetiredLock);
  return gRetired.count;
}

void BeginFrameGraphRetirement() {
  MutexLock hold(gRetiredLock);
  // A count rather than a flag, so with nested brackets the inner end leaves the releases waiting
  // for the outer one.
  ++gGraphDepth;
}

void EndFrameGraphRetirement() {
  bool last = false;
  {
    MutexLock hold(gRetiredLock);
    // An end without a begin leaves the depth at 0 instead of taking it below.
    if (gGraphDepth > 0) --gGraphDepth;
    last = gGraphDepth == 0;
  }
  // Called after the lock is dropped, since MakeRetiredReleases takes the same lock itself.
  if (last) MakeRetiredReleases();
}

// Duplicates are not looked for: a function added twice is called twice per graph. For the
// post-graph list, HasPostGraphFunction lets a caller check first.
bool AddPreGraphFunction(FrameScheduler::PlainFunction function) {
  return GetFrameScheduler().preGraphFunctions.Grow(PlainFunctionElementWord, &function) != nullptr;
}

void RemovePreGraphFunction(FrameScheduler::PlainFunction function) {
  RemoveFirst(GetFrameScheduler().preGraphFunctions, function);
}

bool AddPostGraphFunction(FrameScheduler::PlainFunction function) {
  return GetFrameScheduler().postGraphFunctions.Grow(PlainFunctionElementWord, &function) != nullptr;
}

void RemovePostGraphFunction(FrameScheduler::PlainFunction function) {
  RemoveFirst(GetFrameScheduler().postGraphFunctions, function);
}

bool HasPostGraphFunction(FrameScheduler::PlainFunction function) {
  const EngineArray& functions = GetFrameScheduler().postGraphFunctions;
  for (int32_t i = 0; i < functions.count; ++i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(functions, i) == function) return true;
  }
  return false;
}

}  // namespace engine
