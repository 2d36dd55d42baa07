#pragma once
// The frame scheduler: the per-frame callable lists of the frame runner, the
// frame counter, the activation of objects that became ready, and the
// indexed job nodes that the frame runner spreads over the workers.
//
// Everything runs on the main thread between frame graphs, except
// QueueActivation (in deferred-activation mode) and AddIndexedNode, which
// any thread may call at any time, also while ProcessPending runs: they take
// their slot in a fixed array by an atomic increment and never resize
// anything, and an entry handed in is taken by the next processing that
// finishes after it (exactly once).
#include <cstdint>

#include "core/jobs/job_node.h"
#include "engine/array.h"
#include "engine/callable.h"

namespace engine {

// A list of callables invoked in order on the main thread. A callable may
// append to the list it runs from: the count is read again after every call,
// so the new entry runs in the same invocation. Entries live apart from the
// list's index, so appending never moves the callable that is running.
// Removing an entry (also from inside the invocation) skips it from then on.
class FrameCallableList {
 public:
  using Function = Callable<void()>;

  FrameCallableList() = default;
  ~FrameCallableList();
  FrameCallableList(const FrameCallableList&) = delete;
  FrameCallableList& operator=(const FrameCallableList&) = delete;

  // Appends the callable under the list's next key and returns the key;
  // NoCallbackKey for an empty callable or when memory runs out.
  int32_t Add(Function function);
  // The same under a key the caller chose (modules that remove their entry
  // by a key of their own); the list's own keys go on unchanged.
  int32_t AddWithKey(int32_t key, Function function);
  bool Remove(int32_t key);
  // Calls every entry in order; empty and removed entries are skipped.
  void Invoke();
  // Live entries.
  int32_t Count() const;
  void Clear();

 private:
  struct Entry {
    Function function;
    int32_t key = 0;
    bool removed = false;
  };
  void Compact();

  EngineArray entries_;  // Entry*
  int32_t nextKey_ = 0;
  int32_t invoking_ = 0;
  bool removedDuringInvoke_ = false;
};

// Bits of an activatable object's state word.
inline constexpr uint32_t ActivatedBit = 0x1;
inline constexpr uint32_t ActivationQueuedBit = 0x2;
inline constexpr uint32_t ActivatingBit = 0x4;
inline constexpr uint32_t ReadyListBit = 0x8;

// What the frame scheduler needs of an object of the object model that is
// activated once it is ready.
class ActivatableObject {
 public:
  virtual ~ActivatableObject() = default;
  virtual void Activate() {}
  // Told once the activations of a frame are finished.
  virtual void OnActivationDone(bool /*finished*/) {}

  // The bits above; changed with atomic operations.
  uint32_t activationState = 0;
};

// A job node handed to the frame scheduler (AddIndexedNode) instead of being
// kept in the node lists: built like a JobNode and then taken out of
// GetAllJobNodes, so the frame runner reaches it only through the
// scheduler's active list. `mainThread` sets the queue-word bit that runs it
// on the main-thread queue. A node destroyed while registered with the
// global scheduler leaves its lists (main thread, between frame graphs),
// so they never hold a dead node.
class IndexedJobNode : public JobNode {
 public:
  explicit IndexedJobNode(const char* const* name = nullptr, bool mainThread = false);
  ~IndexedJobNode() override;
};

// The fixed arrays of objects and nodes handed in between two processings.
inline constexpr int32_t PendingActivationCapacity = 10000;
inline constexpr int32_t IncomingIndexedNodeCapacity = 10000;

struct FrameScheduler {
  using PlainFunction = void (*)();

  FrameScheduler();
  ~FrameScheduler();
  FrameScheduler(const FrameScheduler&) = delete;
  FrameScheduler& operator=(const FrameScheduler&) = delete;

  // Ready list. AddReady inserts at the front or appends, and sets the
  // ready bit; RemoveReady removes entry `index` and clears it.
  bool AddReady(ActivatableObject* object, bool atFront);
  void RemoveReady(ActivatableObject* object, int32_t index);

  // Does nothing for an object already queued. In deferred-activation mode
  // (EngineRunFlags bit 0x2000) the object is queued for the next
  // ProcessPending (any thread); otherwise it is activated at once. A queue
  // that is full refuses the object (logged, false; it may be queued again).
  bool QueueActivation(ActivatableObject* object);
  // Activates a ready object that is neither activated nor activating.
  void ActivateObject(ActivatableObject* object);
  // Activates every object of the ready list in order, then finishes.
  void ActivateAllReady();
  // Frame tick, main thread: activates the queued objects, takes in the
  // incoming indexed nodes and drops those whose removal was requested.
  void ProcessPending();
  // After activations: tells every activated object of the ready list and
  // takes it out of the list. Nothing when no activation happened.
  void FinishActivations();

  // Any thread. Takes a slot in the incoming array, sets the node's
  // registered bit and calls OnRegistered with the slot. A node already
  // registered, or a full array, is refused (logged, false).
  bool AddIndexedNode(JobNode* node);
  // Takes the node out of the incoming and active lists at once, without
  // telling it. Main thread, between frame graphs.
  void ForgetIndexedNode(JobNode* node);
  // Takes an object that is going away out of the ready list and the queue,
  // so that no later processing reaches it. Main thread, between frame
  // graphs.
  void ForgetObject(ActivatableObject* object);

  // Counts the frame and logs its number.
  void AdvanceFrame();

  EngineArray preGraphFunctions;   // PlainFunction, called by the frame tick before the graph
  EngineArray postGraphFunctions;  // PlainFunction, called after it
  FrameCallableList afterFrameStartCallables;
  FrameCallableList beforeRunnerCallables;
  FrameCallableList postScriptCallables;
  FrameCallableList reducedModeCallables;
  EngineArray readyObjects;        // ActivatableObject*
  EngineArray activeIndexedNodes;  // JobNode*
  uint32_t frameCounter = 0;
  uint8_t activationChanged = 0;
  ActivatableObject* pendingActivations[PendingActivationCapacity];
  int32_t pendingActivationCount = 0;
  int32_t pendingActivationWriters = 0;  // threads between taking a slot and filling it
  JobNode* incomingIndexedNodes[IncomingIndexedNodeCapacity];
  int32_t incomingIndexedNodeCount = 0;
  int32_t incomingIndexedNodeWriters = 0;
};

// The global scheduler, built on first use.
FrameScheduler& GetFrameScheduler();
uint32_t GetFrameCounter();
// The global forms.
void ActivateAllReady();
bool QueueObjectActivation(ActivatableObject* object);
// True while FinishActivations tells the objects.
bool IsFinishingActivations();

// Appends a function that the frame tick calls before every frame graph
// (false when memory runs out); removes its first entry again.
bool AddPreGraphFunction(FrameScheduler::PlainFunction function);
// The engine's third per-frame callback array is this list.
inline bool AddPerFrameCallbackC(FrameScheduler::PlainFunction function) { return AddPreGraphFunction(function); }
void RemovePreGraphFunction(FrameScheduler::PlainFunction function);
// The same for the functions the tick calls after every frame graph.
bool AddPostGraphFunction(FrameScheduler::PlainFunction function);
void RemovePostGraphFunction(FrameScheduler::PlainFunction function);
bool HasPostGraphFunction(FrameScheduler::PlainFunction function);

// Releases that a running frame graph must not see. A script may drop the
// last count of an object that owns a job node, or that a node reads, while
// the node runs on a worker or is about to: the owner hands that release
// here instead of making it. With no frame runner between its start and its
// last barrier the release is made at once; otherwise it is kept and made
// on the main thread once the runner has passed its last barrier (before
// the next graph), so the node stays alive and finishes, and its lists are
// changed between graphs only. Any thread. A release that cannot be kept
// (no memory) is logged and never made: the object leaks rather than being
// freed under a running node.
using RetiredRelease = void (*)(void* object);
void ReleaseAfterFrameGraph(void* object, RetiredRelease release);
// True while a frame runner is between its start and its last barrier.
bool IsFrameGraphRunning();
// Makes the kept releases (in the order they came, also those that come
// meanwhile). The frame runner calls it at its end, the job system's
// shutdown once more. Main thread, no graph running.
void MakeRetiredReleases();
int32_t RetiredReleaseCount();
// The frame runner's bracket around one graph: the releases kept during it
// are made when the outermost one ends.
void BeginFrameGraphRetirement();
void EndFrameGraphRetirement();

// Element words of the scheduler's arrays.
inline constexpr uint32_t PlainFunctionElementWord = ElementWordOf<FrameScheduler::PlainFunction>();
inline constexpr uint32_t JobNodePointerElementWord = ElementWordOf<JobNode*>();
inline constexpr uint32_t ObjectPointerElementWord = ElementWordOf<ActivatableObject*>();

}  // namespace engine
