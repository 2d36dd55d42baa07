#pragma once
// Job nodes: the unit of per-frame work. Every JobNode sits in the list of
// all nodes (and, when asked, in the list of frame nodes) from construction
// to destruction; the frame runner walks the lists every frame to reset,
// prepare, link and submit the nodes by their queue class. Indexed nodes are
// instead registered at run time in a fixed table.
//
// The lists are changed only by constructors, destructors and SetPriority,
// on the thread that builds or tears down module state, never while a frame
// graph runs (the frame's worker jobs read them concurrently). Owners that
// scripts let go of at any time hand their release to
// ReleaseAfterFrameGraph (frame_scheduler.h).
#include <cstdint>

#include "engine/array.h"
#include "engine/jobs/core_job.h"

namespace engine {

// The queue word of a list node: where and in which phase of the frame the
// frame runner submits it.
enum class QueueClass : uint32_t {
  None = 0,             // never submitted by the frame runner
  MainThread = 1,       // main-thread queue; MainBarrier waits for it
  Worker = 2,           // worker pool; MainBarrier waits for it
  WorkerAfterMain = 3,  // worker pool after MainBarrier; AfterMainBarrier waits for it
  WorkerLate = 4,       // worker pool after LateStartBarrier; LateBarrier waits for it
};

// The queue word of an indexed node is a bit set instead.
constexpr uint32_t IndexedMainThreadBit = 0x1;  // run on the main-thread queue (else the workers)
constexpr uint32_t IndexedRemovalBit = 0x2;     // removal requested
constexpr uint32_t IndexedRegisteredBit = 0x4;  // registered: has an index

// Indices handed out by RegisterIndexed run from 1 to this; the table has a
// fixed size, and registrations past the end are refused.
constexpr int32_t IndexedNodeCapacity = 10000;

class JobNode : public CoreJobNode {
 public:
  // `name` is the address of a pointer to the node's name text. The queue
  // word becomes 2 x kind (kind 1, the usual one, gives QueueClass::Worker;
  // kind 0 a node the frame runner ignores). The node is appended to
  // GetAllJobNodes, and to GetFrameJobNodes when `addToFrameList` is set.
  JobNode(const char* const* name, uint8_t kind, bool addToFrameList, int32_t coreArgument = -1);
  // Removes the node from both lists (first occurrence; later nodes move
  // down one place).
  ~JobNode() override;

  // Called once per frame on every list node and indexed node, after the
  // node was reset and before it is linked and submitted.
  virtual void Prepare();
  // Indexed nodes: told when the frame scheduler drops them, and the index
  // that RegisterIndexed gave them.
  virtual void OnUnregistered();
  virtual void OnRegistered(int32_t index);

  void SetMainThread() { queueWord = 1; }
  // cls 0 gives Worker, 1 WorkerAfterMain, 2 WorkerLate.
  void SetWorkerClass(uint8_t cls) { queueWord = static_cast<uint32_t>(cls) + 2; }
  void SetLateClass() { queueWord = 4; }
  void ClearQueueClass() { queueWord = 0; }

  // Stores the priority and moves the node to the front of GetAllJobNodes
  // (priority non-zero) or to its end (0); a node not in the list stays
  // where it is. Nodes at the front are reset, prepared and submitted first.
  void SetPriority(uint8_t newPriority);

  // Any thread. Takes the next index (atomic), stores the node in the
  // indexed-node table, sets the registered bit and calls OnRegistered. A
  // node already registered keeps its index and nothing happens (true). An
  // index past the table's end is refused: logged, the node stays
  // unregistered, false.
  bool RegisterIndexed();
  // When the node is registered, requests its removal (the frame scheduler
  // drops it at its next processing).
  void MarkPendingIfIndexed();

  // A list node's QueueClass value, or an indexed node's bits. The indexed
  // bits are changed with atomic operations.
  uint32_t queueWord = 0;

 private:
  // The table entry RegisterIndexed gave the node (0: none). Kept apart
  // from the registered bit, which the scheduler clears when it drops a
  // node: the entry must still be cleared when the node goes.
  int32_t tableIndex_ = 0;
};

// A node released by a number of arrivals per frame: the arrival that makes
// the count equal to `expected` links it before MainBarrier and submits it to
// WorkerPool. Built with queue word 0, never in the frame list, priority 2
// and at the front of GetAllJobNodes.
class CountedJobNode : public JobNode {
 public:
  explicit CountedJobNode(const char* const* name = nullptr, int32_t coreArgument = -1);
  ~CountedJobNode() override;

  void AddExpected() { ++expected; }
  void RemoveExpected() { --expected; }
  // Any worker. True for the arrival that submitted the node; arrivals beyond
  // `expected` (and every arrival while `expected` is 0) do nothing. Without
  // a WorkerPool the node is neither linked nor submitted (logged, false).
  bool Arrive();
  // arrived = 0; queue word Worker when nothing is expected (the frame
  // runner submits the node), else None (its last arrival does).
  void Prepare() override;

  int32_t expected = 0;
  int32_t arrived = 0;  // counted atomically
};

// A frame-list node that carries a count and sits at the front of the frame
// list, ahead of the other per-frame nodes. Its queue word is None: the
// frame runner resets and prepares it but submits nothing; owners keep the
// count (AddCount and RemoveCount change nothing else).
class FrontJobNode : public JobNode {
 public:
  explicit FrontJobNode(const char* const* name = nullptr, int32_t coreArgument = -1);
  void AddCount() { ++count; }
  void RemoveCount() { --count; }
  int32_t count = 0;
};

// The lists: created on first use, destroyed at exit. Elements are JobNode*.
EngineArray& GetAllJobNodes();
EngineArray& GetFrameJobNodes();
inline JobNode* JobNodeAt(const EngineArray& list, int32_t index) { return ArrayAt<JobNode*>(list, index); }

// The node registered under `index`, or null (never registered, or out of
// range).
JobNode* GetIndexedNode(int32_t index);
// The index counter: the last index taken, refused ones included (0 before
// the first registration).
int32_t GetIndexedNodeCounter();

// The pool that counted nodes are submitted to: the job system's worker
// pool, set while it exists (null otherwise).
extern ThreadPool* WorkerPool;

}  // namespace engine
