#pragma once
// Small services of the game-object framework: the periodic callbacks run
// by a thread of their own, the framework's once-drawn indices, the first
// attached node of a subtree, the named record loader and component
// instance sets.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/jobs/job_node.h"
#include "engine/array.h"
#include "engine/callable.h"
#include "engine/string.h"

namespace engine {

class GameObject;
class SceneNodeTree;
struct SceneNode;

// ---- periodic callbacks --------------------------------------------------------

using PeriodicCallback = Callable<void()>;
// Adds a callback; its id (above 0) for the removal, 0 for an empty one.
// Any thread.
int32_t AddPeriodicCallback(const PeriodicCallback& callback);
// False when no callback has the id. A callback being run when it is
// removed finishes that run.
bool RemovePeriodicCallback(int32_t id);
int32_t PeriodicCallbackCount();

// One pass: every callback in the order added, over a copy of the list
// taken under the lock, so adds and removes meanwhile wait for the next pass.
void RunPeriodicCallbacksOnce();

struct PeriodicThreadState {
  std::atomic<bool> run{false};
};
// The thread's body: passes with a 20 ms pause after each while the run
// flag is set (checked at entry and after each pause).
void RunPeriodicCallbacks(PeriodicThreadState* state);
inline constexpr int32_t PeriodicPauseMilliseconds = 20;

// The thread that runs them. Start is false when it runs already; Stop
// clears the flag and joins (nothing when it does not run).
bool StartPeriodicCallbackThread();
void StopPeriodicCallbackThread();
bool PeriodicCallbackThreadRunning();

// ---- indices -----------------------------------------------------------------------

// The hook kind of the framework's hooks: the one run when an object is
// initialised (drawn once, safe for concurrent first calls).
int32_t GetHookKindIndex();
// A provider serial drawn once from the program-wide counter.
int32_t GetClassSerial();

// ---- nodes and records -------------------------------------------------------------

// The first node of the subtree from `node` (pre-order, the node itself
// first) that has attachments and lacks the skip bit in its second flag
// word; null when none does.
inline constexpr uint32_t NodeAttachSkipBit = 0x40000u;
SceneNode* FindFirstAttachedNode(SceneNodeTree* tree, SceneNode* node);
// Visits the node's subtree in pre-order (children, the sibling ring, back
// up through the parents to the node) acting on none of them; null.
SceneNode* WalkNodeSubtree(SceneNode* node);

// ---- named records -----------------------------------------------------------------

class BoolVariable;
struct NodeTimingRecord;

// The data-skip switch: while on, named record loads do nothing (off by
// default).
extern BoolVariable SkipNamedRecordData;
// The record loader of one request: fills `out` from its source in `mode`;
// false when the source gave no records.
using NamedRecordLoader = Callable<bool(int32_t mode, std::vector<NodeTimingRecord>* out)>;
inline constexpr int32_t NamedRecordLoadMode = 1;
// The records the source gives replace, as a copy, those the node record
// table keeps under the request's name (separators normalised). Nothing
// while the switch is on; a source that gives nothing leaves the table as
// it is. Always 0.
int32_t LoadNamedRecords(std::string_view requestName, const NamedRecordLoader& source);

// ---- forwarders ----------------------------------------------------------------------

// The render device's maintenance step under its render lock, so that it
// never runs while another user of that lock is inside; nothing without a
// device.
void CallRenderDeviceLocked();
// The world manager's forwarded call with (argument, 0, 0, 0); nothing
// without a manager.
void ForwardToWorldManager(intptr_t argument);
// The world manager's forwarded call with (object, a, b, 0) and its answer;
// 0 without a manager.
intptr_t ForwardManagerCall(intptr_t object, intptr_t a, intptr_t b);
// The callback the world manager's set-up installs in the engine component
// it registers with: the three arguments go to the engine's command object
// (the manager's hooks). Always 1.
int32_t ForwardCommand(intptr_t a, intptr_t b, intptr_t c);

// ---- counted job nodes -----------------------------------------------------------------

// A job node shared through a reference count: 1 after construction (the
// creator's); the release that takes it to 0 or below deletes it.
class RefCountedJobNode : public JobNode {
 public:
  explicit RefCountedJobNode(const char* const* name = nullptr, uint8_t kind = 1, bool addToFrameList = false)
      : JobNode(name, kind, addToFrameList) {}
  int32_t refCount = 1;
};
void AddRefCountedNode(RefCountedJobNode* node);
// Drops one count and deletes the node at 0 or below. While the world
// manager unloads a world, a release that leaves the count other than 0
// (the node outlives the unload, or was released once too often) logs a
// warning. Null is ignored.
void ReleaseCountedNode(RefCountedJobNode* node);

}  // namespace engine
