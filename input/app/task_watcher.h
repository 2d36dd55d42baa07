#pragma once
// The task queue's module: the process-wide TaskQueue, updated at frame end
// in game time, and the script class TaskWatcher, through which scripts
// follow the host's WatchedTask (pumped at frame start): each value it
// reports reaches the watcher's OnValue, its end OnDone once.
#include <cstdint>

#include "engine/callable.h"
#include "engine/weak_ref.h"

namespace engine {

class ThreadPool;
class ScriptClass;
class ScriptEnvironment;
class ClassRef;
struct ScriptBindingTable;
struct ServiceRegistry;

// The long-running task the program's start-up places in the service
// registry; what it is and when it reports values is the host's.
class WatchedTask {
 public:
  static int32_t ServiceTypeId();
  virtual ~WatchedTask() = default;
  virtual void Pump() = 0;
  // The pool it may use for background work; null takes it away.
  virtual void SetWorkerPool(ThreadPool* pool) = 0;
  virtual bool IsDone() = 0;

  CallbackList<void(float)> valueListeners;
  CallbackList<void()> doneListeners;
};

inline constexpr uint32_t TaskWatcherClassHash = 0x75d30586;
inline constexpr uint32_t TaskWatcherOnValueHash = 0xd20a4585;  // (float), script side
inline constexpr uint32_t TaskWatcherOnDoneHash = 0x950b4850;   // (), script side
inline constexpr uint32_t TaskWatcherIsDoneHash = 0xfb25259e;   // () -> bool

// The native part of a TaskWatcher script object (counted).
class TaskWatcher {
 public:
  static TaskWatcher* Create();
  void AddRef() { ++count_; }
  static void Release(TaskWatcher* watcher);

  // Done without a task: nothing will ever be reported.
  bool IsDone() const;

  WeakRef weakSelf;  // the script object carrying this native

 private:
  TaskWatcher();
  ~TaskWatcher();
  int32_t count_ = 1;
  WatchedTask* task_ = nullptr;
  int32_t valueKey_ = NoCallbackKey;
  int32_t doneKey_ = NoCallbackKey;
};

ScriptBindingTable* GetTaskWatcherTable();
// The class's registration (what the handler under the class hash runs),
// and the registered class (null before).
void DefineTaskWatcherClass(ScriptClass* scriptClass);
ClassRef TaskWatcherClass();

struct TaskQueueModule {
  // Creates the process-wide queue and adds its update to the frame end,
  // then the watcher side (WatcherInit). True.
  static bool Init(ServiceRegistry* registry);
  // The other way round; the queue last.
  static void Shutdown(ServiceRegistry* registry);
  // The watched task from the registry (without one no pump runs and
  // watchers answer done), its pump at frame start, its worker pool, the
  // watcher class. True.
  static bool WatcherInit(ServiceRegistry* registry);
  static void WatcherShutdown(ServiceRegistry* registry);

  // The watched task while the module runs; null without one.
  static WatchedTask* Task();
  // The frame steps, as the frame lists run them.
  static void UpdateStep();
  static void PumpStep();
};

}  // namespace engine
