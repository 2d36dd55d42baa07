#include "core/jobs/frame_scheduler.h"

#include <charconv>
#include <new>
#include <string_view>

#include "core/jobs/frame_tick.h"
#include "engine/atomics.h"
#include "engine/log.h"
#include "engine/memory.h"

namespace engine {

namespace {

constinit LogSite kActivationsFull(2, "jobs", "activation of an object refused: {} objects are already queued this frame");
constinit LogSite kIndexedFull(2, "jobs", "indexed job node '{}' refused: {} nodes are already waiting this frame");
constinit LogSite kIndexedTwice(2, "jobs", "indexed job node '{}' is already registered");

std::string_view Decimal(char (&buffer)[16], int64_t value) {
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

uint32_t FetchOr(uint32_t* word, uint32_t bits) { return __atomic_fetch_or(word, bits, __ATOMIC_ACQ_REL); }
uint32_t FetchAnd(uint32_t* word, uint32_t bits) { return __atomic_fetch_and(word, bits, __ATOMIC_ACQ_REL); }
uint32_t Load(const uint32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

bool gFinishing = false;

// The frame-number record: registered once, with an unsigned argument.
int32_t FrameLogId() {
  static int32_t id = [] {
    Logger* logger = GetLogger();
    LogMessageDesc* desc = DefineLogMessage(logger, 3, "jobs", "AdvanceFrame", "frame {}");
    if (desc == nullptr) return InvalidLogMessageId;
    AddLogArgumentKind(desc, LogArgumentKind::UInt64);
    return RegisterLogMessage(logger, desc);
  }();
  return id;
}

void LogFrameNumber(uint32_t frame) {
  if (!IsLoggingEnabled()) {
    LogDirect(0, 3, "jobs", "AdvanceFrame", "frame %u", frame);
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
  if (key != NoCallbackKey) nextKey_ = nextKey_ == 0x7fffffff ? 0 : nextKey_ + 1;
  return key;
}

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
  for (int32_t i = 0; i < entries_.count; ++i) ArrayAt<Entry*>(entries_, i)->removed = true;
  if (invoking_ > 0) {
    removedDuringInvoke_ = true;
  } else {
    Compact();
  }
}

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
  queueWord = mainThread ? IndexedMainThreadBit : 0u;
}

IndexedJobNode::~IndexedJobNode() {
  if ((Load(&queueWord) & IndexedRegisteredBit) != 0) GetFrameScheduler().ForgetIndexedNode(this);
}

// ---------------------------------------------------------------------------
// FrameScheduler

FrameScheduler::FrameScheduler() {
  for (ActivatableObject*& slot : pendingActivations) slot = nullptr;
  for (JobNode*& slot : incomingIndexedNodes) slot = nullptr;
}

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
  if (added) FetchOr(&object->activationState, ReadyListBit);
  return added;
}

void FrameScheduler::RemoveReady(ActivatableObject* object, int32_t index) {
  if (index < 0 || index >= readyObjects.count) return;
  readyObjects.RemoveAt(index, 1, ObjectPointerElementWord);
  if (object != nullptr) FetchAnd(&object->activationState, ~ReadyListBit);
}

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
  const int32_t slot = AtomicIncrement(&pendingActivationCount) - 1;
  if (slot >= PendingActivationCapacity) {
    FetchAnd(&object->activationState, ~ActivationQueuedBit);
    char count[16];
    kActivationsFull.Log({Decimal(count, PendingActivationCapacity)});
    return false;
  }
  __atomic_store_n(&pendingActivations[slot], object, __ATOMIC_RELEASE);
  return true;
}

void FrameScheduler::ActivateObject(ActivatableObject* object) {
  if (object == nullptr) return;
  const uint32_t state = Load(&object->activationState);
  if ((state & (ActivatedBit | ActivatingBit)) != 0 || (state & ReadyListBit) == 0) return;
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

void FrameScheduler::ProcessPending() {
  int32_t pending = AtomicLoad(&pendingActivationCount);
  if (pending > PendingActivationCapacity) pending = PendingActivationCapacity;
  for (int32_t i = 0; i < pending; ++i) {
    ActivatableObject* object = pendingActivations[i];
    pendingActivations[i] = nullptr;
    if (object == nullptr) continue;
    const uint32_t state = Load(&object->activationState);
    if ((state & (ActivatedBit | ActivatingBit)) != 0 || (state & ReadyListBit) == 0) continue;
    FetchOr(&object->activationState, ActivatingBit);
    object->Activate();
    FetchOr(&object->activationState, ActivatedBit | ActivationQueuedBit);
    activationChanged = 1;
  }
  AtomicStore(&pendingActivationCount, 0);

  int32_t incoming = AtomicLoad(&incomingIndexedNodeCount);
  if (incoming > IncomingIndexedNodeCapacity) incoming = IncomingIndexedNodeCapacity;
  for (int32_t i = 0; i < incoming; ++i) {
    JobNode* node = incomingIndexedNodes[i];
    incomingIndexedNodes[i] = nullptr;
    if (node == nullptr) continue;
    if ((Load(&node->queueWord) & IndexedRemovalBit) != 0) {
      FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
      node->OnUnregistered();
    } else if (activeIndexedNodes.Grow(JobNodePointerElementWord, &node) == nullptr) {
      // Out of memory: the node cannot run; let its owner know.
      FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
      node->OnUnregistered();
    }
  }
  AtomicStore(&incomingIndexedNodeCount, 0);

  for (int32_t i = activeIndexedNodes.count - 1; i >= 0; --i) {
    JobNode* node = ArrayAt<JobNode*>(activeIndexedNodes, i);
    if ((Load(&node->queueWord) & IndexedRemovalBit) == 0) continue;
    activeIndexedNodes.RemoveAt(i, 1, JobNodePointerElementWord);
    FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
    node->OnUnregistered();
  }
}

void FrameScheduler::FinishActivations() {
  if (activationChanged == 0) return;
  gFinishing = true;
  for (int32_t i = readyObjects.count - 1; i >= 0; --i) {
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
  const int32_t slot = AtomicIncrement(&incomingIndexedNodeCount) - 1;
  if (slot >= IncomingIndexedNodeCapacity) {
    FetchAnd(&node->queueWord, ~IndexedRegisteredBit);
    char count[16];
    kIndexedFull.Log({node->GetName(), Decimal(count, IncomingIndexedNodeCapacity)});
    return false;
  }
  __atomic_store_n(&incomingIndexedNodes[slot], node, __ATOMIC_RELEASE);
  node->OnRegistered(slot);
  return true;
}

void FrameScheduler::ForgetIndexedNode(JobNode* node) {
  int32_t incoming = AtomicLoad(&incomingIndexedNodeCount);
  if (incoming > IncomingIndexedNodeCapacity) incoming = IncomingIndexedNodeCapacity;
  for (int32_t i = 0; i < incoming; ++i) {
    if (incomingIndexedNodes[i] == node) incomingIndexedNodes[i] = nullptr;
  }
  for (int32_t i = activeIndexedNodes.count - 1; i >= 0; --i) {
    if (ArrayAt<JobNode*>(activeIndexedNodes, i) == node) activeIndexedNodes.RemoveAt(i, 1, JobNodePointerElementWord);
  }
  FetchAnd(&node->queueWord, ~(IndexedRemovalBit | IndexedRegisteredBit));
}

void FrameScheduler::AdvanceFrame() {
  ++frameCounter;
  LogFrameNumber(frameCounter);
}

FrameScheduler& GetFrameScheduler() {
  static FrameScheduler scheduler;
  return scheduler;
}

uint32_t GetFrameCounter() { return GetFrameScheduler().frameCounter; }

void ActivateAllReady() { GetFrameScheduler().ActivateAllReady(); }

bool QueueObjectActivation(ActivatableObject* object) { return GetFrameScheduler().QueueActivation(object); }

bool IsFinishingActivations() { return gFinishing; }

namespace {

void RemoveFirst(EngineArray& functions, FrameScheduler::PlainFunction function) {
  for (int32_t i = 0; i < functions.count; ++i) {
    if (ArrayAt<FrameScheduler::PlainFunction>(functions, i) == function) {
      functions.RemoveAt(i, 1, PlainFunctionElementWord);
      return;
    }
  }
}

}  // namespace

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
