/*
 * Gathers small services of the framework: a list of callbacks run over and over on a background
 * thread, searches over scene nodes, the loading of named timing records, and thin forwards to the
 * render device and world manager. Callbacks are added and removed under one mutex, which the
 * thread takes only to copy the list. The forwards look up their target on each call and do
 * without it when it is null.
 */
#include "gameobjects/framework/framework_services.h"

#include <chrono>
#include <thread>
#include <vector>

#include "core/objects/message_handlers.h"
#include "core/scene/model_instance.h"
#include "core/scene/model_node_walk.h"
#include "engine/sync.h"
#include "core/globals/config_variable.h"
#include "engine/log.h"
#include "engine/atomics.h"
#include "engine/paths.h"
#include "gameobjects/components/node_timing.h"
#include "gameobjects/game_object.h"
#include "gameobjects/hook_table.h"
#include "gameobjects/world/world_manager.h"
#include "platform/render/render_device.h"
#include "render/frame/frame_journal.h"

namespace engine {

namespace {

constexpr LogSite kCountedNodeKept(5, "world", "a counted job node outlives the world unload");

struct PeriodicEntry {
  int32_t id = 0;
  PeriodicCallback callback;
};

// A function-local static is built on first use, so callers in other static initialisers find it
// ready.
Mutex& PeriodicLock() {
  static Mutex lock;
  return lock;
}
// Guarded by PeriodicLock.
std::vector<PeriodicEntry>& PeriodicEntries() {
  static std::vector<PeriodicEntry> entries;
  return entries;
}
// Changed under PeriodicLock. Starts at 1 because AddPeriodicCallback returns 0 for a refused
// callback.
int32_t g_nextPeriodicId = 1;

// Destroying a joinable std::thread ends the process, so a started thread must be stopped before
// this static goes away at exit.
struct PeriodicThread {
  PeriodicThreadState state;
  std::thread thread;
};
PeriodicThread& GetPeriodicThread() {
  static PeriodicThread thread;
  return thread;
}

}  // namespace

// Duplicates are not looked for: a callback added twice gets two ids and runs twice in each pass.
int32_t AddPeriodicCallback(const PeriodicCallback& callback) {
  if (callback.IsEmpty()) return 0;
  MutexLock lock(PeriodicLock());
  const int32_t id = g_nextPeriodicId++;
  PeriodicEntries().push_back(PeriodicEntry{id, callback});
  return id;
}

bool RemovePeriodicCallback(int32_t id) {
  MutexLock lock(PeriodicLock());
  std::vector<PeriodicEntry>& entries = PeriodicEntries();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].id == id) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

int32_t PeriodicCallbackCount() {
  MutexLock lock(PeriodicLock());
  return static_cast<int32_t>(PeriodicEntries().size());
}

void RunPeriodicCallbacksOnce() {
  // The callbacks run from a copy with the lock released, so they can add or remove entries
  // themselves without deadlock. Such changes count from the next pass, and a callback removed
  // during a pass may still run in it.
  std::vector<PeriodicCallback> snapshot;
  {
    MutexLock lock(PeriodicLock());
    snapshot.reserve(PeriodicEntries().size());
    for (const PeriodicEntry& entry : PeriodicEntries()) snapshot.push_back(entry.callback);
  }
  for (PeriodicCallback& callback : snapshot) {
    if (!callback.IsEmpty()) callback();
  }
}

void RunPeriodicCallbacks(PeriodicThreadState* state) {
  if (state == nullptr) return;
  // The flag is read only between passes, so a stop waits for the current pass and its pause.
  while (state->run.load(std::memory_order_acquire)) {
    RunPeriodicCallbacksOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(PeriodicPauseMilliseconds));
  }
}

bool StartPeriodicCallbackThread() {
  PeriodicThread& t = GetPeriodicThread();
  if (t.thread.joinable()) return false;
  // Set before the thread starts; otherwise the loop could find it false and end at once.
  t.state.run.store(true, std::memory_order_release);
  t.thread = std::thread(&RunPeriodicCallbacks, &t.state);
  return true;
}

// Must not be called from a periodic callback, since a thread cannot join itself. After the join
// the thread can be started again.
void StopPeriodicCallbackThread() {
  PeriodicThread& t = GetPeriodicThread();
  t.state.run.store(false, std::memory_order_release);
  if (t.thread.joinable()) t.thread.join();
}

bool PeriodicCallbackThreadRunning() { return GetPeriodicThread().thread.joinable(); }

// The framework's own hooks (the node timing activation among them) run
// when an object is initialised: the kind is that of the initialize hooks.
int32_t GetHookKindIndex() { return InitializeHookKind(); }

int32_t GetClassSerial() {
  static const int32_t serial = NewTypeIndex();
  return serial;
}

// The walk begins at node; tree is only checked for null. A node qualifies when it has attributes
// and its skip bit is clear.
SceneNode* FindFirstAttachedNode(SceneNodeTree* tree, SceneNode* node) {
  if (tree == nullptr || node == nullptr) return nullptr;
  for (ModelNodeWalk walk(node); walk.current != nullptr; walk.Next()) {
    if (walk.current->attributes != nullptr && (walk.current->flagsB & NodeAttachSkipBit) == 0) return walk.current;
  }
  return nullptr;
}

SceneNode* WalkNodeSubtree(SceneNode* node) {
  for (ModelNodeWalk walk(node); walk.current != nullptr; walk.Next()) {
  }
  return nullptr;
}

BoolVariable SkipNamedRecordData("SkipNamedRecordData");

int32_t LoadNamedRecords(std::string_view requestName, const NamedRecordLoader& source) {
  if (SkipNamedRecordData.Value() || source.IsEmpty()) return 0;
  const EngineString name(NormalizePath(requestName));
  // Loaded into a local list first, so a source that fails leaves the table's records untouched.
  std::vector<NodeTimingRecord> loaded;
  if (!source(NamedRecordLoadMode, &loaded)) return 0;
  using Table = NamedRecordTable<NodeTimingRecord>;
  EngineArray* records = NodeRecordTable().GetOrAdd(name);
  if (records == nullptr) return 0;
  // The array is untyped, so the old records are destroyed by hand before the count is reset and
  // Grow refills it.
  for (int32_t i = 0; i < records->count; ++i) ArrayAt<NodeTimingRecord>(*records, i).~NodeTimingRecord();
  records->count = 0;
  for (const NodeTimingRecord& record : loaded) {
    // If the array cannot grow, the records added so far stay and the rest are dropped.
    if (records->Grow(Table::RecordWord, &record) == nullptr) break;
  }
  return 0;
}

void CallRenderDeviceLocked() {
  platform::RenderDevice* device = platform::GetRenderDevice();
  if (device == nullptr) return;
  // Held until the function returns, so the maintenance step runs under the frame journal's render
  // lock.
  JournalRenderLock lock(GetFrameJournal());
  device->MaintenanceStep();
}

void ForwardToWorldManager(intptr_t argument) {
  if (WorldManager* manager = GetWorldManager()) manager->OnForwardedCall(argument, 0, 0, 0);
}

intptr_t ForwardManagerCall(intptr_t object, intptr_t a, intptr_t b) {
  WorldManager* manager = GetWorldManager();
  return manager != nullptr ? manager->OnForwardedCall(object, a, b, 0) : 0;
}

// Returns 1 even when there is no manager to run the command.
int32_t ForwardCommand(intptr_t a, intptr_t b, intptr_t c) {
  if (WorldManager* manager = GetWorldManager()) manager->Hooks()->RunCommand(a, b, c);
  return 1;
}

void AddRefCountedNode(RefCountedJobNode* node) {
  if (node != nullptr) AtomicIncrement(&node->refCount);
}

void ReleaseCountedNode(RefCountedJobNode* node) {
  if (node == nullptr) return;
  const int32_t count = AtomicDecrement(&node->refCount);
  const WorldManager* manager = GetWorldManager();
  // A node still referenced while the world unloads is only logged; it is deleted when the count
  // reaches zero.
  if (count != 0 && manager != nullptr && (manager->flags & WorldManager::Unloading) != 0) kCountedNodeKept.Log({});
  if (count <= 0) delete node;
}

}  // namespace engine
