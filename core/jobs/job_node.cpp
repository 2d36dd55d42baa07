/*
 * Keeps track of job nodes in two ways: ordered lists that constructors and destructors maintain,
 * and a fixed table that RegisterIndexed fills with atomic operations. The lists have no lock and
 * rely on being changed only while no frame graph runs, whereas registration may come from several
 * threads at once. Counted nodes add a third path: Prepare resets the count each frame, and the
 * arrival that completes it links the node to MainBarrier and submits it.
 */
#include "core/jobs/job_node.h"

#include <charconv>
#include <string_view>

#include "core/jobs/barriers.h"
#include "engine/atomics.h"
#include "engine/log.h"

namespace engine {

ThreadPool* WorkerPool = nullptr;

namespace {

constexpr uint32_t kNodeWord = ElementWordOf<JobNode*>();

constinit LogSite kTableFull(4, "jobs", "indexed job node {} refused: index {} is past the table of {} entries");
constinit LogSite kNoWorkerPool(5, "jobs", "counted job node {} reached its arrivals but there is no worker pool");

// A list that frees its storage at exit. Nodes destroyed after it (none
// should be) find it empty.
struct NodeList {
  EngineArray array;
  ~NodeList() { array.Free(); }
};

// Only ever goes up, and refused registrations use up a number too, so an index is not reused
// after its node has gone.
int32_t gIndexCounter = 0;
// The extra entry lets the index be used directly: 10000 is the last valid one and 10001 is
// refused.
JobNode* gIndexedNodes[IndexedNodeCapacity + 1] = {};  // entry 0 unused

int32_t FindNode(const EngineArray& list, const JobNode* node) {
  for (int32_t i = 0; i < list.count; ++i) {
    if (JobNodeAt(list, i) == node) return i;
  }
  return -1;
}

// A node that is not in the list is no error, which lets the destructor call this for both lists
// without knowing which ones hold the node.
void RemoveFirst(EngineArray& list, const JobNode* node) {
  const int32_t at = FindNode(list, node);
  if (at >= 0) list.RemoveAt(at, 1, kNodeWord);
}

// The view points into the caller's buffer, which must outlive the log call. The callers pass
// int32_t values, at most 11 characters with the sign, so 16 are enough.
std::string_view Decimal(char (&buffer)[16], int64_t value) {
  auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string_view(buffer, static_cast<size_t>(result.ptr - buffer));
}

}  // namespace

EngineArray& GetAllJobNodes() {
  static NodeList list;
  return list.array;
}

EngineArray& GetFrameJobNodes() {
  static NodeList list;
  return list.array;
}

// ---------------------------------------------------------------------------
// JobNode

JobNode::JobNode(const char* const* name, uint8_t kind, bool addToFrameList, int32_t coreArgument)
    : CoreJobNode(name, coreArgument), queueWord(2u * kind) {
  JobNode* self = this;
  GetAllJobNodes().Grow(kNodeWord, &self);
  if (addToFrameList) GetFrameJobNodes().Grow(kNodeWord, &self);
}

JobNode::~JobNode() {
  RemoveFirst(GetAllJobNodes(), this);
  RemoveFirst(GetFrameJobNodes(), this);
  // Indices are never handed out twice, so a registered node's table entry
  // would otherwise point at freed memory for the rest of the run.
  const int32_t index = __atomic_load_n(&tableIndex_, __ATOMIC_ACQUIRE);
  if (index > 0) {
    // Clears the entry only if it still holds this node.
    JobNode* expected = this;
    __atomic_compare_exchange_n(&gIndexedNodes[index], &expected, nullptr, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  }
}

void JobNode::Prepare() {}

void JobNode::OnUnregistered() {}

void JobNode::OnRegistered(int32_t /*index*/) {}

void JobNode::SetPriority(uint8_t newPriority) {
  priority = newPriority;
  EngineArray& list = GetAllJobNodes();
  const int32_t at = FindNode(list, this);
  if (at < 0) return;
  list.RemoveAt(at, 1, kNodeWord);
  // Capacity is kept on removal, so putting the node back cannot fail.
  JobNode* self = this;
  // Only zero or non-zero matters for the position, not the size. With A, B, C in the list,
  // priority 2 on C gives C, A, B; priority 1 on B afterwards gives B, C, A.
  if (newPriority != 0) {
    list.InsertAt(0, 1, &self, kNodeWord);
  } else {
    list.Grow(kNodeWord, &self);
  }
}

bool JobNode::RegisterIndexed() {
  // Setting the bit and reading the old word is one step, so of several threads registering the
  // same node only one sees the bit clear and goes on to take an index.
  const uint32_t before = __atomic_fetch_or(&queueWord, IndexedRegisteredBit, __ATOMIC_ACQ_REL);
  if ((before & IndexedRegisteredBit) != 0) return true;
  const int32_t index = AtomicIncrement(&gIndexCounter);
  if (index < 1 || index > IndexedNodeCapacity) {
    __atomic_fetch_and(&queueWord, ~IndexedRegisteredBit, __ATOMIC_ACQ_REL);
    char indexText[16];
    char capacityText[16];
    kTableFull.Log({GetName(), Decimal(indexText, index), Decimal(capacityText, IndexedNodeCapacity)});
    return false;
  }
  __atomic_store_n(&tableIndex_, index, __ATOMIC_RELEASE);
  // Stored after tableIndex_, with release order, so a thread that finds the node in the table
  // also sees its index. The node can be found before OnRegistered has run.
  __atomic_store_n(&gIndexedNodes[index], this, __ATOMIC_RELEASE);
  OnRegistered(index);
  return true;
}

void JobNode::MarkPendingIfIndexed() {
  if ((__atomic_load_n(&queueWord, __ATOMIC_ACQUIRE) & IndexedRegisteredBit) != 0) {
    __atomic_fetch_or(&queueWord, IndexedRemovalBit, __ATOMIC_ACQ_REL);
  }
}

JobNode* GetIndexedNode(int32_t index) {
  if (index < 1 || index > IndexedNodeCapacity) return nullptr;
  return __atomic_load_n(&gIndexedNodes[index], __ATOMIC_ACQUIRE);
}

int32_t GetIndexedNodeCounter() { return AtomicLoad(&gIndexCounter); }

// ---------------------------------------------------------------------------
// CountedJobNode

FrontJobNode::FrontJobNode(const char* const* name, int32_t coreArgument) : JobNode(name, 0, true, coreArgument) {
  // The constructor appended the node to the frame list: move it to the front.
  EngineArray& frame = GetFrameJobNodes();
  JobNode* self = this;
  // Taking the node out first avoids a second entry for it. A FrontJobNode built later ends up
  // ahead of the earlier ones.
  RemoveFirst(frame, this);
  frame.InsertAt(0, 1, &self, kNodeWord);
}

CountedJobNode::CountedJobNode(const char* const* name, int32_t coreArgument)
    : JobNode(name, 0, false, coreArgument) {
  SetPriority(2);
}

CountedJobNode::~CountedJobNode() = default;

bool CountedJobNode::Arrive() {
  const int32_t count = AtomicIncrement(&arrived);
  // With expected at 3, arrivals one and two return false, the third submits and a fourth returns
  // false again. The increment gives each arrival its own number, so no two can both match.
  if (count != expected) return false;
  ThreadPool* pool = WorkerPool;
  if (pool == nullptr) {
    // Linking first would leave MainBarrier waiting for a node that never runs.
    kNoWorkerPool.Log({GetName()});
    return false;
  }
  // Linked before the submission because a worker may start the node as soon as Submit has it, and
  // MainBarrier must already be waiting by then.
  CoreJobNode::AddDependency(&*MainBarrier, this);
  return pool->Submit(this);
}

void CountedJobNode::Prepare() {
  // Has to happen before the frame's first arrival, or that arrival is lost from the count. The
  // next line also replaces any queue class set on the node since the last frame.
  AtomicStore(&arrived, 0);
  queueWord = expected == 0 ? static_cast<uint32_t>(QueueClass::Worker) : static_cast<uint32_t>(QueueClass::None);
}

}  // namespace engine
